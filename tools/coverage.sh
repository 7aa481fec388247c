#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the project with gcov coverage (g++, no optimisation) in
# build-coverage, or the folder given, runs the test suite and prints the
# line and branch coverage of the engine (the sources of the reflow library)
# and of the front end, with every source line that has a branch not taken.
# The corpus test is left out: the engine's branches should be reached by
# tests that say what they check, not by chance in real records.
# Usage: tools/coverage.sh [BUILD-FOLDER]
set -u
cd "$(dirname "$0")/.." || exit 1
build=${1:-build-coverage}
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Debug \
    -DSGFREFLOW_COVERAGE=ON >/dev/null || exit 1
cmake --build "$build" -j >/dev/null || { echo "coverage: the build failed"; exit 1; }
find "$build" -name '*.gcda' -delete
if ! ctest --test-dir "$build" -E '^corpus_test$' >/dev/null; then
    echo "coverage: tests failed; see ctest --test-dir $build --output-on-failure"
    exit 1
fi
build=$(cd "$build" && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# report TITLE TARGET...: the coverage of every source of the TARGETs.
report() {
    echo "== $1"
    shift
    local dirs=() target
    for target in "$@"; do
        [ -d "$build/CMakeFiles/$target.dir" ] && dirs+=("$build/CMakeFiles/$target.dir")
    done
    local data
    while IFS= read -r data; do
        (cd "$out" && gcov -b -c "$data") | sed -n '/^File /,/^Calls /p'
        local name
        name=$(basename "$data" .gcda)
        # "(throw)" edges are the exception paths of calls; nothing here
        # throws, so they are listed apart.
        awk '/^ *[-#=*0-9]+: *[0-9]+:/ { line = $0 }
             /^branch .*(taken 0|never executed)/ {
                 if ($0 ~ /\(throw\)/) throws++; else print "  not taken: " line
             }
             END { if (throws) print "  (" throws " exception edges of calls not taken)" }' \
            "$out/$name.gcov" | uniq
    done < <(find "${dirs[@]}" -name '*.gcda' | sort)
}
report "engine" reflow
report "front end" sgfreflow
