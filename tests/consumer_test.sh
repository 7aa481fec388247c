#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build to a fresh prefix, checks what is there, then builds the
# projects in tests/consumer (C++) and tests/consumer_c (C99), written
# against 2.0, and tests/consumer_c_2_2 (C99) and tests/consumer_2_1 (C++),
# the 2.2 and 2.1 interfaces alone, against that prefix alone, as another project would, each twice: with
# CMake (find_package) and with the compiler alone and the flags from
# pkg-config; and runs each build. The C ones are compiled by the C compiler
# beside CXX (gcc beside g++, clang beside clang++) with -std=c99 and
# -Werror. The 2.0 ones build unchanged, and may be warned of the names
# that 2.1 deprecates; the later ones may not.
# Usage: consumer_test.sh BUILD-DIR CONSUMER-SOURCE WORK-DIR GENERATOR CXX CXXFLAGS BUILD-TYPE
#        [C-CONSUMER-SOURCE [C-2.2-CONSUMER-SOURCE [C++-2.1-CONSUMER-SOURCE]]]
. "$(dirname "$0")/lib.sh"
build=$1 source=$2 work=$3 generator=$4 cxx=$5 cxxflags=$6 build_type=$7 source_c=${8:-}
source_c22=${9:-} source_cxx21=${10:-}
case $cxx in
*clang++*) cc=${cxx/clang++/clang} ;;
*g++*) cc=${cxx/g++/gcc} ;;
*) cc=cc ;;
esac
cflags="$cxxflags -Werror"
c22flags="$cflags -std=c99 -Wall -Wextra -Wpedantic"
cxx21flags="$cxxflags -Werror"
old=-Wno-error=deprecated-declarations
cxxflags="$cxxflags $old"
# A C program that links the engine built with clang's sanitizers needs
# their C++ runtime too, and the C++ library that it uses, before the C
# compiler's own checks can link a program.
c_ldflags=
case $cc in
*clang*) [[ $cxxflags == *-fsanitize=* ]] && c_ldflags="-fsanitize-link-c++-runtime -lstdc++" ;;
esac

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
for file in bin/sgfreflow include/sgfreflow/reflow.h include/sgfreflow/reflow.hpp \
    include/sgfreflow/version.h; do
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

# configure_consumer NAME SOURCE LANGUAGE COMPILER FLAGS [LINK-FLAGS]:
# configures and builds the consumer in SOURCE in $work/NAME with only the
# prefix to find the package in, so that neither a package registry nor a
# copy installed on the system can stand in for it.
configure_consumer() {
    local name=$1 dir=$2 language=$3 compiler=$4 flags=$5 link_flags=${6:-} found
    if ! cmake -S "$dir" -B "$work/$name" -G "$generator" \
            -DCMAKE_"$language"_COMPILER="$compiler" -DCMAKE_"$language"_FLAGS="$flags" \
            -DCMAKE_EXE_LINKER_FLAGS="$link_flags" \
            -DCMAKE_BUILD_TYPE="$build_type" \
            -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
            -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >"$work/$name-configure.log" 2>&1; then
        cat "$work/$name-configure.log"
        echo "FAIL: configuring the consumer in $dir"
        exit 1
    fi
    if grep -q 'CMake Warning' "$work/$name-configure.log"; then
        cat "$work/$name-configure.log"
        fail "configuring the consumer in $dir warns"
    fi
    found=$(sed -n 's/^sgfreflow_DIR:PATH=//p' "$work/$name/CMakeCache.txt")
    case $found in
    "$prefix"/*) ;;
    *) fail "find_package(sgfreflow) found '$found', not the package under $prefix" ;;
    esac
    if ! cmake --build "$work/$name" >"$work/$name-build.log" 2>&1; then
        cat "$work/$name-build.log"
        echo "FAIL: building the consumer in $dir"
        exit 1
    fi
}
configure_consumer build "$source" CXX "$cxx" "$cxxflags"
if [ -n "$source_c" ]; then
    configure_consumer build-c "$source_c" C "$cc" "$cflags $old" "$c_ldflags"
    # The C consumer's project has no C++: it is linked by the C compiler.
    grep -q '^CMAKE_CXX_COMPILER' "$work/build-c/CMakeCache.txt" &&
        fail "the C consumer's project knows a C++ compiler"
fi
if [ -n "$source_c22" ]; then
    configure_consumer build-c22 "$source_c22" C "$cc" "$c22flags" "$c_ldflags"
fi
if [ -n "$source_cxx21" ]; then
    configure_consumer build-21 "$source_cxx21" CXX "$cxx" "$cxx21flags"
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
    # shellcheck disable=SC2086
    if [ -n "$source_c" ] && ! "$cc" $cflags $old $c_ldflags -std=c99 -o "$work/consumer-c-pkg-config" \
            "$source_c/main.c" $flags >"$work/pkg-config-build-c.log" 2>&1; then
        cat "$work/pkg-config-build-c.log"
        fail "building the C consumer with the flags of pkg-config: $flags"
    fi
    # shellcheck disable=SC2086
    if [ -n "$source_c22" ] && ! "$cc" $c22flags $c_ldflags -o "$work/consumer-c22-pkg-config" \
            "$source_c22/main.c" $flags >"$work/pkg-config-build-c22.log" 2>&1; then
        cat "$work/pkg-config-build-c22.log"
        fail "building the 2.1 C consumer with the flags of pkg-config: $flags"
    fi
    # shellcheck disable=SC2086
    if [ -n "$source_cxx21" ] && ! "$cxx" $cxx21flags -std=c++17 -o "$work/consumer-21-pkg-config" \
            "$source_cxx21/main.cpp" $flags >"$work/pkg-config-build-21.log" 2>&1; then
        cat "$work/pkg-config-build-21.log"
        fail "building the 2.1 C++ consumer with the flags of pkg-config: $flags"
    fi
fi

# prints WANT CONSUMER...: each consumer built runs, exits with status 0
# and prints exactly WANT.
prints() {
    local want=$1 consumer name status
    shift
    for consumer in "$@"; do
        [ -x "$consumer" ] || { fail "${consumer#"$work"/} was not built"; continue; }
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
}

# Each consumer reflows a one-line record at limit 20 and prints the result
# and a line feed, then refuses the limit 0 and a record in UTF-16.
want=$'(;GM[1]FF[4]SZ[19]\n;B[pd];W[dp]C[Nice \nmove here and \nthere])\n'
want+=$'Invalid limit\nUnsupported encoding: UTF-16LE\n'
prints "$want" "$work/build/consumer" "$work/consumer-pkg-config"
[ -z "$source_c" ] || prints "$want" "$work/build-c/consumer" "$work/consumer-c-pkg-config"

# The 2.1 consumers: the same, then the version of the library; the C one
# a record cut short inside a value before it, and the version of its
# header too.
version=$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' "$(dirname "$config")/sgfreflowConfigVersion.cmake")
records=$'(;GM[1];B[pd])\nunchanged: -\nnot-a-record: Not a game record\ninvalid-limit: Invalid limit\n'
[ -z "$source_c22" ] || prints "$want(;C[cut short (cut inside a value)"$'\n'"${records}sgfreflow $version, built against $version"$'\n' \
    "$work/build-c22/consumer" "$work/consumer-c22-pkg-config"
[ -z "$source_cxx21" ] || prints "${want}sgfreflow $version"$'\n' \
    "$work/build-21/consumer" "$work/consumer-21-pkg-config"

# The install tree can be moved: pkg-config then names the new place.
if [ -f "$pcdir/sgfreflow.pc" ] && command -v pkg-config >/dev/null; then
    mv "$prefix" "$work/moved"
    moved_pcdir=$work/moved/${pcdir#"$prefix"/}
    cflags=$(PKG_CONFIG_LIBDIR=$moved_pcdir PKG_CONFIG_PATH= pkg-config --cflags sgfreflow | sed "s/ *$//")
    [ -f "${cflags#-I}/sgfreflow/reflow.h" ] && [[ $cflags == -I"$work"/moved/* ]] ||
        fail "after moving the install tree, pkg-config --cflags gives: $cflags"
    mv "$work/moved" "$prefix"
fi

finish "consumer test passed"
