#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# sgfreflow-files on copies of a folder of real records, on one thread and
# on eight: every record comes out byte for byte as sgfreflow writes it
# (with the final line feed it had), the records sgfreflow refuses and those
# that are no game record or are cut short stay as they were, --check lists
# exactly the records that change, and afterwards lists none. Skipped (status 77) when
# the folder is absent.
# Usage: files_corpus_test.sh PATH-TO-SGFREFLOW-FILES PATH-TO-SGFREFLOW CORPUS-DIR
. "$(dirname "$0")/lib.sh"
files=$(absolute "$1")
prog=$(absolute "$2")
corpus=$3
if [ ! -d "$corpus" ]; then
    echo "SKIP: no corpus of real records at $corpus (set SGFREFLOW_CORPUS_DIR)"
    exit 77
fi
make_work

# The records, copied as they are, and what sgfreflow makes of each at the
# limit: the expected tree, the list of records that change, and the count
# of those it refuses (left as they were).
cp -R "$corpus/." "$work/records"
chmod -R u+w "$work/records" # the corpus may come without write bits
find "$work/records" -type f ! -iname '*.sgf' -delete
count=$(find "$work/records" -type f | wc -l)
[ "$count" -gt 0 ] || fail "no records found in $corpus"

limit=79
cp -R "$work/records" "$work/want"
# sgfreflow on every record, on every processor, a process per record
# (prog, the tree and the limit passed as $1 to $3 of the shell): the
# record refused for its encoding, or as no game record (its first byte
# after a UTF-8 byte-order mark and white space is not "("), stays as it
# was; any other comes out as sgfreflow writes it, with a line feed when
# the record ends with one and the output does not.
(cd "$work/records" && find . -type f -print0) |
    xargs -0 -n 64 -P "$(nproc)" sh -c '
        prog=$1 work=$2 limit=$3; shift 3
        for file; do
            record=$work/records/$file want=$work/want/$file
            first=$(LC_ALL=C sed "1s/^\xEF\xBB\xBF//" "$record" | LC_ALL=C tr -d " \t\n\r\v\f" | head -c 1)
            if ! "$prog" "$limit" <"$record" >"$want" 2>/dev/null; then
                cp "$record" "$want"; echo "$file" >>"$work/encoding.$$"
            elif [ "$first" != "(" ]; then
                cp "$record" "$want"; echo "$file" >>"$work/no-record.$$"
            elif [ -s "$record" ] && [ -z "$(tail -c 1 "$record")" ] && [ -n "$(tail -c 1 "$want")" ]; then
                printf "\n" >>"$want"
            fi
        done' sh "$prog" "$work" "$limit"
encoding=$(cat "$work"/encoding.* 2>/dev/null | wc -l)
no_record=$(cat "$work"/no-record.* 2>/dev/null | wc -l)
refused=$((encoding + no_record))

# Records cut short inside a value are refused too: those that the program
# names so stay as they were, and with --force come out as above.
(cd "$work" && "$files" --check --limit "$limit" records 2>&1 >/dev/null) |
    sed -n 's|^records/\(.*\): Cut short inside a value$|\1|p' >"$work/cut"
cut_short=$(grep -c . "$work/cut")
[ "$cut_short" -le $((count / 100)) ] || fail "$cut_short of $count records are cut short"
while IFS= read -r file; do
    cp "$work/records/$file" "$work/forced.sgf"
    "$files" --force --limit "$limit" "$work/forced.sgf" 2>/dev/null
    cmp -s "$work/forced.sgf" "$work/want/$file" || fail "$file: --force does not tidy it"
    cp "$work/records/$file" "$work/want/$file"
done <"$work/cut"
refused=$((refused + cut_short))
diff -r -q "$work/records" "$work/want" | sed -n "s|^Files $work/records/\(.*\) and $work/want/.* differ\$|tree/\1|p" \
    >"$work/changed"

for jobs in 1 8; do
    rm -rf "$work/tree"
    cp -R "$work/records" "$work/tree"

    # --check lists the changing ones (in its own order: compared sorted).
    (cd "$work" && "$files" --check --jobs "$jobs" --limit "$limit" tree >listed 2>/dev/null)
    status=$?
    # What is no game record is left as it is, and is no failure.
    want_status=1
    [ $cut_short -gt 0 ] && want_status=3
    [ $encoding -gt 0 ] && want_status=4
    [ $status = $want_status ] || fail "--check --jobs $jobs --limit $limit: status $status"
    LC_ALL=C sort "$work/listed" | cmp -s - <(LC_ALL=C sort "$work/changed") ||
        fail "--check --jobs $jobs --limit $limit does not list exactly the records that change"

    (cd "$work" && "$files" --jobs "$jobs" --limit "$limit" tree 2>"$work/err")
    status=$?
    want_status=0
    [ $cut_short -gt 0 ] && want_status=3
    [ $encoding -gt 0 ] && want_status=4
    [ $status = $want_status ] || fail "--jobs $jobs --limit $limit: status $status: $(head "$work/err")"
    # A line for each record left, and one that names the way out of the
    # records that are no game record.
    [ "$(grep -c '^tree/' "$work/err")" = $refused ] ||
        fail "--jobs $jobs --limit $limit: $refused refused records, messages: $(head "$work/err")"
    diff -r -q "$work/want" "$work/tree" >"$work/diff" ||
        fail "--jobs $jobs --limit $limit: not as sgfreflow: $(head -n 5 "$work/diff")"

    listed=$(cd "$work" && "$files" --check --jobs "$jobs" --limit "$limit" tree 2>/dev/null)
    [ -z "$listed" ] || fail "--check after tidying lists: $(head -n 5 <<<"$listed")"
    echo "--jobs $jobs: $count records, $(grep -c . "$work/changed") tidied, $refused refused"
done

finish "sgfreflow-files corpus test passed"
