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

#include "cpu_features.h"

namespace {

#if defined(SGFREFLOW_KERNEL_SSE2)
// Return whether this processor runs the SSSE3 kernel: SSSE3 and popcnt.
bool cpu_has_ssse3()
{
    const CpuFeatures f = cpu_features();
    return f.ssse3 && f.popcnt;
}
#endif

#if defined(SGFREFLOW_KERNEL_AVX2)
// Return whether this processor runs the AVX2 kernel: AVX2, BMI and
// popcnt, and the operating system saves the AVX registers.
bool cpu_has_avx2()
{
    const CpuFeatures f = cpu_features();
    return f.avx2 && f.bmi && f.popcnt;
}

// Return whether this processor runs the AVX2 kernel with BMI2.
bool cpu_has_avx2_bmi2()
{
    return cpu_has_avx2() && cpu_features().bmi2;
}

#if defined(SGFREFLOW_KERNEL_AVX512)
// Return whether this processor runs the AVX-512 kernel: AVX-512 F, BW,
// VL and VBMI2 with their registers saved, and BMI, BMI2 and popcnt.
bool cpu_has_avx512_vbmi2()
{
    return cpu_has_avx2_bmi2() && cpu_features().avx512;
}
#endif

// Return whether BMI2's pext is fast here; where it is run in microcode,
// hundreds of cycles for a full mask, the BMI2 kernel would be the slowest.
bool cpu_fast_pext()
{
    return !cpu_features().slow_pext;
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
#if defined(SGFREFLOW_KERNEL_AVX512)
    {"avx512_vbmi2", cpu_has_avx512_vbmi2, cpu_fast_pext, reflow_chars_avx512_vbmi2},
#endif
#if defined(SGFREFLOW_KERNEL_AVX2)
    {"avx2_bmi2", cpu_has_avx2_bmi2, cpu_fast_pext, reflow_chars_avx2_bmi2},
    {"avx2", cpu_has_avx2, always, reflow_chars_avx2},
#endif
#if defined(SGFREFLOW_KERNEL_SSE2)
    {"ssse3", cpu_has_ssse3, always, reflow_chars_ssse3},
    {"sse2", always, always, reflow_chars_sse2},
#endif
#if defined(SGFREFLOW_KERNEL_NEON)
    {"neon", always, always, reflow_chars_neon},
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

#if defined(SGFREFLOW_TEST_BROKEN_KERNEL)
// A test build's fault (the CMake option SGFREFLOW_TEST_BROKEN_KERNEL):
// every "~" that a kernel writes comes out as "|", one bit flipped, so that
// a test sees what a program does with a faulty kernel's output. Passes the
// pieces on to the output in context.
void broken_write(void* context, const unsigned char* data, std::size_t size)
{
    const ReflowOutput* output = static_cast<const ReflowOutput*>(context);
    unsigned char piece[256];
    while (size > 0) {
        std::size_t n = size < sizeof piece ? size : sizeof piece;
        for (std::size_t i = 0; i < n; i++) {
            piece[i] = data[i] == '~' ? static_cast<unsigned char>('~' ^ 0x02) : data[i];
        }
        output->write(output->context, piece, n);
        data += n;
        size -= n;
    }
}
#endif

// Runs the kernel in use on data.
void run_kernel(ReflowRun* run, const unsigned char* data, std::size_t size)
{
#if defined(SGFREFLOW_TEST_BROKEN_KERNEL)
    ReflowOutput output = run->output;
    run->output = ReflowOutput{broken_write, &output};
    KERNELS[kernel_index()].run(run, data, size);
    run->output = output;
#else
    KERNELS[kernel_index()].run(run, data, size);
#endif
}

} // namespace

// Until the first bytes decide the encoding, they are held in the run's
// head; from then on, one branch.
ReflowStatus reflow_chars(ReflowState* state, const unsigned char* data, std::size_t size)
{
    ReflowRun* run = reflow_run(state);
    if (run->head_state != HEAD_BYTES) {
        std::size_t used = reflow_take_run_head(run, data, size, false);
        if (run->head_state != HEAD_BYTES) {
            return reflow_head_status(run);
        }
        run_kernel(run, run->head, run->head_size);
        data += used;
        size -= used;
    }
    run_kernel(run, data, size);
    return REFLOW_OK;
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
