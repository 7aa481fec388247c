#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# sgfreflow-files on trees written here: the command line, the files that
# --check lists and the default mode rewrites (exactly the untidy records,
# with modes, links and the untouched files' modification times kept, each
# failure named and its file left as it was), a write that fails part of
# the way, which must leave the record intact, and what users expect of a
# formatter: only game records tidied (unless --force), the final line
# feed kept, --diff as patch takes it, --exclude as .gitignore has it. And
# doc/files-and-git.md shows .pre-commit-hooks.yaml as it stands.
# Usage: files_test.sh PATH-TO-SGFREFLOW-FILES PATH-TO-SGFREFLOW SOURCE-DIR
. "$(dirname "$0")/lib.sh"
files=$(absolute "$1")
prog=$(absolute "$2")
src=$(cd "$3" && pwd)
make_work
cd "$work" || exit 1

untidy='(;GM[1]FF[4]  SZ[19]\n ;B[pd]\n ;W[dp]C[A comment long enough to be wrapped once the line passes the limit.])\n'
printf "$untidy" >record.sgf

# tidy_form FILE [LIMIT]: what sgfreflow-files makes of a record: what
# sgfreflow writes, and a line feed when the record ends with one.
tidy_form() {
    "$prog" ${2+"$2"} <"$1" >"$work/form" || return
    cat "$work/form"
    if [ -s "$1" ] && [ -z "$(tail -c 1 "$1")" ] && [ -n "$(tail -c 1 "$work/form")" ]; then
        printf '\n'
    fi
}
# trim TEXT: TEXT without the spaces around it.
trim() {
    local text=${1#"${1%%[! ]*}"}
    printf '%s' "${text%"${text##*[! ]}"}"
}

# --- The command line: each case is ARGUMENTS | STATUS | first line of
# standard error. The limit is checked before any file is read.
while IFS='|' read -r args want message; do
    args=${args% } want=${want# } want=${want% } message=${message# }
    eval "set -- $args"
    got_message=$("$files" "$@" 2>&1 >/dev/null | head -n 1)
    "$files" "$@" >/dev/null 2>&1
    got=$?
    [ "$got" = "$want" ] || fail "sgfreflow-files $args: status $got, not $want"
    [ "$got_message" = "$message" ] ||
        fail "sgfreflow-files $args: message '$got_message', not '$message'"
done <<'CASES'
                              | 2 | No path given
--check                       | 2 | No path given
--limit 0 record.sgf          | 2 | Invalid limit
--limit=abc record.sgf        | 2 | Invalid limit
--limit 65536 record.sgf      | 2 | Invalid limit
--limit                       | 2 | Missing value for --limit
--jobs 0 record.sgf           | 2 | Invalid number of jobs
--jobs 2x record.sgf          | 2 | Invalid number of jobs
--jobs 1025 record.sgf        | 2 | Invalid number of jobs
--frobnicate record.sgf       | 2 | Unknown option: --frobnicate
--git-filter record.sgf       | 2 | --git-filter takes no paths and no option but --limit
--git-filter --check          | 2 | --git-filter takes no paths and no option but --limit
--check --diff record.sgf     | 2 | --check, --diff and --fail-on-change go alone
--check --fail-on-change x    | 2 | --check, --diff and --fail-on-change go alone
--diff --fail-on-change x     | 2 | --check, --diff and --fail-on-change go alone
--fail-on-change -z x         | 2 | -z goes with --check
--git-filter --fail-on-change | 2 | --git-filter takes no paths and no option but --limit
-z record.sgf                 | 2 | -z goes with --check
--diff -z record.sgf          | 2 | -z goes with --check
--exclude                     | 2 | Missing value for --exclude
--exclude= record.sgf         | 2 | Empty --exclude pattern
--git-filter --force          | 2 | --git-filter takes no paths and no option but --limit
--git-filter --exclude x      | 2 | --git-filter takes no paths and no option but --limit
--check no-such.sgf           | 3 | no-such.sgf: Read error: No such file or directory
--check --jobs=3 -- record.sgf | 1 |
CASES
cmp -s record.sgf <(printf "$untidy") || fail "a failed command line changed the record"

# The limit reads as sgfreflow reads it: the same ones are refused, and the
# others tidy the same.
for limit in 20 " 20" +20 20abc -3 -32768 32767 32768 -32769 40000 -0 x20 0x10 ""; do
    tidy_form record.sgf "$limit" >want 2>/dev/null
    want_status=$?
    cp record.sgf copy.sgf
    "$files" --limit "$limit" copy.sgf 2>/dev/null
    got=$?
    if [ $want_status = 0 ]; then
        [ $got = 0 ] && cmp -s want copy.sgf || fail "--limit '$limit': not as sgfreflow '$limit'"
    else
        [ $got = 2 ] || fail "--limit '$limit': status $got, where sgfreflow refuses it"
    fi
done

# --- A tree: tidy and untidy records, several modes, links, a folder named
# like a record, an upper-case name, a hidden folder and a file that is no
# record. outside/ holds what the links point to.
mkdir -p tree/sub tree/x.sgf tree/.git outside
printf '(;GM[1]FF[4];B[aa])' >tree/tidy.sgf
printf "$untidy" >tree/untidy.sgf
printf "$untidy" >tree/m600.sgf && chmod 600 tree/m600.sgf
printf "$untidy" >tree/m755.sgf && chmod 755 tree/m755.sgf
printf "$untidy" >tree/ro.sgf && chmod 444 tree/ro.sgf
printf "$untidy" >tree/UPPER.SGF
printf "$untidy" >tree/x.sgf/inner.sgf
printf "$untidy" >tree/sub/deep.sgf
printf "$untidy" >tree/hard1.sgf && ln tree/hard1.sgf tree/sub/hard2.sgf
printf "$untidy" >outside/target.sgf && chmod 640 outside/target.sgf
ln -s ../outside/target.sgf tree/link.sgf
printf "$untidy" >tree/.git/hidden.sgf
printf 'notes,   not a record\n' >tree/notes.txt
find tree outside -exec touch -h -d '2001-02-03 04:05:06' {} +

# stamp FILE...: mode, inode, link count, modification time, type.
stamp() { stat -c '%n %a %i %h %Y %F' "$@"; }
all=(tree/tidy.sgf tree/untidy.sgf tree/m600.sgf tree/m755.sgf tree/ro.sgf tree/UPPER.SGF
    tree/x.sgf/inner.sgf tree/sub/deep.sgf tree/hard1.sgf tree/sub/hard2.sgf tree/link.sgf
    outside/target.sgf tree/.git/hidden.sgf tree/notes.txt)
stamp "${all[@]}" >stamps-before
cp -a tree tree-before

# In the order of the names, a hard-linked file once, the link and the
# hidden folder not at all.
expected='tree/UPPER.SGF
tree/hard1.sgf
tree/m600.sgf
tree/m755.sgf
tree/ro.sgf
tree/sub/deep.sgf
tree/untidy.sgf
tree/x.sgf/inner.sgf'
for jobs in 1 4; do
    listed=$("$files" --check --jobs $jobs tree 2>err)
    status=$?
    [ $status = 1 ] || fail "--check --jobs $jobs: status $status, not 1"
    [ "$listed" = "$expected" ] || fail "--check --jobs $jobs lists:"$'\n'"$listed"
    [ -s err ] && fail "--check --jobs $jobs wrote to standard error: $(cat err)"
done
stamp "${all[@]}" | cmp -s - stamps-before || fail "--check touched a file"

# A record in UTF-16 fails, is named, and stays as it was; the others go on.
printf '\377\376(\0;\0G\0M\0[\0001\0]\0 \0)\0' >tree/u16.sgf
cp tree/u16.sgf u16-before
"$files" --jobs 4 --verbose tree >out 2>err
status=$?
[ $status = 4 ] || fail "the tidy run: status $status, not 4"
[ -s out ] && fail "the tidy run wrote to standard output: $(cat out)"
grep -qxF 'tree/u16.sgf: Unsupported encoding: UTF-16LE' err ||
    fail "the failure is not named: $(cat err)"
grep -qxF '8 tidied, 1 unchanged, 1 failed' err || fail "no summary line: $(cat err)"
cmp -s tree/u16.sgf u16-before || fail "the UTF-16 record changed"
stamp "${all[@]}" >stamps-after
for file in "${all[@]}"; do
    before=$(grep -F "$file " stamps-before) after=$(grep -F "$file " stamps-after)
    read -r _ mode_b inode_b links_b time_b type_b <<<"$before"
    read -r _ mode_a inode_a links_a time_a type_a <<<"$after"
    [ "$mode_a" = "$mode_b" ] || fail "$file: mode $mode_b became $mode_a"
    [ "$links_a" = "$links_b" ] || fail "$file: $links_b links became $links_a"
    [ "$type_a" = "$type_b" ] || fail "$file: a $type_b became a $type_a"
    if grep -qxF "$file" <<<"$expected"; then
        tidy_form "tree-before/${file#tree/}" | cmp -s - "$file" || fail "$file is not tidied"
    elif [ "$file" != tree/sub/hard2.sgf ]; then
        cmp -s "tree-before/${file#tree/}" "$file" 2>/dev/null ||
            cmp -s <(printf "$untidy") "$file" || fail "$file changed"
        [ "$time_a" = "$time_b" ] || fail "$file: its modification time changed"
    fi
done
[ "$(stat -c %i tree/hard1.sgf)" = "$(stat -c %i tree/sub/hard2.sgf)" ] ||
    fail "the hard link was split"
[ -z "$(find tree outside -name '.sgfreflow-*')" ] || fail "temporary files were left"

# The link named on the command line: its target is tidied, the link stays.
"$files" tree/link.sgf 2>err || fail "tidying the named link: $(cat err)"
[ -L tree/link.sgf ] || fail "the named link was replaced by a file"
tidy_form tree-before/link.sgf | cmp -s - outside/target.sgf || fail "the link's target is not tidied"
[ "$(stat -c %a outside/target.sgf)" = 640 ] || fail "the link's target lost its mode"

# Afterwards nothing would change; the UTF-16 record still fails.
listed=$("$files" --check tree 2>err)
status=$?
[ $status = 4 ] && [ -z "$listed" ] || fail "--check with the UTF-16 record: status $status: $listed"
rm tree/u16.sgf
"$files" --check tree tree/link.sgf >out 2>&1 || fail "--check after tidying: $(cat out)"

# --- A write that fails part of the way (the file-size limit; SIGXFSZ is
# ignored, so write fails with EFBIG): the record stays whole, and so does
# one with two hard links, which is written over in place.
big='(;GM[1]'
for i in $(seq 200); do big+=" ;B[aa] C[move $i]"; done
big+=')'
printf '%s\n' "$big" >big.sgf
printf '%s\n' "$big" >big-linked.sgf && ln big-linked.sgf big-other-name.sgf
[ "$("$prog" <big.sgf | wc -c)" -gt 2048 ] || fail "the big record is not big enough"
for record in big.sgf big-linked.sgf; do
    cp "$record" want
    (
        ulimit -f 2
        "$files" "$record" 2>err
        echo $? >status
    )
    grep -qF "$record: Write error: File too large" err || fail "$record: message $(cat err)"
    [ "$(cat status)" = 3 ] || fail "$record: status $(cat status), not 3"
    cmp -s want "$record" || fail "$record: the failed write changed the record"
done
[ -z "$(find . -maxdepth 1 -name '.sgfreflow-*')" ] || fail "the failed write left a temporary file"

# --- Only game records: each case is NAME | CONTENT (printf) | MESSAGE.
# Named on the command line, each is named and left untouched: what is no
# game record with status 0, said once with the way out, since it needs no
# tidying; a record cut short, which may be damaged, with status 3. With
# --force each is tidied as sgfreflow tidies it.
hint='Files that are no game record are left as they are; --exclude GLOB leaves them out, --force tidies them'
cut_hint='Records cut short may be damaged and are left as they are; --exclude GLOB leaves them out (exclude: in .pre-commit-config.yaml), --force tidies them'
mkdir kinds
while IFS='|' read -r name content message; do
    name=$(trim "$name") content=$(trim "$content") message=$(trim "$message")
    printf "$content" >"kinds/$name"
    cp "kinds/$name" want
    want_status=3 want_err="kinds/$name: $message"$'\n'$cut_hint
    if [ "$message" = "Not a game record" ]; then
        want_status=0 want_err="kinds/$name: $message, left as it is"$'\n'$hint
    fi
    "$files" "kinds/$name" 2>err
    status=$?
    [ $status = $want_status ] || fail "$name: status $status, not $want_status"
    [ "$(cat err)" = "$want_err" ] || fail "$name: message '$(cat err)'"
    cmp -s want "kinds/$name" || fail "$name: refused, but changed"
    "$files" --check "kinds/$name" >out 2>err
    [ $? = $want_status ] && [ ! -s out ] && [ "$(cat err)" = "$want_err" ] ||
        fail "$name: --check does not leave it: $(cat err)"
    "$files" --force "kinds/$name" 2>err || fail "$name: --force fails: $(cat err)"
    tidy_form want | cmp -s - "kinds/$name" || fail "$name: --force does not tidy it"
done <<'CASES'
README.txt  | Notes on these games,   one a line.\n\nAll from 2024.\n | Not a game record
page.sgf    | <!DOCTYPE html>\n<html><body>  Not found  </body></html>\n | Not a game record
note.sgf    | Licence: CC0\n\n(;GM[1] ;B[aa])\n | Not a game record
empty.sgf   |  | Not a game record
cut.sgf     | (;GM[1] ;B[aa]\n;W[bb]C[a comment cut sh | Cut short inside a value
cut-lf.sgf  | (;GM[1] ;B[aa] C[cut after a line feed\n | Cut short inside a value
CASES
# What begins with "(" after a UTF-8 byte-order mark and white space is a
# record; a folder's walk refuses the others by name too.
printf '\357\273\277 \r\n\t(;GM[1] ;B[aa])' >kinds/bom.sgf
"$files" kinds/bom.sgf 2>err || fail "the record after a byte-order mark is refused: $(cat err)"
printf 'no record\n' >kinds/walked.sgf
"$files" --check kinds >out 2>err
[ $? = 3 ] && grep -qxF 'kinds/walked.sgf: Not a game record, left as it is' err ||
    fail "the walk does not name what is no record: $(cat err)"
# The summary counts them apart, and names the way out once; they alone
# leave the status to the records: 0 when tidying, 1 with --check when a
# record would change.
mkdir notes
printf 'a note\n' >notes/a.sgf && printf ';B[aa]\n' >notes/b.sgf && printf '(;GM[1])\n' >notes/c.sgf
"$files" --verbose notes >out 2>err
[ $? = 0 ] && [ "$(tail -n 2 err)" = "0 tidied, 1 unchanged, 0 failed; 2 not game records, left as they are"$'\n'"$hint" ] &&
    [ "$(grep -c 'leaves them out' err)" = 1 ] || fail "the summary with non-records: $(cat err)"
printf '(;GM[1]  ;B[aa])\n' >notes/d.sgf
"$files" --check notes >out 2>err
[ $? = 1 ] && [ "$(cat out)" = notes/d.sgf ] || fail "--check with non-records: status or list $(cat out)"
"$files" --check --exclude a.sgf --exclude b.sgf notes >out 2>err
[ $? = 1 ] && [ ! -s err ] || fail "--exclude does not leave the non-records out: $(cat err)"

# --- --fail-on-change tidies as the default mode does, lists each record
# it rewrote as --check lists it, says the counts, and ends with status 1
# when it rewrote one (the highest status wins). Each case is the files
# made (NAME=CONTENT, printf) | STATUS | the list.
mkdir hook
while IFS='|' read -r made want listed; do
    made=$(trim "$made") want=$(trim "$want") listed=$(trim "$listed")
    rm -rf hook/* && eval "set -- $made"
    for file in "$@"; do printf "${file#*=}" >"hook/${file%%=*}"; done
    (cd hook && for file in *; do tidy_form "$file" >"../want-$file"; done)
    (cd hook && "$files" --fail-on-change *) >out 2>err
    got=$?
    [ $got = "$want" ] || fail "--fail-on-change $made: status $got, not $want: $(cat err)"
    [ "$(tr '\n' ' ' <out)" = "${listed:+$listed }" ] || fail "--fail-on-change $made: lists $(cat out)"
    grep -q '^[0-9]* tidied, ' err || fail "--fail-on-change $made: no counts: $(cat err)"
    for file in $listed; do
        cmp -s "want-$file" "hook/$file" || fail "--fail-on-change $made: $file is not tidied"
    done
done <<'CASES'
t.sgf='(;GM[1];B[aa])\n'                                   | 0 |
t.sgf='(;GM[1];B[aa])\n' u.sgf='(;GM[1]  ;B[aa])\n'        | 1 | u.sgf
n.txt='a note\n' u.sgf='(;GM[1]  ;B[aa])' v.sgf='(;B[a] )' | 1 | u.sgf v.sgf
n.txt='a note\n'                                           | 0 |
c.sgf='(;C[cut' u.sgf='(;GM[1]  ;B[aa])\n'                 | 3 | u.sgf
CASES
# Run again, it finds them tidy.
(cd hook && "$files" --fail-on-change u.sgf) >out 2>err || fail "--fail-on-change again: $(cat err)"

# --- The final line feed: each case is INPUT | OUTPUT (printf), at limit
# 79 and with --force (the last is cut short); what comes out passes
# --check.
while IFS='|' read -r input output; do
    input=$(trim "$input") output=$(trim "$output")
    printf "$input" >lf.sgf
    "$files" --force lf.sgf 2>err || fail "'$input': $(cat err)"
    cmp -s lf.sgf <(printf "$output") || fail "'$input' gives '$(od -c lf.sgf | head -n 3)'"
    "$files" --check --force lf.sgf >out 2>&1 || fail "'$input': --check after tidying: $(cat out)"
done <<'CASES'
(;GM[1];B[aa])\n                  | (;GM[1];B[aa])\n
(;GM[1];B[aa])                    | (;GM[1];B[aa])
(;GM[1] ;B[aa])\n\n\n             | (;GM[1];B[aa])\n
(;GM[1]\r\n;B[aa])\r\n            | (;GM[1];B[aa])\n
\n\n(;GM[1] ;B[aa]) \n            | (;GM[1];B[aa])\n
(;GM[1] ;B[aa])                   | (;GM[1];B[aa])
(;GM[1] C[one line end\n          | (;GM[1]C[one line end\n
CASES

# --- --diff: the diff of two small changes, exactly as diff -u writes it;
# then on a tree, what patch -p1 and git apply make of the diff is what a
# run writes, names with spaces, tabs and quotes among them, and --diff
# itself writes nothing.
{
    printf '(\n;GM[1]\n'
    for c in a b c d e f g h i j k l m n o p q r s; do
        case $c in d | q) printf ';B[%s%s] \n' $c $c ;; *) printf ';B[%s%s]\n' $c $c ;; esac
    done
    printf ';W[tt])'
} >two.sgf
"$files" --diff --limit -1 two.sgf >out
status=$?
[ $status = 1 ] || fail "--diff of a record that changes: status $status, not 1"
cat >want <<'DIFF'
--- a/two.sgf
+++ b/two.sgf
@@ -3,7 +3,7 @@
 ;B[aa]
 ;B[bb]
 ;B[cc]
-;B[dd] 
+;B[dd]
 ;B[ee]
 ;B[ff]
 ;B[gg]
@@ -16,7 +16,7 @@
 ;B[nn]
 ;B[oo]
 ;B[pp]
-;B[qq] 
+;B[qq]
 ;B[rr]
 ;B[ss]
 ;W[tt])
\ No newline at end of file
DIFF
cmp -s out want || fail "--diff writes:"$'\n'"$(cat out)"
mkdir -p difftree/sub
printf "$untidy" >difftree/a.sgf
printf '(;GM[1];B[aa])\n' >difftree/tidy.sgf
printf '(;GM[1]\r\n;B[aa]  ;W[bb])\r\n' >difftree/sub/crlf.sgf
printf '(;GM[1] ;B[aa] C[no line feed at the end])' >difftree/sub/bare.sgf
# Names that patch and git apply read only as git writes them: a space
# (a tab after the name), and quoted, a tab and a double quote.
for name in 'my game.sgf' $'tab\tname.sgf' 'quote"d.sgf' '名人 戦.sgf'; do
    printf "$untidy" >"difftree/sub/$name"
done
# A tidy record of many lines with a space put in after a value on some:
# a hunk for each.
{
    printf '(;GM[1]FF[4]SZ[19]'
    for i in $(seq 300); do printf ';B[aa]C[move %s, a comment of some words]' "$i"; done
    printf ')\n'
} | "$prog" >long
sed '20s/]/] /; 60s/]/]  /; 100s/]/] /; 140s/]/] /; 180s/]/] /; 220s/]/] /' long \
    >difftree/sub/long.sgf
cp -R difftree diff-before
cp -R difftree diff-tidied
"$files" diff-tidied 2>err || fail "tidying the diff tree: $(cat err)"
"$files" --diff difftree >patch 2>err
status=$?
[ $status = 1 ] || fail "--diff on a tree: status $status, not 1: $(cat err)"
diff -r -q diff-before difftree >/dev/null || fail "--diff changed a file"
[ "$(grep -c '^@@ ' patch)" -gt 6 ] || fail "the long record does not give several hunks"
patch -p1 -s <patch || fail "patch -p1 does not take the diff"
diff -r -q diff-tidied difftree >out || fail "the patched tree is not the tidied one: $(cat out)"
mkdir git-applied && cp -R diff-before git-applied/difftree
(cd git-applied && git apply -p1 --whitespace=nowarn ../patch) || fail "git apply does not take the diff"
diff -r -q diff-tidied git-applied/difftree >out ||
    fail "git apply does not make the tidied tree: $(cat out)"
"$files" --diff difftree >out 2>&1 && [ ! -s out ] || fail "--diff on a tidy tree: $(cat out)"

# --- --exclude: each case is PATTERNS | what --check lists of a tree,
# relative to the folder given; excluded records are not read (the FIFO
# would be refused if it were).
mkdir -p ex/games/old ex/games/club/old ex/games/drafts ex/games/club/drafts
for f in a.sgf B.SGF old/c.sgf club/old/d.sgf drafts/e.sgf club/drafts/f.sgf club/g.sgf; do
    printf "$untidy" >"ex/games/$f"
done
mkfifo ex/games/old/fifo.sgf
while IFS='|' read -r patterns listed; do
    patterns=${patterns% } listed=${listed# }
    eval "set -- $patterns"
    args=()
    for pattern; do args+=(--exclude "$pattern"); done
    got=$(cd ex && "$files" --check "${args[@]}" games 2>&1 | sed 's|^games/||' | tr '\n' ' ')
    [ "$got" = "$listed" ] || fail "--exclude $patterns lists '$got', not '$listed'"
done <<'CASES'
old/                  | B.SGF a.sgf club/drafts/f.sgf club/g.sgf drafts/e.sgf 
old '*.[sS][gG][fF]'  | 
/old drafts/e.sgf     | B.SGF a.sgf club/drafts/f.sgf club/g.sgf club/old/d.sgf 
'*.SGF' old club/**/f.sgf | a.sgf club/g.sgf drafts/e.sgf 
'**/drafts' old 'a.?gf' | B.SGF club/g.sgf 
'[!a]*.sgf' old       | B.SGF a.sgf 
'club' 'old/*'        | B.SGF a.sgf drafts/e.sgf 
CASES
# A path named on the command line is matched as it is named.
got=$(cd ex && "$files" --check --exclude '*.SGF' --exclude 'games/old' games/B.SGF games/old/c.sgf \
    ./games/a.sgf 2>&1)
[ "$got" = ./games/a.sgf ] || fail "--exclude of named paths lists '$got'"

# --- The pre-commit hook: the yaml block of doc/files-and-git.md is the
# file, its licence line aside.
awk '/^```yaml$/ { inside = 1; next } /^```/ { inside = 0 } inside' "$src/doc/files-and-git.md" >hooks
[ -s hooks ] || fail "doc/files-and-git.md has no yaml block"
grep -v '^#' "$src/.pre-commit-hooks.yaml" | cmp -s - hooks ||
    fail "the yaml block of doc/files-and-git.md is not .pre-commit-hooks.yaml"

finish "sgfreflow-files test passed"
