#!/usr/bin/env bash
# The manual page: formats without a single warning, carries the program's
# version, has the sections a reader looks for, and quotes the program's
# messages as the program writes them.
# Usage: man_test.sh MAN-PAGE VERSION PATH-TO-SGFREFLOW
set -u
page=$1 version=$2 prog=$3
failed=0
fail() { echo "FAIL: $*"; failed=1; }

warnings=$(groff -ww -man -z "$page" 2>&1)
[ -z "$warnings" ] || fail "groff -ww -man -z warns: $warnings"
grep -q "^\.TH SGFREFLOW 1 [0-9-]* \"sgfreflow $version\"" "$page" ||
    fail "the .TH line does not name version $version"

text=$(groff -man -Tascii -P-cbou "$page" 2>/dev/null)
for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" EXAMPLES CAVEATS; do
    grep -qx "$section" <<<"$text" || fail "no section $section"
done

# The messages, as the program writes them (first line of standard error),
# appear in the page's source.
count=$("$prog" 1 2 2>&1 </dev/null | head -n 1)
limit=$("$prog" 0 2>&1 </dev/null | head -n 1)
encoding=$(printf '\377\376' | "$prog" 2>&1 | head -n 1)
encoding=${encoding% UTF-16LE}
for message in "$count" "$limit" "$encoding"; do
    grep -qF -- "$message" "$page" || fail "the page does not quote '$message'"
done

[ $failed = 0 ] && echo "man page test passed"
[ $failed = 0 ]
