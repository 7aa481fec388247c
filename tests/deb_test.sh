#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the Debian packages of the build with cpack and checks their names,
# control fields, contents and file modes; then unpacks the programs' package and runs
# what it holds. Usage: deb_test.sh BUILD-DIR WORK-DIR
. "$(dirname "$0")/lib.sh"
build=$1 work=$2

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
contains "$development" ./usr/include/sgfreflow/reflow.h ./usr/include/sgfreflow/reflow.hpp \
    ./usr/include/sgfreflow/version.h \
    ./usr/share/doc/sgfreflow-dev/copyright ./usr/share/doc/sgfreflow-dev/changelog.gz
grep -q '/libsgfreflow\.a$' "$work/list" || fail "sgfreflow-dev lacks libsgfreflow.a"
grep -q '/cmake/sgfreflow/sgfreflowConfig\.cmake$' "$work/list" ||
    fail "sgfreflow-dev lacks sgfreflowConfig.cmake"
grep -q '/pkgconfig/sgfreflow\.pc$' "$work/list" || fail "sgfreflow-dev lacks sgfreflow.pc"
contains "$program" ./usr/bin/sgfreflow ./usr/share/man/man1/sgfreflow.1.gz \
    ./usr/bin/sgfreflow-files ./usr/share/man/man1/sgfreflow-files.1.gz \
    ./usr/share/doc/sgfreflow/copyright ./usr/share/doc/sgfreflow/changelog.gz
# The program's package is only the two programs, their manual pages, and
# the copyright file and changelog.
dpkg-deb -c "$program" | awk '{print $NF}' | grep -v '/$' >"$work/files"
[ "$(wc -l <"$work/files")" = 6 ] || fail "sgfreflow holds more than six files: $(cat "$work/files")"

# File modes: folders and the program rwxr-xr-x, every other file
# rw-r--r--, all owned by root.
for deb in "$program" "$development"; do
    dpkg-deb -c "$deb" | while read -r mode owner _ _ _ path; do
        case $path in
        */ | ./usr/bin/*) want=rwxr-xr-x ;;
        *) want=rw-r--r-- ;;
        esac
        [ "${mode:1}" = $want ] || echo "FAIL: $(basename "$deb"): $path has mode $mode"
        [ "$owner" = root/root ] || echo "FAIL: $(basename "$deb"): $path is owned by $owner"
    done
done >"$work/modes"
[ -s "$work/modes" ] && { cat "$work/modes"; failed=1; }

# Control fields.
[ "$(dpkg-deb -f "$program" Package)" = sgfreflow ] || fail "wrong package name"
[ "$(dpkg-deb -f "$development" Package)" = sgfreflow-dev ] || fail "wrong -dev package name"
dpkg-deb -f "$program" Depends | grep -q libc6 || fail "sgfreflow does not depend on libc6"
version=$(dpkg-deb -f "$program" Version)
for deb in "$program" "$development"; do
    maintainer=$(dpkg-deb -f "$deb" Maintainer)
    [[ $maintainer =~ ^[^\<\>]*[^\ \<\>]\ \<[^@\<\>\ ]+@[^@\<\>\ ]+\>$ ]] ||
        fail "$(basename "$deb"): Maintainer is not 'Name <address>': $maintainer"
done

# What the packages hold.
dpkg-deb -x "$program" "$work/root"
dpkg-deb -x "$development" "$work/root-dev"

# gzip -9n files (the manual page, the changelogs): sound, with neither a
# file name nor a time stamp in the header, and at the best compression
# (the extra flags byte is 2).
for gz in "$work/root/usr/share/man/man1/sgfreflow.1.gz" \
    "$work/root/usr/share/man/man1/sgfreflow-files.1.gz" \
    "$work/root/usr/share/doc/sgfreflow/changelog.gz" \
    "$work/root-dev/usr/share/doc/sgfreflow-dev/changelog.gz"; do
    name=${gz#"$work"/}
    if ! gzip -t "$gz" 2>/dev/null; then
        fail "$name is not gzip"
        continue
    fi
    header=$(head -c 9 "$gz" | od -An -tu1 | tr -s ' ')
    [ "$header" = " 31 139 8 0 0 0 0 0 2" ] || fail "$name is not made by gzip -9n: header$header"
done
gzip -dc "$work/root/usr/share/man/man1/sgfreflow.1.gz" | grep -q "^\.TH SGFREFLOW 1 .*sgfreflow $version" ||
    fail "the packaged manual page is not the page of version $version"

# The changelog's newest entry is this version, signed by the maintainer;
# the copyright file is machine-readable and gives the MIT licence.
for doc in "$work/root/usr/share/doc/sgfreflow" "$work/root-dev/usr/share/doc/sgfreflow-dev"; do
    first=$(gzip -dc "$doc/changelog.gz" | head -n 1)
    [ "$first" = "sgfreflow ($version) unstable; urgency=medium" ] ||
        fail "${doc#"$work"/}/changelog.gz begins with: $first"
    trailer=$(gzip -dc "$doc/changelog.gz" | grep '^ -- ' | head -n 1)
    [ "${trailer%%>  *}>" = " -- $(dpkg-deb -f "$program" Maintainer)" ] ||
        fail "${doc#"$work"/}/changelog.gz is not signed by the maintainer: $trailer"
    grep -Eq '>  (Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-9]{2} [A-Z][a-z]{2} [0-9]{4} 00:00:00 \+0000$' <<<"$trailer" ||
        fail "${doc#"$work"/}/changelog.gz has no date like 'Tue, 22 Dec 2026 00:00:00 +0000': $trailer"
    head -n 1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
        fail "${doc#"$work"/}/copyright is not machine-readable"
    grep -qx 'License: MIT' "$doc/copyright" && grep -q 'Permission is hereby granted' "$doc/copyright" ||
        fail "${doc#"$work"/}/copyright does not give the MIT licence"
done

# The programs are stripped: no symbol table.
for program_file in sgfreflow sgfreflow-files; do
    if readelf -S "$work/root/usr/bin/$program_file" | grep -q '\.symtab'; then
        fail "the packaged $program_file is not stripped"
    fi
done

# What the package installs works.
got=$(printf '(;B[aa] ;W[bb])' | "$work/root/usr/bin/sgfreflow" 5)
[ "$got" = $'(\n;B[aa]\n;W[bb])' ] || fail "the packaged program wrote: $got"
printf '(;B[aa] ;W[bb])' >"$work/record.sgf"
"$work/root/usr/bin/sgfreflow-files" --limit 5 "$work/record.sgf" &&
    [ "$(cat "$work/record.sgf")" = $'(\n;B[aa]\n;W[bb])' ] ||
    fail "the packaged sgfreflow-files wrote: $(cat "$work/record.sgf")"

finish "deb test passed"
