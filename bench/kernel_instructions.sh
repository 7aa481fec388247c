#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Counts the instructions that the NEON kernel executes per 64-byte window
# of input, against the SSSE3 kernel on the same input, for a processor that
# cannot be timed here: both programs run under qemu-user with one
# instruction per translation block and every block logged as it runs
# (-singlestep -d nochain,exec), and the instructions whose address lies in
# the kernel's object file are counted. The x86-64 program runs on qemu's
# Nehalem model, where the engine chooses the SSSE3 kernel by itself.
#
#     bench/kernel_instructions.sh [INPUT...]
#
# Each INPUT is a record (default: the first MiB of the corpus, every *.sgf
# file below ../shared/corpus beside the repository joined in byte order of
# their paths). Builds the two programs, static and with a link map, in a
# temporary folder (TMPDIR); needs g++-aarch64-linux-gnu and qemu-user.
# The whole program's instructions per byte are given too.
. "$(dirname "$0")/checks.sh"

src=$here/..
for tool in aarch64-linux-gnu-g++ qemu-aarch64 qemu-x86_64 cmake; do
    command -v "$tool" >/dev/null || die "$tool is missing (on Debian: g++-aarch64-linux-gnu qemu-user cmake)"
done

make_work

inputs=("$@")
if [ ${#inputs[@]} = 0 ]; then
    [ -d "$corpus" ] || die "no corpus at $corpus: give the inputs"
    find "$corpus" -type f -iname '*.sgf' -print0 | sort -z | xargs -0 cat 2>/dev/null |
        head -c 1048576 >"$work/corpus-1MiB.sgf"
    inputs=("$work/corpus-1MiB.sgf")
fi

# build NAME [CMAKE-ARGUMENT...]: a static program with a link map.
build() {
    local name=$1
    shift
    cmake -S "$src" -B "$work/$name" -DSGFREFLOW_BUILD_TESTS=OFF -DSGFREFLOW_BUILD_BENCHMARKS=OFF \
        "-DCMAKE_EXE_LINKER_FLAGS=-static -Wl,-Map=$work/$name/map.txt" "$@" >/dev/null &&
        cmake --build "$work/$name" -j 4 --target sgfreflow >/dev/null || die "the $name build failed"
}
build aarch64 -DCMAKE_TOOLCHAIN_FILE="$src/cmake/toolchains/aarch64-linux-gnu.cmake"
build x86_64

# count BUILD OBJECT INPUT EMULATOR...: the instructions in OBJECT's code
# and in all, as "kernel total".
count() {
    local name=$1 object=$2 input=$3
    shift 3
    local start size range
    read -r start size < <(awk -v object="($object.cpp.o)" \
        '$1 == ".text" && index($0, object) { print $2, $3 }' "$work/$name/map.txt")
    [ -n "${start:-}" ] || die "no code of $object in the $name program"
    range=$(printf '%016x %016x' "$start" $((start + size)))
    # The log's lines "Trace 0: HOST [CS/PC/FLAGS/...]": PC, 16 hex digits,
    # compared as text with the range's ends.
    "$@" -singlestep -d nochain,exec -D /dev/stderr "$work/$name/sgfreflow" <"$input" 2>&1 >/dev/null |
        awk -v range="$range" '
            BEGIN { split(range, r, " ") }
            /^Trace/ { split($0, f, "/"); total++; if (f[2] >= r[1] && f[2] < r[2]) kernel++ }
            END { print kernel + 0, total + 0 }'
}

printf '%-24s %10s %10s %6s %12s %12s\n' input neon ssse3 ratio "neon/byte" "ssse3/byte"
for input in "${inputs[@]}"; do
    [ -f "$input" ] && [ -r "$input" ] || die "cannot read $input"
    bytes=$(wc -c <"$input")
    [ "$bytes" -gt 0 ] || continue
    read -r neon neon_all < <(count aarch64 neon "$input" qemu-aarch64)
    read -r ssse3 ssse3_all < <(count x86_64 ssse3 "$input" qemu-x86_64 -cpu Nehalem)
    read -r _ neon_empty < <(count aarch64 neon /dev/null qemu-aarch64)
    read -r _ ssse3_empty < <(count x86_64 ssse3 /dev/null qemu-x86_64 -cpu Nehalem)
    awk -v name="$(basename "$input")" -v bytes="$bytes" -v n="$neon" -v s="$ssse3" \
        -v na=$((neon_all - neon_empty)) -v sa=$((ssse3_all - ssse3_empty)) 'BEGIN {
        windows = bytes / 64
        printf "%-24s %10.1f %10.1f %6.2f %12.2f %12.2f\n", name, n / windows, s / windows,
            n / s, na / bytes, sa / bytes
    }'
done
echo "(neon, ssse3: the kernel's instructions per 64-byte window; /byte: the whole program's per"
echo " byte of input, less its run on empty input)"
