#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build to a fresh prefix, checks what is there, then builds the
# project in tests/consumer against that prefix alone, as another project
# would, and runs it.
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
for file in bin/sgfreflow share/man/man1/sgfreflow.1 include/sgfreflow/reflow.h; do
    [ -f "$prefix/$file" ] || fail "$file is not installed"
done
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

# The consumer reflows a one-line record at limit 20 and prints the result
# and a line feed.
want=$'(;GM[1]FF[4]SZ[19]\n;B[pd];W[dp]C[Nice \nmove here and \nthere])\n'
"$work/build/consumer" >"$work/out"
status=$?
[ $status = 0 ] || fail "the consumer exited with status $status"
if [ "$(cat "$work/out"; echo x)" != "${want}x" ]; then
    fail "the consumer's output differs"
    echo "  expected:"; printf '%s' "$want" | od -An -c
    echo "  actual:"; od -An -c "$work/out"
fi

[ $failed = 0 ] && echo "consumer test passed"
[ $failed = 0 ]
