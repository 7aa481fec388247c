#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The manual page, as the build makes it from its source: formats without a
# single warning, carries the project's version and release date (which its
# source takes from CMake rather than naming them itself), has the sections
# a reader looks for, and quotes the program's messages as the program
# writes them. (mandoc's checks are in man_lint_test.sh.)
# Usage: man_test.sh SOURCE-PAGE BUILT-PAGE VERSION RELEASE-DATE PATH-TO-SGFREFLOW
. "$(dirname "$0")/lib.sh"
source_page=$1 page=$2 version=$3 date=$4 prog=$5

warnings=$(groff -ww -man -z "$page" 2>&1)
[ -z "$warnings" ] || fail "groff -ww -man -z warns: $warnings"
grep -qxF ".TH SGFREFLOW 1 $date \"sgfreflow $version\" \"User Commands\"" "$page" ||
    fail "the .TH line does not name version $version and date $date: $(grep '^\.TH' "$page")"
grep -qxF '.TH SGFREFLOW 1 @SGFREFLOW_RELEASE_DATE@ "sgfreflow @PROJECT_VERSION@" "User Commands"' \
    "$source_page" || fail "the source's .TH line does not take the date and version from CMake"
! grep -qF -e "$version" -e "$date" "$source_page" ||
    fail "the source names version $version or date $date itself"
! grep -q '@[A-Z_]*@' "$page" || fail "the page still holds a CMake variable: $(grep '@[A-Z_]*@' "$page")"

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

finish "man page test passed"
