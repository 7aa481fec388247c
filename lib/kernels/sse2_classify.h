// SPDX-License-Identifier: MIT
// The classification of a window with SSE2, which every x86-64 processor
// has: a window is four 16-byte registers. Shared by the SSE2 and SSSE3
// kernels.
#ifndef SGFREFLOW_KERNELS_SSE2_CLASSIFY_H
#define SGFREFLOW_KERNELS_SSE2_CLASSIFY_H

#include "reflow_block.h"

#include <emmintrin.h>

namespace {

// Return the 64 bits of a byte-wise test done on the four 16-byte parts.
inline std::uint64_t bits(__m128i t0, __m128i t1, __m128i t2, __m128i t3)
{
    auto part = [](__m128i t) {
        return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(t)));
    };
    return part(t0) | part(t1) << 16 | part(t2) << 32 | part(t3) << 48;
}

SGFREFLOW_HOT WindowClasses classify_sse2(const unsigned char* p)
{
    const __m128i* in = reinterpret_cast<const __m128i*>(p);
    const __m128i v[4] = {_mm_loadu_si128(in), _mm_loadu_si128(in + 1), _mm_loadu_si128(in + 2),
                          _mm_loadu_si128(in + 3)};
    auto equal = [&](char c) {
        const __m128i k = _mm_set1_epi8(c);
        return bits(_mm_cmpeq_epi8(v[0], k), _mm_cmpeq_epi8(v[1], k), _mm_cmpeq_epi8(v[2], k),
                    _mm_cmpeq_epi8(v[3], k));
    };
    // "A" to "Z" after a shift to the signed bytes from -128 up.
    const __m128i shift = _mm_set1_epi8(static_cast<char>(0x80 - 'A'));
    const __m128i last = _mm_set1_epi8(static_cast<char>(-128 + 26));
    auto upper = [&](__m128i x) { return _mm_cmpgt_epi8(last, _mm_add_epi8(x, shift)); };
    return classes_by_compares(equal, bits(upper(v[0]), upper(v[1]), upper(v[2]), upper(v[3])));
}

} // namespace

#endif
