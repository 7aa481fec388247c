#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# sgfreflow-files on trees written here: the command line, the files that
# --check lists and the default mode rewrites (exactly the untidy records,
# with modes, links and the untouched files' modification times kept, each
# failure named and its file left as it was), and a write that fails part
# of the way, which must leave the record intact. And doc/files-and-git.md
# shows .pre-commit-hooks.yaml as it stands.
# Usage: files_test.sh PATH-TO-SGFREFLOW-FILES PATH-TO-SGFREFLOW SOURCE-DIR
set -u
files=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
prog=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
src=$(cd "$3" && pwd)
failed=0
fail() { echo "FAIL: $*"; failed=1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

untidy='(;GM[1]FF[4]  SZ[19]\n ;B[pd]\n ;W[dp]C[A comment long enough to be wrapped once the line passes the limit.])\n'
printf "$untidy" >record.sgf

# --- The command line: each case is ARGUMENTS | STATUS | first line of
# standard error. The limit is checked before any file is read.
while IFS='|' read -r args want message; do
    args=${args% } want=${want# } want=${want% } message=${message# }
    eval "set -- $args"
    got_message=$("$files" "$@" 2>&1 >/dev/null | head -n 1)
    "$files" "$@" >/dev/null 2>&1
    got=$?
    [ "$got" = "$want" ] || fail "sgfreflow-files $args: status $got, not $want"
    [ "$got_message" = "$message" ] ||
        fail "sgfreflow-files $args: message '$got_message', not '$message'"
done <<'CASES'
                              | 2 | No path given
--check                       | 2 | No path given
--limit 0 record.sgf          | 2 | Invalid limit
--limit=abc record.sgf        | 2 | Invalid limit
--limit 65536 record.sgf      | 2 | Invalid limit
--limit                       | 2 | Missing value for --limit
--jobs 0 record.sgf           | 2 | Invalid number of jobs
--jobs 2x record.sgf          | 2 | Invalid number of jobs
--jobs 1025 record.sgf        | 2 | Invalid number of jobs
--frobnicate record.sgf       | 2 | Unknown option: --frobnicate
--git-filter record.sgf       | 2 | --git-filter takes no paths and no option but --limit
--git-filter --check          | 2 | --git-filter takes no paths and no option but --limit
--check no-such.sgf           | 3 | no-such.sgf: Read error: No such file or directory
--check --jobs=3 -- record.sgf | 1 |
CASES
cmp -s record.sgf <(printf "$untidy") || fail "a failed command line changed the record"

# The limit reads as sgfreflow reads it: the same ones are refused, and the
# others tidy the same.
for limit in 20 " 20" +20 20abc -3 -32768 32767 32768 -32769 40000 -0 x20 0x10 ""; do
    "$prog" "$limit" <record.sgf >want 2>/dev/null
    want_status=$?
    cp record.sgf copy.sgf
    "$files" --limit "$limit" copy.sgf 2>/dev/null
    got=$?
    if [ $want_status = 0 ]; then
        [ $got = 0 ] && cmp -s want copy.sgf || fail "--limit '$limit': not as sgfreflow '$limit'"
    else
        [ $got = 2 ] || fail "--limit '$limit': status $got, where sgfreflow refuses it"
    fi
done

# --- A tree: tidy and untidy records, several modes, links, a folder named
# like a record, an upper-case name, a hidden folder and a file that is no
# record. outside/ holds what the links point to.
mkdir -p tree/sub tree/x.sgf tree/.git outside
printf '(;GM[1]FF[4];B[aa])' >tree/tidy.sgf
printf "$untidy" >tree/untidy.sgf
printf "$untidy" >tree/m600.sgf && chmod 600 tree/m600.sgf
printf "$untidy" >tree/m755.sgf && chmod 755 tree/m755.sgf
printf "$untidy" >tree/ro.sgf && chmod 444 tree/ro.sgf
printf "$untidy" >tree/UPPER.SGF
printf "$untidy" >tree/x.sgf/inner.sgf
printf "$untidy" >tree/sub/deep.sgf
printf "$untidy" >tree/hard1.sgf && ln tree/hard1.sgf tree/sub/hard2.sgf
printf "$untidy" >outside/target.sgf && chmod 640 outside/target.sgf
ln -s ../outside/target.sgf tree/link.sgf
printf "$untidy" >tree/.git/hidden.sgf
printf 'notes,   not a record\n' >tree/notes.txt
find tree outside -exec touch -h -d '2001-02-03 04:05:06' {} +

# stamp FILE...: mode, inode, link count, modification time, type.
stamp() { stat -c '%n %a %i %h %Y %F' "$@"; }
all=(tree/tidy.sgf tree/untidy.sgf tree/m600.sgf tree/m755.sgf tree/ro.sgf tree/UPPER.SGF
    tree/x.sgf/inner.sgf tree/sub/deep.sgf tree/hard1.sgf tree/sub/hard2.sgf tree/link.sgf
    outside/target.sgf tree/.git/hidden.sgf tree/notes.txt)
stamp "${all[@]}" >stamps-before
cp -a tree tree-before

# In the order of the names, a hard-linked file once, the link and the
# hidden folder not at all.
expected='tree/UPPER.SGF
tree/hard1.sgf
tree/m600.sgf
tree/m755.sgf
tree/ro.sgf
tree/sub/deep.sgf
tree/untidy.sgf
tree/x.sgf/inner.sgf'
for jobs in 1 4; do
    listed=$("$files" --check --jobs $jobs tree 2>err)
    status=$?
    [ $status = 1 ] || fail "--check --jobs $jobs: status $status, not 1"
    [ "$listed" = "$expected" ] || fail "--check --jobs $jobs lists:"$'\n'"$listed"
    [ -s err ] && fail "--check --jobs $jobs wrote to standard error: $(cat err)"
done
stamp "${all[@]}" | cmp -s - stamps-before || fail "--check touched a file"

# A record in UTF-16 fails, is named, and stays as it was; the others go on.
printf '\377\376(\0;\0G\0M\0[\0001\0]\0 \0)\0' >tree/u16.sgf
cp tree/u16.sgf u16-before
"$files" --jobs 4 --verbose tree >out 2>err
status=$?
[ $status = 4 ] || fail "the tidy run: status $status, not 4"
[ -s out ] && fail "the tidy run wrote to standard output: $(cat out)"
grep -qxF 'tree/u16.sgf: Unsupported encoding: UTF-16LE' err ||
    fail "the failure is not named: $(cat err)"
grep -qxF '8 tidied, 1 unchanged, 1 failed' err || fail "no summary line: $(cat err)"
cmp -s tree/u16.sgf u16-before || fail "the UTF-16 record changed"
stamp "${all[@]}" >stamps-after
for file in "${all[@]}"; do
    before=$(grep -F "$file " stamps-before) after=$(grep -F "$file " stamps-after)
    read -r _ mode_b inode_b links_b time_b type_b <<<"$before"
    read -r _ mode_a inode_a links_a time_a type_a <<<"$after"
    [ "$mode_a" = "$mode_b" ] || fail "$file: mode $mode_b became $mode_a"
    [ "$links_a" = "$links_b" ] || fail "$file: $links_b links became $links_a"
    [ "$type_a" = "$type_b" ] || fail "$file: a $type_b became a $type_a"
    if grep -qxF "$file" <<<"$expected"; then
        "$prog" <"tree-before/${file#tree/}" | cmp -s - "$file" || fail "$file is not tidied"
    elif [ "$file" != tree/sub/hard2.sgf ]; then
        cmp -s "tree-before/${file#tree/}" "$file" 2>/dev/null ||
            cmp -s <(printf "$untidy") "$file" || fail "$file changed"
        [ "$time_a" = "$time_b" ] || fail "$file: its modification time changed"
    fi
done
[ "$(stat -c %i tree/hard1.sgf)" = "$(stat -c %i tree/sub/hard2.sgf)" ] ||
    fail "the hard link was split"
[ -z "$(find tree outside -name '.*.??????')" ] || fail "temporary files were left"

# The link named on the command line: its target is tidied, the link stays.
"$files" tree/link.sgf 2>err || fail "tidying the named link: $(cat err)"
[ -L tree/link.sgf ] || fail "the named link was replaced by a file"
"$prog" <tree-before/link.sgf | cmp -s - outside/target.sgf || fail "the link's target is not tidied"
[ "$(stat -c %a outside/target.sgf)" = 640 ] || fail "the link's target lost its mode"

# Afterwards nothing would change; the UTF-16 record still fails.
listed=$("$files" --check tree 2>err)
status=$?
[ $status = 4 ] && [ -z "$listed" ] || fail "--check with the UTF-16 record: status $status: $listed"
rm tree/u16.sgf
"$files" --check tree tree/link.sgf >out 2>&1 || fail "--check after tidying: $(cat out)"

# --- A write that fails part of the way (the file-size limit; SIGXFSZ is
# ignored, so write fails with EFBIG): the record stays whole, and so does
# one with two hard links, which is written over in place.
big='(;GM[1]'
for i in $(seq 200); do big+=" ;B[aa] C[move $i]"; done
big+=')'
printf '%s\n' "$big" >big.sgf
printf '%s\n' "$big" >big-linked.sgf && ln big-linked.sgf big-other-name.sgf
[ "$("$prog" <big.sgf | wc -c)" -gt 2048 ] || fail "the big record is not big enough"
for record in big.sgf big-linked.sgf; do
    cp "$record" want
    (
        ulimit -f 2
        "$files" "$record" 2>err
        echo $? >status
    )
    grep -qF "$record: Write error: File too large" err || fail "$record: message $(cat err)"
    [ "$(cat status)" = 3 ] || fail "$record: status $(cat status), not 3"
    cmp -s want "$record" || fail "$record: the failed write changed the record"
done
[ -z "$(find . -maxdepth 1 -name '.*.??????')" ] || fail "the failed write left a temporary file"

# --- The pre-commit hook: the yaml block of doc/files-and-git.md is the
# file, its licence line aside.
awk '/^```yaml$/ { inside = 1; next } /^```/ { inside = 0 } inside' "$src/doc/files-and-git.md" >hooks
[ -s hooks ] || fail "doc/files-and-git.md has no yaml block"
grep -v '^#' "$src/.pre-commit-hooks.yaml" | cmp -s - hooks ||
    fail "the yaml block of doc/files-and-git.md is not .pre-commit-hooks.yaml"

[ $failed = 0 ] && echo "sgfreflow-files test passed"
[ $failed = 0 ]
