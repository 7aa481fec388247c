// SPDX-License-Identifier: MIT
// The block path with AVX-512: a window is one 64-byte register, and each
// class of its bytes one compare straight into a mask register, with no
// mask extraction; the kept bytes are packed to the front by one
// vpcompressb (VBMI2), with no shuffle tables, and the masks of the kept
// bytes are compressed with pext. Compiled for AVX-512 F, BW, VL and VBMI2,
// BMI, BMI2 and popcnt; chosen only where the processor has them all, the
// operating system saves the opmask and ZMM registers, and pext is fast.
#include "reflow_internal.h"

#if defined(SGFREFLOW_KERNEL_AVX512)
#include <cstdint>
#include <cstring>
#include <immintrin.h>

#include "target.h"

#define SGFREFLOW_TARGET_BMI 1
#define SGFREFLOW_TARGET_BMI2 1
#define SGFREFLOW_TARGET_POPCNT 1
SGFREFLOW_TARGET_BEGIN("avx512f,avx512bw,avx512vl,avx512vbmi2,bmi,bmi2,popcnt")

#include "reflow_block.h"

namespace {

// A window in one 64-byte register.
struct Avx512Bytes {
    __m512i v; // the window

    SGFREFLOW_HOT std::uint64_t equal(char c) const
    {
        return _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(c));
    }

    SGFREFLOW_HOT std::uint64_t upper() const
    {
        // "A" to "Z": below 26 once "A" is taken away, as unsigned bytes.
        return _mm512_cmplt_epu8_mask(_mm512_sub_epi8(v, _mm512_set1_epi8('A')),
                                      _mm512_set1_epi8(26));
    }
};

struct Avx512Kernel : KernelDefaults {
    static SGFREFLOW_HOT FoundClasses classify(const unsigned char* p)
    {
        return FoundClasses::of(Avx512Bytes{_mm512_loadu_si512(p)});
    }

    // Packs the kept bytes of the window to the front of a register and
    // stores all 64 bytes: up to 64 bytes past what is kept are written.
    static SGFREFLOW_HOT unsigned char* copy_kept(unsigned char* dst, const unsigned char* window,
                                                  std::uint64_t keep)
    {
        const __m512i v = _mm512_loadu_si512(window);
        _mm512_storeu_si512(dst, _mm512_maskz_compress_epi8(keep, v));
        return dst + count_bits(keep);
    }

    static SGFREFLOW_HOT KeptEvents compress(std::uint64_t keep, const Breaks& breaks,
                                             std::uint64_t line_ends)
    {
        return compress_by_pext(keep, breaks, line_ends);
    }
};

} // namespace

void reflow_chars_avx512_vbmi2(ReflowRun* state, const unsigned char* data, std::size_t size)
{
    block_path<Avx512Kernel>(state, data, size);
}

SGFREFLOW_TARGET_END
#endif
