#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The version is one: the numbers of include/sgfreflow/version.h, the
# project's version in CMake, the library's reflow_version() (as
# sgfreflow-files --version prints it), the Python package's version (as
# setup.py reads it), the npm package's version in js/package.json, and
# the upstream part of the newest version in debian/changelog (where there
# is a debian/ folder: the upstream tarball has none).
# Usage: version_test.sh SOURCE-DIR CMAKE-VERSION SGFREFLOW-FILES
. "$(dirname "$0")/lib.sh"
src=$1 cmake_version=$2 files=$3

header=$src/include/sgfreflow/version.h
parts=()
for part in MAJOR MINOR PATCH; do
    parts+=("$(sed -n "s/^#define SGFREFLOW_VERSION_$part \([0-9][0-9]*\)$/\1/p" "$header")")
done
version=$(IFS=.; echo "${parts[*]}")
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "version.h gives no MAJOR.MINOR.PATCH: '$version'"

[ "$cmake_version" = "$version" ] || fail "CMake's version is $cmake_version, version.h's $version"

library=$("$files" --version)
[ "$library" = "sgfreflow-files $version" ] || fail "reflow_version() gives '$library', not $version"

if python=$(command -v python3); then
    got=$(cd "$src/python" && "$python" setup.py --version 2>/dev/null | tail -n 1)
    [ "$got" = "$version" ] || fail "the Python package's version is '$got', not $version"
else
    fail "python3 is not installed"
fi

# The npm package writes its version by hand.
got=$(sed -n 's/^  "version": "\(.*\)",$/\1/p' "$src/js/package.json")
[ "$got" = "$version" ] || fail "js/package.json gives version '$got', not $version"

# The Debian package's newest entry: [EPOCH:]UPSTREAM-REVISION.
if [ -d "$src/debian" ]; then
    got=$(sed -n '1s/^sgfreflow (\([0-9]*:\)\{0,1\}\(.*\)-[^-]*) .*$/\2/p' "$src/debian/changelog")
    [ "$got" = "$version" ] ||
        fail "debian/changelog's newest entry is of version '$got', not $version: $(head -n 1 "$src/debian/changelog")"
fi

finish "version test passed"
