#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# sgfreflow-files on the files that rewrote records badly before: a FIFO
# and a character device named like a record (refused at once, not waited
# on), a record whose name is long but legal (tidied: the temporary file's
# name is short), records with a user. extended attribute and with an
# access control list (kept), names with an escape sequence and a line
# feed (quoted in messages and lists, raw with -z), records in a folder
# that gives new files its group (each keeps its own), and a nearly full file
# system (a small tmpfs), on which every record that fits one at a time
# is tidied. Parts that need root (mknod, mount) or tools (setfattr,
# setfacl) say SKIP where they cannot run, and those that need root are
# not tried with no-root (a package build).
# Usage: files_faults_test.sh PATH-TO-SGFREFLOW-FILES PATH-TO-SGFREFLOW [root|no-root]
. "$(dirname "$0")/lib.sh"
files=$(absolute "$1")
prog=$(absolute "$2")
as_root=${3:-root}
make_work
mounted=
cleanup() {
    [ -n "$mounted" ] && umount "$mounted"
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work" || exit 1

untidy='(;GM[1]FF[4]  SZ[19]\n ;B[pd]\n ;W[dp]C[A comment long enough to be wrapped once the line passes the limit.])\n'
# tidied FILE: whether FILE holds the tidy form of $untidy.
printf "$untidy" >untidy
{ "$prog" <untidy && printf '\n'; } >tidy
tidied() { cmp -s tidy "$1"; }
no_temporary() { [ -z "$(find "$@" -name '.sgfreflow-*')" ]; }

# --- A FIFO and a device named like a record, named and in a walk: each
# named and refused with status 3 at once; the records beside them tidied.
mkdir special
mkfifo special/fifo.sgf
printf "$untidy" >special/record.sgf
devices=special/fifo.sgf
if [ "$as_root" = root ] && mknod special/device.sgf c 1 3 2>/dev/null; then
    devices+=" special/device.sgf"
else
    echo "SKIP: a character device named like a record (mknod needs root)"
fi
for paths in "special" "$devices special/record.sgf"; do
    printf "$untidy" >special/record.sgf
    # shellcheck disable=SC2086
    timeout 20 "$files" $paths >out 2>err
    status=$?
    [ $status = 3 ] || fail "$paths: status $status, not 3 (124: it hung)"
    for device in $devices; do
        grep -qxF "$device: Read error: Not a regular file" err ||
            fail "$paths: $device is not named: $(cat err)"
    done
    tidied special/record.sgf || fail "$paths: the record beside them is not tidied"
done
[ -p special/fifo.sgf ] || fail "the FIFO is no longer one"

# --- A name of 250 bytes, the most that leaves room for little more.
long=$(printf '%0246d' 0).sgf
printf "$untidy" >"$long"
"$files" "$long" 2>err || fail "the record with a 250-byte name: $(cat err)"
tidied "$long" || fail "the record with a 250-byte name is not tidied"
no_temporary . || fail "a temporary file was left beside the long name"

# --- Extended attributes: a user. attribute and an access control list
# stay on the record that is rewritten.
printf "$untidy" >probe
if command -v setfattr >/dev/null && setfattr -n user.probe -v 1 probe 2>/dev/null; then
    printf "$untidy" >attribute.sgf
    setfattr -n user.origin -v 'club archive, 2024' attribute.sgf
    "$files" attribute.sgf 2>err || fail "the record with an attribute: $(cat err)"
    tidied attribute.sgf || fail "the record with an attribute is not tidied"
    [ "$(getfattr --only-values -n user.origin attribute.sgf 2>/dev/null)" = 'club archive, 2024' ] ||
        fail "the user.origin attribute is lost: $(getfattr -d attribute.sgf 2>&1)"
else
    echo "SKIP: user. attributes (no setfattr, or the file system has none)"
fi
if command -v setfacl >/dev/null && setfacl -m u:nobody:r probe 2>/dev/null; then
    printf "$untidy" >acl.sgf
    chmod 640 acl.sgf
    setfacl -m u:nobody:rw acl.sgf
    getfacl -c acl.sgf >acl-before 2>/dev/null
    "$files" acl.sgf 2>err || fail "the record with an access control list: $(cat err)"
    tidied acl.sgf || fail "the record with an access control list is not tidied"
    getfacl -c acl.sgf 2>/dev/null | cmp -s - acl-before ||
        fail "the access control list changed: $(getfacl -c acl.sgf 2>&1)"
else
    echo "SKIP: access control lists (no setfacl, or the file system has none)"
fi

# --- Names with control bytes: quoted as git quotes them in messages and
# in the --check list, raw and ended by a zero byte with -z; a name in
# UTF-8 or with spaces stays as it is.
mkdir names
printf "$untidy" >names/$'esc\e[31mred.sgf'
printf "$untidy" >names/$'line\nfeed.sgf'
printf "$untidy" >names/'quote"back\slash.sgf'
printf "$untidy" >'names/名人 戦.sgf'
printf '\377\376(\0;\0)\0' >names/$'bad\tname.sgf'
"$files" --check names >out 2>err
[ $? = 4 ] || fail "--check on the names: status $?, not 4"
cat >want <<'LIST'
"names/esc\033[31mred.sgf"
"names/line\nfeed.sgf"
"names/quote\"back\\slash.sgf"
names/名人 戦.sgf
LIST
cmp -s out want || fail "--check lists:"$'\n'"$(cat out)"
[ "$(cat err)" = '"names/bad\tname.sgf": Unsupported encoding: UTF-16LE' ] ||
    fail "the message names: $(cat err)"
"$files" --check -z names >out 2>/dev/null
printf 'names/esc\e[31mred.sgf\0names/line\nfeed.sgf\0names/quote"back\\slash.sgf\0names/名人 戦.sgf\0' |
    cmp -s - out || fail "--check -z lists: $(od -c out | head -n 5)"

# --- A folder whose new files take its group (set-group-ID): each record
# keeps its own group, and its mode: root's own record, another user's,
# and a user's own record tidied by that user.
if [ "$as_root" = root ] && [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null &&
    getent group users >/dev/null && getent passwd nobody >/dev/null; then
    chmod 755 .
    mkdir shared
    chgrp users shared && chmod 2777 shared
    nobody_group=$(id -g nobody)
    for owner in 0:0:640 nobody:$nobody_group:644 self:$nobody_group:604; do
        IFS=: read -r user group mode <<<"$owner"
        printf "$untidy" >"shared/$user.sgf"
        chown "${user/self/nobody}:$group" "shared/$user.sgf" && chmod "$mode" "shared/$user.sgf"
    done
    "$files" shared/0.sgf shared/nobody.sgf || fail "the set-group-ID folder: status $?"
    setpriv --reuid=nobody --regid="$nobody_group" --clear-groups "$files" shared/self.sgf ||
        fail "the set-group-ID folder, a user's own record: status $?"
    [ "$(stat -c %u:%g:%a shared/0.sgf shared/nobody.sgf shared/self.sgf | tr '\n' ' ')" = \
        "0:0:640 $(id -u nobody):$nobody_group:644 $(id -u nobody):$nobody_group:604 " ] ||
        fail "the set-group-ID folder changed owners, groups or modes:" \
            "$(stat -c '%n %U:%G %a' shared/*.sgf)"
    tidied shared/self.sgf || fail "the set-group-ID folder: a user's own record is not tidied"
else
    echo "SKIP: records in a set-group-ID folder (chown and setpriv need root)"
fi

# --- A nearly full file system: ten records of about 1 MB on a tmpfs of
# 14 MB, which holds all of them and a few new copies at once.
if [ "$as_root" = root ] && mkdir tmpfs && mount -t tmpfs -o size=14m sgfreflow-test tmpfs 2>/dev/null; then
    mounted=$work/tmpfs
    awk 'BEGIN { printf "(;GM[1]FF[4]"; for (i = 1; i <= 46000; i++) printf " ;B[aa] C[move %05d]\n", i; print ")" }' \
        >big
    [ "$(wc -c <big)" -gt 1000000 ] || fail "the big record is smaller than 1 MB"
    for i in $(seq 10); do cp big "tmpfs/big-$i.sgf"; done
    "$files" --jobs 2 tmpfs 2>err
    status=$?
    [ $status = 0 ] || fail "the full tmpfs: status $status: $(head -n 3 err)"
    { "$prog" <big && printf '\n'; } >big-tidy
    for i in $(seq 10); do
        cmp -s big-tidy "tmpfs/big-$i.sgf" || fail "the full tmpfs: big-$i.sgf is not tidied"
    done
    no_temporary tmpfs || fail "the full tmpfs: temporary files were left"
else
    echo "SKIP: a nearly full file system (mount -t tmpfs needs root)"
fi

no_temporary . || fail "temporary files were left"
finish "sgfreflow-files faults test passed"
