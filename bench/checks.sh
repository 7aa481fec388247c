# SPDX-License-Identifier: MIT
# The preamble of the benchmark scripts, sourced first by each
# (. "$(dirname "$0")/checks.sh"), not run: unset variables are errors,
# every program runs with LC_ALL=C, $here is bench/ and $corpus the real
# records (SGFREFLOW_CORPUS, else the corpus folder beside the repository);
# then the checks and the temporary folder they share. Each message names
# the script that failed.
set -u
export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)
corpus=${SGFREFLOW_CORPUS:-$here/../../shared/corpus}

# die MESSAGE: prints the message and exits with status 1.
die() {
    echo "$(basename "$0"): $*" >&2
    exit 1
}

# need_program PATH: there is an sgfreflow to measure at PATH.
need_program() {
    [[ -x $1 ]] || die "no program at $1: build first (cmake -S . -B build && cmake --build build -j) or give BUILD_DIR"
}

# need_generator PATH: there is the input generator at PATH.
need_generator() {
    [[ -x $1 ]] || die "no input generator at $1: build with SGFREFLOW_BUILD_BENCHMARKS=ON"
}

# need_positive NAME VALUE: VALUE is a positive whole number.
need_positive() {
    [[ $2 =~ ^[1-9][0-9]*$ ]] || die "$1 must be a positive number, not '$2'"
}

# make_work: makes the script's temporary folder, $work, removed when the
# script ends or is interrupted.
make_work() {
    work=$(mktemp -d "${TMPDIR:-/tmp}/sgfreflow-$(basename "$0" .sh).XXXXXX") || die "cannot make a temp dir"
    trap 'rm -rf "$work"' EXIT
    trap 'exit 130' INT TERM
}
