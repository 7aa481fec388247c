#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A cross build's program against the build machine's own, which the rest of
# the suite tests: the same standard output, standard error and exit status
# on the inputs that text-mode streams would change (carriage returns and
# line feeds inside and outside values, Ctrl-Z bytes, every byte value,
# input longer than a read block), on every failure, and on a sample of
# real records, each from a file and from a pipe. Where the message holds
# the system's reason (status 3), only the part before it is compared.
# Usage: native_compare_test.sh PATH-TO-CROSS-SGFREFLOW PATH-TO-NATIVE-SGFREFLOW [CORPUS-DIR]
. "$(dirname "$0")/lib.sh"
cross=$1
native=$2
corpus=${3:-}
make_work
passed=0
export LC_ALL=C

show() { od -An -c "$1" | head -20 | sed 's/^/    /'; }

# run_both HOW ARG...: runs both programs on $work/in the way HOW (file or
# pipe), into $work/{cross,native}.{out,err,status}.
run_both() {
    local how=$1 which prog
    shift
    for which in cross native; do
        prog=${!which}
        if [ "$how" = file ]; then
            "$prog" "$@" <"$work/in" >"$work/$which.out" 2>"$work/$which.err"
        else
            cat "$work/in" | "$prog" "$@" >"$work/$which.out" 2>"$work/$which.err"
        fi
        echo $? >"$work/$which.status"
    done
}

# compare NAME ARG...: runs both on $work/in from a file and a pipe; all
# three results must be the same.
compare() {
    local name=$1 how ok=1 part
    shift
    for how in file pipe; do
        run_both "$how" "$@"
        if [ "$(cat "$work/native.status")" = 3 ]; then
            # The system's reason differs between systems: keep the prefix.
            for which in cross native; do
                sed 's/: .*/:/' "$work/$which.err" >"$work/$which.err.prefix"
                mv "$work/$which.err.prefix" "$work/$which.err"
            done
        fi
        for part in status out err; do
            if ! cmp -s "$work/native.$part" "$work/cross.$part"; then
                echo "FAIL: $name ($how): $part differs"
                echo "  native:"; show "$work/native.$part"
                echo "  cross:"; show "$work/cross.$part"
                ok=0
            fi
        done
    done
    if [ $ok = 1 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
}

# case NAME INPUT-FORMAT ARG...
case_() {
    local name=$1
    printf "$2" >"$work/in"
    shift 2
    compare "$name" "$@"
}

# Bytes that text-mode streams translate or stop at.
case_ "CR LF inside and outside values" '(;GM[1]\r\nC[one\r\ntwo\r\n]\r\n;B[aa]\r\n)\r\n' 20
case_ "lone carriage returns" '(;C[a\rb]\r;B[aa]\r)\r' 79
case_ "a carriage return last" '(;C[a b])\r'
case_ "a carriage return last inside a value" '(;C[a b\r'
case_ "Ctrl-Z inside a value" '(;C[before\032after];B[aa])'
case_ "Ctrl-Z first" '\032(;B[aa])'
case_ "Ctrl-Z outside values and last" '(;B[aa]\032;W[bb])\032'
case_ "line feeds at a negative limit" '(;C[a\nb]\n;B[aa])\n' -1
all=
for ((i = 0; i < 256; i++)); do
    [ $i = 93 ] || all+=$(printf '\\%03o' $i)
done
case_ "every byte value but ] inside a value" "(;C[$all])" 40
case_ "every byte value outside values" "$all" 40
for i in $(seq 3000); do printf ';B[aa]C[a comment\r\nof some words]\r\n'; done >"$work/in"
compare "more than a read block of CR LF records" 30

# Failures: the same status and message.
case_ "two arguments" '(;B[aa])' 1 2
case_ "an invalid limit" '(;B[aa])' 0
case_ "a UTF-16LE mark after a line feed" '\n\377\376(\000'
printf '(;B[aa])' >"$work/in"
ok=1
for which in cross native; do
    cp "$work/in" "$work/$which.same"
    "${!which}" <"$work/$which.same" >>"$work/$which.same" 2>"$work/$which.err"
    echo $? >"$work/$which.status"
done
for part in status err same; do
    cmp -s "$work/native.$part" "$work/cross.$part" || {
        echo "FAIL: input file is output file: $part differs"
        show "$work/native.$part"
        show "$work/cross.$part"
        ok=0
    }
done
if [ $ok = 1 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
if [ -w /dev/full ]; then
    printf '(;B[aa])' >"$work/in"
    for which in cross native; do
        "${!which}" <"$work/in" >/dev/full 2>"$work/$which.err"
        echo $? >"$work/$which.status"
        sed 's/: .*/:/' "$work/$which.err" >"$work/$which.err.prefix"
    done
    if cmp -s "$work/native.status" "$work/cross.status" &&
        cmp -s "$work/native.err.prefix" "$work/cross.err.prefix"; then
        passed=$((passed + 1))
    else
        echo "FAIL: /dev/full: status $(cat "$work/cross.status"), not $(cat "$work/native.status"):"
        show "$work/cross.err"
        failed=$((failed + 1))
    fi
fi

# Real records: a sample spread over the corpus (every STEP-th file of the
# sorted list), each at three limits.
count=${SAMPLE:-40}
if [ -n "$corpus" ] && [ -d "$corpus" ]; then
    find "$corpus" -type f -iname '*.sgf' | sort >"$work/list"
    total=$(wc -l <"$work/list")
    step=$(((total + count - 1) / count))
    ((step > 0)) || step=1
    awk -v step="$step" 'NR % step == 1 || step == 1' "$work/list" >"$work/sample"
    while IFS= read -r record; do
        cp "$record" "$work/in"
        for limit in -1 20 79; do
            compare "${record#"$corpus"/} at limit $limit" $limit
        done
    done <"$work/sample"
else
    echo "SKIP: the real records (no corpus folder: ${corpus:-not given})"
fi

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
