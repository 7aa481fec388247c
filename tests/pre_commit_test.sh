#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The pre-commit hook with the real pre-commit, as its users meet it: the
# two .pre-commit-config.yaml of doc/files-and-git.md, the one fenced
# "```yaml pre-commit-local" as it stands and the one fenced
# "```yaml pre-commit-repo" with its repo: the address of a clone made here
# of this tree's .pre-commit-hooks.yaml, at the page's rev: (so that
# nothing is fetched from the network), each installed as git's
# pre-commit hook. With each, a commit of a tidy record passes; of an
# untidy one fails and leaves it tidy, without git's filter and with the
# filter that --git-setup sets (where pre-commit's own test, git diff, sees
# no change), and the commit after git add passes with git status clean;
# of a file that is no game record passes; of a record cut short fails,
# names exclude:, and passes once the configuration excludes it.
#
#     pre_commit_test.sh PATH-TO-SGFREFLOW-FILES PATH-TO-SGFREFLOW SOURCE-DIR
#
# Exits 77 (skipped) when git or pre-commit is not installed.
. "$(dirname "$0")/lib.sh"
export LC_ALL=C
files=$(absolute "$1")
prog=$(absolute "$2")
src=$(cd "$3" && pwd)
for tool in git pre-commit; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is not installed"
        exit 77
    fi
done
make_work
cd "$work" || exit 1
# Nothing of the user's or the system's configuration or cache takes part,
# and the hook finds this build's program first on the PATH.
export HOME=$work/home GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=$work/home/.gitconfig
export PRE_COMMIT_HOME=$work/cache
unset XDG_CONFIG_HOME XDG_CACHE_HOME
mkdir -p "$HOME" bin && ln -s "$files" bin/sgfreflow-files
export PATH=$work/bin:$PATH
git config --global user.name test && git config --global user.email test@example.invalid
git config --global init.defaultBranch main

# block NAME: the yaml block of the page fenced "```yaml NAME".
block() {
    awk -v fence='```yaml '"$1" '$0 == fence { inside = 1; next } /^```/ { inside = 0 } inside' \
        "$src/doc/files-and-git.md"
}
block pre-commit-local >local.yaml
block pre-commit-repo >repo.yaml
[ -s local.yaml ] && [ -s repo.yaml ] ||
    fail "doc/files-and-git.md lacks the blocks fenced yaml pre-commit-local and pre-commit-repo"

# The hook's repository, at the page's rev:, and the page's configuration
# with that clone's path as its repo:.
rev=$(sed -n 's/^ *rev: *\([^ ]*\)$/\1/p' repo.yaml)
grep -q '^ *- repo: https://' repo.yaml && [ -n "$rev" ] ||
    fail "the pre-commit-repo block names no repo: address and rev:"
git init -q hooks && cp "$src/.pre-commit-hooks.yaml" hooks/ &&
    git -C hooks add .pre-commit-hooks.yaml && git -C hooks commit -q -m hooks &&
    git -C hooks tag "$rev" || fail "the hook's repository could not be made"
sed "s|^\( *- repo: \)https://.*|\1$work/hooks|" repo.yaml >repo-here.yaml

# trim TEXT: TEXT without the spaces around it.
trim() {
    local text=${1#"${1%%[! ]*}"}
    printf '%s' "${text%"${text##*[! ]}"}"
}
tidy='(;GM[1]FF[4];B[pd];W[dp])\n'
untidy='(;GM[1]  FF[4]\n ;B[pd]  C[a comment]\n ;W[dp])\n'
# tidy_form FILE: the record as the hook leaves it, with its line feed.
tidy_form() { "$prog" <"$1" && printf '\n'; }

# Each case is CONFIG | FILTER (yes: --git-setup first) | NAME | CONTENT
# (printf) | RESULT (passes, fails, or tidies: fails and leaves it tidy) |
# what the hook's output must hold ("-" nothing).
while IFS='|' read -r config filter name content result says; do
    config=$(trim "$config") filter=$(trim "$filter") name=$(trim "$name")
    content=$(trim "$content") result=$(trim "$result") says=$(trim "$says")
    how=$config
    [ "$filter" = no ] || how+=" with the filter"
    how+=", $name"
    rm -rf repo && git init -q repo && cd repo || exit 1
    cp "../$config.yaml" .pre-commit-config.yaml
    if [ "$filter" = yes ]; then
        sgfreflow-files --git-setup >/dev/null || fail "$how: --git-setup fails"
    fi
    git add . && git commit -q -m start && pre-commit install >/dev/null ||
        fail "$how: the repository could not be set up"
    printf "$content" >"$name"
    cp "$name" ../before
    git add "$name"
    git commit -q -m "$name" >../out 2>&1
    status=$?
    if [ "$result" = passes ]; then
        [ $status = 0 ] || fail "$how: the commit fails: $(cat ../out)"
        cmp -s ../before "$name" || fail "$how: the hook changed the file"
    else
        [ $status != 0 ] || fail "$how: the commit passes: $(cat ../out)"
        grep -q '^sgfreflow\.*Failed$' ../out || fail "$how: the hook is not said to fail: $(cat ../out)"
    fi
    [ "$says" = - ] || grep -qF -- "$says" ../out || fail "$how: the hook does not say '$says': $(cat ../out)"
    if [ "$result" = tidies ]; then
        tidy_form ../before | cmp -s - "$name" || fail "$how: the hook does not tidy the file"
        git add "$name" && git commit -q -m "$name" >../out 2>&1 ||
            fail "$how: the commit after git add fails: $(cat ../out)"
    elif [ "$result" = fails ]; then
        cmp -s ../before "$name" || fail "$how: the hook changed the file"
        echo "exclude: '^$name\$'" >>.pre-commit-config.yaml
        git add . && git commit -q -m "$name" >../out 2>&1 ||
            fail "$how: the commit with exclude: fails: $(cat ../out)"
    fi
    [ -z "$(git status --porcelain)" ] || fail "$how: git status shows $(git status --porcelain)"
    cd .. || exit 1
done <<CASES
repo-here | no  | tidy.sgf   | $tidy                | passes | -
repo-here | no  | untidy.sgf | $untidy              | tidies | files were modified by this hook
repo-here | yes | untidy.sgf | $untidy              | tidies | 1 tidied
repo-here | no  | notes.sgf  | Notes on the games\n | passes | -
repo-here | no  | cut.SGF    | (;GM[1]C[cut sh      | fails  | exclude: in .pre-commit-config.yaml
local     | no  | untidy.SGF | $untidy              | tidies | untidy.SGF
local     | yes | untidy.sgf | $untidy              | tidies | 1 tidied
local     | no  | notes.sgf  | ;B[pd]\n             | passes | -
CASES

finish "pre-commit test passed"
