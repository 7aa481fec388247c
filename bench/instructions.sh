#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Counts the instructions the built sgfreflow executes per byte of input,
# under valgrind --tool=callgrind, on the record corpus joined into one
# input and on the three generated inputs; and the same for
# `tr -d ' \r\n'` as a yardstick. Unlike times, the counts are the same from
# run to run and on a busy machine, so they show small changes.
#
#     bench/instructions.sh [BUILD_DIR]
#
# BUILD_DIR (default: build beside this folder) holds sgfreflow (a release
# build: the script warns about any other) and bench/gen_inputs.
#
# Environment: SIZE_MB (default 8), the size of each generated input;
# BASELINE=PATH-TO-AN-SGFREFLOW counts another build too (say, of an older
# commit); SGFREFLOW_CORPUS (default ../shared/corpus beside the
# repository: every *.sgf file below it, in byte order of their paths);
# TMPDIR for the inputs.
#
# Each program reads the input from a file and writes to /dev/null, with
# LC_ALL=C. A run on empty input is counted too, and its count (start-up
# and exit) is taken off before dividing by the input's size.
. "$(dirname "$0")/checks.sh"

build=${1:-$here/../build}
size_mb=${SIZE_MB:-8}
baseline=${BASELINE:-}
bin=$build/sgfreflow
gen=$build/bench/gen_inputs

need_program "$bin"
need_generator "$gen"
need_positive SIZE_MB "$size_mb"
[[ -z $baseline || -x $baseline ]] || die "no program at BASELINE=$baseline"
command -v valgrind >/dev/null || die "no valgrind (on Debian: apt-get install valgrind)"
type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null)
[[ $type == Release ]] ||
    echo "instructions.sh: $build is a '${type:-unknown}' build, not Release; counts are not comparable" >&2

make_work

names=()
files=()
if [[ -d $corpus ]]; then
    find "$corpus" -type f -iname '*.sgf' -print0 | sort -z | xargs -0 cat >"$work/corpus.sgf" ||
        die "cannot read the corpus at $corpus"
    names+=(corpus)
    files+=("$work/corpus.sgf")
else
    echo "corpus: not found at $corpus (set SGFREFLOW_CORPUS); skipped"
fi
"$gen" "$work" "$size_mb" >/dev/null || die "gen_inputs failed"
for kind in moves comments spaced; do
    names+=("$kind")
    files+=("$work/$kind.sgf")
done
: >"$work/empty"

# count FILE COMMAND...: prints the instructions COMMAND executes reading
# FILE, from callgrind's "Collected" line.
count() {
    local file=$1 log=$work/log collected
    shift
    valgrind --tool=callgrind --callgrind-out-file=/dev/null --log-file="$log" \
        "$@" <"$file" >/dev/null || die "$* failed on $file under valgrind"
    collected=$(sed -n 's/^==[0-9]*== Collected : *\([0-9]*\).*/\1/p' "$log")
    [[ -n $collected ]] || die "no instruction count from valgrind for $*"
    echo "$collected"
}

labels=(sgfreflow)
commands=("$bin")
if [[ -n $baseline ]]; then
    labels+=(baseline)
    commands+=("$baseline")
fi
labels+=("tr -d ' \\r\\n'")

# run PROGRAM-NUMBER FILE: the command line of program number $1.
run() {
    local p=$1 file=$2
    if ((p < ${#commands[@]})); then
        count "$file" "${commands[p]}"
    else
        count "$file" tr -d ' \r\n'
    fi
}

echo "sgfreflow: $bin"
[[ -n $baseline ]] && echo "baseline: $baseline"
declare -A startup
for p in "${!labels[@]}"; do
    startup[$p]=$(run "$p" "$work/empty")
done

printf '\n%-9s %10s' input MiB
for label in "${labels[@]}"; do
    printf ' %16s' "$label"
done
printf '   (instructions per input byte)\n'
for i in "${!files[@]}"; do
    bytes=$(stat -c %s "${files[i]}")
    printf '%-9s %10.1f' "${names[i]}" "$(awk -v b="$bytes" 'BEGIN { print b / 1048576 }')"
    for p in "${!labels[@]}"; do
        n=$(run "$p" "${files[i]}")
        printf ' %16.3f' "$(awk -v n="$n" -v s="${startup[$p]}" -v b="$bytes" 'BEGIN { print (n - s) / b }')"
    done
    printf '\n'
done
printf '%-9s %10s' "start-up" ""
for p in "${!labels[@]}"; do
    printf ' %16s' "${startup[$p]}"
done
printf '   (instructions on empty input)\n'
