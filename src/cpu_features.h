// SPDX-License-Identifier: MIT
// What the processor that runs the engine offers the block path's kernels,
// read once by the kernel table's "runs here" tests; the same with GCC,
// clang and MSVC on every operating system. Also the macros that tell
// which processor family a build is for, so that each kernel file and its
// row in the table are built under the same test.
#ifndef SGFREFLOW_CPU_FEATURES_H
#define SGFREFLOW_CPU_FEATURES_H

// x86-64, with any of the compilers.
#if defined(__x86_64__) || defined(_M_X64) || defined(_M_AMD64)
#define SGFREFLOW_CPU_X86_64 1
#endif

// AArch64 with its bytes in little-endian order, where NEON is part of the
// base instruction set.
#if (defined(__aarch64__) || defined(_M_ARM64)) && !defined(__AARCH64EB__)
#define SGFREFLOW_CPU_NEON 1
#endif

// The x86 features the kernels need. Each is true only where the processor
// has it and, for AVX2, the operating system also saves the AVX registers
// on a switch between threads; all are false on other processors.
struct CpuFeatures {
    bool ssse3;
    bool popcnt;
    bool avx2;      // AVX and AVX2, with the AVX registers saved
    bool bmi;       // BMI1 (tzcnt)
    bool bmi2;      // BMI2 (bzhi, pext)
    bool slow_pext; // pext is run in microcode (AMD before Zen 3, Hygon)
};

// Return the features of this processor, asking it each time.
CpuFeatures cpu_features();

#endif
