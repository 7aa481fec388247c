// SPDX-License-Identifier: MIT
// What the parts of the engine share and nothing outside it uses: the held
// line of a ReflowState, and the block path's kernels, one for each
// instruction set, of which reflow_chars calls the one chosen on first use.
#ifndef SGFREFLOW_REFLOW_INTERNAL_H
#define SGFREFLOW_REFLOW_INTERNAL_H

#include <sgfreflow/reflow.h>

#include <cstddef>

// Return the first held byte of the line; the PENDING_LOOK_BACK bytes
// before it are always 0.
inline unsigned char* reflow_line(ReflowState* state)
{
    return state->pending + PENDING_LOOK_BACK;
}

// A block path: the same as reflow_char on each byte of the block (the
// per-byte rules, the reference every kernel is tested against), faster.
using ReflowKernel = void (*)(ReflowState* state, const unsigned char* data, std::size_t size);

// The kernels this build has. On x86-64: SSE2 and SSSE3 unless the build
// leaves out SIMD (SGFREFLOW_NO_SIMD), and the two AVX2 ones and the
// AVX-512 one unless it leaves out AVX2 and later (SGFREFLOW_NO_AVX2); the
// AVX-512 one only with a compiler that knows VBMI2 (GCC 8, clang 6 and
// later, MSVC). On little-endian AArch64, where every processor has NEON:
// the NEON kernel unless the build leaves out SIMD. In WebAssembly: SIMD128 in a module compiled for it (-msimd128).
// The portable kernel runs anywhere and is always there. Each kernel's
// file compiles to nothing in a build without it, so that every build
// compiles the same list of files.
#if (defined(__x86_64__) || defined(_M_X64)) && !defined(SGFREFLOW_NO_SIMD)
#define SGFREFLOW_KERNEL_SSE2 1
#if !defined(SGFREFLOW_NO_AVX2)
#define SGFREFLOW_KERNEL_AVX2 1
#if (defined(__clang__) && __clang_major__ >= 6) ||                                                \
    (!defined(__clang__) && (!defined(__GNUC__) || __GNUC__ >= 8))
#define SGFREFLOW_KERNEL_AVX512 1
#endif
#endif
#endif
#if (defined(__aarch64__) || defined(_M_ARM64)) && !defined(__AARCH64EB__) &&                      \
    !defined(SGFREFLOW_NO_SIMD)
#define SGFREFLOW_KERNEL_NEON 1
#endif
#if defined(__wasm_simd128__)
#define SGFREFLOW_KERNEL_WASM_SIMD128 1
#endif

void reflow_chars_portable(ReflowState* state, const unsigned char* data, std::size_t size);
#if defined(SGFREFLOW_KERNEL_SSE2)
void reflow_chars_sse2(ReflowState* state, const unsigned char* data, std::size_t size);
void reflow_chars_ssse3(ReflowState* state, const unsigned char* data, std::size_t size);
#endif
#if defined(SGFREFLOW_KERNEL_NEON)
void reflow_chars_neon(ReflowState* state, const unsigned char* data, std::size_t size);
#endif
#if defined(SGFREFLOW_KERNEL_AVX2)
void reflow_chars_avx2(ReflowState* state, const unsigned char* data, std::size_t size);
void reflow_chars_avx2_bmi2(ReflowState* state, const unsigned char* data, std::size_t size);
#endif
#if defined(SGFREFLOW_KERNEL_AVX512)
void reflow_chars_avx512_vbmi2(ReflowState* state, const unsigned char* data, std::size_t size);
#endif

#if defined(SGFREFLOW_KERNEL_WASM_SIMD128)
void reflow_chars_wasm_simd128(ReflowState* state, const unsigned char* data, std::size_t size);
#endif

#endif
