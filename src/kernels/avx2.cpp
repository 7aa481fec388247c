// SPDX-License-Identifier: MIT
// The block path with AVX2, for processors whose bit extraction (BMI2's
// pext) is slow or missing: the masks of the kept bytes are compressed
// stretch by stretch. Compiled with -mavx2 -mbmi -mpopcnt.
#include "avx2_shared.h"

void reflow_chars_avx2(ReflowState* state, const unsigned char* data, std::size_t size)
{
    block_path<Avx2Kernel>(state, data, size);
}
