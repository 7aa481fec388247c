#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Times the start-up cost: the built sgfreflow over COUNT record files of the
# corpus, one process each, against `tr -d ' \r\n'` over the same files, and
# prints the median time of each loop, the time per file, and the median
# ratio of sgfreflow's time to tr's. A loop of /bin/true over the same files
# is timed too, as the cost of starting any process from this shell.
#
#     bench/per_file.sh [BUILD_DIR]
#
# BUILD_DIR (default: build beside this folder) holds sgfreflow. The files
# come from the list of every *.sgf file (any letter case) below
# SGFREFLOW_CORPUS (default ../shared/corpus beside the repository), in byte
# order of their paths: COUNT of them spread evenly over the list, or with
# SAMPLE=first the first COUNT (which all come from the first few folders).
#
# Environment: COUNT (default 1000), SAMPLE (spread or first), ROUNDS
# (default 7) timed loops of each program, SGFREFLOW_CORPUS.
#
# Each round runs the loops one after another, in reversed order every other
# round; every run reads a file and writes to /dev/null. All programs run
# with LC_ALL=C.
. "$(dirname "$0")/checks.sh"

build=${1:-$here/../build}
count=${COUNT:-1000}
sample=${SAMPLE:-spread}
rounds=${ROUNDS:-7}
bin=$build/sgfreflow
true_bin=$(type -P true) || true_bin=""

need_program "$bin"
[[ -d $corpus ]] || die "corpus not found at $corpus (set SGFREFLOW_CORPUS)"
[[ -n $true_bin ]] || die "no true program on PATH"
need_positive COUNT "$count"
need_positive ROUNDS "$rounds"
[[ $sample == spread || $sample == first ]] || die "SAMPLE must be spread or first, not '$sample'"

# File names hold spaces and bytes that are not ASCII: the list is read
# null-separated, straight into an array.
mapfile -d '' all < <(find "$corpus" -type f -iname '*.sgf' -print0 | sort -z)
((${#all[@]} > 0)) || die "no *.sgf files below $corpus"
((${#all[@]} >= count)) || echo "per_file.sh: only ${#all[@]} files below $corpus" >&2
files=()
if [[ $sample == first ]] || ((${#all[@]} <= count)); then
    files=("${all[@]:0:count}")
else
    # Evenly spread over the sorted list, so that every source folder has
    # its share: file i of the sample is file floor(i * total / count).
    for ((i = 0; i < count; i++)); do
        files+=("${all[i * ${#all[@]} / count]}")
    done
fi
bytes=$(cat -- "${files[@]}" | wc -c)

# Runs program number $1 over all files, one process each, and prints the
# wall time of the whole loop in nanoseconds.
run_loop() {
    local start end f
    start=$(date +%s%N)
    case $1 in
    0)
        for f in "${files[@]}"; do
            "$bin" <"$f" >/dev/null || die "sgfreflow failed on $f"
        done
        ;;
    1)
        for f in "${files[@]}"; do
            tr -d ' \r\n' <"$f" >/dev/null || die "tr failed on $f"
        done
        ;;
    2)
        for f in "${files[@]}"; do
            "$true_bin" <"$f" >/dev/null || die "true failed on $f"
        done
        ;;
    esac
    end=$(date +%s%N)
    echo $((end - start))
}

# median, time_rounds and median_ratio.
. "$here/rounds.sh"

echo "files: ${#files[@]} of ${#all[@]} ($sample sample, $bytes bytes) from $corpus"
echo "rounds: $rounds per program; cores: $(nproc)"

# One untimed loop of each, so that the files and programs are cached.
for p in 0 1 2; do
    run_loop "$p" >/dev/null
done
time_rounds "$rounds" run_loop

n=${#files[@]}
for p in 0 1 2; do
    case $p in
    0) label="sgfreflow" m=$(median "${times0[@]}") ;;
    1) label="tr -d ' \\r\\n'" m=$(median "${times1[@]}") ;;
    2) label="true" m=$(median "${times2[@]}") ;;
    esac
    # The label goes through the environment: awk -v would expand its \r.
    LABEL=$label awk -v m="$m" -v n="$n" \
        'BEGIN { printf "  %-16s median %7.3f s  %7.1f us per file\n", ENVIRON["LABEL"], m / 1e9, m / 1e3 / n }'
done
awk -v r="$(median_ratio times0 times1)" 'BEGIN { printf "  median ratio  sgfreflow/tr %.3f\n", r }'
