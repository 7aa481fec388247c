#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The kernels compile with the build's own flags, each for its instruction
# set inside a target region: no instruction of AVX-512 (a ZMM register, a
# mask register, a register above 15, vpcompressb) is in the engine's
# objects but the AVX-512 kernel's, none of AVX2 or BMI but its and the
# AVX2 kernels', and none of SSSE3 or popcnt but theirs and the SSSE3
# kernel's, so that the engine runs on every x86-64 processor until it
# chooses a kernel; and the AVX-512 kernel, where the build has it, works on
# ZMM registers. Reads the disassembly of the engine's library; skipped
# where objdump is missing or the library is not for x86-64. The build
# without SIMD (OFF) must have none of them at all.
# Usage: kernel_isa_test.sh LIBRARY SIMD
. "$(dirname "$0")/lib.sh"
library=$1
simd=$2
command -v objdump >/dev/null || { echo "SKIP: objdump is not installed"; exit 77; }
objdump -f "$library" | grep -q 'x86-64' || { echo "SKIP: $library is not for x86-64"; exit 77; }

# Each instruction of the sets above as "object mnemonic operands", AVX's
# on XMM registers (a mnemonic that begins with v) among them. tzcnt
# is left out: compilers write "rep bsf" for a count of trailing zeros,
# which objdump shows as tzcnt and which runs as bsf where BMI is missing.
found=$(objdump -d --no-show-raw-insn "$library" | awk '
    /^[^ ]+\.o:[[:space:]]+file format/ { object = $1; sub(/:$/, "", object); next }
    /%[yz]mm|%xmm(1[6-9]|2[0-9]|3[01])|%k[0-7]|[[:space:]](v[a-z0-9]+|pext|pdep|bzhi|shlx|shrx|sarx|andn|blsr|blsi|blsmsk|lzcnt|popcnt|pshufb)([[:space:]]|$)/ {
        print object, $2, $3
    }')
while read -r object mnemonic operands; do
    [ -n "$object" ] || continue
    case "$mnemonic $operands" in
    *zmm* | *%k[0-7]* | *mm1[6-9]* | *mm2[0-9]* | *mm3[01]* | vpcompress*)
        case $object in avx512_vbmi2.cpp.o) continue ;; esac ;;
    *ymm* | pext* | pdep* | bzhi* | shlx* | shrx* | sarx* | andn* | blsr* | blsi* | blsmsk* | lzcnt*)
        case $object in avx2.cpp.o | avx2_bmi2.cpp.o | avx512_vbmi2.cpp.o) continue ;; esac ;;
    v*)
        # AVX's encoding, on XMM registers too.
        case $object in avx2.cpp.o | avx2_bmi2.cpp.o | avx512_vbmi2.cpp.o) continue ;; esac ;;
    pshufb*)
        case $object in avx2.cpp.o | avx2_bmi2.cpp.o | avx512_vbmi2.cpp.o | ssse3.cpp.o) continue ;; esac ;;
    *)
        case $object in avx2.cpp.o | avx2_bmi2.cpp.o | avx512_vbmi2.cpp.o | ssse3.cpp.o) continue ;; esac ;;
    esac
    echo "FAIL: $mnemonic $operands in $object"
    failed=1
done <<<"$found"
if [ "$simd" = OFF ]; then
    [ -z "$found" ] || { echo "FAIL: SIMD instructions in a build without SIMD"; exit 1; }
else
    [ -n "$found" ] || { echo "FAIL: no kernel instructions found at all in $library"; exit 1; }
fi
if [ "$simd" = AUTO ] && objdump -t "$library" | grep -q reflow_chars_avx512_vbmi2 &&
    ! grep -q '^avx512_vbmi2.cpp.o .*zmm' <<<"$found"; then
    echo "FAIL: the AVX-512 kernel has no instruction on a ZMM register"
    failed=1
fi
finish "kernel instruction sets as expected in $library"
