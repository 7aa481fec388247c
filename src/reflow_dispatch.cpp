// SPDX-License-Identifier: MIT
// The one place where the block path's kernel is chosen: the fastest that
// this build has and this processor runs, found once, at start-up. The
// tests build the engine with SGFREFLOW_TEST_KERNEL_AVX2 or
// SGFREFLOW_TEST_KERNEL_SSE2 to run a kernel that this processor would not
// be given: the AVX2 kernel without pext, and SSE2 alone.
#include "reflow_internal.h"

#if defined(SGFREFLOW_KERNEL_AVX2)
#include <cpuid.h>
#endif

namespace {

#if defined(SGFREFLOW_KERNEL_AVX2) && !defined(SGFREFLOW_TEST_KERNEL_AVX2)
// Return whether BMI2's pext is fast here: AMD's processors before the
// family 0x19 (Zen 3) run it in microcode, hundreds of cycles for a full
// mask, which would make the BMI2 kernel the slowest.
bool fast_pext()
{
    if (!__builtin_cpu_supports("bmi2")) {
        return false;
    }
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    if (__get_cpuid(0, &eax, &ebx, &ecx, &edx) == 0) {
        return false;
    }
    // "AuthenticAMD" and "HygonGenuine" (a Zen 1 design) in ebx, edx, ecx.
    bool amd = ebx == 0x68747541u && edx == 0x69746e65u && ecx == 0x444d4163u;
    bool hygon = ebx == 0x6f677948u && edx == 0x6e65476eu && ecx == 0x656e6975u;
    if (!amd && !hygon) {
        return true;
    }
    if (hygon || __get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) {
        return false;
    }
    unsigned family = (eax >> 8) & 0xFu;
    if (family == 0xFu) {
        family += (eax >> 20) & 0xFFu;
    }
    return family >= 0x19u;
}
#endif

ReflowKernel choose_kernel()
{
#if defined(SGFREFLOW_KERNEL_SSE2)
    __builtin_cpu_init();
#endif
#if defined(SGFREFLOW_KERNEL_AVX2)
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
        __builtin_cpu_supports("popcnt")) {
#if defined(SGFREFLOW_TEST_KERNEL_AVX2)
        return reflow_chars_avx2;
#else
        return fast_pext() ? reflow_chars_avx2_bmi2 : reflow_chars_avx2;
#endif
    }
#endif
#if defined(SGFREFLOW_KERNEL_SSE2)
#if !defined(SGFREFLOW_TEST_KERNEL_SSE2)
    if (__builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt")) {
        return reflow_chars_ssse3;
    }
#endif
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
