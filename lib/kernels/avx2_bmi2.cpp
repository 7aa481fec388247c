// SPDX-License-Identifier: MIT
// The block path with AVX2 and BMI2: the masks of the kept bytes are
// compressed with pext, one instruction each. Compiled for AVX2, BMI, BMI2
// and popcnt; chosen only where pext is fast.
#include "reflow_internal.h"

#if defined(SGFREFLOW_KERNEL_AVX2)
#include <cstdint>
#include <cstring>
#include <immintrin.h>

#include "target.h"

#define SGFREFLOW_TARGET_BMI 1
#define SGFREFLOW_TARGET_BMI2 1
#define SGFREFLOW_TARGET_POPCNT 1
SGFREFLOW_TARGET_BEGIN("avx2,bmi,bmi2,popcnt")

#include "avx2_shared.h"

namespace {

struct Avx2Bmi2Kernel : Avx2Kernel {
    static SGFREFLOW_HOT KeptEvents compress(std::uint64_t keep, const Breaks& breaks,
                                             std::uint64_t line_ends)
    {
        return compress_by_pext(keep, breaks, line_ends);
    }
};

} // namespace

void reflow_chars_avx2_bmi2(ReflowRun* state, const unsigned char* data, std::size_t size)
{
    block_path<Avx2Bmi2Kernel>(state, data, size);
}

SGFREFLOW_TARGET_END
#endif
