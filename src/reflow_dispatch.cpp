// SPDX-License-Identifier: MIT
// The one place where the block path's kernel is chosen: the fastest that
// this build has and this processor runs, found once, at start-up.
#include "reflow_internal.h"

namespace {

ReflowKernel choose_kernel()
{
#if defined(SGFREFLOW_KERNEL_AVX2)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
        __builtin_cpu_supports("popcnt")) {
        return reflow_chars_avx2;
    }
#endif
#if defined(SGFREFLOW_KERNEL_SSE2)
    return reflow_chars_sse2;
#else
    return reflow_chars_portable;
#endif
}

const ReflowKernel KERNEL = choose_kernel();

} // namespace

void reflow_chars(ReflowState* state, const unsigned char* data, std::size_t size)
{
    KERNEL(state, data, size);
}
