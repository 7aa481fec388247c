// SPDX-License-Identifier: MIT
// What the parts of the engine share and nothing outside it uses: the
// real state of a run behind the opaque ReflowState, with its held line,
// and the block path's kernels, one for each instruction set, of which
// reflow_chars calls the one chosen on first use.
#ifndef SGFREFLOW_REFLOW_INTERNAL_H
#define SGFREFLOW_REFLOW_INTERNAL_H

#include <sgfreflow/reflow.h>

#include <cstddef>
#include <cstdint>

// 2.0's names of the engine's constants, which the public header keeps for
// old programs; the engine has its own.
#undef DEFAULT_LINE_LIMIT
#undef PENDING_CAPACITY
#undef PENDING_LOOK_BACK
#undef NO_BREAK

// Room for the held bytes of a line (up to the largest limit, 32767 bytes,
// and a little more) and, during reflow_chars, the finished lines gathered
// before it until they are written.
constexpr std::size_t HELD_CAPACITY = std::size_t{96} * 1024;

// The held bytes start this far into held_with_look_back; the bytes before
// them are always 0, so that looking back past the start of the line finds
// none of the bytes the rules look for.
constexpr std::size_t HELD_LOOK_BACK = 3;

// break_at when no break position is known.
constexpr std::int32_t NO_BREAK = -1;

// What a run knows of the encoding of its input, and whether it takes
// more: only HEAD_UNDECIDED and HEAD_BYTES do.
enum HeadState : std::uint8_t {
    HEAD_UNDECIDED, // the first bytes are held in head until they decide
    HEAD_BYTES,     // no mark: the input is reflowed
    HEAD_REFUSED,   // a mark of a refused encoding: nothing is written
    HEAD_FINISHED,  // reflow_finish has ended the run
    HEAD_NO_LIMIT,  // reflow_start was given the limit 0
};

// The state of one run. The held line is the current output line; once it
// is past the limit with no break position known, its bytes are written as
// they come and only its last few bytes are held, for the rules that look
// back.
struct ReflowRun {
    ReflowOutput output;                      // receives all finished text
    std::uint64_t line_len;                   // bytes in the line, written ones too
    std::int32_t held_len;                    // bytes of the line's tail held
    std::int32_t written;                     // leading held bytes already written
    std::int32_t break_at;                    // held index where the line may break
    std::int16_t line_limit;                  // break once the line holds this many bytes
    bool in_value;                            // inside a bracketed value
    bool in_wrap_value;                       // the value may break between words
    std::uint8_t escapes;                     // bit k: the kth kept byte back is escaped
    HeadState head_state;                     // whether the encoding is decided, and how
    std::uint8_t head_size;                   // bytes held in head
    std::uint8_t refused;                     // the refused encoding, when HEAD_REFUSED
    unsigned char head[REFLOW_ENCODING_HEAD]; // the first bytes, white space aside
    unsigned char held_with_look_back[HELD_LOOK_BACK + HELD_CAPACITY]; // 0s, then the held bytes
};

static_assert(sizeof(ReflowRun) <= sizeof(ReflowState), "ReflowState is too small for a run");
static_assert(alignof(ReflowRun) <= alignof(ReflowState), "ReflowState is not aligned for a run");

// Return the run that state holds.
inline ReflowRun* reflow_run(ReflowState* state)
{
    return reinterpret_cast<ReflowRun*>(state->reflow_private.reflow_bytes);
}

inline const ReflowRun* reflow_run(const ReflowState* state)
{
    return reinterpret_cast<const ReflowRun*>(state->reflow_private.reflow_bytes);
}

// Return the first held byte of the line; the HELD_LOOK_BACK bytes before
// it are always 0.
inline unsigned char* reflow_held(ReflowRun* run)
{
    return run->held_with_look_back + HELD_LOOK_BACK;
}

// Return what a call on the run returns while its head state is not
// HEAD_BYTES.
inline ReflowStatus reflow_head_status(const ReflowRun* run)
{
    switch (run->head_state) {
    case HEAD_REFUSED:
        return REFLOW_REFUSED;
    case HEAD_FINISHED:
        return REFLOW_FINISHED;
    case HEAD_NO_LIMIT:
        return REFLOW_INVALID_LIMIT;
    default:
        return REFLOW_OK;
    }
}

// Return whether c is white space that the rules drop outside values.
inline bool reflow_dropped_white(unsigned char c)
{
    return c == ' ' || c == '\n' || c == '\r';
}

// Takes bytes of data into the run's head while its encoding is undecided
// (at_end: data ends the input) and decides when the bytes can; returns
// how many bytes of data it took. Once the head state is HEAD_BYTES, the
// run takes the head's bytes and then the rest of data; the white space
// taken is what the rules would drop.
std::size_t reflow_take_run_head(ReflowRun* run, const unsigned char* data, std::size_t size,
                                 bool at_end);

// A block path: the same as reflow_char on each byte of the block (the
// per-byte rules, the reference every kernel is tested against), faster.
using ReflowKernel = void (*)(ReflowRun* state, const unsigned char* data, std::size_t size);

// The kernels this build has. On x86-64: SSE2 and SSSE3 unless the build
// leaves out SIMD (SGFREFLOW_NO_SIMD), and the two AVX2 ones and the
// AVX-512 one unless it leaves out AVX2 and later (SGFREFLOW_NO_AVX2); the
// AVX-512 one only with a compiler that knows VBMI2 (GCC 8, clang 6 and
// later, MSVC) and unless the build leaves it out (SGFREFLOW_NO_AVX512, to
// time the AVX2 kernels where the processor has AVX-512). On little-endian
// AArch64, where every processor has NEON: the NEON kernel unless the build
// leaves out SIMD. In WebAssembly: SIMD128 in a module compiled for it
// (-msimd128). The portable kernel runs anywhere and is always there. Each
// kernel's file compiles to nothing in a build without it, so that every
// build compiles the same list of files.
#if (defined(__x86_64__) || defined(_M_X64)) && !defined(SGFREFLOW_NO_SIMD)
#define SGFREFLOW_KERNEL_SSE2 1
#if !defined(SGFREFLOW_NO_AVX2)
#define SGFREFLOW_KERNEL_AVX2 1
#if ((defined(__clang__) && __clang_major__ >= 6) ||                                               \
     (!defined(__clang__) && (!defined(__GNUC__) || __GNUC__ >= 8))) &&                            \
    !defined(SGFREFLOW_NO_AVX512)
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

void reflow_chars_portable(ReflowRun* state, const unsigned char* data, std::size_t size);
#if defined(SGFREFLOW_KERNEL_SSE2)
void reflow_chars_sse2(ReflowRun* state, const unsigned char* data, std::size_t size);
void reflow_chars_ssse3(ReflowRun* state, const unsigned char* data, std::size_t size);
#endif
#if defined(SGFREFLOW_KERNEL_NEON)
void reflow_chars_neon(ReflowRun* state, const unsigned char* data, std::size_t size);
#endif
#if defined(SGFREFLOW_KERNEL_AVX2)
void reflow_chars_avx2(ReflowRun* state, const unsigned char* data, std::size_t size);
void reflow_chars_avx2_bmi2(ReflowRun* state, const unsigned char* data, std::size_t size);
#endif
#if defined(SGFREFLOW_KERNEL_AVX512)
void reflow_chars_avx512_vbmi2(ReflowRun* state, const unsigned char* data, std::size_t size);
#endif

#if defined(SGFREFLOW_KERNEL_WASM_SIMD128)
void reflow_chars_wasm_simd128(ReflowRun* state, const unsigned char* data, std::size_t size);
#endif

#endif
