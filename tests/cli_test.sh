#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The command line, run against the built program: each case gives the
# arguments, standard input, and the expected standard output, exit status
# and standard error. Every case runs with standard input from a file and
# from a pipe. Usage: cli_test.sh PATH-TO-SGFREFLOW
. "$(dirname "$0")/lib.sh"
prog=$1
make_work
passed=0

show() { od -An -c "$1" | sed 's/^/    /'; }

# check NAME WHAT EXPECTED-FILE ACTUAL-FILE
check() {
    if cmp -s "$3" "$4"; then
        return 0
    fi
    echo "FAIL: $1: $2 differs"
    echo "  expected:"; show "$3"
    echo "  actual:"; show "$4"
    return 1
}

# run NAME STATUS STDIN STDOUT STDERR [ARG...]: STDIN, STDOUT and STDERR are
# printf formats, so that bytes such as \n and \000 can be written.
run() {
    local name=$1 status=$2 input=$3 output=$4 errors=$5
    shift 5
    printf "$input" >"$work/in"
    printf "$output" >"$work/want.out"
    printf "$errors" >"$work/want.err"
    local how ok=1
    for how in file pipe; do
        if [ $how = file ]; then
            "$prog" "$@" <"$work/in" >"$work/out" 2>"$work/err"
        else
            cat "$work/in" | "$prog" "$@" >"$work/out" 2>"$work/err"
        fi
        local got=$?
        if [ "$got" != "$status" ]; then
            echo "FAIL: $name ($how): status $got, expected $status"
            ok=0
        fi
        check "$name ($how)" "standard output" "$work/want.out" "$work/out" || ok=0
        check "$name ($how)" "standard error" "$work/want.err" "$work/err" || ok=0
    done
    if [ $ok = 1 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
}

record='(;GM[1]FF[4]SZ[19];B[pd];W[dp]C[Nice move here and there])\n'
wide='(;GM[1]FF[4]SZ[19];B[pd];W[dp]C[Nice move here and there])'
at20='(;GM[1]FF[4]SZ[19]\n;B[pd];W[dp]C[Nice \nmove here and \nthere])'
bad_limit='Invalid limit\n\n'
bad_count='Wrong number of arguments.\n\n'

# The limit: default, and the accepted spellings.
run "no argument: limit 79"        0 "$record" "$wide" ""
run "20"                           0 "$record" "$at20" "" 20
run "leading white space"          0 "$record" "$at20" "" " 20"
run "leading tab and line feed"    0 "$record" "$at20" "" $'\t\n20'
run "leading \\v, \\f and \\r"      0 "$record" "$at20" "" $'\v\f\r20'
run "plus sign"                    0 "$record" "$at20" "" "+20"
run "trailing junk ignored"        0 "$record" "$at20" "" "20abc"
run "leading zeros"                0 "$record" "$at20" "" "0000000000000000000020"
run "negative limit"               0 '(;B[aa];W[bb])' '(\n;B[aa]\n;W[bb])' "" -3
run "largest limit"                0 "$record" "$wide" "" 32767
run "smallest limit"               0 '(;B[aa])' '(\n;B[aa])' "" -32768

# Refused limits: nothing read, nothing written.
run "zero"                         2 "$record" "" "$bad_limit" 0
run "minus zero"                   2 "$record" "" "$bad_limit" -0
run "letters"                      2 "$record" "" "$bad_limit" abc
run "letter first"                 2 "$record" "" "$bad_limit" x20
run "hexadecimal"                  2 "$record" "" "$bad_limit" 0x10
run "empty argument"               2 "$record" "" "$bad_limit" ""
run "sign alone"                   2 "$record" "" "$bad_limit" -
run "two signs"                    2 "$record" "" "$bad_limit" +-5
run "65536 is out of range"        2 "$record" "" "$bad_limit" 65536
run "65615 is out of range"        2 "$record" "" "$bad_limit" 65615
run "40000 is out of range"        2 "$record" "" "$bad_limit" 40000
run "32768 is out of range"        2 "$record" "" "$bad_limit" 32768
run "-32769 is out of range"       2 "$record" "" "$bad_limit" -32769
run "a very long number"           2 "$record" "" "$bad_limit" 99999999999999999999
run "a very long negative number"  2 "$record" "" "$bad_limit" -999999999999999999999999999999

# Argument count: checked before the limit.
run "two arguments"                1 "$record" "" "$bad_count" 20 30
run "two invalid arguments"        1 "$record" "" "$bad_count" 0 x
run "three arguments"              1 "$record" "" "$bad_count" a b c

# Input that needs no work, or holds odd bytes.
run "empty input"                  0 "" "" ""
run "zero bytes kept"              0 '(;C[a\000b]\000)' '(;C[a\000b]\000)' ""
run "Ctrl-Z is an ordinary byte"   0 '(;C[a\032b])\032x' '(;C[a\032b])\032x' ""
run "carriage returns"             0 '(;C[a\r\nb]\r\n)\r\n' '(;C[a\r\nb])' ""

# Standard input is not read when the command line is refused: what the
# program leaves unread of a shared file is still there for the next reader.
printf '(;B[aa])' >"$work/shared"
for args in "1 2" "0"; do
    # shellcheck disable=SC2086
    left=$( { "$prog" $args >/dev/null 2>&1; cat; } <"$work/shared")
    if [ "$left" = "(;B[aa])" ]; then
        passed=$((passed + 1))
    else
        echo "FAIL: arguments '$args': standard input was read"
        failed=$((failed + 1))
    fi
done

# Write errors: a full device, a closed pipe with SIGPIPE ignored.
expect_write_error() {
    local name=$1 got=$2
    if [ "$got" = 3 ] && grep -q '^Write error: ' "$work/err"; then
        passed=$((passed + 1))
    else
        echo "FAIL: $name: status $got, standard error:"; show "$work/err"
        failed=$((failed + 1))
    fi
}
if [ -w /dev/full ]; then
    printf "$record" | "$prog" >/dev/full 2>"$work/err"
    expect_write_error "/dev/full" $?
    head -c 300000 /dev/zero | "$prog" >/dev/full 2>"$work/err"
    expect_write_error "/dev/full, more than one block" $?
else
    echo "SKIP: /dev/full is not available"
fi
( trap '' PIPE; head -c 3000000 /dev/zero | "$prog" 2>"$work/err" | true; echo "${PIPESTATUS[1]}" >"$work/status" )
expect_write_error "closed pipe with SIGPIPE ignored" "$(cat "$work/status")"

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
