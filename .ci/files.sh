#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# CI for sgfreflow-files beyond the test suite (which runs in build/): an
# install holds the command and its manual page, man finds the page, and
# the installed command checks the example records; and a build of its own,
# the engine and sgfreflow-files alone, whose engine corrupts its output on
# purpose (SGFREFLOW_TEST_BROKEN_KERNEL), writes no record that the second
# reading refuses.
#
# With --tools it only installs, where missing, what the suite's tests of
# sgfreflow-files use and otherwise skip: setfattr and getfattr (attr),
# setfacl and getfacl (acl), and patch, which takes --diff's output; .ci/run
# calls it so before the suite runs.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = --tools ]; then
    missing=()
    command -v setfattr >/dev/null || missing+=(attr)
    command -v setfacl >/dev/null || missing+=(acl)
    command -v patch >/dev/null || missing+=(patch)
    if [ ${#missing[@]} -gt 0 ]; then
        apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
    fi
    exit 0
fi
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install build --prefix "$prefix" >/dev/null
test -x "$prefix/bin/sgfreflow-files"
test -f "$prefix/share/man/man1/sgfreflow-files.1.gz"
MANPATH="$prefix/share/man:" man sgfreflow-files | grep 'EXIT STATUS' >/dev/null
"$prefix/bin/sgfreflow-files" --check --limit 40 examples/game-40.sgf
status=0
listed=$("$prefix/bin/sgfreflow-files" --check --limit 40 examples) || status=$?
test "$status" = 1 && test "$listed" = examples/game.sgf
# --diff of the same, which patch applies to give the tidy record.
work=$(mktemp -d)
trap 'rm -rf "$prefix" "$work"' EXIT
cp -R examples "$work/examples"
status=0
(cd "$work" && "$prefix/bin/sgfreflow-files" --diff --limit 40 examples/game.sgf >tidy.patch) ||
    status=$?
test "$status" = 1
(cd "$work" && patch -p1 -s <tidy.patch)
"$prefix/bin/sgfreflow-files" --check --limit 40 "$work/examples/game.sgf"
echo "sgfreflow-files: install checks passed"
cmake -S . -B build-broken-kernel -DSGFREFLOW_TEST_BROKEN_KERNEL=ON -DSGFREFLOW_BUILD_TESTS=OFF \
    -DSGFREFLOW_BUILD_BENCHMARKS=OFF -DSGFREFLOW_GZIP_MAN=OFF -DSGFREFLOW_WERROR=ON >/dev/null
cmake --build build-broken-kernel -j --target sgfreflow-files >/dev/null
timeout 120 bash tests/broken_kernel_test.sh build-broken-kernel/sgfreflow-files
