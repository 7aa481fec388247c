#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# sgfreflow-files at the moments where something else may happen to a
# record, each held open by hold_call (through LD_PRELOAD) until the test
# has done that thing:
# - an editor's save (a new file renamed over the record) just before the
#   record is exchanged with its tidy form: the save is kept, and the
#   record named as changed;
# - an edit of a record with two names between its check and the write in
#   place: the edit is kept;
# - the folder moved before the batch is put in place, and moved with a
#   SIGTERM after it: no temporary file is left in it;
# - a SIGTERM or a SIGQUIT while a batch is being put in place: no
#   temporary file is left, and one line names the signal, not one for
#   each record.
# Usage: files_moments_test.sh PATH-TO-SGFREFLOW-FILES PATH-TO-HOLD-CALL
set -u
files=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
shim=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
failed=0
fail() { echo "FAIL: $*"; failed=1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkfifo held go

untidy='(;GM[1]FF[4]  SZ[19]\n ;B[pd]\n ;W[dp]C[A comment long enough to be wrapped once the line passes the limit.])\n'
edited='(;GM[1]FF[4]C[saved by an editor meanwhile])\n'
# start CALL FILE ARGUMENT...: sgfreflow-files in the background with the
# call CALL on a path ending in FILE held; returns once it is held.
start() {
    local call=$1 file=$2
    shift 2
    env LD_PRELOAD="$shim" SGFREFLOW_HOLD_CALL="$call" SGFREFLOW_HOLD_FILE="$file" \
        SGFREFLOW_HOLD_FIFOS="$work" "$files" "$@" 2>err &
    run=$!
    timeout 60 cat held >/dev/null || fail "$call of $file: never held"
}
# finish: says go, and waits for the run, its status in $status.
finish() {
    echo go >go
    wait $run
    status=$?
}
# temporaries FOLDER: the temporary files left in FOLDER.
temporaries() {
    find "$1" -name '.sgfreflow-*' | wc -l
}

# An editor's save just before the exchange.
mkdir saved
printf "$untidy" >saved/a.sgf
start exchange saved/a.sgf saved
printf "$edited" >saved/.a.sgf.swp && mv saved/.a.sgf.swp saved/a.sgf
finish
printf "$edited" | cmp -s - saved/a.sgf || fail "a save before the exchange is lost: $(cat saved/a.sgf)"
[ "$status" = 3 ] || fail "a save before the exchange: status $status, not 3"
grep -q -F 'saved/a.sgf: Changed during the run, left as it is' err ||
    fail "a save before the exchange: the message is: $(cat err)"
[ "$(temporaries saved)" = 0 ] || fail "a save before the exchange left $(temporaries saved) files"

# An edit of a record with two names before it is written over in place.
mkdir linked
printf "$untidy" >linked/a.sgf
ln linked/a.sgf linked/b.sgf
start open-write linked/a.sgf linked/a.sgf
printf 'C[appended meanwhile]' >>linked/a.sgf
finish
grep -q -F 'C[appended meanwhile]' linked/a.sgf || fail "an edit before the write in place is lost"
[ "$status" = 3 ] || fail "an edit before the write in place: status $status, not 3"
[ linked/a.sgf -ef linked/b.sgf ] || fail "an edit before the write in place: the names are split"
[ "$(temporaries linked)" = 0 ] || fail "an edit before the write in place left files"

# The folder moved before the batch is flushed, and with a SIGTERM then.
mkdir moved
printf "$untidy" >moved/a.sgf
start flush '' moved
mv moved moved-away
finish
[ "$(temporaries moved-away)" = 0 ] || fail "a folder moved during the run keeps $(temporaries moved-away) files"
rm -rf moved-away && mkdir moved
printf "$untidy" >moved/a.sgf
start flush '' moved
mv moved moved-away
kill -TERM $run
wait $run
status=$?
[ "$status" = 143 ] || fail "SIGTERM with the folder moved: status $status, not 143"
[ "$(temporaries moved-away)" = 0 ] ||
    fail "SIGTERM with the folder moved keeps $(temporaries moved-away) files"
printf "$untidy" | cmp -s - moved-away/a.sgf || fail "SIGTERM with the folder moved: the record changed"

# A SIGTERM or a SIGQUIT while a batch is put in place: the temporary
# files removed, the end by that signal, and one line for the run that
# names it. Job control, so that the run in the background does not
# ignore SIGQUIT; no core file for it.
set -m
ulimit -c 0
export SGFREFLOW_HOLD_RAISE=1
for case in TERM:143 QUIT:131; do
    sig=${case%:*}
    rm -rf many && mkdir many
    for i in $(seq 10 40); do printf "$untidy" >"many/$i.sgf"; done
    start exchange many/10.sgf --jobs 1 many
    kill -"$sig" $run
    finish
    [ "$status" = "${case#*:}" ] || fail "SIG$sig during the exchanges: status $status, not ${case#*:}"
    line="Write error: Interrupted by SIG$sig; the records not yet written are left as they were"
    [ "$(grep -c -i interrupted err)" = 1 ] && grep -q -x -F "$line" err ||
        fail "SIG$sig during the exchanges: $(grep -c -i interrupted err) lines say so: $(head -n 3 err)"
    [ "$(temporaries many)" = 0 ] || fail "SIG$sig during the exchanges left $(temporaries many) files"
done
unset SGFREFLOW_HOLD_RAISE
set +m

[ "$failed" = 0 ] && echo "sgfreflow-files moments test passed"
exit "$failed"
