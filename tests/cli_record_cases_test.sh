#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The table of whole-record cases (record_cases.tsv) on the command lines:
# sgfreflow on every row without options, its standard input from a file
# and from a pipe; sgfreflow-files on every row with both options, tidying
# a file in place, with --check and as git's long-running filter (where a
# record tidy already, no game record or one cut short is handed back as
# it was), and on the rows with keep_final_line_feed alone with --force.
#
#     cli_record_cases_test.sh PATH-TO-SGFREFLOW PATH-TO-SGFREFLOW-FILES TABLE
. "$(dirname "$0")/lib.sh"
export LC_ALL=C
prog=$(absolute "$1")
files=$(absolute "$2")
table=$(absolute "$3")
make_work
cd "$work" || exit 1
rows=0

# The row being run: its line in the table and its fields.
line=0
name= limit= options= input= result= status= output= message=

# bytes TEXT FILE: writes the table's field TEXT to FILE as the bytes it
# stands for ("" is no bytes).
bytes() {
    local text=$1
    [ "$text" = '""' ] && text=
    printf '%b' "$text" >"$2"
}

# fail HOW WHAT: reports that WHAT went wrong in the run HOW of the row.
fail() {
    echo "FAIL: line $line ($name), $1: $2"
    echo "  input: $input"
    failed=$((failed + 1))
}

# escaped FILE: the bytes of FILE written as the table writes them.
escaped() {
    od -An -v -tx1 "$1" | awk -v HEX=0123456789abcdef '{
        for (i = 1; i <= NF; i++) {
            c = index(HEX, substr($i, 1, 1)) * 16 + index(HEX, substr($i, 2, 1)) - 17
            if ($i == "5c") printf "\\\\"
            else if ($i == "09") printf "\\t"
            else if ($i == "0a") printf "\\n"
            else if ($i == "0d") printf "\\r"
            else if (c >= 32 && c < 127) printf "%c", c
            else printf "\\x%s", $i
        }
    }'
    [ -s "$1" ] || printf '""'
}

# check HOW WHAT EXPECTED-FILE ACTUAL-FILE
check() {
    cmp -s "$3" "$4" && return 0
    fail "$1" "$2 is $(escaped "$4"), not $(escaped "$3")"
}

# check_status HOW EXPECTED ACTUAL
check_status() {
    [ "$3" = "$2" ] || fail "$1" "status $3, not $2"
}

# What the programs say of the row: its message, with prefix before it
# and line_end after it, into want.err; nothing for none.
want_message() {
    local prefix=$1 line_end=$2
    : >want.err
    [ "$message" = - ] || printf '%s%s%b' "$prefix" "$message" "$line_end" >want.err
}

# sgfreflow on the row: standard output is the tidy record for tidied and
# unchanged, nothing else.
run_filter() {
    local args=() how got
    [ "$limit" = none ] || args=("$limit")
    : >want.out
    case $result in tidied | unchanged) cp output want.out ;; esac
    want_message "" '\n\n'
    for how in file pipe; do
        if [ $how = file ]; then
            "$prog" "${args[@]}" <input >out 2>err
        else
            cat input | "$prog" "${args[@]}" >out 2>err
        fi
        got=$?
        check_status "sgfreflow ($how)" "$status" $got
        check "sgfreflow ($how)" "standard output" want.out out
        check "sgfreflow ($how)" "standard error" want.err err
    done
}

# The message of sgfreflow-files on the row's record rec.sgf: an invalid
# limit is the command line's, without a name.
want_files_message() {
    if [ "$result" = invalid-limit ]; then
        want_message "" '\n'
    else
        want_message "rec.sgf: " '\n'
    fi
}

# sgfreflow-files on the row, with the further options given: tidying
# rec.sgf in place, then --check on it. What is no game record is left as
# it is with status 0, said so, and the way out named once.
run_files() {
    local args=("$@") how got status=$status
    [ "$limit" = none ] || args+=(--limit "$limit")
    how="sgfreflow-files${*:+ $*}"
    want_files_message
    if [ "$result" = not-a-record ]; then
        status=0
        printf 'rec.sgf: %s, left as it is\n%s\n' "$message" \
            "Files that are no game record are left as they are; --exclude GLOB leaves them out, --force tidies them" >want.err
    elif [ "$result" = cut-short ]; then
        echo "Records cut short may be damaged and are left as they are; --exclude GLOB leaves them out (exclude: in .pre-commit-config.yaml), --force tidies them" >>want.err
    fi
    cp input rec.sgf
    "$files" "${args[@]}" rec.sgf >out 2>err
    got=$?
    check_status "$how" "$status" $got
    if [ "$result" = tidied ]; then
        check "$how" "the file" output rec.sgf
    else
        check "$how" "the file" input rec.sgf
    fi
    check "$how" "standard output" /dev/null out
    check "$how" "standard error" want.err err

    how="sgfreflow-files --check${*:+ $*}"
    cp input rec.sgf
    "$files" --check "${args[@]}" rec.sgf >out 2>err
    got=$?
    : >want.out
    case $result in
    tidied) check_status "$how" 1 $got && echo rec.sgf >want.out ;;
    unchanged) check_status "$how" 0 $got ;;
    *) check_status "$how" "$status" $got ;;
    esac
    check "$how" "the file" input rec.sgf
    check "$how" "standard output" want.out out
    check "$how" "standard error" want.err err
}

# git's packets: pkt TEXT is TEXT as one packet, pkt_file FILE the bytes
# of FILE (small: one packet, or none when it is empty).
pkt() { printf '%04x%s' $((${#1} + 4)) "$1"; }
pkt_file() {
    local size
    size=$(wc -c <"$1")
    [ "$size" = 0 ] || { printf '%04x' $((size + 4)) && cat "$1"; }
}
handshake() { pkt $'git-filter-client\n' && pkt $'version=2\n' && printf 0000 &&
    pkt $'capability=clean\n' && pkt $'capability=smudge\n' && printf 0000; }
answer_handshake() { pkt $'git-filter-server\n' && pkt $'version=2\n' && printf 0000 &&
    pkt $'capability=clean\n' && pkt $'capability=smudge\n' && printf 0000; }

# sgfreflow-files --git-filter cleaning the row's record: a tidied record
# comes back tidy; one tidy already, no game record or cut short as it
# was; a refused one is an error, said with its name; an invalid limit
# ends the filter before it answers.
run_git_filter() {
    local args=(--git-filter) how="sgfreflow-files --git-filter" got
    [ "$limit" = none ] || args+=(--limit "$limit")
    { handshake && pkt $'command=clean\n' && pkt $'pathname=rec.sgf\n' && printf 0000 &&
        pkt_file input && printf 0000; } >packets
    "$files" "${args[@]}" <packets >out 2>err
    got=$?
    want_files_message
    local back=
    case $result in
    tidied) back=output ;;
    unchanged | not-a-record | cut-short) back=input ;;
    esac
    if [ "$result" = invalid-limit ]; then
        check_status "$how" "$status" $got
        : >want.out
    else
        check_status "$how" 0 $got
        if [ -n "$back" ]; then
            : >want.err
            { answer_handshake && pkt $'status=success\n' && printf 0000 && pkt_file $back &&
                printf 00000000; } >want.out
        else
            { answer_handshake && pkt $'status=error\n' && printf 0000; } >want.out
        fi
    fi
    check "$how" "the answer" want.out out
    check "$how" "standard error" want.err err
}

while IFS=$'\t' read -r name limit options input result status output message; do
    line=$((line + 1))
    case $name in '' | '#'*) continue ;; esac
    rows=$((rows + 1))
    bytes "$input" input
    bytes "$output" output
    case $options in
    -) run_filter ;;
    keep_final_line_feed,records_only)
        run_files
        run_git_filter
        ;;
    keep_final_line_feed) run_files --force ;;
    *) rows=$((rows - 1)) ;;
    esac
done <"$table"

if [ $rows -lt 60 ]; then
    echo "FAIL: only $rows rows of $table were run"
    exit 1
fi
if [ $failed != 0 ]; then
    echo "$failed failed in $rows rows"
    exit 1
fi
echo "all $rows rows passed"
