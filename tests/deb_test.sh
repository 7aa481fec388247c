#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the Debian packages of the build with cpack and checks their names,
# control fields and contents; then unpacks the program's package and runs
# what it holds. Usage: deb_test.sh BUILD-DIR WORK-DIR
set -u
build=$1 work=$2
failed=0
fail() { echo "FAIL: $*"; failed=1; }

rm -rf "$work"
mkdir -p "$work"
if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    echo "FAIL: cpack -G DEB"
    exit 1
fi
program=$(find "$work" -maxdepth 1 -name 'sgfreflow_*.deb')
development=$(find "$work" -maxdepth 1 -name 'sgfreflow-dev_*.deb')
if [ -z "$program" ] || [ -z "$development" ]; then
    ls "$work"
    echo "FAIL: cpack did not make sgfreflow_*.deb and sgfreflow-dev_*.deb"
    exit 1
fi

# contains DEB PATH...: each path is in the package's file list.
contains() {
    local deb=$1 path
    shift
    dpkg-deb -c "$deb" | awk '{print $NF}' >"$work/list"
    for path in "$@"; do
        grep -qx "$path" "$work/list" || fail "$(basename "$deb") lacks $path"
    done
}
contains "$program" ./usr/bin/sgfreflow ./usr/share/man/man1/sgfreflow.1
contains "$development" ./usr/include/sgfreflow/reflow.h
grep -q '/libsgfreflow\.a$' "$work/list" || fail "sgfreflow-dev lacks libsgfreflow.a"
grep -q '/cmake/sgfreflow/sgfreflowConfig\.cmake$' "$work/list" ||
    fail "sgfreflow-dev lacks sgfreflowConfig.cmake"
# The program's package is only the program and its manual page.
dpkg-deb -c "$program" | awk '{print $NF}' | grep -v '/$' >"$work/files"
[ "$(wc -l <"$work/files")" = 2 ] || fail "sgfreflow holds more than two files: $(cat "$work/files")"

# Control fields.
[ "$(dpkg-deb -f "$program" Package)" = sgfreflow ] || fail "wrong package name"
[ "$(dpkg-deb -f "$development" Package)" = sgfreflow-dev ] || fail "wrong -dev package name"
dpkg-deb -f "$program" Depends | grep -q libc6 || fail "sgfreflow does not depend on libc6"

# What the package installs works.
dpkg-deb -x "$program" "$work/root"
got=$(printf '(;B[aa] ;W[bb])' | "$work/root/usr/bin/sgfreflow" 5)
[ "$got" = $'(\n;B[aa]\n;W[bb])' ] || fail "the packaged program wrote: $got"

[ $failed = 0 ] && echo "deb test passed"
[ $failed = 0 ]
