#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The manual page of sgfreflow-files, as the build makes it: formats without
# a warning, carries the project's version and release date from CMake, has
# the sections a reader looks for, names every option of the usage, quotes
# the program's messages as it writes them, and shows the set-up of git's
# long-running filter in doc/files-and-git.md line for line. (mandoc's
# checks are man_lint_test.sh's.)
# Usage: files_man_test.sh SOURCE-PAGE BUILT-PAGE VERSION RELEASE-DATE PATH-TO-SGFREFLOW-FILES DOC-PAGE
. "$(dirname "$0")/lib.sh"
source_page=$1 page=$2 version=$3 date=$4 files=$5 doc=$6
make_work

warnings=$(groff -ww -man -z "$page" 2>&1)
[ -z "$warnings" ] || fail "groff -ww -man -z warns: $warnings"
grep -qxF ".TH SGFREFLOW-FILES 1 $date \"sgfreflow $version\" \"User Commands\"" "$page" ||
    fail "the .TH line does not name version $version and date $date: $(grep '^\.TH' "$page")"
! grep -qF -e "$version" -e "$date" "$source_page" ||
    fail "the source names version $version or date $date itself"

text=$(groff -man -Tascii -P-cbou "$page" 2>/dev/null | tr -s " ")
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" EXAMPLES CAVEATS; do
    grep -qx "$section" <<<"$text" || fail "no section $section"
done
for option in $("$files" --help | grep -o -e '--[a-z-]*' | sort -u) --help --version; do
    grep -qF -- "$option" <<<"$text" || fail "the page does not name $option"
done

# The messages, as the program writes them, without what follows the colon.
printf '\377\376' >"$work/u.sgf"
messages=("$("$files" --limit 0 x 2>&1)" "$("$files" --jobs 0 x 2>&1)"
    "$("$files" "$work/none" 2>&1)" "$("$files" "$work/u.sgf" 2>&1)")
for message in "${messages[@]}"; do
    message=${message#"$work/"*": "}
    message=${message%%:*}
    grep -qF -- "$message" <<<"$text" || fail "the page does not quote '$message'"
done
# The reasons that end a message, as the program writes them.
printf 'Notes\n' >"$work/notes.txt"
printf '(;GM[1]C[cut' >"$work/cut.sgf"
mkfifo "$work/fifo.sgf"
for path in notes.txt cut.sgf fifo.sgf; do
    message=$("$files" --check "$work/$path" 2>&1 | head -n 1)
    message=${message##*: }
    [ -n "$message" ] && tr '\n' ' ' <<<"$text" | tr -s ' ' | grep -qF -- "$message" ||
        fail "the page does not quote '$message'"
done
# The way out named after a run that met what is no game record, or a
# record cut short, as the page's source quotes it.
for path in notes.txt cut.sgf; do
    hint=$("$files" "$work/$path" 2>&1 | tail -n 1)
    grep -qF -- "$hint" <(tr '\n' ' ' <"$source_page" | sed 's/\\-/-/g') ||
        fail "the page does not quote '$hint'"
done
for message in "Changed during the run, left as it is" ".sgfreflow-"; do
    grep -qF -- "$message" <<<"$text" || fail "the page does not say '$message'"
done
# The message of a record that fails its second reading, which only a
# broken engine gives, as the page's source quotes it.
grep -qF -- '"internal error: the tidied record differs from the record beyond white space; nothing was written"' \
    "$source_page" || fail "the page does not quote the message of a failed second reading"
grep -qF -- "-z" <<<"$text" || fail "the page does not name -z"

strip() { sed 's/^[[:space:]]*//'; }
awk '/^```sh git-process$/ { inside = 1; next } /^```/ { inside = 0 } inside' "$doc" |
    strip >"$work/setup"
[ -s "$work/setup" ] || fail "the page has no git-process block"
[[ "$(strip <<<"$text")" == *"$(cat "$work/setup")"* ]] ||
    fail "the page does not show the git-process block of doc/files-and-git.md"

finish "sgfreflow-files man page test passed"
