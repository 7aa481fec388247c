#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# sgfreflow-files of a Windows build (run under wine) against the native
# build's, which the rest of the suite tests: on copies of one tree of
# records (tidy and untidy ones, upper-case names, a folder named like a
# record, a hard link, a read-only record, a hidden folder of each kind, a
# record refused for its encoding, a file that is no record, names beyond
# ASCII, a path longer than Windows' old limit), --check (with -z too),
# --diff and the tidying give the same lists, diffs, statuses, messages and
# bytes, paths aside, which Windows writes with backslashes; the read-only
# record alone differs: Windows leaves it, named. Untouched files keep
# their times, and no temporary file is left. Then what only Windows has:
# a record that another program holds open is named and skipped at once;
# Ctrl-C in the middle of a run leaves each record old or tidy and no
# temporary file; and git's long-running filter answers the same packets
# (a handshake, records of sizes around the packet limit, a refused one,
# the end) with the same bytes, from a file and from a pipe.
# Usage: files_windows_test.sh RUN-CROSS-FILES NATIVE-FILES NATIVE-SGFREFLOW RUN-WINDOWS-HELPER
. "$(dirname "$0")/lib.sh"
# UTF-8, so that the emulator reads the names of files as UTF-8; sorted as
# bytes.
export LC_ALL=C.UTF-8
cross=$1 native=$2 prog=$3 helper=$4
make_work
cd "$work" || exit 1

# slashes FILE: FILE with Windows' separators written as "/".
slashes() { tr '\\' / <"$1"; }
# run_both NAME ARG...: each program in its own copy of tree (cross/,
# native/), from inside it, into $work/{cross,native}.{out,err,status}.
run_both() {
    local name=$1 which
    shift
    for which in cross native; do
        (cd "$which" && timeout 120 "${!which}" "$@" >"../$which.out" 2>"../$which.err")
        echo $? >"$which.status"
    done
}
# same NAME PART...: the parts of the last run_both are alike, paths aside.
same() {
    local name=$1 part
    shift
    for part; do
        cmp -s <(slashes "native.$part") <(slashes "cross.$part") ||
            fail "$name: $part differs: native $(od -c "native.$part" | head -n 8)" \
                "cross $(od -c "cross.$part" | head -n 8)"
    done
}

# --- The tree.
untidy='(;GM[1]FF[4]  SZ[19]\n ;B[pd]\n ;W[dp]C[A comment long enough to be wrapped once the line passes the limit.])\n'
long=tree/$(printf 'folder-with-a-long-name-%02d/' $(seq 12) | tr -d ' ')
mkdir -p tree/sub tree/x.sgf tree/.git tree/hidden "$long"
printf '(;GM[1]FF[4];B[aa])' >tree/tidy.sgf
printf "$untidy" >tree/untidy.sgf
printf "$untidy" >tree/UPPER.SGF
printf "$untidy" >tree/x.sgf/inner.sgf
printf "$untidy" >tree/sub/deep.sgf
printf "$untidy" >tree/ro.sgf && chmod 444 tree/ro.sgf
printf "$untidy" >tree/hard1.sgf && ln tree/hard1.sgf tree/sub/hard2.sgf
printf "$untidy" >tree/.git/dot.sgf
printf "$untidy" >tree/hidden/attribute.sgf
printf "$untidy" >"tree/caf$(printf '\303\251')-$(printf '\346\227\245\346\234\254').sgf"
printf "$untidy" >"$long/deep-in-a-long-path.sgf"
printf '\377\376(\0;\0G\0M\0[\0001\0]\0 \0)\0' >tree/u16.sgf
printf 'Notes,   not a record\n' >tree/notes.sgf
printf 'notes,   not a record\n' >tree/notes.txt
[ ${#long} -gt 300 ] || fail "the long path is only ${#long} bytes"
find tree -exec touch -h -d '2001-02-03 04:05:06' {} +
mkdir cross native
cp -a tree cross/
cp -a tree native/
# The hidden attribute, where the emulator keeps it.
hidden_attribute=1
if ! (cd cross/tree && "$helper" hide hidden 2>/dev/null); then
    echo "NOTE: the emulator keeps no hidden attribute: that folder is not tested"
    hidden_attribute=0
    rm -r cross/tree/hidden native/tree/hidden
else
    rm -r native/tree/hidden # the native build sees no attribute: it would walk the folder
fi
stamps() { find "$1" -type f -printf '%P %T@\n' | sort; }
stamps cross >cross-stamps-before

# --check, on one thread and on four, and with -z.
for jobs in 1 4; do
    run_both "--check --jobs $jobs" --check --jobs $jobs tree
    same "--check --jobs $jobs" out err status
    [ "$(cat native.status)" = 4 ] || fail "--check: native status $(cat native.status)"
done
grep -qF /deep-in-a-long-path.sgf <(slashes cross.out) ||
    fail "--check does not list the record in the long path"
grep -qF "tree/caf$(printf '\303\251')" <(slashes cross.out) ||
    fail "--check does not show the name in UTF-8"
grep -qF ro.sgf cross.out || fail "--check does not list the read-only record"
run_both "--check -z" --check -z tree
same "--check -z" out err status
# --diff: the same diff, with forward slashes on Windows too.
run_both "--diff" --diff tree
cmp -s native.out cross.out || fail "--diff differs"
same "--diff" err status
stamps cross | cmp -s - cross-stamps-before || fail "--check or --diff touched a file"

# The tidying: the same bytes in every file, but the read-only record,
# which Windows leaves and names.
run_both "the tidying" --verbose --jobs 4 tree
same "the tidying" out status
ro_message='tree\ro.sgf: Read-only, left as it is'
grep -qxF "$ro_message" cross.err || fail "the read-only record is not named: $(cat cross.err)"
# The summary: the counts, then what is no game record where there is any.
counts='^\([0-9]*\) tidied, \([0-9]*\) unchanged, \([0-9]*\) failed'
read -r tidied unchanged failures < <(sed -n "s/$counts.*/\1 \2 \3/p" native.err)
after=$(sed -n "s/$counts//p" native.err)
grep -v -e "^[0-9]* tidied" native.err >native.messages
grep -v -e "^[0-9]* tidied" -e ro.sgf cross.err >cross.messages
same "the tidying" messages
grep -qxF -e "$((tidied - 1)) tidied, $unchanged unchanged, $((failures + 1)) failed$after" cross.err ||
    fail "the summary is not native's with the read-only record failed: $(grep -e ' tidied, ' cross.err)"
(cd native && find tree -type f ! -name ro.sgf) | sort >files
while IFS= read -r file; do
    cmp -s "native/$file" "cross/$file" || fail "$file: not the native build's bytes"
done <files
cmp -s tree/ro.sgf cross/tree/ro.sgf || fail "the read-only record changed"
[ "$(stat -c %h cross/tree/hard1.sgf)" = 2 ] || fail "the hard link was split"
[ "$hidden_attribute" = 0 ] || cmp -s tree/hidden/attribute.sgf cross/tree/hidden/attribute.sgf ||
    fail "the folder with the hidden attribute was walked"
cmp -s tree/.git/dot.sgf cross/tree/.git/dot.sgf || fail "the dot folder was walked"
stamps cross >cross-stamps-after
while read -r file time; do
    if cmp -s "$file" "cross/$file"; then
        grep -qxF "$file $time" cross-stamps-after || fail "$file was not changed, but its time was"
    fi
done <cross-stamps-before
[ -z "$(find cross -name '.sgfreflow-*')" ] || fail "temporary files were left"
run_both "--check after" --check tree
grep -vxF 'tree\ro.sgf' cross.out >cross.listed
cp native.out native.listed
same "--check after" listed status

# --- A record held open by another program: named with the system's
# reason, skipped at once, and the others tidied.
mkdir held
printf "$untidy" >held/a.sgf
printf "$untidy" >held/b.sgf
cp held/b.sgf b-before
mkfifo control
(cd held && "$helper" hold b.sgf <../control >../held-ready 2>../held-err) &
holder=$!
exec 4>control
for _ in $(seq 100); do
    [ -s held-ready ] && break
    sleep 0.1
done
if [ ! -s held-ready ]; then
    fail "the helper does not hold the record: $(cat held-err)"
else
    start=$SECONDS
    (cd held && timeout 60 "$cross" --jobs 2 . >../out 2>../err)
    status=$?
    [ $status = 3 ] || fail "a held record: status $status, not 3"
    grep -q '^\.\\b\.sgf: Read error: .' err || fail "the held record is not named: $(cat err)"
    [ $((SECONDS - start)) -lt 30 ] || fail "the held record took $((SECONDS - start)) s"
    cmp -s held/b.sgf b-before || fail "the held record changed"
    "$native" --check held/a.sgf >/dev/null 2>&1 || fail "the other record was not tidied"
fi
exec 4>&-
wait $holder

# --- Ctrl-C (SIGINT, which the emulator makes a console event) in the
# middle of a run on many records: each is its old or its tidy self, no
# temporary file is left, and the run ends as Ctrl-C ends a process
# (0xC000013A, of which the emulator passes on the low byte, 58).
set -m # so that the program, in the background, takes SIGINT
mkdir -p many/a many/b
big='(;GM[1]'
for i in $(seq 400); do big+=" ;B[aa] C[move $i, a comment of some words]"; done
big+=')'
for i in $(seq 300); do
    printf '%s\n' "$big" >"many/a/$i.sgf"
    printf '%s\n' "$big" >"many/b/$i.sgf"
done
"$native" --jobs 2 many/b 2>/dev/null
interrupted=0
for delay in 0.6 0.3 0.15; do
    rm -rf copy && cp -R many/a copy
    timeout 120 "$cross" --jobs 2 copy 2>/dev/null &
    run=$!
    sleep $delay
    kill -INT $run 2>/dev/null
    wait $run
    status=$?
    [ $status = 0 ] && continue # done before the signal came
    interrupted=1
    [ $status = 58 ] || fail "Ctrl-C after $delay s: status $status, not 58"
    # The temporary files are deleted while still open: each goes with its
    # last handle, which the emulator's server closes just after the end.
    for _ in $(seq 50); do
        [ -z "$(find copy -name '.sgfreflow-*')" ] && break
        sleep 0.1
    done
    [ -z "$(find copy -name '.sgfreflow-*')" ] || fail "Ctrl-C after $delay s left temporary files"
    for i in $(seq 300); do
        cmp -s "copy/$i.sgf" "many/a/$i.sgf" || cmp -s "copy/$i.sgf" "many/b/$i.sgf" ||
            fail "Ctrl-C after $delay s: copy/$i.sgf is neither old nor tidy"
    done
    break
done
set +m
[ $interrupted = 1 ] || fail "no run lasted long enough for Ctrl-C"

# --- git's long-running filter, packet by packet. pkt TEXT: one packet.
pkt() { printf '%04x%s' $((${#1} + 4)) "$1"; }
# content SIZE: a record of SIZE bytes (at least 12), in packets of at
# most 65516 bytes of data.
record_of() {
    local size=$1 body
    body=$(yes 'a word' | tr '\n' ' ' | head -c $((size - 11)))
    printf '(;GM[1]C[%s])' "$body" | head -c "$size" >record
    split -b 65516 -d -a 3 record part-
    for part in part-*; do
        printf '%04x' $(($(wc -c <"$part") + 4))
        cat "$part"
    done
    rm -f part-*
}
clean() { pkt $'command=clean\n' && pkt "pathname=$1"$'\n' && printf 0000; }
{
    pkt $'git-filter-client\n' && pkt $'version=2\n' && printf 0000
    pkt $'capability=clean\n' && pkt $'capability=smudge\n' && pkt $'capability=delay\n' &&
        printf 0000
    for size in 12 65515 65516 65517 65520 131032 131033 200000; do
        clean "r$size.sgf" && record_of $size && printf 0000
    done
    clean u16.sgf && printf '000c\377\376(\0;\0)\0' && printf 0000
    clean notes.sgf && pkt $'Notes,  no record\n' && printf 0000
    pkt $'command=smudge\n' && pkt $'pathname=s.sgf\n' && printf 0000 && record_of 70000 &&
        printf 0000
} >packets
for how in file pipe; do
    for which in cross native; do
        if [ $how = file ]; then
            timeout 120 "${!which}" --git-filter --limit 30 <packets >"$which.out" 2>"$which.err"
        else
            cat packets | timeout 120 "${!which}" --git-filter --limit 30 >"$which.out" 2>"$which.err"
        fi
        echo $? >"$which.status"
    done
    same "--git-filter from a $how" out err status
    [ "$(wc -c <native.out)" -gt 400000 ] || fail "--git-filter: the answer is too short"
done

finish "sgfreflow-files on Windows: test passed"
