// SPDX-License-Identifier: MIT
// The one list of the block path's kernels, best first, and the one place
// where the kernel is chosen. Nothing here runs before main: the kernel in
// use starts unset and the first reflow_chars (or reflow_kernel_name)
// chooses the first of the list that this processor runs and is not slow
// on, so that a program may reflow from its own static initialisers. The
// choice is an atomic index, so that threads may race to make it: they all
// make the same one.
#include "reflow_internal.h"

#include <atomic>
#include <cstring>

#if defined(SGFREFLOW_KERNEL_SSE2)
#include <cpuid.h>
#endif

namespace {

#if defined(SGFREFLOW_KERNEL_SSE2)
// Return whether this processor runs the SSSE3 kernel: SSSE3 and popcnt.
bool cpu_has_ssse3()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt");
}
#endif

#if defined(SGFREFLOW_KERNEL_AVX2)
// Return whether this processor runs the AVX2 kernel: AVX2, BMI and popcnt.
bool cpu_has_avx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("popcnt");
}

// Return whether this processor runs the AVX2 kernel with BMI2.
bool cpu_has_avx2_bmi2()
{
    return cpu_has_avx2() && __builtin_cpu_supports("bmi2");
}

// Return whether BMI2's pext is fast here: AMD's processors before the
// family 0x19 (Zen 3) run it in microcode, hundreds of cycles for a full
// mask, which would make the BMI2 kernel the slowest.
bool cpu_fast_pext()
{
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

bool always()
{
    return true;
}

// A kernel of the list: its name, whether this processor runs it, whether
// it is the one to choose here among those it runs (a kernel may run and
// yet be slower than the next), and the kernel.
struct KernelEntry {
    const char* name;
    bool (*runs_here)();
    bool (*fast_here)();
    ReflowKernel run;
};

constexpr KernelEntry KERNELS[] = {
#if defined(SGFREFLOW_KERNEL_AVX2)
    {"avx2_bmi2", cpu_has_avx2_bmi2, cpu_fast_pext, reflow_chars_avx2_bmi2},
    {"avx2", cpu_has_avx2, always, reflow_chars_avx2},
#endif
#if defined(SGFREFLOW_KERNEL_SSE2)
    {"ssse3", cpu_has_ssse3, always, reflow_chars_ssse3},
    {"sse2", always, always, reflow_chars_sse2},
#endif
#if defined(SGFREFLOW_KERNEL_WASM_SIMD128)
    {"wasm_simd128", always, always, reflow_chars_wasm_simd128},
#endif
    {"portable", always, always, reflow_chars_portable},
};
constexpr int KERNEL_COUNT = static_cast<int>(sizeof KERNELS / sizeof KERNELS[0]);
constexpr int UNCHOSEN = -1;

// The index in KERNELS of the kernel in use, or UNCHOSEN.
std::atomic<int> kernel_in_use{UNCHOSEN};

// Return the index of the kernel in use, choosing it first if need be.
int kernel_index()
{
    int index = kernel_in_use.load(std::memory_order_relaxed);
    if (index != UNCHOSEN) {
        return index;
    }
    index = KERNEL_COUNT - 1;
    for (int i = 0; i < KERNEL_COUNT; i++) {
        if (KERNELS[i].runs_here() && KERNELS[i].fast_here()) {
            index = i;
            break;
        }
    }
    // A kernel that reflow_use_kernel set meanwhile stays.
    int expected = UNCHOSEN;
    if (!kernel_in_use.compare_exchange_strong(expected, index, std::memory_order_relaxed)) {
        return expected;
    }
    return index;
}

} // namespace

void reflow_chars(ReflowState* state, const unsigned char* data, std::size_t size)
{
    KERNELS[kernel_index()].run(state, data, size);
}

const char* reflow_kernel_name(void)
{
    return KERNELS[kernel_index()].name;
}

bool reflow_use_kernel(const char* name)
{
    if (name == nullptr) {
        return false;
    }
    for (int i = 0; i < KERNEL_COUNT; i++) {
        if (std::strcmp(KERNELS[i].name, name) == 0) {
            if (!KERNELS[i].runs_here()) {
                return false;
            }
            kernel_in_use.store(i, std::memory_order_relaxed);
            return true;
        }
    }
    return false;
}
