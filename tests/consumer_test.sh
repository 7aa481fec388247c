#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build to a fresh prefix, checks what is there, then builds the
# project in tests/consumer against that prefix alone, as another project
# would, twice: with CMake (find_package) and with the compiler alone and
# the flags from pkg-config; and runs each build.
# Usage: consumer_test.sh BUILD-DIR CONSUMER-SOURCE WORK-DIR GENERATOR CXX CXXFLAGS BUILD-TYPE
set -u
build=$1 source=$2 work=$3 generator=$4 cxx=$5 cxxflags=$6 build_type=$7
failed=0
fail() { echo "FAIL: $*"; failed=1; }

rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
if ! cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
    cat "$work/install.log"
    echo "FAIL: cmake --install"
    exit 1
fi

# What the install puts where. The library directory is lib or lib64 or a
# multiarch folder, depending on the system.
for file in bin/sgfreflow include/sgfreflow/reflow.h; do
    [ -f "$prefix/$file" ] || fail "$file is not installed"
done
# The manual page, compressed unless the build was told not to.
man=$prefix/share/man/man1/sgfreflow.1
if [ -f "$man.gz" ]; then
    gzip -dc "$man.gz" | grep -q '^\.TH SGFREFLOW 1 ' || fail "share/man/man1/sgfreflow.1.gz is not the page"
    [ ! -e "$man" ] || fail "the manual page is installed both compressed and not"
elif [ -f "$man" ]; then
    grep -q '^\.TH SGFREFLOW 1 ' "$man" || fail "share/man/man1/sgfreflow.1 is not the page"
else
    fail "no manual page share/man/man1/sgfreflow.1.gz or sgfreflow.1"
fi
# The Debian copyright file and changelog are for the packages only.
[ ! -e "$prefix/share/doc" ] || fail "share/doc is installed: $(find "$prefix/share/doc")"
config=$(find "$prefix" -path '*/cmake/sgfreflow/sgfreflowConfig.cmake')
[ -n "$config" ] || fail "no sgfreflowConfig.cmake under lib*/cmake/sgfreflow"
[ -n "$(find "$prefix" -name libsgfreflow.a)" ] || fail "libsgfreflow.a is not installed"
[ -x "$prefix/bin/sgfreflow" ] || fail "bin/sgfreflow is not executable"
got=$(printf '(;B[aa] ;W[bb])' | "$prefix/bin/sgfreflow" 5)
[ "$got" = $'(\n;B[aa]\n;W[bb])' ] || fail "the installed program wrote: $got"

# The consumer: configured with only the prefix to find the package in, so
# that neither a package registry nor a copy installed on the system can
# stand in for it.
if ! cmake -S "$source" -B "$work/build" -G "$generator" \
        -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_BUILD_TYPE="$build_type" \
        -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
        -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >"$work/configure.log" 2>&1; then
    cat "$work/configure.log"
    echo "FAIL: configuring the consumer"
    exit 1
fi
if grep -q 'CMake Warning' "$work/configure.log"; then
    cat "$work/configure.log"
    fail "configuring the consumer warns"
fi
found=$(sed -n 's/^sgfreflow_DIR:PATH=//p' "$work/build/CMakeCache.txt")
case $found in
"$prefix"/*) ;;
*) fail "find_package(sgfreflow) found '$found', not the package under $prefix" ;;
esac
if ! cmake --build "$work/build" >"$work/build.log" 2>&1; then
    cat "$work/build.log"
    echo "FAIL: building the consumer"
    exit 1
fi

# The same program, compiled and linked with the flags pkg-config gives for
# the installed sgfreflow.pc; pkg-config looks in the prefix alone.
pcdir=$(dirname "$(find "$prefix" -path '*/pkgconfig/sgfreflow.pc' | head -n 1)")
if ! command -v pkg-config >/dev/null; then
    fail "pkg-config is not installed (Debian: apt-get install pkgconf)"
elif [ ! -f "$pcdir/sgfreflow.pc" ]; then
    fail "no sgfreflow.pc under lib*/pkgconfig"
else
    if ! flags=$(PKG_CONFIG_LIBDIR=$pcdir PKG_CONFIG_PATH= pkg-config --cflags --libs sgfreflow 2>&1); then
        fail "pkg-config --cflags --libs sgfreflow: $flags"
    fi
    version=$(PKG_CONFIG_LIBDIR=$pcdir PKG_CONFIG_PATH= pkg-config --modversion sgfreflow)
    [ "$version" = "$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' "$(dirname "$config")/sgfreflowConfigVersion.cmake")" ] ||
        fail "pkg-config gives version '$version', not the CMake package's"
    # The flags name the prefix's folders (through the .pc file's own
    # place), not any other.
    for flag in $flags; do
        case $flag in
        -I* | -L*)
            dir=${flag:2}
            [ -d "$dir" ] || fail "pkg-config names $dir, which is not a folder"
            case $(cd "$dir" 2>/dev/null && pwd -P) in
            "$(cd "$prefix" && pwd -P)"/*) ;;
            *) fail "pkg-config names $dir, outside $prefix" ;;
            esac
            ;;
        esac
    done
    # shellcheck disable=SC2086
    if ! "$cxx" $cxxflags -std=c++17 -o "$work/consumer-pkg-config" "$source/main.cpp" $flags \
            >"$work/pkg-config-build.log" 2>&1; then
        cat "$work/pkg-config-build.log"
        fail "building the consumer with the flags of pkg-config: $flags"
    fi
fi

# The consumer reflows a one-line record at limit 20 and prints the result
# and a line feed.
want=$'(;GM[1]FF[4]SZ[19]\n;B[pd];W[dp]C[Nice \nmove here and \nthere])\n'
for consumer in "$work/build/consumer" "$work/consumer-pkg-config"; do
    [ -x "$consumer" ] || continue
    name=${consumer#"$work"/}
    "$consumer" >"$work/out"
    status=$?
    [ $status = 0 ] || fail "$name exited with status $status"
    if [ "$(cat "$work/out"; echo x)" != "${want}x" ]; then
        fail "the output of $name differs"
        echo "  expected:"; printf '%s' "$want" | od -An -c
        echo "  actual:"; od -An -c "$work/out"
    fi
done

# The install tree can be moved: pkg-config then names the new place.
if [ -f "$pcdir/sgfreflow.pc" ] && command -v pkg-config >/dev/null; then
    mv "$prefix" "$work/moved"
    moved_pcdir=$work/moved/${pcdir#"$prefix"/}
    cflags=$(PKG_CONFIG_LIBDIR=$moved_pcdir PKG_CONFIG_PATH= pkg-config --cflags sgfreflow | sed "s/ *$//")
    [ -f "${cflags#-I}/sgfreflow/reflow.h" ] && [[ $cflags == -I"$work"/moved/* ]] ||
        fail "after moving the install tree, pkg-config --cflags gives: $cflags"
    mv "$work/moved" "$prefix"
fi

[ $failed = 0 ] && echo "consumer test passed"
[ $failed = 0 ]
