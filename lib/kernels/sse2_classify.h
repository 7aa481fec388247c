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

// A window in four 16-byte registers.
struct Sse2Bytes {
    __m128i v[4]; // bytes 16k to 16k + 15

    // Return the bits of test applied to each part.
    template <class Test> SGFREFLOW_HOT std::uint64_t each(const Test& test) const
    {
        return bits(test(v[0]), test(v[1]), test(v[2]), test(v[3]));
    }

    SGFREFLOW_HOT std::uint64_t equal(char c) const
    {
        const __m128i k = _mm_set1_epi8(c);
        return each([&](__m128i x) { return _mm_cmpeq_epi8(x, k); });
    }

    SGFREFLOW_HOT std::uint64_t white() const
    {
        const __m128i space = _mm_set1_epi8(' ');
        const __m128i line_feed = _mm_set1_epi8('\n');
        const __m128i carriage_return = _mm_set1_epi8('\r');
        return each([&](__m128i x) {
            return _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(x, space), _mm_cmpeq_epi8(x, line_feed)),
                _mm_cmpeq_epi8(x, carriage_return));
        });
    }

    SGFREFLOW_HOT std::uint64_t upper() const
    {
        // "A" to "Z" after a shift to the signed bytes from -128 up.
        const __m128i shift = _mm_set1_epi8(static_cast<char>(0x80 - 'A'));
        const __m128i last = _mm_set1_epi8(static_cast<char>(-128 + 26));
        return each([&](__m128i x) { return _mm_cmpgt_epi8(last, _mm_add_epi8(x, shift)); });
    }
};

SGFREFLOW_HOT ComparedClasses<Sse2Bytes> classify_sse2(const unsigned char* p)
{
    const __m128i* in = reinterpret_cast<const __m128i*>(p);
    return {{{_mm_loadu_si128(in), _mm_loadu_si128(in + 1), _mm_loadu_si128(in + 2),
              _mm_loadu_si128(in + 3)}}};
}

} // namespace

#endif
