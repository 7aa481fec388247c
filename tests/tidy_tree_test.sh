#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The script of doc/files-and-git.md for tidying a whole tree of records in
# parallel (its block fenced "```sh tidy-tree"), run as it stands on trees of records
# written here: every record is tidied and nothing else touched, and when
# the program fails on a record, that record is left exactly as it was and
# the script's status says so and names it. A record keeps its mode, and
# one that is tidy already is not touched. The manual page shows the same
# script.
# Usage: tidy_tree_test.sh SOURCE-DIR PATH-TO-SGFREFLOW MAN-PAGE
. "$(dirname "$0")/lib.sh"
src=$1 prog=$2 page=$3
make_work

awk '/^```sh tidy-tree$/ { inside = 1; next } /^```/ { inside = 0 } inside' "$src/doc/files-and-git.md" \
    >"$work/script"
if [ ! -s "$work/script" ]; then
    echo "FAIL: doc/files-and-git.md has no block fenced \`\`\`sh tidy-tree"
    exit 1
fi

# The manual page's example is the same script, line for line (indentation
# aside).
strip() { sed 's/^[[:space:]]*//'; }
groff -man -Tascii -P-cbou "$page" 2>/dev/null | strip >"$work/page.txt"
[[ "$(cat "$work/page.txt")" == *"$(strip <"$work/script")"* ]] ||
    fail "the manual page does not show the script of doc/files-and-git.md for a tree of records"

# Programs the script runs as sgfreflow, each in a folder of its own: the
# real one; one that fails, after writing half its output, on a record
# holding BROKEN and reflows the others; one that always fails so.
real=$(absolute "$prog")
mkdir -p "$work/bin-real" "$work/bin-broken" "$work/bin-failing"
ln -s "$real" "$work/bin-real/sgfreflow"
cat >"$work/bin-broken/sgfreflow" <<WRAPPER
#!/bin/sh
input=\$(mktemp) || exit 9
cat >"\$input"
if grep -q BROKEN "\$input"; then
    head -c 10 "\$input"; rm -f "\$input"; exit 3
fi
"$real" "\$@" <"\$input"; status=\$?
rm -f "\$input"
exit \$status
WRAPPER
printf '#!/bin/sh\nhead -c 10; exit 3\n' >"$work/bin-failing/sgfreflow"
chmod +x "$work/bin-broken/sgfreflow" "$work/bin-failing/sgfreflow"

# A tree of records, with names that need care, a file that is not a
# record, and a record the broken program fails on.
make_tree() {
    local tree=$1
    rm -rf "$tree"
    mkdir -p "$tree/games/club/2026" "$tree/games/with space"
    printf '(;GM[1]FF[4]SZ[19]\n ;B[pd]\n ;W[dp]C[A comment long enough to be wrapped once the line passes the limit of seventy-nine bytes.])\n' \
        >"$tree/games/first.sgf"
    printf '(;GM[1]FF[4]SZ[9]\r\n;B[ee] ;W[gc]\r\n;B[cg])\r\n' >"$tree/games/club/2026/-dash.sgf"
    printf '(;GM[1]  PB[Black]   PW[White]\n\n;B[aa])\n' >"$tree/games/with space/a game.sgf"
    printf '(;GM[1]\n;B[bb] ;W[cc])\n' >"$tree/games/club/line"$'\n'"feed.sgf"
    printf '(;GM[1]  FF[4]\n ;B[pd]  ;W[dp])\n' >"$tree/games/club/CAPITALS.SGF"
    printf '(;GM[1]C[BROKEN record]\n ;B[aa] ;W[bb])\n' >"$tree/games/club/broken.sgf"
    printf 'not a record,   left alone\n' >"$tree/games/notes.txt"
    printf '(;GM[1]FF[4];B[aa])' >"$tree/games/club/tidy.sgf"
    chmod 600 "$tree/games/first.sgf"
    chmod 755 "$tree/games/club/2026/-dash.sgf"
    find "$tree/games" -exec touch -d '2001-02-03 04:05:06' {} +
}

# run_case NAME BIN-FOLDER STATUS TIDIED...: runs the script in a fresh tree
# with BIN-FOLDER first on PATH, and checks its status (0, or non-zero for
# "fail"), that the records named are tidied and every other file is as it
# was, and that no temporary file is left.
run_case() {
    local name=$1 bin=$2 want=$3
    shift 3
    local tree=$work/$name
    make_tree "$tree"
    cp -a "$tree/games" "$tree/before"
    (cd "$tree/games" && find . -type f -exec stat -c '%n %a' {} + | sort) >"$tree/modes"
    (cd "$tree" && PATH="$work/$bin:$PATH" sh "$work/script") >"$tree/log" 2>&1
    local got=$?
    if [ "$want" = 0 ] && [ $got != 0 ]; then
        fail "$name: the script exited with status $got"; cat "$tree/log"
    elif [ "$want" = fail ] && [ $got = 0 ]; then
        fail "$name: the script exited with status 0 although a record failed"
    fi
    local file relative
    while IFS= read -r -d '' file; do
        relative=${file#"$tree/before/"}
        local tidied=0 record
        for record in "$@"; do
            [ "$record" = "$relative" ] && tidied=1
        done
        if [ $tidied = 1 ]; then
            "$real" <"$file" >"$tree/want"
            cmp -s "$tree/want" "$tree/games/$relative" || fail "$name: $relative is not tidied"
            cmp -s "$file" "$tree/want" && fail "$name: $relative needed no tidying (a useless case)"
        else
            cmp -s "$file" "$tree/games/$relative" || fail "$name: $relative changed"
            [ "$(stat -c %Y "$file")" = "$(stat -c %Y "$tree/games/$relative")" ] ||
                fail "$name: $relative was written although it did not change"
        fi
    done < <(find "$tree/before" -type f -print0)
    (cd "$tree/games" && find . -type f -exec stat -c '%n %a' {} + | sort) |
        cmp -s - "$tree/modes" || fail "$name: a file's mode changed"
    [ "$(find "$tree/games" -type f | wc -l)" = "$(find "$tree/before" -type f | wc -l)" ] ||
        fail "$name: files were left behind: $(find "$tree/games" -name '*.tmp')"
}

records=(first.sgf club/2026/-dash.sgf "with space/a game.sgf" "club/line"$'\n'"feed.sgf"
    club/CAPITALS.SGF)
run_case "every-record-tidied" bin-real 0 "${records[@]}" club/broken.sgf
run_case "one-record-fails" bin-broken fail "${records[@]}"
grep -qxF "games/club/broken.sgf: not tidied" "$work/one-record-fails/log" ||
    fail "the failed record is not named: $(cat "$work/one-record-fails/log")"
run_case "every-record-fails" bin-failing fail

finish "tidy tree test passed"
