#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# sgfreflow-files of a build whose engine corrupts its output on purpose
# (SGFREFLOW_TEST_BROKEN_KERNEL: each "~" that a kernel writes comes out as
# "|"): a record whose tidy bytes are so corrupted fails their second
# reading, is named with its message and left untouched, and the run ends
# with status 5, when tidying, with --check and with --diff, while the
# other records are tidied, listed or shown as ever; --git-filter answers
# "status=error" for it and goes on with the next file. CI builds this
# engine and sgfreflow-files alone, apart from the rest.
# Usage: broken_kernel_test.sh PATH-TO-BROKEN-SGFREFLOW-FILES
. "$(dirname "$0")/lib.sh"
export LC_ALL=C
files=$(absolute "$1")
make_work
cd "$work" || exit 1

message='internal error: the tidied record differs from the record beyond white space; nothing was written'
good=$'(;GM[1]FF[4] ;B[pd] ;W[dp]C[a comment of a few words])\n'
good_tidy=$'(;GM[1]FF[4];B[pd]\n;W[dp]C[a comment \nof a few words])\n'
bad=$'(;GM[1]FF[4] ;B[pd] ;W[dp]C[a ~ comment of a few words])\n'
# Already tidy, so only the fault makes it differ.
tidy_bad=$'(;B[pd]C[~ x]\n;W[dp])\n'

# make_tree: the folder games with the three records.
make_tree() {
    rm -rf games && mkdir games &&
        printf '%s' "$good" >games/good.sgf &&
        printf '%s' "$bad" >games/bad.sgf &&
        printf '%s' "$tidy_bad" >games/tidy-bad.sgf
}

# check_run NAME STATUS OUT GOOD: runs sgfreflow-files with the rest of
# the arguments; checks the status, standard output, the message of each
# faulty record, and that the faulty records and nothing else in the
# folder are as they were and good.sgf holds GOOD.
check_run() {
    local name=$1 want_status=$2 want_out=$3 want_good=$4
    shift 4
    make_tree
    "$files" --limit 20 "$@" games >out 2>err
    local status=$?
    [ $status = "$want_status" ] || fail "$name: status $status, not $want_status"
    [ "$(cat out)" = "$want_out" ] || fail "$name: standard output: $(cat out)"
    local want_err="games/bad.sgf: $message"$'\n'"games/tidy-bad.sgf: $message"
    [ "$(cat err)" = "$want_err" ] || fail "$name: standard error: $(cat err)"
    [ "$(cat games/bad.sgf)"$'\n' = "$bad" ] || fail "$name: bad.sgf was changed"
    [ "$(cat games/tidy-bad.sgf)"$'\n' = "$tidy_bad" ] || fail "$name: tidy-bad.sgf was changed"
    [ "$(cat games/good.sgf)"$'\n' = "$want_good" ] || fail "$name: good.sgf is $(cat games/good.sgf)"
    [ "$(ls -A games | tr '\n' ' ')" = "bad.sgf good.sgf tidy-bad.sgf " ] ||
        fail "$name: the folder holds $(ls -A games)"
}

check_run "tidy" 5 "" "$good_tidy"
check_run "--check" 5 "games/good.sgf" "$good" --check
diff_text=$(make_tree && "$files" --limit 20 --diff games/good.sgf)
check_run "--diff" 5 "$diff_text" "$good" --diff
[[ $diff_text == *"+++ b/games/good.sgf"* ]] || fail "--diff of good.sgf alone: $diff_text"

# --- git's long-running filter, packet by packet. pkt TEXT: TEXT as one
# packet.
pkt() { printf '%04x%s' $((${#1} + 4)) "$1"; }
flush() { printf '0000'; }
clean() { pkt $'command=clean\n' && pkt "pathname=$1"$'\n' && flush && pkt "$2" && flush; }
{
    pkt $'git-filter-client\n' && pkt $'version=2\n' && flush
    pkt $'capability=clean\n' && pkt $'capability=smudge\n' && flush
    clean bad.sgf "$bad"
    clean good.sgf "$good"
} >in
{
    pkt $'git-filter-server\n' && pkt $'version=2\n' && flush
    pkt $'capability=clean\n' && pkt $'capability=smudge\n' && flush
    pkt $'status=error\n' && flush
    pkt $'status=success\n' && flush && pkt "$good_tidy" && flush && flush
} >want
"$files" --git-filter --limit 20 <in >out 2>err
status=$?
[ $status = 0 ] || fail "--git-filter: status $status"
cmp -s out want || fail "--git-filter: the answer is $(od -c out | head -n 20)"
[ "$(cat err)" = "bad.sgf: $message" ] || fail "--git-filter: standard error: $(cat err)"

finish "broken_kernel_test: all passed"
