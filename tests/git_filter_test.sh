#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# sgfreflow as git's clean filter, end to end with the real git in a
# repository of its own: a record is stored tidy, the working copy stays
# clean after a checkout (the filter's output is stable), and a run that
# fails stops `git add` and leaves the index as it was.
#
#     git_filter_test.sh PATH-TO-SGFREFLOW DOC-PAGE
#
# The set-up block of doc/files-and-git.md (fenced "```sh git-filter") is
# run as it stands too, with the program on the PATH.
#
# Exits 77 (skipped) when git is not installed.
. "$(dirname "$0")/lib.sh"

prog=$(absolute "$1")
doc=$(absolute "$2")
if ! command -v git >/dev/null; then
    echo "SKIP: git is not installed"
    exit 77
fi

make_work
# Nothing of the user's or the system's configuration takes part.
export HOME=$work/home GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=$work/home/.gitconfig
mkdir -p "$HOME" "$work/repo"
cd "$work/repo" || exit 1

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

git init -q . && git config user.name test && git config user.email test@example.invalid || exit 1
echo '*.sgf filter=sgfreflow' >.gitattributes
git config filter.sgfreflow.clean "'$prog' 20"
git config filter.sgfreflow.smudge cat
git config filter.sgfreflow.required true

# A line end in a comment followed by a word longer than the limit: the
# line after the line end reaches the limit with no break position.
printf '(;GM[1]FF[4] SZ[19]\n  C[An opening with a plan.\nUnquestionablyunderestimated and then some words]\n  ;B[pd] ;W[dp]\n  ;B[pp]C[ok])\n' >g.sgf
"$prog" 20 <g.sgf >"$work/tidy" || fail "the program fails on the record"
"$prog" 20 <"$work/tidy" | cmp -s - "$work/tidy" || fail "the program's output is not stable"

git add .gitattributes g.sgf || fail "git add with the filter"
git show :g.sgf >"$work/stored"
cmp -s "$work/stored" "$work/tidy" || fail "the stored blob is not the program's output"
git diff --quiet || fail "the untidy working copy differs from the index after add"
git commit -q -m record || fail "git commit"
[ -z "$(git status --porcelain)" ] || fail "git status after commit: $(git status --porcelain)"

# A fresh checkout of the tidy record, touched so that git looks again.
rm g.sgf
git checkout -- g.sgf || fail "git checkout"
cmp -s g.sgf "$work/tidy" || fail "the checked-out record is not the stored one"
sleep 1
touch g.sgf
status=$(git status --porcelain)
[ -z "$status" ] || fail "git status after checkout and touch: $status"
[ -z "$(git diff)" ] || fail "git diff after checkout and touch is not empty"

# A filter run that fails stops git add; the index keeps its blob.
before=$(git rev-parse :g.sgf)
git config filter.sgfreflow.clean "'$prog' 0"
printf ';B[dd]' >>g.sgf
if git add g.sgf 2>"$work/err"; then
    fail "git add succeeded although the filter failed"
fi
grep -q 'Invalid limit' "$work/err" || fail "git add did not pass on the filter's message: $(cat "$work/err")"
[ "$(git rev-parse :g.sgf)" = "$before" ] || fail "the index changed after a failed filter"

# The set-up of doc/files-and-git.md, as it stands, in a repository of its
# own.
mkdir -p "$work/bin" "$work/doc-repo"
ln -s "$prog" "$work/bin/sgfreflow"
awk '/^```sh git-filter$/ { inside = 1; next } /^```/ { inside = 0 } inside' "$doc" >"$work/setup"
if [ ! -s "$work/setup" ]; then
    fail "the page has no git-filter block"
else
    (
        cd "$work/doc-repo" && git init -q . && git config user.name test &&
            git config user.email test@example.invalid &&
            PATH="$work/bin:$PATH" bash -e "$work/setup" &&
            cp "$work/repo/g.sgf" . 2>/dev/null
        printf '(;GM[1]\n  C[A line end\nthen a comment of many words that goes on past the limit of the line]\n ;B[pd])\n' >h.sgf
        # A record named in capitals, as a quarter of a large corpus is.
        printf '(;GM[1]  FF[4]\n ;B[pd]  ;W[dp])\n' >U.SGF
        PATH="$work/bin:$PATH" git add .gitattributes h.sgf U.SGF &&
            git show :h.sgf | cmp -s - <("$prog" <h.sgf) &&
            git show :U.SGF | cmp -s - <("$prog" <U.SGF)
    ) || fail "the git-filter block of doc/files-and-git.md does not store the records tidy"
fi

if ((failures > 0)); then
    echo "$failures failed"
    exit 1
fi
echo "git filter: all checks passed"
