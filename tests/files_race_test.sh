#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# sgfreflow-files while things happen around it. What is asserted holds
# however the timings fall; the timings only make the races likely:
# - Edits during a run: COPIES copies of the corpus are tidied while
#   edit_records appends a comment to every record and deletes a few.
#   Afterwards every record left ends with its comment, tidied or not, the
#   deleted ones stay deleted, and no temporary file is left.
# - Two runs at once, started 0 to 100 ms apart (the rounds spread evenly
#   over that), on a record of 9 MB, through two hard links to it and
#   through one name, ROUNDS times: the result is the tidy record every
#   time.
# - Signals: SIGINT, SIGTERM and SIGHUP at several moments of a run on
#   the copies: the run ends as the signal ends it, no temporary file is
#   left, and every record is either as it was or tidy; kill -9 leaves at
#   most one batch of temporary files per thread.
# Skipped (status 77) without the corpus.
# Usage: files_race_test.sh PATH-TO-SGFREFLOW-FILES PATH-TO-SGFREFLOW PATH-TO-EDIT-RECORDS
#            CORPUS-DIR COPIES ROUNDS
. "$(dirname "$0")/lib.sh"
files=$(absolute "$1")
prog=$(absolute "$2")
edit=$(absolute "$3")
corpus=$4 copies=$5 rounds=$6
if [ ! -d "$corpus" ]; then
    echo "SKIP: no corpus of real records at $corpus (set SGFREFLOW_CORPUS_DIR)"
    exit 77
fi
make_work
cd "$work" || exit 1
# temporaries FOLDER: how many files FOLDER holds beside the records of
# the list in the file records.
temporaries() {
    (cd "$1" && find . -type f) | LC_ALL=C sort | LC_ALL=C comm -23 - records | wc -l
}

# The copies, and the same tidied once, for what a record may become.
mkdir pristine
for i in $(seq "$copies"); do
    cp -R "$corpus" "pristine/copy-$i"
done
chmod -R u+w pristine # the corpus may come without write bits
find pristine -type f ! -iname '*.sgf' -delete
cp -R pristine tidied
"$files" tidied 2>/dev/null
[ $? -le 4 ] || fail "tidying the copies once fails"
sums() { (cd "$1" && find . -type f -print0 | xargs -0 md5sum | sort -k 2); }
sums pristine >sums-pristine
sums tidied >sums-tidied
count=$(wc -l <sums-pristine)
(cd pristine && find . -type f) | LC_ALL=C sort >records

# --- Edits during a run.
rm -rf tree && cp -R pristine tree
(cd tree && find . -type f -print0 | shuf -z --random-source=<(yes)) >list
start=$(date +%s%N)
"$files" tree >out 2>err &
run=$!
(cd tree && "$edit" edit ../list 'C[appended]' 500 ../deleted) || fail "edit_records fails"
wait $run
status=$?
elapsed=$((($(date +%s%N) - start) / 1000000))
[ $status -le 4 ] || fail "the run during edits: status $status"
(cd tree && "$edit" check ../list 'C[appended]' ../deleted) 2>lost ||
    fail "edits lost: $(wc -l <lost) of $count, such as: $(head -n 3 lost)"
[ "$(temporaries tree)" = 0 ] || fail "the run during edits left $(temporaries tree) temporary files"
changed=$(grep -c 'Changed during the run' err)
echo "edits during a run: $count records, $(wc -l <deleted) deleted, $changed found changed" \
    "and left as they were, in $elapsed ms ($SECONDS s so far)"

# --- Two runs at once. A record of several megabytes, and its tidy form.
awk 'BEGIN { printf "(;GM[1]FF[4]"; for (i = 1; i <= 400000; i++) printf " ;B[aa] C[move %06d]\n", i; printf ")" }' \
    >big
"$prog" <big >big-tidy
for kind in linked single; do
    bad=0
    for round in $(seq "$rounds"); do
        rm -f one.sgf two.sgf
        cp big one.sgf
        second=one.sgf
        if [ $kind = linked ]; then
            ln one.sgf two.sgf
            second=two.sgf
        fi
        "$files" one.sgf 2>err-1 &
        first_run=$!
        sleep "$(printf '0.%03d' $(((round - 1) * 100 / rounds)))"
        "$files" "$second" 2>err-2
        second_status=$?
        wait $first_run
        first_status=$?
        if [ $first_status != 0 ] || [ $second_status != 0 ] || ! cmp -s big-tidy one.sgf; then
            bad=$((bad + 1))
            [ $bad = 1 ] && fail "two runs at once ($kind), round $round: status" \
                "$first_status and $second_status, $(cat err-1 err-2)" \
                "$(cmp big-tidy one.sgf 2>&1)"
        fi
        if [ $kind = linked ] && [ "$(stat -c %h one.sgf)" != 2 ]; then
            fail "two runs at once, round $round: the hard link was split"
        fi
    done
    [ $bad = 0 ] || fail "two runs at once ($kind): $bad of $rounds rounds went wrong"
done
[ "$(find . -mindepth 1 -maxdepth 1 -name '.*' | wc -l)" = 0 ] || fail "two runs at once left temporary files"
echo "two runs at once: $rounds rounds through two hard links and $rounds through one name," \
    "$SECONDS s so far"

# --- Signals. check_tree NAME: every record is as it was or tidy; those
# that are tidy are then put back as they were, for the next round.
check_tree() {
    sums tree | awk -v name="$1" '
        { path = substr($0, 35) }
        FILENAME == ARGV[1] { pristine[path] = $1; next }
        FILENAME == ARGV[2] { tidied[path] = $1; next }
        $1 != pristine[path] && $1 != tidied[path] { print name ": " path " is neither as it was nor tidy"; bad = 1 }
        $1 != pristine[path] { print path >"changed" }
        END { exit bad }' sums-pristine sums-tidied - || failed=1
    [ "$(find tree -type f -iname '*.sgf' | wc -l)" = "$count" ] || fail "$1: records are missing"
    touch changed
    (cd pristine && xargs -r -d '\n' cp --parents -t ../tree) <changed
    rm changed
}
# Job control: a background job is then not made to ignore SIGINT.
rm -rf tree && cp -R pristine tree
set -m
interrupted=0
for signal in INT TERM HUP KILL; do
    moments=$((rounds / 6 + 1))
    for moment in $(seq 0 $((moments > 2 ? moments - 1 : 1))); do
        delay=$(printf '0.%03d' $((10 + moment * 60)))
        "$files" --jobs 2 tree 2>err &
        run=$!
        sleep "$delay"
        kill -s $signal $run 2>/dev/null
        wait $run 2>/dev/null
        status=$?
        number=$(kill -l $signal)
        if [ $status = $((128 + number)) ]; then
            interrupted=$((interrupted + 1))
        elif [ $status -gt 4 ]; then
            fail "SIG$signal after $delay s: status $status"
        fi
        left=$(temporaries tree)
        if [ $signal = KILL ]; then
            [ "$left" -le 128 ] || fail "kill -9 after $delay s left $left temporary files, over a batch a thread"
            (cd tree && find . -type f) | LC_ALL=C sort | LC_ALL=C comm -23 - records |
                (cd tree && xargs -r -d '\n' rm --)
        else
            [ "$left" = 0 ] || fail "SIG$signal after $delay s left $left temporary files"
        fi
        check_tree "SIG$signal after $delay s"
    done
done
set +m
[ $interrupted -gt 0 ] || fail "every run ended before its signal: the copies are too few"
echo "signals: $interrupted runs ended by a signal, $SECONDS s in all"

finish "sgfreflow-files race test passed"
