#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# sgfreflow-files --git-setup with the real git: in a fresh repository, in
# one with a .gitattributes of its own (CR LF, no final line feed), run
# twice (the second run changes no byte), in a clone (which carries no
# filter until it is set up there, and then stores a record tidy with its
# final line feed), from a folder whose name holds a space and a quote,
# with a git run whose PATH is empty (as a GUI client runs it), and with
# --global. The set-up block of doc/files-and-git.md (fenced
# "```sh git-setup") is run as it stands, with the programs on the PATH.
#
#     git_setup_test.sh PATH-TO-SGFREFLOW-FILES PATH-TO-SGFREFLOW DOC-PAGE
#
# Exits 77 (skipped) when git is not installed.
set -u
export LC_ALL=C
files=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
prog=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
doc=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
if ! command -v git >/dev/null; then
    echo "SKIP: git is not installed"
    exit 77
fi
git=$(command -v git)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Nothing of the user's or the system's configuration takes part.
export HOME=$work/home GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=$work/home/.gitconfig
unset XDG_CONFIG_HOME
mkdir -p "$HOME"
cd "$work" || exit 1

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

trim() {
    local text=$1
    text=${text#"${text%%[![:space:]]*}"}
    echo "${text%"${text##*[![:space:]]}"}"
}
line='*.[sS][gG][fF] filter=sgfreflow'
untidy='(;GM[1]  FF[4]\n ;B[pd]  C[a comment]\n ;W[dp])\n'
# tidy_form FILE: what the filter stores of a record ending with a line
# feed.
tidy_form() { "$prog" <"$1" && printf '\n'; }
new_repo() {
    git init -q "$1" && git -C "$1" config user.name test &&
        git -C "$1" config user.email test@example.invalid
}

# setup_case NAME GITATTRIBUTES EXPECTED: set-up in a fresh repository
# whose .gitattributes is GITATTRIBUTES (printf; "none" for no file), run
# from a folder below the top; the file is EXPECTED (printf) afterwards,
# and the config names this program.
while IFS='|' read -r name before after; do
    name=$(trim "$name") before=$(trim "$before") after=$(trim "$after")
    repo=$work/$name
    new_repo "$repo" && mkdir "$repo/games" || exit 1
    [ "$before" = none ] || printf "$before" >"$repo/.gitattributes"
    (cd "$repo/games" && "$files" --git-setup) >out 2>err ||
        fail "$name: status $?: $(cat err)"
    cmp -s "$repo/.gitattributes" <(printf "$after") ||
        fail "$name: .gitattributes is $(od -c "$repo/.gitattributes")"
    said=added
    [ "$before" = "$after" ] && said="holds already"
    grep -qxF "$repo/.gitattributes: $said $line" out || fail "$name: does not say so: $(cat out)"
    grep -qF 'once in each clone' out || fail "$name: says nothing of clones: $(cat out)"
    [ "$(git -C "$repo" config filter.sgfreflow.process)" = "'$files' --git-filter" ] ||
        fail "$name: process is $(git -C "$repo" config filter.sgfreflow.process)"
    [ "$(git -C "$repo" config filter.sgfreflow.required)" = true ] || fail "$name: not required"
    # Twice in a row: no byte changes, and it says so.
    cat "$repo/.gitattributes" "$repo/.git/config" >twice-before
    "$files" --git-setup "$repo/games" >out 2>err || fail "$name, again: status $?: $(cat err)"
    cat "$repo/.gitattributes" "$repo/.git/config" | cmp -s - twice-before ||
        fail "$name: the second run changed something"
    grep -qxF "$repo/.gitattributes: holds already $line" out ||
        fail "$name, again: $(cat out)"
    [ "$(grep -c 'is already' out)" = 2 ] || fail "$name, again: $(cat out)"
done <<CASES
fresh         | none                                      | $line\n
own           | *.txt text\n                              | *.txt text\n$line\n
own-crlf      | *.txt text\r\n*.png binary                | *.txt text\r\n*.png binary\r\n$line\r\n
has-it        | *.[sS][gG][fF]   filter=sgfreflow  text\n | *.[sS][gG][fF]   filter=sgfreflow  text\n
CASES

# Outside a work tree: status 3, nothing written.
mkdir plain
"$files" --git-setup plain >out 2>err
[ $? = 3 ] && grep -qF 'plain: Not in the work tree of a git repository' err ||
    fail "outside a repository: $(cat err)"
[ ! -e plain/.gitattributes ] || fail "outside a repository, .gitattributes was written"
# The command line: --global takes no path, and goes with --git-setup.
for args in "--git-setup --global ." "--git-setup a b" "--global ." "--git-setup --check"; do
    # shellcheck disable=SC2086
    "$files" $args >/dev/null 2>&1
    [ $? = 2 ] || fail "$args: not refused"
done

# A clone carries .gitattributes but no filter: a record goes in untidy
# until the clone is set up, and tidy afterwards, with its final line
# feed, also when git runs with an empty PATH and must find the filter by
# its full path.
new_repo origin && (cd origin && "$files" --git-setup >/dev/null && git add .gitattributes &&
    git commit -q -m attributes) || fail "the origin's set-up"
git clone -q origin clone 2>err || fail "git clone: $(cat err)"
git -C clone config user.name test && git -C clone config user.email test@example.invalid
printf "$untidy" >clone/before.sgf
git -C clone add before.sgf && git -C clone show :before.sgf | cmp -s - clone/before.sgf ||
    fail "the clone stored the record changed before its set-up"
"$files" --git-setup clone >/dev/null 2>err || fail "the clone's set-up: $(cat err)"
printf "$untidy" >clone/Game.SGF
(cd clone && env PATH= "$git" add Game.SGF) 2>err || fail "git add with an empty PATH: $(cat err)"
git -C clone show :Game.SGF | cmp -s - <(tidy_form clone/Game.SGF) ||
    fail "the clone did not store the record tidy"

# A program in a folder whose name holds a space and a single quote, as
# C:/Program Files/ does: the shell word in the configuration names it.
odd="$work/my programs/it's here"
mkdir -p "$odd" && cp "$files" "$odd/sgfreflow-files" || exit 1
new_repo spaced && "$odd/sgfreflow-files" --git-setup spaced >/dev/null 2>err ||
    fail "set-up from a folder with a space: $(cat err)"
printf "$untidy" >spaced/g.sgf
(cd spaced && env PATH= "$git" add g.sgf) 2>err || fail "git add, spaced: $(cat err)"
git -C spaced show :g.sgf | cmp -s - <(tidy_form spaced/g.sgf) ||
    fail "the filter named by a path with a space did not store the record tidy"

# --global: the user's configuration and attributes file, for a
# repository that has neither .gitattributes nor filter of its own.
"$files" --git-setup --global --limit 40 >out 2>err || fail "--global: $(cat err)"
[ "$(cat "$HOME/.config/git/attributes")" = "$line" ] || fail "--global: no attributes file line"
[ "$(git config --global filter.sgfreflow.process)" = "'$files' --git-filter --limit 40" ] ||
    fail "--global: process is $(git config --global filter.sgfreflow.process)"
new_repo everywhere && printf "$untidy" >everywhere/g.sgf && git -C everywhere add g.sgf &&
    git -C everywhere show :g.sgf | cmp -s - <("$prog" 40 <everywhere/g.sgf && printf '\n') ||
    fail "--global: a new repository did not store the record tidy"
"$files" --git-setup --global --limit 40 >out 2>err && [ "$(grep -c 'already' out)" = 3 ] ||
    fail "--global, again: $(cat out)"
rm -r "$HOME" && mkdir "$HOME"

# The set-up of doc/files-and-git.md, as it stands, in a repository that
# holds an untidy record stored before: afterwards it is staged tidy.
mkdir -p bin && ln -s "$files" bin/sgfreflow-files && ln -s "$prog" bin/sgfreflow
awk '/^```sh git-setup$/ { inside = 1; next } /^```/ { inside = 0 } inside' "$doc" >setup
if [ ! -s setup ]; then
    fail "the page has no git-setup block"
else
    new_repo doc-repo && printf "$untidy" >doc-repo/h.sgf &&
        git -C doc-repo add h.sgf && git -C doc-repo commit -q -m untidy &&
        (cd doc-repo && PATH="$work/bin:$PATH" bash -e "$work/setup") >out 2>&1 &&
        git -C doc-repo show :h.sgf | cmp -s - <(tidy_form doc-repo/h.sgf) &&
        [ -n "$(git -C doc-repo ls-files --stage .gitattributes)" ] ||
        fail "the git-setup block does not store the record tidy: $(cat out)"
fi

if ((failures > 0)); then
    echo "$failures failed"
    exit 1
fi
echo "git set-up: all checks passed"
