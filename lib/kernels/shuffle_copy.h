// SPDX-License-Identifier: MIT
// The copy of a window's kept bytes by byte shuffles (SSSE3's pshufb), for
// the kernels compiled for SSSE3 or later.
#ifndef SGFREFLOW_KERNELS_SHUFFLE_COPY_H
#define SGFREFLOW_KERNELS_SHUFFLE_COPY_H

#include "kept_shuffles.h"
#include "reflow_block.h"

#include <tmmintrin.h>

namespace {

// Copies the bytes of window that keep marks to dst, 16 bytes at a time,
// each half moved to the front by one shuffle; up to 16 bytes past what is
// copied may be written.
SGFREFLOW_HOT unsigned char* copy_kept_by_shuffles(unsigned char* dst, const unsigned char* window,
                                                   std::uint64_t keep)
{
    for (unsigned at = 0; at < WINDOW; at += 16) {
        auto low = static_cast<unsigned>(keep >> at) & 0xFFu;
        auto high = static_cast<unsigned>(keep >> (at + 8)) & 0xFFu;
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + at));
        const __m128i shuffle =
            _mm_set_epi64x(static_cast<long long>(KEPT_SHUFFLES.of[high] | 0x0808080808080808u),
                           static_cast<long long>(KEPT_SHUFFLES.of[low]));
        const __m128i moved = _mm_shuffle_epi8(bytes, shuffle);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), moved);
        dst += count_bits(low);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_unpackhi_epi64(moved, moved));
        dst += count_bits(high);
    }
    return dst;
}

// The defaults, with the copy by shuffles.
struct ShuffleCopyKernel : KernelDefaults {
    static SGFREFLOW_HOT unsigned char* copy_kept(unsigned char* dst, const unsigned char* window,
                                                  std::uint64_t keep)
    {
        return copy_kept_by_shuffles(dst, window, keep);
    }
};

} // namespace

#endif
