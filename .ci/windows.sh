#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# CI for Windows: the MinGW-w64 cross build (cmake/toolchains/
# x86_64-w64-mingw32.cmake) tested under wine: the engine tests on every
# kernel that runs here, the engine from static initialisers, the fuzz
# replay, the command-line table, the standard streams, and a comparison
# with the native build's output (bytes that text-mode streams would
# change, every failure, a sample of real records); clang-tidy on the
# Windows streams; then the zip package, its contents, and its program run
# under wine.
#
#     .ci/windows.sh [NATIVE-BUILD]
#
# NATIVE-BUILD (default build) is a native build of this project with its
# tests; one of the program and the test helpers is made in
# build-windows-native when it is missing. The cross build is build-mingw.
# Installs what is missing (Debian packages): the MinGW-w64 compilers,
# wine, GoogleTest's sources and groff.
set -euo pipefail
cd "$(dirname "$0")/.."
native=${1:-build}

missing=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-x86-64-posix)
command -v wine >/dev/null || missing+=(wine wine64)
[ -f /usr/src/googletest/CMakeLists.txt ] || missing+=(googletest)
command -v groff >/dev/null || missing+=(groff)
if [ ${#missing[@]} -gt 0 ]; then
    apt-get update && timeout 600 env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y --no-install-recommends "${missing[@]}"
fi

if [ ! -x "$native/sgfreflow" ] || [ ! -x "$native/tests/nonblock_pipe" ]; then
    native=build-windows-native
    cmake -S . -B "$native" -DSGFREFLOW_BUILD_BENCHMARKS=OFF
    timeout 600 cmake --build "$native" -j2 --target sgfreflow nonblock_pipe
fi
native=$(cd "$native" && pwd)

# wine in a prefix of its own, booted once and kept up between the runs.
export WINEPREFIX WINEDEBUG=-all
WINEPREFIX=$(mktemp -d)
cleanup() {
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
wineserver -p
timeout 300 wineboot -i

cmake -S . -B build-mingw -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/x86_64-w64-mingw32.cmake \
    -DSGFREFLOW_BUILD_BENCHMARKS=OFF -DSGFREFLOW_GZIP_MAN=OFF -DSGFREFLOW_WERROR=ON \
    -DSGFREFLOW_NATIVE_BUILD="$native"
timeout 900 cmake --build build-mingw -j2
timeout 900 ctest --test-dir build-mingw --output-on-failure -j2

# clang-tidy on the Windows streams, with the cross build's commands and
# the MinGW-w64 C++ headers.
headers=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")/include/c++
timeout 300 clang-tidy -p build-mingw --quiet --extra-arg=--target=x86_64-w64-mingw32 \
    --extra-arg=-isystem"$headers" --extra-arg=-isystem"$headers/x86_64-w64-mingw32" \
    programs/sgfreflow/stream_windows.cpp

# The zip: its files, and its program on the README's example.
rm -rf build-mingw/packages
(cd build-mingw && timeout 300 cpack -G ZIP)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-mingw/CMakeCache.txt)
zip=build-mingw/packages/sgfreflow-$version-win64.zip
test -f "$zip"
listing=$(cmake -E tar tf "$zip" | sort | tr '\n' ' ')
if [ "$listing" != "LICENSE.txt sgfreflow.exe sgfreflow.txt " ]; then
    echo "FAIL: $zip holds: $listing"
    exit 1
fi
unpacked=$(mktemp -d)
(cd "$unpacked" && cmake -E tar xf "$OLDPWD/$zip")
grep -q 'EXIT STATUS' "$unpacked/sgfreflow.txt"
cmp "$unpacked/LICENSE.txt" LICENSE
timeout 120 wine "$unpacked/sgfreflow.exe" 40 <examples/game.sgf | cmp - examples/game-40.sgf
rm -rf "$unpacked"
echo "Windows build: tests, clang-tidy and zip passed"
