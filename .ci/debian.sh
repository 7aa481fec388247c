#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# CI: the Debian source package, as a maintainer uploads it. From a clean
# export of the tree (git archive: the committed tree, with the changes to
# tracked files not yet committed): the upstream tarball and the source
# package (dpkg-buildpackage -S); the binary packages built from that
# source package, with the test suite (dpkg-buildpackage -b); lintian
# --pedantic on both, with no error and no warning; a second build in
# another folder, time zone and umask, whose packages must be the same
# bytes; then, as root on a CI machine, the packages installed with apt,
# the programs and their manual pages, the autopkgtests, and a clean
# removal. Run from .ci/run; any failure fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
start=$SECONDS
jobs=${SGFREFLOW_DEBIAN_JOBS:-2}

# The build's tools and its dependencies, where missing.
missing=()
for tool in dpkg-buildpackage:dpkg-dev lintian:lintian autopkgtest:autopkgtest man:man-db; do
    command -v "${tool%%:*}" >/dev/null || missing+=("${tool#*:}")
done
if [ ${#missing[@]} -gt 0 ] || ! dpkg-checkbuilddeps >/dev/null 2>&1; then
    apt-get update
    if [ ${#missing[@]} -gt 0 ]; then
        DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
    fi
    DEBIAN_FRONTEND=noninteractive apt-get build-dep ./ -y --no-install-recommends
fi

version=$(dpkg-parsechangelog -S Version)
upstream=${version%-*}
arch=$(dpkg-architecture -q DEB_HOST_ARCH)
work=$(mktemp -d /tmp/sgfreflow-debian.XXXXXX)
trap '[ -n "${SGFREFLOW_DEBIAN_KEEP:-}" ] || rm -rf "$work"' EXIT

# A package build sees only what a build machine has: no tool of this
# machine outside the system's folders (such as another Python), and no
# variable of the caller's.
build_env() {
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$work/home" LC_ALL=C.UTF-8 "$@"
}
mkdir -p "$work/home"

# The export: the upstream tarball is the tree without debian/, and the
# source package adds debian/ to it. The tree is HEAD's, with the changes
# to tracked files not yet committed (git stash create makes a commit of
# them, and changes nothing; it needs a name to make it with).
tree=$(git -c user.name=sgfreflow -c user.email=sgfreflow@localhost stash create)
tree=${tree:-HEAD}
mkdir -p "$work/source/sgfreflow-$upstream"
git archive --prefix="sgfreflow-$upstream/" "$tree" ':(exclude)debian' |
    xz -6 >"$work/source/sgfreflow_$upstream.orig.tar.xz"
tar -xJf "$work/source/sgfreflow_$upstream.orig.tar.xz" -C "$work/source"
git archive "$tree" debian | tar -x -C "$work/source/sgfreflow-$upstream"
(cd "$work/source/sgfreflow-$upstream" && build_env dpkg-buildpackage -us -uc -S) \
    >"$work/source.log" 2>&1 || { cat "$work/source.log"; echo "FAIL: dpkg-buildpackage -S"; exit 1; }
dsc=$work/source/sgfreflow_$version.dsc

# build FOLDER OPTIONS [ENV...]: unpacks the source package into FOLDER and
# builds the binary packages there with DEB_BUILD_OPTIONS set to OPTIONS.
build() {
    local folder=$1 options=$2
    shift 2
    mkdir -p "$folder"
    dpkg-source -x "$dsc" "$folder/sgfreflow-$upstream" >"$folder/extract.log" 2>&1 ||
        { cat "$folder/extract.log"; echo "FAIL: dpkg-source -x"; exit 1; }
    if ! (cd "$folder/sgfreflow-$upstream" &&
        build_env DEB_BUILD_OPTIONS="$options" "$@" dpkg-buildpackage -us -uc -b) \
        >"$folder/build.log" 2>&1; then
        cat "$folder/build.log"
        echo "FAIL: dpkg-buildpackage -b in $folder"
        exit 1
    fi
}
build "$work/first" "parallel=$jobs"
# The test suite's closing lines, from the package build.
grep -E '^(100% tests passed|[0-9]+% tests passed|=+ .* (passed|failed).* =+$)' "$work/first/build.log"
echo "first build: $((SECONDS - start)) s"

# lintian on the source package and the binary packages: information tags
# are shown and allowed, an error or a warning fails.
lintian --pedantic --display-info --fail-on error,warning \
    "$work/source/sgfreflow_${version}_source.changes" \
    "$work/first/sgfreflow_${version}_${arch}.changes" >"$work/lintian" 2>"$work/lintian.err" ||
    { cat "$work/lintian" "$work/lintian.err"; echo "FAIL: lintian"; exit 1; }
echo "== lintian --pedantic (no error, no warning):"
cat "$work/lintian"
grep -q '^[EW]: ' "$work/lintian" && { echo "FAIL: lintian reports errors or warnings"; exit 1; }

# Reproducible: a second build, elsewhere, at another time zone and umask
# and without the tests, makes the same bytes.
mkdir -p "$work/second/elsewhere"
build "$work/second/elsewhere" "nocheck parallel=$jobs" TZ=Asia/Kathmandu sh -c 'umask 002 && exec "$@"' sh
count=0
for deb in "$work"/first/*.deb "$work"/first/*.ddeb; do
    [ -e "$deb" ] || continue
    count=$((count + 1))
    other=$work/second/elsewhere/$(basename "$deb")
    if ! cmp "$deb" "$other"; then
        command -v diffoscope >/dev/null && diffoscope "$deb" "$other" | head -100
        echo "FAIL: $(basename "$deb") is not reproducible"
        exit 1
    fi
done
[ $count -ge 3 ] || { echo "FAIL: the build made $count packages"; exit 1; }
echo "reproducible: $count packages the same bytes in both builds"
echo "second build done: $((SECONDS - start)) s"

# Installing the packages changes the machine: only as root on a CI machine.
if [ "${CI:-}" != true ] || [ "$(id -u)" != 0 ]; then
    echo "Skipping the install and the autopkgtests: not root with CI=true."
    exit 0
fi
# As the README has it: the packages from the folder they were built in,
# the programs and both manual pages, the autopkgtests
# (debian/tests/control) on this machine with these packages, and a purge
# that leaves nothing behind.
# apt asks nothing, puts these packages in place of any installed before
# (of the same version too), and a step that fails from here on removes
# them, so that the machine is left as a run found it, or without them.
purge() {
    DEBIAN_FRONTEND=noninteractive apt-get purge -y sgfreflow libsgfreflow-dev python3-sgfreflow \
        </dev/null >"$work/purge.log" 2>&1
}
trap 'status=$?; [ $status = 0 ] || purge || cat "$work/purge.log"; [ -n "${SGFREFLOW_DEBIAN_KEEP:-}" ] || rm -rf "$work"' EXIT
cd "$work/first"
DEBIAN_FRONTEND=noninteractive \
    apt-get install -y --reinstall ./sgfreflow_*.deb ./libsgfreflow-dev_*.deb ./python3-sgfreflow_*.deb \
    </dev/null >"$work/install.log" 2>&1 || { cat "$work/install.log"; echo "FAIL: apt-get install"; exit 1; }
cd "$src"
for package in sgfreflow libsgfreflow-dev python3-sgfreflow; do
    [ "$(dpkg-query -W -f '${Version}' "$package")" = "$version" ] ||
        { echo "FAIL: $package $version is not installed"; exit 1; }
done
/usr/bin/sgfreflow 40 <examples/game.sgf | cmp - examples/game-40.sgf
man sgfreflow | grep 'EXIT STATUS' >/dev/null
man sgfreflow-files | grep 'EXIT STATUS' >/dev/null

debs=()
for package in sgfreflow libsgfreflow-dev python3-sgfreflow; do
    debs+=("$work/first/${package}_${version}_${arch}.deb")
done
build_env autopkgtest --no-built-binaries "${debs[@]}" "$dsc" -- null >"$work/autopkgtest.log" 2>&1 ||
    { cat "$work/autopkgtest.log"; echo "FAIL: autopkgtest"; exit 1; }
# Its summary, a line a test, and the count.
sed -n '/@@@@ summary$/,$p' "$work/autopkgtest.log" | grep -E '^[^ ]+ +(PASS|FAIL|SKIP|FLAKY)' |
    tee "$work/autopkgtest.summary"
echo "autopkgtest: $(grep -c ' PASS' "$work/autopkgtest.summary") passed, $(grep -vc ' PASS' "$work/autopkgtest.summary") failed"

purge || { cat "$work/purge.log"; echo "FAIL: apt-get purge"; exit 1; }
for package in sgfreflow libsgfreflow-dev python3-sgfreflow; do
    # Not installed, and no configuration files left: "" or "?n".
    status=$(dpkg-query -W -f '${db:Status-Abbrev}' "$package" 2>/dev/null || true)
    case $status in
    "" | ?n*) ;;
    *) echo "FAIL: $package is in state '$status' after its purge"; exit 1 ;;
    esac
done
for path in /usr/bin/sgfreflow /usr/bin/sgfreflow-files /usr/include/sgfreflow \
    /usr/share/doc/sgfreflow /usr/lib/python3/dist-packages/sgfreflow; do
    [ ! -e "$path" ] || { echo "FAIL: $path is left after the purge"; exit 1; }
done
echo "debian: passed in $((SECONDS - start)) s"
