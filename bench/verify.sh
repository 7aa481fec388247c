#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Times what the second reading of every tidy record (reflow_verify) costs
# sgfreflow-files: the program against the same build without the reading
# (SGFREFLOW_BENCH_UNVERIFIED), in pairs, and prints the median of the
# per-pair ratios checked/unchecked:
#
#   tidy        sgfreflow-files on an untidy tree: every record that
#               changes is read again, then rewritten;
#   check       sgfreflow-files --check on the same untidy tree: every
#               record that would change is read again;
#   check-tidy  sgfreflow-files --check on the tidy tree: no record would
#               change, so none is read again.
#
#     bench/verify.sh
#
# Both builds are made here from this source tree, in a temporary folder,
# with the same options (a release build, every kernel), the engine and
# sgfreflow-files alone. The tree is COUNT records (default 10000): the
# corpus records (every *.sgf file, any letter case, below SGFREFLOW_CORPUS,
# default ../shared/corpus beside the repository) copied as many times over
# as it takes. Files that are no game record or are refused for their
# encoding stay in it, and are refused alike by both builds.
#
# Environment: COUNT, ROUNDS (default 11) pairs of each comparison, CPUS
# (default: the last processor this shell may use) the processors every run
# is pinned to with taskset, all of them used (--jobs gets their number).
# Each pair runs its two sides back to back, in reversed order every other
# round; a tree that a run rewrites is copied afresh, untimed, before it.
. "$(dirname "$0")/checks.sh"

source=$(cd "$here/.." && pwd)
count=${COUNT:-10000}
rounds=${ROUNDS:-11}
cpus=${CPUS:-$(taskset -pc $$ | sed 's/.*: //; s/.*[,-]//')}

. "$here/rounds.sh"

need_positive COUNT "$count"
need_positive ROUNDS "$rounds"
[[ -d $corpus ]] || die "corpus not found at $corpus (set SGFREFLOW_CORPUS)"
command -v taskset >/dev/null || die "taskset is not installed"
jobs=$(taskset -c "$cpus" nproc) || die "CPUS is not a list of processors: $cpus"

make_work

# The two builds.
for side in checked unchecked; do
    flags=
    [[ $side == unchecked ]] && flags=-DSGFREFLOW_BENCH_UNVERIFIED
    cmake -S "$source" -B "$work/build-$side" -DCMAKE_BUILD_TYPE=Release \
        -DSGFREFLOW_BUILD_TESTS=OFF -DSGFREFLOW_BUILD_BENCHMARKS=OFF -DSGFREFLOW_GZIP_MAN=OFF \
        -DCMAKE_CXX_FLAGS="$flags" >"$work/build-$side.log" 2>&1 &&
        cmake --build "$work/build-$side" -j4 --target sgfreflow-files >>"$work/build-$side.log" 2>&1 ||
        die "the $side build failed: $(tail -n 5 "$work/build-$side.log")"
done

# The records, as many copies of the corpus as it takes, in folders copy-1,
# copy-2..., less the last copy's files past COUNT; then a tidy copy.
mkdir -p "$work/untidy"
per_copy=$(find "$corpus" -type f -iname '*.sgf' | wc -l)
((per_copy > 0)) || die "no records below $corpus"
made=0
for ((copy = 1; made < count; copy++)); do
    cp -R "$corpus/." "$work/untidy/copy-$copy"
    find "$work/untidy/copy-$copy" -type f ! -iname '*.sgf' -delete
    made=$((made + per_copy))
done
if ((made > count)); then
    last=$work/untidy/copy-$((copy - 1))
    (cd "$last" && find . -type f -print0 | sort -z | tail -z -n $((made - count)) | xargs -0 rm -f)
fi
cp -R "$work/untidy" "$work/tidy"
"$work/build-unchecked/sgfreflow-files" "$work/tidy" 2>/dev/null
bytes=$(find "$work/untidy" -type f -print0 | xargs -0 cat | wc -c)

# run SIDE: one timed run, in nanoseconds; SIDE is KIND-BUILD.
run() {
    local kind=${1%-*} build=${1##*-} start end status=0 tree=$work/untidy
    local files=$work/build-$build/sgfreflow-files
    case $kind in
    tidy) rm -rf "$work/run" && cp -R "$work/untidy" "$work/run" && sync && tree=$work/run ;;
    check-tidy) tree=$work/tidy ;;
    esac
    local options=(--jobs "$jobs")
    [[ $kind == check* ]] && options+=(--check)
    start=$(date +%s%N)
    taskset -c "$cpus" "$files" "${options[@]}" "$tree" >/dev/null 2>&1 || status=$?
    end=$(date +%s%N)
    # 1 lists records that would change, 3 and 4 name the files refused
    # alike by both builds; 5 would be a record that fails its reading.
    ((status <= 4 && status != 2)) || die "$1 failed with status $status"
    echo $((end - start))
}

# compare KIND: ROUNDS pairs; prints the median times and the median of the
# ratios checked/unchecked.
compare() {
    time_pairs "$rounds" run "$1-checked" "$1-unchecked"
    local median_a median_b ratio
    median_a=$(median "${times_a[@]}")
    median_b=$(median "${times_b[@]}")
    ratio=$(median_ratio times_a times_b)
    printf '%-10s checked %8.3f s   unchecked %8.3f s   ratio %6.3f\n' "$1" \
        "$(awk -v t="$median_a" 'BEGIN { print t / 1e9 }')" \
        "$(awk -v t="$median_b" 'BEGIN { print t / 1e9 }')" "$ratio"
}

echo "records: $(find "$work/untidy" -type f | wc -l) ($bytes bytes) from $corpus"
echo "rounds: $rounds pairs; processors: $cpus ($jobs)"
run tidy-checked >/dev/null # caches the files and programs
compare tidy
compare check
compare check-tidy
