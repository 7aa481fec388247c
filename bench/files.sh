#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Times sgfreflow-files on many records against the ways with a process per
# record, in pairs, and prints the median of the per-pair ratios:
#
#   tidy    sgfreflow-files on an untidy tree, against the xargs script of
#           doc/files-and-git.md (its block fenced "```sh tidy-tree") on the
#           same tree;
#   check   sgfreflow-files --check on a tidy tree, against the same script
#           on it (which then rewrites nothing);
#   git     git add of the tree with sgfreflow-files --git-filter as the
#           driver's process, against sgfreflow as its clean filter.
#
#     bench/files.sh [BUILD_DIR]
#
# BUILD_DIR (default: build beside this folder) holds sgfreflow and
# sgfreflow-files. The tree is COUNT records (default 10000): the corpus
# records (every *.sgf file, any letter case, below SGFREFLOW_CORPUS,
# default ../shared/corpus beside the repository) copied into a temporary
# folder as many times over as it takes, less those sgfreflow refuses.
#
# Environment: COUNT, ROUNDS (default 5) pairs of each comparison, CPUS
# (default 0-3) the processors every run is pinned to with taskset, all of
# them used by both sides (--jobs and xargs -P get their number),
# SGFREFLOW_CORPUS. Each pair runs its two sides back to back, in reversed
# order every other round; the trees are copied afresh, untimed, before
# each run that rewrites them. git runs its filters one file at a time,
# whatever CPUS.
. "$(dirname "$0")/checks.sh"

build=${1:-$here/../build}
count=${COUNT:-10000}
rounds=${ROUNDS:-5}
cpus=${CPUS:-0-3}
prog=$(cd "$build" && pwd)/sgfreflow
files=$(cd "$build" && pwd)/sgfreflow-files

. "$here/rounds.sh"

need_program "$prog"
need_program "$files"
need_positive COUNT "$count"
need_positive ROUNDS "$rounds"
[[ -d $corpus ]] || die "corpus not found at $corpus (set SGFREFLOW_CORPUS)"
command -v git >/dev/null || die "git is not installed"
command -v taskset >/dev/null || die "taskset is not installed"
jobs=$(taskset -c "$cpus" nproc) || die "CPUS is not a list of processors: $cpus"

make_work

# The programs, copied so that a build meanwhile changes nothing.
mkdir -p "$work/bin"
cp "$prog" "$work/bin/sgfreflow" && cp "$files" "$work/bin/sgfreflow-files" || die "cannot copy the programs"
prog=$work/bin/sgfreflow files=$work/bin/sgfreflow-files

# The records, as many times over as it takes, in folders copy-1, copy-2...
# less the files that are no record or that sgfreflow refuses, and less
# the last copy's files past COUNT.
mkdir -p "$work/untidy"
(cd "$corpus" && find . -type f -iname '*.sgf' -print0 | sort -z) >"$work/list"
usable=0
while IFS= read -r -d '' f; do
    if "$prog" <"$corpus/$f" >/dev/null 2>&1; then
        usable=$((usable + 1))
    else
        printf '%s\0' "$f" >>"$work/refused"
    fi
done <"$work/list"
((usable > 0)) || die "no records below $corpus"
made=0
for ((copy = 1; made < count; copy++)); do
    cp -R "$corpus/." "$work/untidy/copy-$copy"
    find "$work/untidy/copy-$copy" -type f ! -iname '*.sgf' -delete
    if [[ -s $work/refused ]]; then
        (cd "$work/untidy/copy-$copy" && xargs -0 rm -f <"$work/refused")
    fi
    made=$((made + usable))
done
if ((made > count)); then
    last=$work/untidy/copy-$((copy - 1))
    (cd "$last" && find . -type f -print0 | sort -z | tail -z -n $((made - count)) | xargs -0 rm -f)
    made=$count
fi
cp -R "$work/untidy" "$work/tidy"
"$files" "$work/tidy" || die "sgfreflow-files failed on the tree"
bytes=$(find "$work/untidy" -type f -print0 | xargs -0 cat | wc -c)

# The script of doc/files-and-git.md, run with the built sgfreflow first
# on PATH, on the folder games of the current folder, with -P set by
# "$(nproc)" there.
awk '/^```sh tidy-tree$/ { inside = 1; next } /^```/ { inside = 0 } inside' \
    "$here/../doc/files-and-git.md" >"$work/script"
[[ -s $work/script ]] || die "doc/files-and-git.md has no block fenced \`\`\`sh tidy-tree"

# run SIDE: one timed run, in nanoseconds.
run() {
    local start end status=0
    case $1 in
    tidy-xargs | tidy-files)
        rm -rf "$work/run/games" && mkdir -p "$work/run" && cp -R "$work/untidy" "$work/run/games"
        ;;
    check-xargs)
        rm -rf "$work/run/games" && mkdir -p "$work/run" && cp -R "$work/tidy" "$work/run/games"
        ;;
    git-*)
        rm -rf "$work/git" && git init -q --bare "$work/git" &&
            echo '*.sgf filter=sgfreflow' >"$work/git/info/attributes" &&
            git --git-dir="$work/git" config filter.sgfreflow.required true || exit 1
        if [[ $1 == git-process ]]; then
            git --git-dir="$work/git" config filter.sgfreflow.process "'$files' --git-filter"
        else
            git --git-dir="$work/git" config filter.sgfreflow.clean "'$prog'"
            git --git-dir="$work/git" config filter.sgfreflow.smudge cat
        fi
        ;;
    esac
    sync
    start=$(date +%s%N)
    case $1 in
    tidy-xargs | check-xargs)
        (cd "$work/run" && PATH="$work/bin:$PATH" taskset -c "$cpus" sh "$work/script") || status=$?
        ;;
    tidy-files) taskset -c "$cpus" "$files" --jobs "$jobs" "$work/run/games" || status=$? ;;
    check-files) taskset -c "$cpus" "$files" --check --jobs "$jobs" "$work/tidy" || status=$? ;;
    git-*)
        taskset -c "$cpus" git --git-dir="$work/git" --work-tree="$work/untidy" add . || status=$?
        ;;
    esac
    end=$(date +%s%N)
    ((status == 0)) || die "$1 failed with status $status"
    echo $((end - start))
}

# compare NAME A B: ROUNDS pairs of A and B; prints the median times and
# the median of the ratios B/A (how many times faster A is).
compare() {
    time_pairs "$rounds" run "$2" "$3"
    local median_a median_b ratio
    median_a=$(median "${times_a[@]}")
    median_b=$(median "${times_b[@]}")
    ratio=$(median_ratio times_b times_a)
    printf '%-6s %-12s %8.3f s   %-12s %8.3f s   ratio %6.1f\n' "$1" "$2" \
        "$(awk -v t="$median_a" 'BEGIN { print t / 1e9 }')" "$3" \
        "$(awk -v t="$median_b" 'BEGIN { print t / 1e9 }')" "$ratio"
}

echo "records: $(find "$work/untidy" -type f | wc -l) ($bytes bytes; $usable corpus records, copied over) from $corpus"
echo "rounds: $rounds pairs; processors: $cpus ($jobs); git $(git --version | cut -d' ' -f3)"
run tidy-files >/dev/null # caches the files and programs
compare tidy tidy-files tidy-xargs
compare check check-files check-xargs
compare git git-process git-clean
