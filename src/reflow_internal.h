// SPDX-License-Identifier: MIT
// What the parts of the engine share and nothing outside it uses: the
// per-byte rules on a ReflowState, and the block path's kernels, one for each
// instruction set, of which reflow_chars calls the one chosen at start-up.
#ifndef SGFREFLOW_REFLOW_INTERNAL_H
#define SGFREFLOW_REFLOW_INTERNAL_H

#include "reflow.h"

#include <cstddef>

// Return the first held byte of the line; the PENDING_LOOK_BACK bytes
// before it are always 0.
inline unsigned char* reflow_line(ReflowState* state)
{
    return state->pending + PENDING_LOOK_BACK;
}

// Runs the per-byte rules on each of size bytes, writing every line as soon
// as it is finished. The reference every faster path is tested against.
void reflow_rules_bytes(ReflowState* state, const unsigned char* data, std::size_t size);

// A block path: the same as reflow_rules_bytes on the block, faster.
using ReflowKernel = void (*)(ReflowState* state, const unsigned char* data, std::size_t size);

// The kernels this build has (see CMakeLists.txt, SGFREFLOW_SIMD). The
// portable one runs anywhere; the others need their instruction set.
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

#endif
