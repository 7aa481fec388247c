#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the Debian packages of the build with cpack and runs lintian on
# each: no error and no warning may be left (informational tags are shown,
# and allowed). Skipped when lintian is not installed.
# Usage: lintian_test.sh BUILD-DIR WORK-DIR
. "$(dirname "$0")/lib.sh"
build=$1 work=$2
if ! command -v lintian >/dev/null; then
    echo "SKIP: lintian is not installed (Debian: apt-get install lintian)"
    exit 77
fi

rm -rf "$work"
mkdir -p "$work"
if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    echo "FAIL: cpack -G DEB"
    exit 1
fi
count=0
for deb in "$work"/*.deb; do
    [ -e "$deb" ] || continue
    count=$((count + 1))
    # lintian says on standard error that it runs as root; only its tags
    # count.
    lintian --display-info --fail-on error,warning "$deb" >"$work/tags" 2>"$work/lintian.err"
    status=$?
    echo "== lintian $(basename "$deb") (status $status)"
    cat "$work/tags"
    if [ $status != 0 ] || grep -q '^[EW]: ' "$work/tags"; then
        grep -v 'running with root privileges' "$work/lintian.err"
        echo "FAIL: lintian reports errors or warnings on $(basename "$deb")"
        failed=1
    fi
done
[ $count = 2 ] || { echo "FAIL: cpack made $count packages, not 2"; failed=1; }

finish "lintian test passed"
