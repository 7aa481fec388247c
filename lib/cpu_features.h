// SPDX-License-Identifier: MIT
// What the processor that runs the engine offers the block path's kernels,
// read by the kernel list's "runs here" tests; the same with GCC, clang and
// MSVC on every operating system.
#ifndef SGFREFLOW_CPU_FEATURES_H
#define SGFREFLOW_CPU_FEATURES_H

// The x86 features the kernels need. Each is true only where the processor
// has it and, for AVX2 and AVX-512, the operating system also saves their
// registers on a switch between threads; all are false on other
// processors.
struct CpuFeatures {
    bool ssse3;
    bool popcnt;
    bool avx2;      // AVX and AVX2, with the AVX registers saved
    bool avx512;    // AVX-512 F, BW, VL and VBMI2, with the opmask and ZMM registers saved
    bool bmi;       // BMI1 (tzcnt)
    bool bmi2;      // BMI2 (bzhi, pext)
    bool slow_pext; // pext is run in microcode (AMD before Zen 3, Hygon)
};

// Return the features of this processor, asking it each time.
CpuFeatures cpu_features();

#endif
