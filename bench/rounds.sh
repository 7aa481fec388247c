# SPDX-License-Identifier: MIT
# Timing helpers shared by compare.sh and per_file.sh; sourced, not run.

# Prints the median of the numbers given.
median() {
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 }
        END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# time_rounds ROUNDS RUNNER [ARG...]: in each of ROUNDS rounds, runs
# "RUNNER P ARG..." for the programs P = 0, 1 and 2, in reversed order every
# other round so that none of them always goes first, and collects the time
# each run prints in the arrays times0, times1 and times2. Exits when a run
# fails.
time_rounds() {
    local rounds=$1 runner=$2 r p t order
    shift 2
    times0=()
    times1=()
    times2=()
    for ((r = 0; r < rounds; r++)); do
        if ((r % 2 == 0)); then order="0 1 2"; else order="2 1 0"; fi
        for p in $order; do
            t=$("$runner" "$p" "$@") || exit 1
            case $p in
            0) times0+=("$t") ;;
            1) times1+=("$t") ;;
            2) times2+=("$t") ;;
            esac
        done
    done
}

# median_ratio NUMERATORS DENOMINATORS: the median, over the rounds, of the
# ratio of the two arrays (given by name) round by round.
median_ratio() {
    local -n numerators=$1 denominators=$2
    local r ratios=()
    for r in "${!numerators[@]}"; do
        ratios+=("$(awk -v a="${numerators[r]}" -v b="${denominators[r]}" 'BEGIN { print a / b }')")
    done
    median "${ratios[@]}"
}

# time_pairs ROUNDS RUNNER A B [ARG...]: in each of ROUNDS rounds, runs
# "RUNNER A ARG..." and "RUNNER B ARG..." back to back, B first every other
# round, and collects the times each prints in the arrays times_a and
# times_b; entry r of both comes from the same pair, run under the same
# conditions, so their ratio is steadier than either time. Exits when a run
# fails.
time_pairs() {
    local rounds=$1 runner=$2 a=$3 b=$4 r ta tb
    shift 4
    times_a=()
    times_b=()
    for ((r = 0; r < rounds; r++)); do
        if ((r % 2 == 0)); then
            ta=$("$runner" "$a" "$@") || exit 1
            tb=$("$runner" "$b" "$@") || exit 1
        else
            tb=$("$runner" "$b" "$@") || exit 1
            ta=$("$runner" "$a" "$@") || exit 1
        fi
        times_a+=("$ta")
        times_b+=("$tb")
    done
}
