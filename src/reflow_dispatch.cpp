// SPDX-License-Identifier: MIT
// The one place where the block path's kernel is chosen: the fastest that
// this build has and this processor runs, found once, at start-up. The
// tests build the engine with SGFREFLOW_TEST_KERNEL_AVX2 or
// SGFREFLOW_TEST_KERNEL_SSE2 to run a kernel that this processor would not
// be given: the AVX2 kernel without pext, and SSE2 alone.
#include "reflow_internal.h"

#include "cpu_features.h"

namespace {

ReflowKernel choose_kernel()
{
#if defined(SGFREFLOW_KERNEL_NEON) && defined(SGFREFLOW_CPU_NEON)
    return reflow_chars_neon;
#else
    const CpuFeatures f = cpu_features();
    (void)f;
#if defined(SGFREFLOW_KERNEL_AVX2)
    if (f.avx2 && f.bmi && f.popcnt) {
#if defined(SGFREFLOW_TEST_KERNEL_AVX2)
        return reflow_chars_avx2;
#else
        return f.bmi2 && !f.slow_pext ? reflow_chars_avx2_bmi2 : reflow_chars_avx2;
#endif
    }
#endif
#if defined(SGFREFLOW_KERNEL_SSE2)
#if !defined(SGFREFLOW_TEST_KERNEL_SSE2)
    if (f.ssse3 && f.popcnt) {
        return reflow_chars_ssse3;
    }
#endif
    return reflow_chars_sse2;
#else
    return reflow_chars_portable;
#endif
#endif
}

const ReflowKernel KERNEL = choose_kernel();

} // namespace

void reflow_chars(ReflowState* state, const unsigned char* data, std::size_t size)
{
    KERNEL(state, data, size);
}
