#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# sgfreflow-files writing over a record with two hard links in place, on a
# disk that fills up meanwhile (fail_writes, through LD_PRELOAD): when the
# old bytes go back, the record is as it was, and the run tries once more
# and tidies it; when even they cannot go back, the record is named with
# the file beside it that holds its old bytes, which the run leaves, and
# is not tried again (a second try would tidy the half-written bytes).
# Usage: files_write_back_test.sh PATH-TO-SGFREFLOW-FILES PATH-TO-FAIL-WRITES
. "$(dirname "$0")/lib.sh"
files=$(absolute "$1")
shim=$(absolute "$2")
make_work
cd "$work" || exit 1

untidy='(;GM[1]FF[4]  SZ[19]\n ;B[pd]\n ;W[dp]C[A comment long enough to be wrapped once the line passes the limit.])\n'
# run FOLDER [WRITE_BACK_FAILS]: sgfreflow-files on FOLDER/a.sgf, which
# has a second name FOLDER/b.sgf, its status in $status and its messages
# in FOLDER.err.
run() {
    mkdir "$1"
    printf "$untidy" >"$1/a.sgf"
    ln "$1/a.sgf" "$1/b.sgf"
    status=0
    env LD_PRELOAD="$shim" SGFREFLOW_FAIL_FILE="/$1/a.sgf" ${2:+SGFREFLOW_FAIL_WRITE_BACK=1} \
        "$files" "$1/a.sgf" 2>"$1.err" || status=$?
}
# others FOLDER: the files in FOLDER besides a.sgf and b.sgf.
others() {
    (cd "$1" && ls -A | grep -v -x -e a.sgf -e b.sgf)
}

# The old bytes go back: the second try tidies the record, and both names
# still name it.
run put-back
printf "$untidy" >tidy.sgf && "$files" tidy.sgf
[ "$status" = 0 ] || fail "written back: status $status ($(cat put-back.err))"
cmp -s put-back/a.sgf tidy.sgf || fail "written back: the record is not tidied on the second try"
[ put-back/a.sgf -ef put-back/b.sgf ] || fail "written back: the two names are two files now"
[ -z "$(others put-back)" ] || fail "written back: files left beside the record: $(others put-back)"

# The old bytes cannot go back: no second try, the record named with the
# file that holds them.
run kept-aside fails
kept=$(others kept-aside)
[ "$status" = 3 ] || fail "not written back: status $status, not 3"
[ "$(echo "$kept" | grep -c .)" = 1 ] || fail "not written back: files beside the record: '$kept'"
[ -n "$kept" ] && { printf "$untidy" | cmp -s - "kept-aside/$kept"; } ||
    fail "not written back: the file left does not hold the record's old bytes"
grep -q -F "kept-aside/a.sgf: Write error: No space left on device; half written, its old bytes are in kept-aside/$kept" kept-aside.err ||
    fail "not written back: the message is: $(cat kept-aside.err)"
cmp -s kept-aside/a.sgf tidy.sgf && fail "not written back: the half-written record was tidied again"
[ kept-aside/a.sgf -ef kept-aside/b.sgf ] || fail "not written back: the two names are two files now"

finish "sgfreflow-files write-back test passed"
