#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The kernel list on older and newer processors than this one, emulated by
# qemu-x86_64: on each model the engine chooses by itself the best kernel
# that the model runs, refuses with reflow_use_kernel every kernel that it
# does not run, and gives the table's outputs on every kernel it does.
# Skipped where qemu-x86_64 is not installed or the build is not the AUTO
# build for x86-64.
# Usage: old_cpu_test.sh STATIC-INIT-TEST ENGINE-TEST SIMD
. "$(dirname "$0")/lib.sh"
static_init_test=$1
engine_test=$2
simd=$3
command -v qemu-x86_64 >/dev/null || { echo "SKIP: qemu-x86_64 is not installed (qemu-user)"; exit 77; }
[ "$(uname -m)" = x86_64 ] || { echo "SKIP: not an x86-64 machine"; exit 77; }
[ "$simd" = AUTO ] || { echo "SKIP: the $simd build has fewer kernels"; exit 77; }

# model, the kernel chosen there: qemu64 has SSE3 but not SSSE3, core2duo
# SSSE3 but not popcnt, Nehalem both but not AVX, Haswell AVX2 and a fast
# pext; AMD's EPYC (Zen 1) AVX2 with a pext in microcode, EPYC-Milan
# (Zen 3) a fast one; Icelake-Server has AVX-512, which qemu does not
# emulate and so reports absent, which leaves the AVX2 kernel with BMI2.
while read -r model expected; do
    # qemu warns on standard error of features it does not emulate.
    got=$(timeout 60 qemu-x86_64 -cpu "$model" "$static_init_test" 2>/dev/null)
    case $got in
    *"with the $expected kernel") ;;
    *) echo "FAIL: on $model: $got (expected the $expected kernel)"; failed=1 ;;
    esac
    if ! out=$(timeout 120 qemu-x86_64 -cpu "$model" "$engine_test" \
        --gtest_filter='ReflowKernels.*:*ReflowCases.*:ReflowChecks.*' 2>&1); then
        echo "FAIL: engine tests on $model:"
        echo "$out" | grep -E 'Failure|FAILED|Expected|Which is|actual' | head -20
        failed=1
    fi
done <<'MODELS'
qemu64 sse2
core2duo sse2
Nehalem ssse3
Haswell avx2_bmi2
EPYC avx2
EPYC-Milan avx2_bmi2
Icelake-Server avx2_bmi2
MODELS
finish "old_cpu_test passed: 7 processor models"
