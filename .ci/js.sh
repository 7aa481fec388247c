#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# CI for the JavaScript package and the page (called by .ci/run once
# build/sgfreflow is built): installs the WebAssembly toolchain and Chromium
# where missing, builds both modules, runs the package's tests against the
# command line (the corpus, generated inputs, the errors, npm pack and an
# offline install) and the page's test in headless Chromium.
set -euo pipefail
cd "$(dirname "$0")/.."

missing=()
command -v clang-14 >/dev/null || command -v clang >/dev/null || missing+=(clang)
command -v wasm-ld-14 >/dev/null || command -v wasm-ld >/dev/null || missing+=(lld)
command -v chromium >/dev/null || missing+=(chromium)
if [ ${#missing[@]} -gt 0 ]; then
    apt-get update && DEBIAN_FRONTEND=noninteractive timeout 600 apt-get install -y "${missing[@]}"
fi

timeout 300 npm --prefix js ci --no-audit --no-fund
timeout 120 npm --prefix js run build
timeout 300 npm --prefix js test
timeout 180 npm --prefix js run test:browser
