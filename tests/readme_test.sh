#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Keeps the README true: its before/after example is the program's actual
# output, its C++ and CMake examples are the consumer test's sources (which
# are built and run), and every command in its sh blocks is run by .ci/run
# or by a script of .ci/ that it calls.
# Usage: readme_test.sh SOURCE-DIR PATH-TO-SGFREFLOW
set -u
src=$1 prog=$2
failed=0
fail() { echo "FAIL: $*"; failed=1; }
readme=$src/README.md
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The example: the record, reflowed at limit 40, is the "after" file.
"$prog" 40 <"$src/examples/game.sgf" >"$work/after"
cmp -s "$work/after" "$src/examples/game-40.sgf" ||
    fail "examples/game-40.sgf is not the output of sgfreflow 40 < examples/game.sgf"

# body FILE: FILE without its leading comment lines (the licence line and a
# note for the reader of the file) and the blank lines after them.
body() {
    awk 'started || !(/^(\/\/|#)( |$)/ || /^[[:space:]]*$/) { started = 1; print }' "$1"
}

# in_readme FILE FENCE: the README holds the body of FILE whole as a fenced
# block that opens with FENCE.
in_readme() {
    local block
    block="$2"$'\n'"$(body "$1")"$'\n''```'
    [[ "$(cat "$readme")" == *"$block"* ]] || fail "README.md lacks $1 as a $2 block"
}
in_readme "$src/examples/game.sgf" '```sgf'
in_readme "$src/examples/game-40.sgf" '```sgf'
in_readme "$src/tests/consumer/main.cpp" '```cpp'
in_readme "$src/tests/consumer/CMakeLists.txt" '```cmake'

# Commands: each line of each sh block (comments and blank lines aside)
# appears in .ci/run or a script of .ci/. A block fenced "```sh NAME" is a script for the reader
# to adapt, run by a test of its own, and is not one of these.
awk '/^```sh$/ { inside = 1; next } /^```/ { inside = 0 } inside' "$readme" |
    grep -v -e '^#' -e '^[[:space:]]*$' >"$work/commands"
[ -s "$work/commands" ] || fail "README.md has no sh block"
while IFS= read -r command; do
    grep -qF -- "$command" "$src/.ci/run" "$src"/.ci/*.sh || fail ".ci/run does not run the README's command: $command"
done <"$work/commands"

[ $failed = 0 ] && echo "README test passed"
[ $failed = 0 ]
