# SPDX-License-Identifier: MIT
# The checks the benchmark scripts share; sourced, not run. Each message
# names the script that failed.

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
