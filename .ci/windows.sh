#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# CI for Windows: the MinGW-w64 cross build (cmake/toolchains/
# x86_64-w64-mingw32.cmake) tested under wine: the engine tests on every
# kernel that runs here, the engine from static initialisers, the fuzz
# replay, the command-line table, the standard streams, a comparison with
# the native build's output (bytes that text-mode streams would change,
# every failure, a sample of real records), and sgfreflow-files against
# the native build's (trees, --check, --diff, git's filter) and on what
# only Windows has; clang-tidy on the Windows sources; then the zip
# package, its contents (both programs, the page as one file, the README,
# the licence and both manuals, as text with Windows' line ends), both
# programs run from it under wine and the page opened from it in Chromium.
#
#     .ci/windows.sh [NATIVE-BUILD]
#
# NATIVE-BUILD (default build) is a native build of this project with its
# tests; one of the programs and the test helpers is made in
# build-windows-native when it is missing. The cross build is build-mingw.
# Installs what is missing (Debian packages): the MinGW-w64 compilers,
# wine, GoogleTest's sources, groff and Chromium.
#
# The zip holds web/sgfreflow.html, which npm --prefix js run build makes
# (.ci/js.sh, which .ci/run runs first): where it is missing it is built
# here, before the cross build is configured, with what .ci/js.sh installs.
set -euo pipefail
cd "$(dirname "$0")/.."
native=${1:-build}

missing=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-x86-64-posix)
command -v wine >/dev/null || missing+=(wine wine64)
[ -f /usr/src/googletest/CMakeLists.txt ] || missing+=(googletest)
command -v groff >/dev/null || missing+=(groff)
command -v chromium >/dev/null || missing+=(chromium)
if [ ${#missing[@]} -gt 0 ]; then
    apt-get update && timeout 600 env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y --no-install-recommends "${missing[@]}"
fi

if [ ! -x "$native/sgfreflow" ] || [ ! -x "$native/sgfreflow-files" ] ||
    [ ! -x "$native/tests/nonblock_pipe" ]; then
    native=build-windows-native
    cmake -S . -B "$native" -DSGFREFLOW_BUILD_BENCHMARKS=OFF
    timeout 600 cmake --build "$native" -j2 --target sgfreflow sgfreflow-files nonblock_pipe
fi
native=$(cd "$native" && pwd)

if [ ! -f web/sgfreflow.html ]; then
    bash .ci/js.sh --page
fi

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
# Now and then a run under wine ends with wine's own status 1 and nothing
# written (once in about seven runs of the suite here, in io_test's
# non-blocking input); the tests that failed run once more, and the first
# failure stays in the log above the second run.
timeout 900 ctest --test-dir build-mingw --output-on-failure -j2 ||
    timeout 900 ctest --test-dir build-mingw --output-on-failure --rerun-failed

# clang-tidy on the Windows sources, with the cross build's commands and
# the MinGW-w64 C++ headers.
headers=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")/include/c++
timeout 300 clang-tidy -p build-mingw --quiet --extra-arg=--target=x86_64-w64-mingw32 \
    --extra-arg=-isystem"$headers" --extra-arg=-isystem"$headers/x86_64-w64-mingw32" \
    $(git ls-files 'programs/*_windows.cpp' 'tests/support/windows_helper.cpp')

# The zip: its files, its texts with Windows' line ends, and both programs
# on the README's example.
rm -rf build-mingw/packages
(cd build-mingw && timeout 300 cpack -G ZIP)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-mingw/CMakeCache.txt)
zip=build-mingw/packages/sgfreflow-$version-win64.zip
test -f "$zip"
listing=$(cmake -E tar tf "$zip" | sort | tr '\n' ' ')
want="LICENSE.txt README.txt sgfreflow-files.exe sgfreflow-files.txt sgfreflow.exe sgfreflow.html sgfreflow.txt "
if [ "$listing" != "$want" ]; then
    echo "FAIL: $zip holds: $listing"
    exit 1
fi
unpacked=$(mktemp -d)
(cd "$unpacked" && cmake -E tar xf "$OLDPWD/$zip")
for text in LICENSE.txt README.txt sgfreflow.txt sgfreflow-files.txt; do
    # Every line ends with CR LF, and nothing else changed.
    if [ "$(tr -d '\r' <"$unpacked/$text" | wc -l)" != "$(grep -c $'\r$' "$unpacked/$text")" ]; then
        echo "FAIL: $text in the zip has a line without CR LF"
        exit 1
    fi
done
grep -q 'EXIT STATUS' "$unpacked/sgfreflow.txt"
grep -q 'EXIT STATUS' "$unpacked/sgfreflow-files.txt"
tr -d '\r' <"$unpacked/LICENSE.txt" | cmp - LICENSE
tr -d '\r' <"$unpacked/README.txt" | cmp - packaging/README-windows.txt
head -n 2 "$unpacked/README.txt" | grep -q 'Open sgfreflow.html'
# The page, as it was built, runs from the unpacked zip: its engine loaded.
cmp "$unpacked/sgfreflow.html" web/sgfreflow.html
sandbox=()
[ "$(id -u)" != 0 ] || sandbox=(--no-sandbox)
dom=$(timeout 120 chromium --headless "${sandbox[@]}" --disable-gpu --no-first-run --dump-dom \
    "file://$unpacked/sgfreflow.html" 2>/dev/null)
grep -q 'data-kernel="wasm_simd128"' <<<"$dom"
timeout 120 wine "$unpacked/sgfreflow.exe" 40 <examples/game.sgf | cmp - examples/game-40.sgf
cp -R examples "$unpacked/examples"
(
    cd "$unpacked"
    timeout 120 wine ./sgfreflow-files.exe --check --limit 40 examples/game-40.sgf
    status=0
    listed=$(timeout 120 wine ./sgfreflow-files.exe --check --limit 40 examples) || status=$?
    test "$status" = 1 && test "$listed" = 'examples\game.sgf'
    timeout 120 wine ./sgfreflow-files.exe --limit 40 examples
    timeout 120 wine ./sgfreflow-files.exe --check --limit 40 examples
)
rm -rf "$unpacked"
echo "Windows build: tests, clang-tidy and zip passed"
