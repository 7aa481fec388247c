// SPDX-License-Identifier: MIT
// The block path with AVX2, for processors whose bit extraction (BMI2's
// pext) is slow or missing: the masks of the kept bytes are compressed
// stretch by stretch. Compiled for AVX2, BMI and popcnt.
#include "reflow_internal.h"

#if defined(SGFREFLOW_KERNEL_AVX2)
#include <cstdint>
#include <cstring>
#include <immintrin.h>

#include "target.h"

#define SGFREFLOW_TARGET_BMI 1
#define SGFREFLOW_TARGET_POPCNT 1
SGFREFLOW_TARGET_BEGIN("avx2,bmi,popcnt")

#include "avx2_shared.h"

void reflow_chars_avx2(ReflowRun* state, const unsigned char* data, std::size_t size)
{
    block_path<Avx2Kernel>(state, data, size);
}

SGFREFLOW_TARGET_END
#endif
