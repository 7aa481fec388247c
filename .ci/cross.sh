#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# CI: the cross builds for ARM64 (aarch64, with the NEON kernel) and for a
# big-endian processor (s390x, with the portable kernel), with Debian's
# cross compilers, their tests run under qemu-user (tests/cross.cmake): the
# engine tests on every kernel that runs there, the engine from static
# initialisers, the fuzz replay, the command-line table, the corpus test on
# a sample of the records, the standard streams and the comparison with the
# native build (build/, with its tests, which .ci/run builds first); then
# the kernel each chooses by itself, and the whole corpus joined through
# each emulated program at three limits, compared with the native output.
# Each slow or emulated step has its own time limit.
set -euo pipefail
cd "$(dirname "$0")/.."

[ -d build ] || { echo "cross.sh: build/ is missing: build the native program and its tests first"; exit 1; }
native_build=$(cd build && pwd)
native=$native_build/sgfreflow
for program in "$native" "$native_build/tests/pty_stdin" "$native_build/tests/nonblock_pipe"; do
    [ -x "$program" ] || { echo "cross.sh: $program is missing: build build/ first"; exit 1; }
done

missing=()
command -v aarch64-linux-gnu-g++ >/dev/null || missing+=(g++-aarch64-linux-gnu)
command -v s390x-linux-gnu-g++ >/dev/null || missing+=(g++-s390x-linux-gnu)
command -v qemu-aarch64 >/dev/null && command -v qemu-s390x >/dev/null || missing+=(qemu-user)
[ -f /usr/src/googletest/CMakeLists.txt ] || missing+=(googletest)
if [ ${#missing[@]} -gt 0 ]; then
    apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
fi

jobs=$(nproc)
[ "$jobs" -le 4 ] || jobs=4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The corpus: a sample of every 40th record (links, in byte order of their
# paths) for the corpus test, and all records joined into one input for the
# comparison with the native program. Without it, the sample's folder is
# not made, so that the corpus test skips as the native one does.
corpus=../shared/corpus
sample=$work/sample
if [ -d "$corpus" ]; then
    mkdir -p "$sample"
    find "$corpus" -type f -iname '*.sgf' -print0 | sort -z >"$work/records"
    n=0
    while IFS= read -r -d '' record; do
        if [ $((n % 40)) = 0 ]; then
            ln -s "$(cd "$(dirname "$record")" && pwd)/$(basename "$record")" "$sample/$n.sgf"
        fi
        n=$((n + 1))
    done <"$work/records"
    xargs -0 cat <"$work/records" >"$work/joined.sgf"
else
    echo "cross.sh: no corpus at $corpus; the corpus test skips and the comparison uses the examples"
    cat examples/*.sgf >"$work/joined.sgf"
fi

for arch in aarch64 s390x; do
    folder=build-$arch
    cmake -S . -B "$folder" -DCMAKE_TOOLCHAIN_FILE="cmake/toolchains/$arch-linux-gnu.cmake" \
        -DSGFREFLOW_WERROR=ON -DSGFREFLOW_REQUIRE_GTEST=ON -DSGFREFLOW_BUILD_BENCHMARKS=OFF \
        -DSGFREFLOW_CROSS_CORPUS_DIR="$sample" -DSGFREFLOW_NATIVE_BUILD="$native_build"
    timeout 600 cmake --build "$folder" -j "$jobs"
    timeout 600 ctest --test-dir "$folder" --output-on-failure -j "$jobs" --timeout 300

    # .clang-tidy's checks on the code built only there.
    if [ "$arch" = aarch64 ]; then
        timeout 300 clang-tidy -p "$folder" --quiet --extra-arg=--target=aarch64-linux-gnu \
            lib/kernels/neon.cpp
    fi

    # The kernel the program gets there by itself.
    expected=portable
    [ "$arch" = aarch64 ] && expected=neon
    chosen=$(timeout 60 qemu-"$arch" -L /usr/"$arch"-linux-gnu "$folder/tests/static_init_test")
    echo "$arch: $chosen"
    case $chosen in
    *"with the $expected kernel") ;;
    *) echo "FAIL: $arch does not choose the $expected kernel"; exit 1 ;;
    esac

    for limit in 79 20 -1; do
        "$native" "$limit" <"$work/joined.sgf" >"$work/native.out"
        timeout 300 "$folder/tests/run-sgfreflow" "$limit" <"$work/joined.sgf" >"$work/$arch.out"
        if ! cmp "$work/native.out" "$work/$arch.out"; then
            echo "FAIL: $arch and the native build differ on the joined corpus at limit $limit"
            exit 1
        fi
    done
    echo "$arch: the joined corpus ($(wc -c <"$work/joined.sgf") bytes) as natively at 79, 20, -1"
done
