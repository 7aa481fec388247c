#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# sgfreflow-files --git-filter as git's long-running filter: first its
# answers to packets written here, then end to end with the real git in a
# repository of its own: git add of a tree stores each record as sgfreflow
# writes it, through one filter process; a checkout and git status stay
# clean; a refused record makes git add fail and the index keeps its blob.
# The set-up block of doc/files-and-git.md (fenced "```sh git-process") is
# run as it stands, with the programs on the PATH.
# Usage: git_process_test.sh PATH-TO-SGFREFLOW-FILES PATH-TO-SGFREFLOW DOC-PAGE
# Exits 77 (skipped) when git is not installed.
. "$(dirname "$0")/lib.sh"
export LC_ALL=C
files=$(absolute "$1")
prog=$(absolute "$2")
doc=$(absolute "$3")
make_work
cd "$work" || exit 1

# --- The protocol, packet by packet. pkt TEXT: TEXT as one packet.
pkt() { printf '%04x%s' $((${#1} + 4)) "$1"; }
flush() { printf '0000'; }
hello() { pkt $'git-filter-client\n' && pkt $'version=2\n' && flush; }
capabilities() { pkt $'capability=clean\n' && pkt $'capability=smudge\n' && flush; }
answer_hello=$(pkt $'git-filter-server\n'; pkt $'version=2\n'; flush)
answer_capabilities=$(pkt $'capability=clean\n'; pkt $'capability=smudge\n'; flush)
success() { pkt $'status=success\n' && flush && pkt "$1" && flush && flush; }
error=$(pkt $'status=error\n'; flush)

# check_protocol NAME INPUT ANSWER STATUS STDERR: INPUT and ANSWER are
# commands that write the packets after the handshake and the answer
# expected after the handshake's.
check_protocol() {
    local name=$1 input=$2 want=$3 want_status=$4 want_err=$5
    { hello && capabilities && eval "$input"; } >in
    "$files" --git-filter --limit 20 <in >out 2>err
    local status=$?
    [ $status = "$want_status" ] || fail "$name: status $status, not $want_status"
    { printf '%s%s' "$answer_hello" "$answer_capabilities" && eval "$want"; } >want
    cmp -s out want || fail "$name: the answer is $(od -c out | head -n 20)"
    [ "$(cat err)" = "$want_err" ] || fail "$name: standard error: $(cat err)"
}
record='(;GM[1] ;B[aa] ;W[bb] C[a comment of several words])'
tidy=$(printf '%s' "$record" | "$prog" 20)
clean() { pkt $'command=clean\n' && pkt "pathname=$1"$'\n' && flush; }
smudge() { pkt $'command=smudge\n' && pkt "pathname=$1"$'\n' && flush; }
utf16() { printf '0008\377\376(\0'; }
frob() { pkt $'command=frob\n' && flush; }
empty_success() { pkt $'status=success\n' && flush && flush && flush; }
check_protocol "nothing to do" : : 0 ""
check_protocol "clean" 'clean g.sgf; pkt "$record"; flush' 'success "$tidy"' 0 ""
check_protocol "clean, content split" 'clean g.sgf; pkt "${record:0:7}"; pkt "${record:7}"; flush' \
    'success "$tidy"' 0 ""
check_protocol "smudge" 'smudge g.sgf; pkt "$record"; flush' 'success "$record"' 0 ""
# A record ending with line feeds keeps one; what is no game record, or
# is cut short inside a value, is stored as it is.
record_lf=$record$'\n\n' tidy_lf=$tidy$'\n'
notes=$'Notes,  not a game record\n' cut='(;GM[1] C[cut  short'
check_protocol "a final line feed kept" 'clean g.sgf; pkt "$record_lf"; flush' \
    'success "$tidy_lf"' 0 ""
check_protocol "no game record" 'clean n.sgf; pkt "$notes"; flush' 'success "$notes"' 0 ""
check_protocol "cut short" 'clean c.sgf; pkt "$cut"; flush' 'success "$cut"' 0 ""
check_protocol "empty content" 'clean e.sgf; flush' empty_success 0 ""
check_protocol "refused, then the next file" \
    'clean u.sgf; utf16; flush; clean g.sgf; pkt "$record"; flush' \
    'printf "%s" "$error"; success "$tidy"' 0 "u.sgf: Unsupported encoding: UTF-16LE"
check_protocol "an unknown command" 'frob; flush' 'printf "%s" "$error"' 0 \
    "sgfreflow-files --git-filter: unknown command 'frob'"
check_protocol "cut off in the content" 'clean g.sgf; pkt "$record"' : 3 \
    "sgfreflow-files --git-filter: expected the content of a file"
check_protocol "a bad length" 'clean g.sgf; printf zz12' : 3 \
    "sgfreflow-files --git-filter: expected the content of a file"
printf '%s' "$(pkt $'git-filter-client\n'; pkt $'version=1\n'; flush)" |
    "$files" --git-filter >out 2>err
[ $? = 3 ] && [ ! -s out ] || fail "version 1 only: not refused"

# --- With the real git. tidy_form FILE: what the filter stores of a
# record: what sgfreflow writes, and a line feed when the record ends with
# one.
tidy_form() {
    "$prog" <"$1"
    if [ -s "$1" ] && [ -z "$(tail -c 1 "$1")" ]; then printf '\n'; fi
}
if ! command -v git >/dev/null; then
    echo "SKIP: git is not installed"
    [ $failed = 0 ] && exit 77
    exit 1
fi
# Nothing of the user's or the system's configuration takes part.
export HOME=$work/home GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=$work/home/.gitconfig
mkdir -p "$HOME" repo/games/club
cd repo || exit 1
git init -q . && git config user.name test && git config user.email test@example.invalid || exit 1
echo '*.sgf filter=sgfreflow' >.gitattributes
git config filter.sgfreflow.process "'$files' --git-filter"
git config filter.sgfreflow.required true

# Many records: plain ones, CR LF, an empty one, one larger than a packet.
for i in $(seq 40); do
    printf '(;GM[1]FF[4] SZ[19]\n ;B[pd] C[game %s, a comment long enough to be wrapped at the limit of the line.]\n ;W[dp])\n' \
        "$i" >"games/game-$i.sgf"
done
printf '(;GM[1]\r\n;B[aa]\r\n;W[bb])\r\n' >games/club/crlf.sgf
: >games/club/empty.sgf
{
    printf '(;GM[1]'
    for i in $(seq 8000); do printf ' ;B[aa] C[move %s]' "$i"; done
    printf ')\n'
} >games/club/big.sgf
[ "$(wc -c <games/club/big.sgf)" -gt 140000 ] || fail "big.sgf is smaller than two packets"

GIT_TRACE_PACKET=$work/trace git add . 2>"$work/err" || fail "git add: $(cat "$work/err")"
starts=$(grep -c 'git> git-filter-client' "$work/trace")
[ "$starts" = 1 ] || fail "git add started $starts filter processes, not 1"
while IFS= read -r -d '' file; do
    git show ":${file#./}" | cmp -s - <(tidy_form "$file") ||
        fail "${file#./}: the stored blob is not sgfreflow's output"
done < <(find . -name '*.sgf' -print0)
git commit -q -m records || fail "git commit"

# A fresh checkout: the stored, tidy records come back, and nothing shows
# as changed, even after a touch.
rm -r games
git checkout -- . 2>"$work/err" || fail "git checkout: $(cat "$work/err")"
git show :games/club/big.sgf | cmp -s - games/club/big.sgf || fail "checkout: not the stored record"
sleep 1
find games -exec touch {} +
[ -z "$(git status --porcelain)" ] || fail "git status after checkout: $(git status --porcelain)"

# A refused record stops git add, names the file, and leaves the index.
before=$(git rev-parse :games/game-1.sgf)
printf '\377\376(\0;\0)\0' >games/game-1.sgf
if git add games/game-1.sgf 2>"$work/err"; then
    fail "git add of a UTF-16 record succeeded"
fi
grep -qF 'games/game-1.sgf: Unsupported encoding: UTF-16LE' "$work/err" ||
    fail "git add does not pass on the message: $(cat "$work/err")"
[ "$(git rev-parse :games/game-1.sgf)" = "$before" ] || fail "the index changed after a refusal"
git checkout -- games/game-1.sgf

# The set-up of doc/files-and-git.md, as it stands, in a repository that
# already holds untidy records stored as they were, one named in capitals:
# afterwards the records are staged tidy, and .gitattributes too, and the
# working copy shows no change against the index.
mkdir -p "$work/bin" "$work/doc-repo"
ln -s "$files" "$work/bin/sgfreflow-files"
ln -s "$prog" "$work/bin/sgfreflow"
awk '/^```sh git-process$/ { inside = 1; next } /^```/ { inside = 0 } inside' "$doc" >"$work/setup"
if [ ! -s "$work/setup" ]; then
    fail "the page has no git-process block"
else
    (
        cd "$work/doc-repo" && git init -q . && git config user.name test &&
            git config user.email test@example.invalid &&
            printf '(;GM[1]\n  C[A comment]\n ;B[pd])\n' >h.sgf &&
            printf '(;GM[1]  FF[4]\n ;B[pd]  ;W[dp])\n' >U.SGF && git add h.sgf U.SGF &&
            git commit -q -m untidy &&
            PATH="$work/bin:$PATH" bash -e "$work/setup" >"$work/err" 2>&1 &&
            git show :h.sgf | cmp -s - <(tidy_form h.sgf) &&
            git show :U.SGF | cmp -s - <(tidy_form U.SGF) &&
            [ -n "$(git ls-files --stage .gitattributes)" ] &&
            sleep 1 && touch h.sgf &&
            [ "$(PATH="$work/bin:$PATH" git status --porcelain -- h.sgf)" = "M  h.sgf" ]
    ) || fail "the git-process block of doc/files-and-git.md does not store the record tidy: $(cat "$work/err")"
fi

finish "git process filter test passed"
