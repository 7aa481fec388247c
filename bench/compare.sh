#!/usr/bin/env bash
# Times the built sgfreflow against `tr -d ' \r\n'` and `fold -w 79` on the
# same files, and prints the median time of each and the median ratio of
# sgfreflow's time to each of theirs over the rounds.
#
#     bench/compare.sh [BUILD_DIR]
#
# BUILD_DIR (default: build beside this folder) holds sgfreflow and
# bench/gen_inputs. Inputs, each about SIZE_MB MiB: the record corpus
# (every *.sgf file below SGFREFLOW_CORPUS, default ../shared/corpus beside
# the repository, in byte order of their paths) concatenated and repeated,
# when it is there; and the three generated inputs of gen_inputs.
#
# Environment: ROUNDS (default 11) timed runs of each program per input,
# SIZE_MB (default 100), SGFREFLOW_CORPUS, TMPDIR for the input files.
#
# Each round runs all three programs once, from a file to /dev/null; the
# order is reversed every other round, so that neither of a pair always goes
# first. Times are wall-clock, from date +%s%N around each run. All programs
# run with LC_ALL=C.
set -u

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
rounds=${ROUNDS:-11}
size_mb=${SIZE_MB:-100}
corpus=${SGFREFLOW_CORPUS:-$here/../../shared/corpus}
bin=$build/sgfreflow
gen=$build/bench/gen_inputs
export LC_ALL=C

die() {
    echo "compare.sh: $*" >&2
    exit 1
}

[[ -x $bin ]] || die "no program at $bin: build first (cmake -S . -B build && cmake --build build -j) or give BUILD_DIR"
[[ -x $gen ]] || die "no input generator at $gen: build with SGFREFLOW_BUILD_BENCHMARKS=ON"
[[ $rounds =~ ^[1-9][0-9]*$ ]] || die "ROUNDS must be a positive number, not '$rounds'"
[[ $size_mb =~ ^[1-9][0-9]*$ ]] || die "SIZE_MB must be a positive number, not '$size_mb'"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/sgfreflow-compare.XXXXXX") || die "cannot make a temp dir"
trap 'rm -rf "$tmp"' EXIT
trap 'exit 130' INT TERM

# The inputs, as "name path" pairs in order.
names=()
files=()

if [[ -d $corpus ]]; then
    find "$corpus" -type f -iname '*.sgf' -print0 | sort -z >"$tmp/list"
    count=$(tr -cd '\0' <"$tmp/list" | wc -c)
    if ((count > 0)); then
        xargs -0 cat <"$tmp/list" >"$tmp/corpus1" || die "cannot read the corpus at $corpus"
        one=$(stat -c %s "$tmp/corpus1")
        copies=$(((size_mb * 1024 * 1024 + one - 1) / one))
        for ((i = 0; i < copies; i++)); do
            cat "$tmp/corpus1"
        done >"$tmp/corpus.sgf"
        rm -f "$tmp/corpus1"
        echo "corpus: $count files, $one bytes, repeated $copies times"
        names+=("corpus")
        files+=("$tmp/corpus.sgf")
    else
        echo "corpus: no *.sgf files below $corpus; skipped"
    fi
else
    echo "corpus: not found at $corpus (set SGFREFLOW_CORPUS); skipped"
fi

"$gen" "$tmp" "$size_mb" >/dev/null || die "gen_inputs failed"
for kind in moves comments spaced; do
    names+=("$kind")
    files+=("$tmp/$kind.sgf")
done

# Runs program number $1 on file $2 and prints its wall time in nanoseconds.
run_one() {
    local start end status
    start=$(date +%s%N)
    case $1 in
    0) "$bin" <"$2" >/dev/null ;;
    1) tr -d ' \r\n' <"$2" >/dev/null ;;
    2) fold -w 79 <"$2" >/dev/null ;;
    esac
    status=$?
    end=$(date +%s%N)
    ((status == 0)) || die "program $1 failed with status $status on $2"
    echo $((end - start))
}

# median, time_rounds and median_ratio.
. "$here/rounds.sh"

summary=()
echo "rounds: $rounds per program and input; cores: $(nproc)"
for i in "${!files[@]}"; do
    name=${names[i]}
    file=${files[i]}
    bytes=$(stat -c %s "$file")
    # One untimed run of each, so that the file is in the page cache.
    for p in 0 1 2; do
        run_one "$p" "$file" >/dev/null
    done
    time_rounds "$rounds" run_one "$file"
    m0=$(median "${times0[@]}")
    m1=$(median "${times1[@]}")
    m2=$(median "${times2[@]}")
    mr_tr=$(median_ratio times0 times1)
    mr_fold=$(median_ratio times0 times2)
    echo
    awk -v n="$name" -v by="$bytes" 'BEGIN { printf "%s: %.1f MiB\n", n, by / 1048576 }'
    for p in 0 1 2; do
        case $p in
        0) label="sgfreflow" m=$m0 ;;
        1) label="tr -d ' \\r\\n'" m=$m1 ;;
        2) label="fold -w 79" m=$m2 ;;
        esac
        # The label goes through the environment: awk -v would expand its \r.
        LABEL=$label awk -v m="$m" -v by="$bytes" \
            'BEGIN { printf "  %-16s median %8.3f s  %8.1f MiB/s\n", ENVIRON["LABEL"], m / 1e9, by / 1048576 / (m / 1e9) }'
    done
    awk -v a="$mr_tr" -v b="$mr_fold" \
        'BEGIN { printf "  median ratio  sgfreflow/tr %.3f  sgfreflow/fold %.3f\n", a, b }'
    summary+=("$(awk -v n="$name" -v a="$mr_tr" -v b="$mr_fold" -v m0="$m0" -v m1="$m1" -v m2="$m2" \
        'BEGIN { printf "%-9s %9.3f %9.3f %9.3f %8.3f %10.3f", n, m0 / 1e9, m1 / 1e9, m2 / 1e9, a, b }')")
done

echo
echo "summary (median seconds; median of the per-round ratios)"
printf '%-9s %9s %9s %9s %8s %10s\n' input sgfreflow tr fold "sgf/tr" "sgf/fold"
printf '%s\n' "${summary[@]}"
