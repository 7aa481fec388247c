#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# CI for the JavaScript package and the page (called by .ci/run once
# build/sgfreflow is built): installs the WebAssembly toolchain and Chromium
# where missing (and unzip and 7-Zip), builds both modules and the page as
# one file, runs the package's tests against the command line (the corpus,
# generated inputs, the errors, npm pack and an offline install) and the
# page's test in headless Chromium.
#
#     .ci/js.sh [--page]
#
# --page: only installs what is missing and builds (.ci/windows.sh, for the
# page in its zip).
set -euo pipefail
cd "$(dirname "$0")/.."

missing=()
command -v clang-14 >/dev/null || command -v clang >/dev/null || missing+=(clang)
command -v wasm-ld-14 >/dev/null || command -v wasm-ld >/dev/null || missing+=(lld)
command -v chromium >/dev/null || missing+=(chromium)
# The tools that the page's zips are unpacked with in its test.
command -v unzip >/dev/null || missing+=(unzip)
command -v 7z >/dev/null || command -v 7zz >/dev/null || missing+=(7zip)
if [ ${#missing[@]} -gt 0 ]; then
    apt-get update && DEBIAN_FRONTEND=noninteractive timeout 600 apt-get install -y "${missing[@]}"
fi

timeout 300 npm --prefix js ci --no-audit --no-fund
timeout 120 npm --prefix js run build
[ "${1:-}" != --page ] || exit 0
timeout 300 npm --prefix js test
timeout 180 npm --prefix js run test:browser
