#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# sgfreflow-files on copies of a folder of real records, on one thread and
# on eight: every record comes out byte for byte as sgfreflow writes it, the
# records sgfreflow refuses stay as they were, --check lists exactly the
# records that change, and afterwards lists none. Skipped (status 77) when
# the folder is absent.
# Usage: files_corpus_test.sh PATH-TO-SGFREFLOW-FILES PATH-TO-SGFREFLOW CORPUS-DIR
set -u
files=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
prog=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
corpus=$3
if [ ! -d "$corpus" ]; then
    echo "SKIP: no corpus of real records at $corpus (set SGFREFLOW_CORPUS_DIR)"
    exit 77
fi
failed=0
fail() { echo "FAIL: $*"; failed=1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The records, copied as they are, and what sgfreflow makes of each at the
# limit: the expected tree, the list of records that change, and the count
# of those it refuses (left as they were).
cp -R "$corpus/." "$work/records"
find "$work/records" -type f ! -iname '*.sgf' -delete
count=$(find "$work/records" -type f | wc -l)
[ "$count" -gt 0 ] || fail "no records found in $corpus"

limit=79
cp -R "$work/records" "$work/want"
# sgfreflow on every record, on every processor, a process per record
# (prog, the tree and the limit passed as $1 to $3 of the shell).
(cd "$work/records" && find . -type f -print0) |
    xargs -0 -n 64 -P "$(nproc)" sh -c '
        prog=$1 work=$2 limit=$3; shift 3
        for file; do
            "$prog" "$limit" <"$work/records/$file" >"$work/want/$file" 2>/dev/null ||
                { cp "$work/records/$file" "$work/want/$file"; echo "$file" >>"$work/refused.$$"; }
        done' sh "$prog" "$work" "$limit"
refused=$(cat "$work"/refused.* 2>/dev/null | wc -l)
diff -r -q "$work/records" "$work/want" | sed -n "s|^Files $work/records/\(.*\) and $work/want/.* differ\$|tree/\1|p" \
    >"$work/changed"

for jobs in 1 8; do
    rm -rf "$work/tree"
    cp -R "$work/records" "$work/tree"

    # --check lists the changing ones (in its own order: compared sorted).
    (cd "$work" && "$files" --check --jobs "$jobs" --limit "$limit" tree >listed 2>/dev/null)
    status=$?
    want_status=1
    [ $refused -gt 0 ] && want_status=4
    [ $status = $want_status ] || fail "--check --jobs $jobs --limit $limit: status $status"
    LC_ALL=C sort "$work/listed" | cmp -s - <(LC_ALL=C sort "$work/changed") ||
        fail "--check --jobs $jobs --limit $limit does not list exactly the records that change"

    (cd "$work" && "$files" --jobs "$jobs" --limit "$limit" tree 2>"$work/err")
    status=$?
    want_status=0
    [ $refused -gt 0 ] && want_status=4
    [ $status = $want_status ] || fail "--jobs $jobs --limit $limit: status $status: $(head "$work/err")"
    [ "$(grep -c . "$work/err")" = $refused ] ||
        fail "--jobs $jobs --limit $limit: $refused refused records, messages: $(head "$work/err")"
    diff -r -q "$work/want" "$work/tree" >"$work/diff" ||
        fail "--jobs $jobs --limit $limit: not as sgfreflow: $(head -n 5 "$work/diff")"

    listed=$(cd "$work" && "$files" --check --jobs "$jobs" --limit "$limit" tree 2>/dev/null)
    [ -z "$listed" ] || fail "--check after tidying lists: $(head -n 5 <<<"$listed")"
    echo "--jobs $jobs: $count records, $(grep -c . "$work/changed") tidied, $refused refused"
done

[ $failed = 0 ] && echo "sgfreflow-files corpus test passed"
[ $failed = 0 ]
