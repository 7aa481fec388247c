# SPDX-License-Identifier: MIT
# What the shell tests share, sourced first by each of them
# (. "$(dirname "$0")/lib.sh"): unset variables are errors, fail() notes
# a failed check and the run goes on, and finish() ends the test with its
# status. A test that skips exits with 77 (CMake's SKIP_RETURN_CODE).
set -u
failed=0

# Prints FAIL and the words given, and marks the test failed.
fail() { echo "FAIL: $*"; failed=1; }

# Prints the absolute path of the file given, so that the test can leave
# the folder it was started in.
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }

# Makes the test's temporary folder, $work, removed when the test ends.
make_work() {
    work=$(mktemp -d) || exit 1
    trap 'rm -rf "$work"' EXIT
}

# Ends the test: prints the words given when every check passed, and exits
# with 0 then and 1 otherwise.
finish() {
    [ "$failed" = 0 ] && echo "$*"
    exit "$failed"
}
