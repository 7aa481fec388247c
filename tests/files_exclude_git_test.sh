#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# sgfreflow-files --exclude against git: for each pattern of the table,
# the records that --exclude leaves out of a small tree are those that
# git ls-files -o -i --exclude-standard names with the pattern as the one
# line of a .gitignore (POSIX classes, trailing spaces, comments, "**" and
# folders among them; "!" aside, which --exclude does not negate).
# Skipped (status 77) without git.
# Usage: files_exclude_git_test.sh PATH-TO-SGFREFLOW-FILES
set -u
files=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
command -v git >/dev/null || { echo "SKIP: no git"; exit 77; }
failed=0
fail() { echo "FAIL: $*"; failed=1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
git init -q tree || exit 1
cd tree || exit 1
for name in A.sgf b.sgf Game1.sgf 'x y.sgf' '#x.sgf' '*.sgf' '[x.sgf' a/b/c.sgf a/b.sgf \
    a/x/b/y.sgf a/x/y.sgf sub/Deep/d.sgf sub/deep.sgf drafts/x.sgf Deep/e.sgf; do
    mkdir -p "$(dirname "$name")"
    printf '(;GM[1]  ;B[aa])\n' >"$name"
done
all=$(find . -name '*.sgf' | sed 's|^\./||' | LC_ALL=C sort)

count=0
while IFS= read -r pattern; do
    count=$((count + 1))
    printf '%s\n' "$pattern" >.gitignore
    want=$(git ls-files -o -i --exclude-standard | grep '\.sgf$' | LC_ALL=C sort)
    kept=$("$files" --check -z --exclude="$pattern" . | tr '\0' '\n' | sed 's|^\./||' | LC_ALL=C sort)
    got=$(LC_ALL=C comm -23 <(echo "$all") <(echo "$kept") | grep .)
    [ "$got" = "$want" ] ||
        fail "--exclude='$pattern' leaves out [$(echo $got)], git [$(echo $want)]"
done <<'PATTERNS'
*.sgf
A.sgf
b.sgf
[[:upper:]]*
[[:lower:]]*.sgf
[[:digit:]]*
*[[:digit:]].sgf
[[:alpha:]].sgf
*[[:space:]]*
[![:upper:]].sgf
[^[:lower:]].sgf
[[:alnum:]].sgf
[[:punct:]]*
[[:xdigit:]].sgf
[[:upper:][:digit:]]*
[a[:upper:]].sgf
b.sgf 
b.sgf   
b.sgf\ 
x y.sgf 
#x.sgf
\#x.sgf
#*
a/b//
a/b/
a/
a
/a
a/b
/a/b.sgf
a/b.sgf
b
[b-a].sgf
[a-c].sgf
[]b].sgf
[!b].sgf
?.sgf
??.sgf
a/*
a/*/c.sgf
a/**
**/b
**/c.sgf
a/**/y.sgf
a/**/b
**
**/
sub/**/d.sgf
**/Deep
Deep/
Deep
sub/Deep
*/Deep
/Deep
a**
**a
a/b**
x\ y.sgf
x y.sgf
x*
\*
\*.sgf
*.SGF
drafts
drafts/
d*/
/drafts/x.sgf
a/x/**/y.sgf
a/x/*/y.sgf
b.s[g]f
b.s[!g]f
[[]x.sgf
\[x.sgf
G*1.sgf
*/*/*.sgf
/*.sgf
*/*.sgf
**/*.sgf
a/**/*.sgf
sub/*
sub/
*/
x/b
**/x/**
a/x/
y.sgf
*y.sgf
[xy].sgf
[x-z]*
?/b.sgf
PATTERNS
echo "$count patterns"

[ "$failed" = 0 ] && echo "sgfreflow-files --exclude test against git passed"
exit "$failed"
