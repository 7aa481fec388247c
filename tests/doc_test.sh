#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Keeps the README and the pages of doc/ true: the README's before/after
# example is the program's actual output; the C, C++ and CMake examples are
# the consumer tests' sources (which are built and run); every command in
# their sh blocks is run by .ci/run or by a script of .ci/ that it calls,
# and every named sh or yaml block by a test of its own; every relative
# link leads to a file and, where it names one, to a heading there; and
# the layout of doc/internals.md names only paths that are in the tree and
# every folder of the tree. The scripts, the Python and the JavaScript
# examples are run by tests of their own.
# Usage: doc_test.sh SOURCE-DIR PATH-TO-SGFREFLOW
. "$(dirname "$0")/lib.sh"
src=$1 prog=$2
pages=("$src/README.md" "$src"/doc/*.md "$src/bench/README.md" "$src/js/README.md")
make_work

# name PAGE: the page as the messages name it, from the top of the tree.
name() { echo "${1#"$src/"}"; }

# The example: the record, reflowed at limit 40, is the "after" file.
"$prog" 40 <"$src/examples/game.sgf" >"$work/after"
cmp -s "$work/after" "$src/examples/game-40.sgf" ||
    fail "examples/game-40.sgf is not the output of sgfreflow 40 < examples/game.sgf"

# body FILE: FILE without its leading comments (the licence line and a
# note for the reader of the file, in lines of their own or in a block
# comment over several lines) and the blank lines after them.
body() {
    awk 'started { print; next }
        in_block { in_block = !/\*\//; next }
        /^\/\*( |$)/ { in_block = !/\*\//; next }
        /^(\/\/|#)( |$)/ || /^[[:space:]]*$/ { next }
        { started = 1; print }' "$1"
}

# shows PAGE FILE FENCE: PAGE holds the body of FILE whole as a fenced
# block that opens with FENCE.
shows() {
    local block
    block="$3"$'\n'"$(body "$2")"$'\n''```'
    [[ "$(cat "$1")" == *"$block"* ]] || fail "$(name "$1") lacks $(name "$2") as a $3 block"
}
shows "$src/README.md" "$src/examples/game.sgf" '```sgf'
shows "$src/README.md" "$src/examples/game-40.sgf" '```sgf'
shows "$src/doc/c-and-cpp.md" "$src/tests/consumer_2_1/main.cpp" '```cpp'
shows "$src/doc/c-and-cpp.md" "$src/tests/consumer_2_1/CMakeLists.txt" '```cmake'
shows "$src/doc/c-and-cpp.md" "$src/tests/consumer_c_2_2/main.c" '```c'
shows "$src/doc/c-and-cpp.md" "$src/tests/consumer_c_2_2/CMakeLists.txt" '```cmake'

# Commands: each line of each sh block (comments and blank lines aside)
# appears in .ci/run or a script of .ci/. A block fenced "```sh NAME" is a
# script for the reader to adapt, run by a test of tests/ that reads the
# block by that fence, and is not one of these. The README must have
# commands: its two commands are CI's.
for page in "${pages[@]}"; do
    awk '/^```sh$/ { inside = 1; next } /^```/ { inside = 0 } inside' "$page" |
        grep -v -e '^#' -e '^[[:space:]]*$' >"$work/commands"
    [ -s "$work/commands" ] || [ "$page" != "$src/README.md" ] || fail "README.md has no sh block"
    while IFS= read -r command; do
        grep -qF -- "$command" "$src/.ci/run" "$src"/.ci/*.sh ||
            fail ".ci/run does not run this command of $(name "$page"): $command"
    done <"$work/commands"
    for fence in $(grep -o '^```sh [a-z-]*$' "$page" | cut -c 7-); do
        grep -qF -- "sh $fence\$" "$src"/tests/*.sh ||
            fail "no test of tests/ reads the block fenced sh $fence of $(name "$page")"
    done
    for fence in $(grep -o '^```yaml [a-z-]*$' "$page" | cut -c 9-); do
        grep -qF -- "yaml $fence\"" "$src"/tests/*.sh ||
            fail "no test of tests/ reads the block fenced yaml $fence of $(name "$page")"
    done
done

# anchors PAGE: the anchors of PAGE's headings, as the pages link to them
# (lower case, letters, digits, spaces as hyphens), one a line; a heading
# met again gets -1, -2 and so on.
anchors() {
    awk '/^```/ { code = !code; next }
        !code && /^#+ / {
            s = tolower($0); sub(/^#+ /, "", s); gsub(/[^a-z0-9 _-]/, "", s); gsub(/ /, "-", s)
            print (seen[s]++ ? s "-" seen[s] - 1 : s)
        }' "$1"
}

# Links: every relative link of a page (outside code) leads to a file of
# the tree, and an anchor to a heading of the page it names.
for page in "${pages[@]}"; do
    awk '/^```/ { code = !code; next }
        !code {
            line = $0; gsub(/`[^`]*`/, "", line)
            while (match(line, /\]\([^)]*\)/)) {
                print substr(line, RSTART + 2, RLENGTH - 3); line = substr(line, RSTART + RLENGTH)
            }
        }' "$page" >"$work/links"
    while IFS= read -r link; do
        case $link in *://* | mailto:*) continue ;; esac
        file=${link%%#*}
        target=$page
        [ -z "$file" ] || target=$(dirname "$page")/$file
        if [ ! -e "$target" ]; then
            fail "$(name "$page") links to $link, which is not in the tree"
        elif [[ $link == *"#"* ]] && ! anchors "$target" | grep -qxF -- "${link#*#}"; then
            fail "$(name "$page") links to $link, whose page has no such heading"
        fi
    done <"$work/links"
done

# The layout: each path in backquotes in the Layout section of
# doc/internals.md that names a folder (lib/kernels/reflow_block.h, not
# reflow_block.h) is in the tree; each folder of the tree, two deep, is
# named there, when the tree is a git checkout that can list them.
awk '/^## / { inside = ($0 == "## Layout"); next } inside' "$src/doc/internals.md" |
    grep -o '`[A-Za-z0-9_.][^` ]*/[^` ]*`' | tr -d '`' | sort -u >"$work/layout"
[ -s "$work/layout" ] || fail "doc/internals.md has no Layout section that names paths"
while IFS= read -r path; do
    [ -e "$src/$path" ] || fail "doc/internals.md's layout names $path, which is not in the tree"
done <"$work/layout"
if git -C "$src" ls-files --error-unmatch CMakeLists.txt >/dev/null 2>&1; then
    git -C "$src" ls-files | awk -F/ 'NF > 1 { print $1 "/" } NF > 2 { print $1 "/" $2 "/" }' |
        sort -u >"$work/folders"
    while IFS= read -r folder; do
        awk -v folder="$folder" 'index($0, folder) == 1 { found = 1 } END { exit !found }' \
            "$work/layout" || fail "doc/internals.md's layout does not name $folder"
    done <"$work/folders"
else
    echo "Not a git checkout: the layout's folders are not compared with the tree"
fi

finish "Documentation test passed"
