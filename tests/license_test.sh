#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The licence: LICENSE is the MIT licence of the sgfreflow authors, the
# README names it, and every tracked source file (C, C++, Python and
# JavaScript files, pages, shell scripts, CMake files) starts with an
# SPDX-License-Identifier: MIT line, after the shebang or the page's
# doctype where there is one; debian/copyright gives LICENSE's text. The
# SPDX lines are skipped outside a git work tree, where the tracked files
# are not known.
# Usage: license_test.sh SOURCE-DIR
. "$(dirname "$0")/lib.sh"
src=$1
spdx='SPDX-License-Identifier: MIT'

grep -qx 'MIT License' "$src/LICENSE" || fail "LICENSE is not the MIT License"
grep -qx 'Copyright (c) 2026 the sgfreflow authors' "$src/LICENSE" ||
    fail "LICENSE lacks the copyright line of the sgfreflow authors"
grep -q 'MIT' "$src/README.md" && grep -q 'LICENSE' "$src/README.md" ||
    fail "README.md does not name the MIT licence and LICENSE"

# The Debian source package's copyright file (where there is a debian/
# folder: the upstream tarball has none) gives LICENSE's copyright and its
# text, as that format wants it: each line indented by a space, and an
# empty line as " .".
if [ -d "$src/debian" ]; then
    copyright=$src/debian/copyright
    head -n 1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
        fail "debian/copyright is not machine-readable"
    holder=$(sed -n 's/^Copyright (c) //p' "$src/LICENSE")
    grep -qx "Copyright: $holder" "$copyright" || fail "debian/copyright does not name '$holder'"
    want=$(sed -n '/^Permission is hereby granted/,$p' "$src/LICENSE" | sed -e 's/^$/./' -e 's/^/ /')
    got=$(sed -n '/^License: MIT$/,$p' "$copyright" | sed -n '/^ Permission is hereby granted/,/^[^ ]/p')
    [ "$got" = "$want" ] || fail "debian/copyright's MIT licence is not the text of LICENSE"
fi

if ! command -v git >/dev/null || ! git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    echo "SKIP: $src is not a git work tree; the SPDX lines are not checked"
    [ $failed = 0 ] && exit 77
    exit 1
fi

# The source files: by name, and any other tracked file that starts with a
# shebang (such as .ci/run).
checked=0
while IFS= read -r -d '' file; do
    path=$src/$file
    [ -f "$path" ] || continue
    first=$(head -n 1 "$path" | tr -d '\000')
    case $file in
    *.cpp | *.h | *.hpp | *.c | *.sh | *.py | *.pyi | *.js | *.mjs | *.ts | *.css | *.html | \
        CMakeLists.txt | */CMakeLists.txt | *.cmake | *.cmake.in) ;;
    *) [ "${first#\#!}" != "$first" ] || continue ;;
    esac
    checked=$((checked + 1))
    # A script's first line names its interpreter, and a page's its type.
    if [ "${first#\#!}" != "$first" ] || [ "${first#<!DOCTYPE}" != "$first" ]; then
        line=$(sed -n 2p "$path")
    else
        line=$first
    fi
    case $line in
    "// $spdx" | "# $spdx" | "/* $spdx */" | "<!-- $spdx -->") ;;
    *) fail "$file does not start with an '$spdx' line" ;;
    esac
done < <(git -C "$src" ls-files -z)
[ $checked -gt 0 ] || fail "no source files found"

finish "licence test passed: $checked source files"
