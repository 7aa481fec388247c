#!/usr/bin/env bash
# Faults of standard input and standard output, run against the built
# program: a closed standard output, a standard input that cannot be read at
# all or fails after some bytes, and standard inputs with nothing in them.
# (A full device and a closed pipe are in cli_test.sh.)
# Usage: io_test.sh PATH-TO-SGFREFLOW PATH-TO-PTY_STDIN
set -u
prog=$1
pty_stdin=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0
export LC_ALL=C

show() { od -An -c "$1" | sed 's/^/    /'; }

# expect NAME GOT-STATUS STATUS OUTPUT-FORMAT ERROR-PREFIX: standard output
# must be the printf format OUTPUT-FORMAT; standard error must be empty when
# ERROR-PREFIX is, else ERROR-PREFIX, a reason and two line feeds.
expect() {
    local name=$1 got=$2 status=$3 output=$4 prefix=$5 ok=1
    if [ "$got" != "$status" ]; then
        echo "FAIL: $name: status $got, expected $status"
        ok=0
    fi
    printf "$output" >"$work/want.out"
    if ! cmp -s "$work/want.out" "$work/out"; then
        echo "FAIL: $name: standard output differs"
        echo "  expected:"; show "$work/want.out"
        echo "  actual:"; show "$work/out"
        ok=0
    fi
    if [ -z "$prefix" ]; then
        if [ -s "$work/err" ]; then
            echo "FAIL: $name: standard error is not empty:"; show "$work/err"
            ok=0
        fi
    else
        # One line: the prefix and a reason; then an empty line.
        local first
        first=$(head -n 1 "$work/err")
        if [ "${first#"$prefix"}" = "$first" ] || [ "${#first}" -le "${#prefix}" ] ||
            [ "$(wc -l <"$work/err")" != 2 ] || [ "$(tail -c 2 "$work/err" | od -An -c)" != "  \\n  \\n" ]; then
            echo "FAIL: $name: standard error is not \"$prefix<reason>\" and two line feeds:"
            show "$work/err"
            ok=0
        fi
    fi
    if [ $ok = 1 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
}

record='(;GM[1]FF[4]SZ[19];B[pd];W[dp]C[Nice move here and there])\n'
wide='(;GM[1]FF[4]SZ[19];B[pd];W[dp]C[Nice move here and there])'
at20='(;GM[1]FF[4]SZ[19]\n;B[pd];W[dp]C[Nice \nmove here and \nthere])'
printf "$record" >"$work/record"
printf ' \r\n \n' >"$work/blank"
: >"$work/empty"
: >"$work/out"

# Standard output closed: an error once there is something to write.
"$prog" <"$work/record" >&- 2>"$work/err"
expect "standard output closed" $? 3 "" "Write error: "
"$prog" 20 <"$work/record" >&- 2>"$work/err"
expect "standard output closed, limit 20" $? 3 "" "Write error: "
"$prog" <"$work/blank" >&- 2>"$work/err"
expect "standard output closed, only white space to read" $? 0 "" ""
"$prog" <"$work/empty" >&- 2>"$work/err"
expect "standard output closed, empty input" $? 0 "" ""

# Standard input that cannot be read: a folder fails at the first read.
"$prog" <"$work" >"$work/out" 2>"$work/err"
expect "a folder as standard input" $? 3 "" "Read error: "
"$prog" 20 <"$work" >"$work/out" 2>"$work/err"
expect "a folder as standard input, limit 20" $? 3 "" "Read error: "

# Standard input that fails after some bytes: those bytes are reflowed and
# written before the error is reported.
"$pty_stdin" "$prog" 20 <"$work/record" >"$work/out" 2>"$work/err"
got=$?
if [ $got = 77 ]; then
    echo "SKIP: no pseudo-terminal to make a read error after some bytes"
else
    expect "read error after a record, limit 20" $got 3 "$at20" "Read error: "
    "$pty_stdin" "$prog" <"$work/record" >"$work/out" 2>"$work/err"
    expect "read error after a record" $? 3 "$wide" "Read error: "
    "$pty_stdin" "$prog" <"$work/empty" >"$work/out" 2>"$work/err"
    expect "read error before any byte" $? 3 "" "Read error: "
fi

# Nothing to read: no output, status 0.
"$prog" </dev/null >"$work/out" 2>"$work/err"
expect "/dev/null as standard input" $? 0 "" ""
"$prog" <"$work/empty" >"$work/out" 2>"$work/err"
expect "an empty file as standard input" $? 0 "" ""
: | "$prog" >"$work/out" 2>"$work/err"
expect "an empty pipe as standard input" $? 0 "" ""

# More than one read block: the same output from a file and from a pipe.
for i in $(seq 4000); do printf ';B[aa]C[a comment of some words]\r\n'; done >"$work/big"
"$prog" 30 <"$work/big" >"$work/big.file" 2>"$work/err"
file_status=$?
cat "$work/big" | "$prog" 30 >"$work/big.pipe" 2>>"$work/err"
pipe_status=$?
if [ $file_status = 0 ] && [ $pipe_status = 0 ] && [ ! -s "$work/err" ] &&
    [ -s "$work/big.file" ] && cmp -s "$work/big.file" "$work/big.pipe"; then
    passed=$((passed + 1))
else
    echo "FAIL: large input: status $file_status (file) and $pipe_status (pipe); outputs:"
    cmp "$work/big.file" "$work/big.pipe"
    show "$work/err"
    failed=$((failed + 1))
fi

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
