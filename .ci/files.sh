#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# CI for sgfreflow-files beyond the test suite (which runs in build/): an
# install holds the command and its manual page, man finds the page, and
# the installed command checks the example records.
set -euo pipefail
cd "$(dirname "$0")/.."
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
echo "sgfreflow-files: install checks passed"
