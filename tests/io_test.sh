#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Standard input and standard output, run against the built program: a
# closed standard output, a standard input that cannot be read at all or
# fails after some bytes, standard inputs with nothing in them; non-blocking
# pipes that are empty at first or drained slowly; input that arrives piece
# by piece, whose finished lines must come out before the next piece; and
# input in a refused encoding (a UTF-16 or UTF-32 byte-order mark).
# (A full device and a closed pipe are in cli_test.sh.)
# Usage: io_test.sh PATH-TO-SGFREFLOW PATH-TO-PTY_STDIN PATH-TO-NONBLOCK_PIPE [CORPUS-DIR]
# PATH-TO-PTY_STDIN "skip" leaves out the read errors from a pseudo-terminal
# (for a program that does not run on this system's own terminals), and
# IO_TEST_SKIP_FOLDER_INPUT=1 the folder as standard input (see there).
. "$(dirname "$0")/lib.sh"
prog=$1
pty_stdin=$2
nonblock_pipe=$3
corpus=${4:-}
make_work
passed=0
export LC_ALL=C

show() { od -An -c "$1" | sed 's/^/    /'; }

# same NAME GOT-STATUS STATUS OUTPUT-FORMAT: the status must be STATUS and
# standard output the printf format OUTPUT-FORMAT. Returns 1 if not.
same() {
    local name=$1 got=$2 status=$3 output=$4 ok=0
    if [ "$got" != "$status" ]; then
        echo "FAIL: $name: status $got, expected $status"
        ok=1
    fi
    printf "$output" >"$work/want.out"
    if ! cmp -s "$work/want.out" "$work/out"; then
        echo "FAIL: $name: standard output differs"
        echo "  expected:"; show "$work/want.out"
        echo "  actual:"; show "$work/out"
        ok=1
    fi
    return $ok
}

# expect NAME GOT-STATUS STATUS OUTPUT-FORMAT ERROR-PREFIX: as same; and
# standard error must be empty when ERROR-PREFIX is, else ERROR-PREFIX, a
# reason and two line feeds.
expect() {
    local name=$1 got=$2 status=$3 output=$4 prefix=$5 ok=1
    same "$name" "$got" "$status" "$output" || ok=0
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

# expect_exact NAME GOT-STATUS STATUS OUTPUT-FORMAT ERROR-FORMAT: as same;
# and standard error must be the printf format ERROR-FORMAT.
expect_exact() {
    local name=$1 got=$2 status=$3 output=$4 errors=$5 ok=1
    same "$name" "$got" "$status" "$output" || ok=0
    printf "$errors" >"$work/want.err"
    if ! cmp -s "$work/want.err" "$work/err"; then
        echo "FAIL: $name: standard error differs"
        echo "  expected:"; show "$work/want.err"
        echo "  actual:"; show "$work/err"
        ok=0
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
# (IO_TEST_SKIP_FOLDER_INPUT=1 leaves this out, for python -m sgfreflow:
# the Python interpreter refuses a folder as standard input before any of
# the package runs.)
if [ "${IO_TEST_SKIP_FOLDER_INPUT:-}" = 1 ]; then
    echo "SKIP: a folder as standard input (IO_TEST_SKIP_FOLDER_INPUT=1)"
else
    "$prog" <"$work" >"$work/out" 2>"$work/err"
    expect "a folder as standard input" $? 3 "" "Read error: "
    "$prog" 20 <"$work" >"$work/out" 2>"$work/err"
    expect "a folder as standard input, limit 20" $? 3 "" "Read error: "
fi

# Standard input that fails after some bytes: those bytes are reflowed and
# written before the error is reported.
got=77
[ "$pty_stdin" = skip ] || { "$pty_stdin" "$prog" 20 <"$work/record" >"$work/out" 2>"$work/err"; got=$?; }
if [ $got = 77 ]; then
    echo "SKIP: no pseudo-terminal to make a read error after some bytes"
else
    expect "read error after a record, limit 20" $got 3 "$at20" "Read error: "
    "$pty_stdin" "$prog" <"$work/record" >"$work/out" 2>"$work/err"
    expect "read error after a record" $? 3 "$wide" "Read error: "
    "$pty_stdin" "$prog" <"$work/empty" >"$work/out" 2>"$work/err"
    expect "read error before any byte" $? 3 "" "Read error: "
    # Bytes still held to tell their encoding: decided on as they are.
    printf '\000\000' >"$work/zeros"
    "$pty_stdin" "$prog" <"$work/zeros" >"$work/out" 2>"$work/err"
    expect "read error after two zero bytes" $? 3 '\000\000' "Read error: "
    printf '\377\376' >"$work/mark"
    "$pty_stdin" "$prog" <"$work/mark" >"$work/out" 2>"$work/err"
    expect_exact "read error after a UTF-16LE mark" $? 4 "" 'Unsupported encoding: UTF-16LE\n\n'
fi

# Standard output that is the file being read: refused while some of the
# file is still to be read, with the file left as it was; other ways of
# writing a file, and a file read to its end already, as usual.
# unchanged NAME: the file $work/same must still hold the record.
unchanged() {
    if cmp -s "$work/record" "$work/same"; then
        return 0
    fi
    echo "FAIL: $1: the file read changed:"; show "$work/same"
    failed=$((failed + 1))
    return 1
}
cp "$work/record" "$work/same"
"$prog" 20 <"$work/same" >>"$work/same" 2>"$work/err"
got=$?
cp "$work/same" "$work/out"
unchanged "< f >> f" && expect_exact "< f >> f" $got 3 "$record" 'Input file is output file\n\n'
cp "$work/record" "$work/same"
"$prog" 20 1<>"$work/same" <"$work/same" 2>"$work/err"
got=$?
cp "$work/same" "$work/out"
unchanged "< f 1<> f" && expect_exact "< f 1<> f" $got 3 "$record" 'Input file is output file\n\n'
cp "$work/record" "$work/same"
{ dd bs=1 count=3 of=/dev/null status=none; "$prog" 20; } <"$work/same" >>"$work/same" 2>"$work/err"
got=$?
cp "$work/same" "$work/out"
unchanged "< f >> f, 3 bytes read before" &&
    expect_exact "< f >> f, 3 bytes read before" $got 3 "$record" 'Input file is output file\n\n'
cp "$work/record" "$work/same"
{ cat >/dev/null; "$prog" 20; } <"$work/same" >>"$work/same" 2>"$work/err"
got=$?
cp "$work/same" "$work/out"
unchanged "< f >> f, read to its end before" &&
    expect "< f >> f, read to its end before" $got 0 "$record" ""
"$prog" 20 <"$work/same" >"$work/same" 2>"$work/err"
got=$?
cp "$work/same" "$work/out"
expect "< f > f: the shell has emptied f" $got 0 "" ""
cp "$work/record" "$work/same"
"$prog" 20 <"$work/same" >"$work/out" 2>"$work/err"
unchanged "< f > g" && expect "< f > g" $? 0 "$at20" ""
cp "$work/record" "$work/same"
# One read of f into the pipe (dd count=1): cat would read on until the end
# of f, and so, on a busy machine, the program's own lines appended to it.
dd if="$work/same" bs=64k count=1 status=none | "$prog" 20 >>"$work/same" 2>"$work/err"
got=$?
cp "$work/same" "$work/out"
expect "a pipe from f, >> f" $got 0 "$record$at20" ""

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

# Non-blocking pipes (through nonblock_pipe; every run is bounded by
# timeout). An input pipe that is empty at first and gets the record later;
# an output pipe drained slowly, with several megabytes to write; both.
timeout 20 "$nonblock_pipe" -i -p 300 -- "$prog" 20 <"$work/record" >"$work/out" 2>"$work/err"
expect "non-blocking input, the record comes later" $? 0 "$at20" ""
timeout 20 "$nonblock_pipe" -i -p 300 -- "$prog" <"$work/empty" >"$work/out" 2>"$work/err"
expect "non-blocking input, closed later with nothing in it" $? 0 "" ""
timeout 20 "$nonblock_pipe" -i -b -p 2 -- "$prog" 20 <"$work/record" >"$work/out" 2>"$work/err"
expect "non-blocking input, one byte at a time" $? 0 "$at20" ""
yes ';B[aa]C[a comment of some words]' | head -c 6000000 >"$work/huge"
"$prog" 30 <"$work/huge" >"$work/huge.file" 2>"$work/err"
for flags in -o "-i -o"; do
    # shellcheck disable=SC2086
    timeout 120 "$nonblock_pipe" $flags -- "$prog" 30 <"$work/huge" >"$work/out" 2>>"$work/err"
    got=$?
    if [ $got = 0 ] && [ ! -s "$work/err" ] && [ "$(stat -c %s "$work/huge.file")" -gt 5000000 ] &&
        cmp -s "$work/huge.file" "$work/out"; then
        passed=$((passed + 1))
    else
        echo "FAIL: slow non-blocking output ($flags): status $got; output:"
        cmp "$work/huge.file" "$work/out"
        show "$work/err"
        failed=$((failed + 1))
    fi
done

# steps NAME LIMIT OUTPUT-FORMAT [PIECE WANT]...: feeds the pieces one at a
# time, through a blocking and a non-blocking pipe; after each piece the
# program must have written WANT, the lines the piece finishes, before the
# next piece comes. The whole output must be OUTPUT-FORMAT.
steps() {
    local name=$1 limit=$2 output=$3 flags
    shift 3
    for flags in "" -i; do
        timeout 20 "$nonblock_pipe" ${flags:+"$flags"} -p 20 -t 5000 "$@" -- "$prog" "$limit" \
            >"$work/out" 2>"$work/err"
        expect "piece by piece${flags:+, non-blocking}: $name" $? 0 "$output" ""
    done
}
steps "lines broken at the limit" 20 "$at20" \
    '(;GM[1]FF[4]SZ[19];B' $'(;GM[1]FF[4]SZ[19]\n' \
    '[pd];W[dp]C[Nice move ' $';B[pd];W[dp]C[Nice \n' \
    'here and there]' $'move here and \n' \
    ')' ''
steps "line ends inside a value" 79 '(;C[one\ntwo\nthree];B[aa])' \
    $'(;C[one\n' $'(;C[one\n' \
    $'two\nthree' $'two\n' \
    $'];B[aa])\n' ''
steps "a negative limit" -1 '(\n;B[aa]\n;W[bb])' \
    '(;B[aa]' $'(\n' \
    ';W[bb]' $';B[aa]\n' \
    ')' ''
steps "a first byte that could begin a mark" 79 '\377(;C[a\n])' \
    $'\377' '' \
    $'(;C[a\n' $'\377(;C[a\n' \
    '])' ''

# Reads that fill the program's whole read block (64 KiB) and then wait:
# the lines finished so far must come out before more input, however full
# the read was. Each first piece is a record's start of exactly SIZE bytes
# at limit -1, so every node but the last is a finished line; the spaces
# keep the lines of a block of input well within a block of output, so
# that a full output buffer does not write them out anyway.
for size in 65536 131072; do
    nodes=$(((size - 1) / 16))
    {
        printf '('
        for ((i = 0; i < nodes; i++)); do printf ';B[aa]          '; done
        printf '%*s' $((size - 1 - 16 * nodes)) ''
    } >"$work/piece"
    {
        printf '(\n'
        for ((i = 1; i < nodes; i++)); do printf ';B[aa]\n'; done
    } >"$work/piece.want"
    printf ')' >"$work/last"
    : >"$work/last.want"
    # The whole output as a printf format: the lines, then the last node.
    whole="(\\n"
    for ((i = 1; i < nodes; i++)); do whole+=";B[aa]\\n"; done
    whole+=";B[aa])"
    for flags in "" -i; do
        timeout 20 "$nonblock_pipe" ${flags:+"$flags"} -f -p 20 -t 5000 \
            "$work/piece" "$work/piece.want" "$work/last" "$work/last.want" -- "$prog" -1 \
            >"$work/out" 2>"$work/err"
        expect "$size bytes in one piece, then a wait${flags:+, non-blocking}" $? 0 "$whole" ""
    done
done

# Byte-order marks of UTF-16 and UTF-32 at the start: refused before
# anything is written, from a file, a pipe, and a pipe that brings one byte
# at a time (blocking and not). Other bytes, a UTF-8 mark among them, are
# ordinary bytes however they come.
# The ways the input comes: from a file, a pipe, and a pipe that brings one
# byte at a time (blocking and not).
ways=(file pipe bytes "bytes, non-blocking")
# run_way HOW: runs the program on $work/in the way HOW, into $work/out
# and $work/err.
run_way() {
    case $1 in
    file) "$prog" <"$work/in" >"$work/out" 2>"$work/err" ;;
    pipe) cat "$work/in" | "$prog" >"$work/out" 2>"$work/err" ;;
    bytes) timeout 20 "$nonblock_pipe" -b -p 10 -- "$prog" <"$work/in" >"$work/out" 2>"$work/err" ;;
    *) timeout 20 "$nonblock_pipe" -i -b -p 10 -- "$prog" <"$work/in" >"$work/out" 2>"$work/err" ;;
    esac
}
# refused NAME ENCODING INPUT-FORMAT
refused() {
    local how
    printf "$3" >"$work/in"
    for how in "${ways[@]}"; do
        run_way "$how"
        expect_exact "$1 ($how)" $? 4 "" "Unsupported encoding: $2\\n\\n"
    done
}
# ordinary NAME INPUT-FORMAT OUTPUT-FORMAT
ordinary() {
    local how
    printf "$2" >"$work/in"
    for how in "${ways[@]}"; do
        run_way "$how"
        expect "$1 ($how)" $? 0 "$3" ""
    done
}
u16le='\377\376(\000;\000B\000[\000a\000a\000]\000)\000'
u16be='\376\377\000(\000;\000B\000[\000a\000a\000]\000)'
u32le='\377\376\000\000(\000\000\000;\000\000\000)\000\000\000'
u32be='\000\000\376\377\000\000\000(\000\000\000;\000\000\000)'
refused "a record in UTF-16LE"                 UTF-16LE "$u16le"
refused "a record in UTF-16BE"                 UTF-16BE "$u16be"
refused "a record in UTF-32LE"                 UTF-32LE "$u32le"
refused "a record in UTF-32BE"                 UTF-32BE "$u32be"
refused "the UTF-16LE mark alone"              UTF-16LE '\377\376'
refused "the UTF-16LE mark and one zero byte"  UTF-16LE '\377\376\000'
refused "the UTF-16LE mark before ASCII"       UTF-16LE '\377\376(;B[aa])'
refused "the UTF-16BE mark alone"              UTF-16BE '\376\377'
refused "the UTF-32LE mark alone"              UTF-32LE '\377\376\000\000'
refused "the UTF-32BE mark alone"              UTF-32BE '\000\000\376\377'
# White space before a mark and between its bytes, which the program drops
# at the start of a record, hides no mark: the output would begin with it.
refused "UTF-16LE after a line feed"           UTF-16LE '\n\377\376(;B[aa])'
refused "UTF-16LE after spaces, line feeds and carriage returns" UTF-16LE ' \r\n \n\r\377\376(\000'
refused "UTF-16LE, a space between its bytes"  UTF-16LE '\377 \376(\000'
refused "UTF-16BE, white space before and between" UTF-16BE '\r\n\376\r\n \377\000('
refused "UTF-32LE, white space between all its bytes" UTF-32LE '\377\n\376 \000\r\000(\000\000\000'
refused "UTF-32BE, white space before and between" UTF-32BE '  \000\n\000\r\376\n\377'
refused "UTF-16LE mark alone after a line feed" UTF-16LE '\n\377\376'
# A mark behind a read block of spaces: its bytes come in two reads (from a
# file and a pipe only: one byte a write would take minutes).
{ printf '%65535s' ''; printf '\377\376(\000'; } >"$work/in"
for how in file pipe; do
    run_way "$how"
    expect_exact "UTF-16LE after a block of spaces, its bytes in two reads ($how)" $? 4 "" \
        'Unsupported encoding: UTF-16LE\n\n'
done
ordinary "white space before a record"         ' \r\n(;B[aa])' '(;B[aa])'
ordinary "white space, then a byte 0xFF and another byte" '\n\377 \375(;)' '\377\375(;)'
ordinary "white space between three bytes of the UTF-32BE mark" '\000 \000\n\376' '\000\000\376'
ordinary "white space only"                    ' \r\n \n' ''
ordinary "a UTF-8 mark" '\357\273\277(;C[a b]\r\n;B[aa])' '\357\273\277(;C[a b];B[aa])'
ordinary "the UTF-8 mark alone"                '\357\273\277' '\357\273\277'
ordinary "three bytes of the UTF-32BE mark"    '\000\000\376' '\000\000\376'
ordinary "the UTF-32BE mark with a wrong last byte" '\000\000\376(;)' '\000\000\376(;)'
ordinary "UTF-16LE mark after two zero bytes"  '\000\000\377\376' '\000\000\377\376'
ordinary "one zero byte"                       '\000' '\000'
ordinary "one byte 0xFF"                       '\377' '\377'
ordinary "one byte 0xFE"                       '\376' '\376'
ordinary "0xFF 0xFD"                           '\377\375(;)' '\377\375(;)'
ordinary "0xFE 0xFE"                           '\376\376' '\376\376'
ordinary "a mark after the first byte"         '(\377\376\000\000;)' '(\377\376\000\000;)'
printf "$u16le" >"$work/in"
: >"$work/out"
"$prog" <"$work/in" >&- 2>"$work/err"
expect_exact "a record in UTF-16LE, standard output closed" $? 4 "" 'Unsupported encoding: UTF-16LE\n\n'
"$prog" 20 <"$work/in" >"$work/out" 2>"$work/err"
expect_exact "a record in UTF-16LE, limit 20" $? 4 "" 'Unsupported encoding: UTF-16LE\n\n'

# The corpus's record in UTF-16LE, with a line feed in front.
utf16=
[ -n "$corpus" ] && [ -d "$corpus" ] && utf16=$(find "$corpus" -name utf16le.sgf | head -n 1)
if [ -n "$utf16" ]; then
    { printf '\n'; cat "$utf16"; } >"$work/in"
    for how in file pipe; do
        run_way "$how"
        expect_exact "the corpus's UTF-16LE record after a line feed ($how)" $? 4 "" \
            'Unsupported encoding: UTF-16LE\n\n'
    done
else
    echo "SKIP: no utf16le.sgf in the corpus folder (${corpus:-not given}; CMake's SGFREFLOW_CORPUS_DIR)"
fi

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
