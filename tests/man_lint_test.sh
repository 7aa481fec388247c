#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The manual page passes mandoc's checker without a single message, down to
# matters of style. Skipped when mandoc is not installed.
# Usage: man_lint_test.sh MAN-PAGE
. "$(dirname "$0")/lib.sh"
page=$1
if ! command -v mandoc >/dev/null; then
    echo "SKIP: mandoc is not installed (Debian: apt-get install mandoc)"
    exit 77
fi
messages=$(mandoc -Tlint -W style "$page" 2>&1)
status=$?
if [ $status != 0 ] || [ -n "$messages" ]; then
    echo "$messages"
    echo "FAIL: mandoc -Tlint -W style $page: status $status"
    exit 1
fi
echo "mandoc lint test passed"
