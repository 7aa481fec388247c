#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Times the built sgfreflow against yardsticks on the same inputs, in pairs:
# each pair runs sgfreflow and one yardstick back to back on the same core,
# and the figure to read is the median over the pairs of the ratio of
# sgfreflow's time to the yardstick's, which two runs of the script agree on
# far better than on either time.
#
#     bench/compare.sh [BUILD_DIR]
#
# BUILD_DIR (default: build beside this folder) holds sgfreflow and
# bench/gen_inputs. Inputs, each about SIZE_MB MiB: the record corpus
# (every *.sgf file below SGFREFLOW_CORPUS, default ../shared/corpus beside
# the repository, in byte order of their paths) concatenated and repeated,
# when it is there; and the three generated inputs of gen_inputs.
#
# Yardsticks (YARDSTICKS, default "tr fold"): tr is `tr -d ' \r\n'`, fold is
# `fold -w 79`, and base is another sgfreflow, the one at BASELINE (say, a
# build of an older commit), to measure a change.
#
# Environment: ROUNDS (default 11) pairs per input, yardstick and way of
# reading; SIZE_MB (default 100); INPUT, the ways the programs read their
# input: "file" (default; standard input is the file), "pipe" (from cat
# through a pipe) or "file pipe"; CPU, the core every timed program runs on
# (default: the last core this shell may use), and FEED_CPU the core of the
# cat that feeds a pipe (default: the first one); SGFREFLOW_CORPUS; TMPDIR
# for the input files.
#
# Every run writes to /dev/null and is pinned with taskset -c. In a pair the
# yardstick goes first every other round. Times are wall-clock, from
# date +%s%N around each run. All programs run with LC_ALL=C.
. "$(dirname "$0")/checks.sh"

build=${1:-$here/../build}
rounds=${ROUNDS:-11}
size_mb=${SIZE_MB:-100}
yardsticks=${YARDSTICKS:-tr fold}
ways=${INPUT:-file}
baseline=${BASELINE:-}
bin=$build/sgfreflow
gen=$build/bench/gen_inputs

need_program "$bin"
need_generator "$gen"
need_positive ROUNDS "$rounds"
need_positive SIZE_MB "$size_mb"
command -v taskset >/dev/null || die "no taskset (util-linux) to pin the programs to a core"
for y in $yardsticks; do
    case $y in
    tr | fold) ;;
    base) [[ -x $baseline ]] || die "yardstick base needs BASELINE=PATH-TO-AN-SGFREFLOW" ;;
    *) die "unknown yardstick '$y' (tr, fold or base)" ;;
    esac
done
[[ -n $yardsticks ]] || die "YARDSTICKS is empty"
for w in $ways; do
    [[ $w == file || $w == pipe ]] || die "INPUT must be file, pipe or \"file pipe\", not '$w'"
done
[[ -n $ways ]] || die "INPUT is empty"

# The cores: the last and the first of this shell's affinity list
# ("0-14", "0,2,4-7").
allowed=$(taskset -cp $$ 2>/dev/null) || die "taskset cannot read this shell's cores"
allowed=${allowed##*: }
last=${allowed##*,}
first=${allowed%%,*}
cpu=${CPU:-${last##*-}}
feed_cpu=${FEED_CPU:-${first%%-*}}
[[ $cpu =~ ^[0-9]+$ && $feed_cpu =~ ^[0-9]+$ ]] || die "CPU and FEED_CPU must be core numbers"
taskset -c "$cpu" true 2>/dev/null || die "cannot run on core $cpu"
taskset -c "$feed_cpu" true 2>/dev/null || die "cannot run on core $feed_cpu"

make_work

# The inputs, as "name path" pairs in order.
names=()
files=()

if [[ -d $corpus ]]; then
    find "$corpus" -type f -iname '*.sgf' -print0 | sort -z >"$work/list"
    count=$(tr -cd '\0' <"$work/list" | wc -c)
    if ((count > 0)); then
        xargs -0 cat <"$work/list" >"$work/corpus1" || die "cannot read the corpus at $corpus"
        one=$(stat -c %s "$work/corpus1")
        copies=$(((size_mb * 1024 * 1024 + one - 1) / one))
        for ((i = 0; i < copies; i++)); do
            cat "$work/corpus1"
        done >"$work/corpus.sgf"
        rm -f "$work/corpus1"
        echo "corpus: $count files, $one bytes, repeated $copies times"
        names+=("corpus")
        files+=("$work/corpus.sgf")
    else
        echo "corpus: no *.sgf files below $corpus; skipped"
    fi
else
    echo "corpus: not found at $corpus (set SGFREFLOW_CORPUS); skipped"
fi

"$gen" "$work" "$size_mb" >/dev/null || die "gen_inputs failed"
for kind in moves comments spaced; do
    names+=("$kind")
    files+=("$work/$kind.sgf")
done

# Runs program $1 (sgf or a yardstick) on core $cpu, reading file $3 the
# way $2 says, and prints its wall time in nanoseconds.
run_one() {
    local start end status
    local -a command
    case $1 in
    sgf) command=("$bin") ;;
    base) command=("$baseline") ;;
    tr) command=(tr -d ' \r\n') ;;
    fold) command=(fold -w 79) ;;
    esac
    start=$(date +%s%N)
    if [[ $2 == file ]]; then
        taskset -c "$cpu" "${command[@]}" <"$3" >/dev/null
        status=$?
    else
        taskset -c "$feed_cpu" cat "$3" | taskset -c "$cpu" "${command[@]}" >/dev/null
        status=$?
    fi
    end=$(date +%s%N)
    ((status == 0)) || die "$1 failed with status $status on $3 ($2)"
    echo $((end - start))
}

label() {
    case $1 in
    sgf) echo "sgfreflow" ;;
    base) echo "baseline" ;;
    tr) echo "tr -d ' \\r\\n'" ;;
    fold) echo "fold -w 79" ;;
    esac
}

# median, time_pairs and median_ratio.
. "$here/rounds.sh"

echo "sgfreflow: $bin"
[[ -n $baseline ]] && echo "baseline: $baseline"
echo "pairs: $rounds per input, yardstick and way of reading; timed programs on core $cpu," \
    "cat feeding a pipe on core $feed_cpu"
summary=()
for i in "${!files[@]}"; do
    name=${names[i]}
    file=${files[i]}
    bytes=$(stat -c %s "$file")
    for way in $ways; do
        echo
        awk -v n="$name" -v by="$bytes" -v w="$way" \
            'BEGIN { printf "%s: %.1f MiB, from a %s\n", n, by / 1048576, w }'
        row=$(printf '%-9s %-5s' "$name" "$way")
        for y in $yardsticks; do
            # One untimed run of each, so that the file is in the page cache.
            run_one sgf "$way" "$file" >/dev/null
            run_one "$y" "$way" "$file" >/dev/null
            time_pairs "$rounds" run_one sgf "$y" "$way" "$file"
            ms=$(median "${times_a[@]}")
            my=$(median "${times_b[@]}")
            ratio=$(median_ratio times_a times_b)
            # The label goes through the environment: awk -v would expand its \r.
            LABEL=$(label "$y") awk -v ms="$ms" -v my="$my" -v r="$ratio" -v by="$bytes" \
                'BEGIN { printf "  sgfreflow %8.3f s %8.1f MiB/s | %-16s %8.3f s %8.1f MiB/s | median ratio %.3f\n",
                    ms / 1e9, by / 1048576 / (ms / 1e9), ENVIRON["LABEL"], my / 1e9,
                    by / 1048576 / (my / 1e9), r }'
            row+=$(printf ' %12.3f' "$ratio")
        done
        summary+=("$row")
    done
done

echo
echo "summary: median of the per-pair ratios, sgfreflow's time / the yardstick's (below 1: sgfreflow is faster)"
header=$(printf '%-9s %-5s' input from)
for y in $yardsticks; do
    header+=$(printf ' %12s' "sgf/$y")
done
echo "$header"
printf '%s\n' "${summary[@]}"
