// SPDX-License-Identifier: MIT
// What the AVX2 kernels share: the classification of a window, which is two
// 32-byte registers, each class of bytes two compares and two mask
// extractions; and the copy of the kept bytes by byte shuffles. Included
// only inside target regions for AVX2.
#ifndef SGFREFLOW_KERNELS_AVX2_SHARED_H
#define SGFREFLOW_KERNELS_AVX2_SHARED_H

#include "shuffle_copy.h"

#include <immintrin.h>

namespace {

// Return the 64 bits of a byte-wise test done on two 32-byte halves.
inline std::uint64_t bits(__m256i low, __m256i high)
{
    auto low_bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(low));
    auto high_bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(high));
    return static_cast<std::uint64_t>(low_bits) | static_cast<std::uint64_t>(high_bits) << 32;
}

// A window in two 32-byte registers.
struct Avx2Bytes {
    __m256i v0; // bytes 0 to 31
    __m256i v1; // bytes 32 to 63

    SGFREFLOW_HOT std::uint64_t equal(char c) const
    {
        const __m256i k = _mm256_set1_epi8(c);
        return bits(_mm256_cmpeq_epi8(v0, k), _mm256_cmpeq_epi8(v1, k));
    }

    SGFREFLOW_HOT std::uint64_t white() const
    {
        // The white space byte with each low nibble: " " (0x20), "\n"
        // (0x0A) and "\r" (0x0D), and 0xFF for the other nibbles, which no
        // byte that the lookup does not turn into 0 (bytes from 0x80 up)
        // can equal.
        const __m256i white_of =
            _mm256_setr_epi8(' ', -1, -1, -1, -1, -1, -1, -1, -1, -1, '\n', -1, -1, '\r', -1, -1,
                             ' ', -1, -1, -1, -1, -1, -1, -1, -1, -1, '\n', -1, -1, '\r', -1, -1);
        return bits(_mm256_cmpeq_epi8(_mm256_shuffle_epi8(white_of, v0), v0),
                    _mm256_cmpeq_epi8(_mm256_shuffle_epi8(white_of, v1), v1));
    }

    SGFREFLOW_HOT std::uint64_t upper() const
    {
        // Bytes "A" to "Z", as the bytes from 0x80 whose signed value is at
        // most -128 + 25 after the shift.
        const __m256i shift = _mm256_set1_epi8(static_cast<char>(0x80 - 'A'));
        const __m256i last = _mm256_set1_epi8(static_cast<char>(-128 + 26));
        return bits(_mm256_cmpgt_epi8(last, _mm256_add_epi8(v0, shift)),
                    _mm256_cmpgt_epi8(last, _mm256_add_epi8(v1, shift)));
    }
};

// The AVX2 kernels' classification, with the copy by shuffles.
struct Avx2Kernel : ShuffleCopyKernel {
    static SGFREFLOW_HOT ComparedClasses<Avx2Bytes> classify(const unsigned char* p)
    {
        return {{_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
                 _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32))}};
    }
};

} // namespace

#endif
