#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# CI: the Python package, built offline as doc/python.md says (Debian's Python
# with its setuptools, wheel and pytest, in a virtual environment that sees
# them), then its tests against build/sgfreflow, which .ci/run has built,
# and the corpus. Then its source distribution, made by python -m build,
# installed offline into a fresh virtual environment: its tests there, and
# python -m sgfreflow through the program's own command-line and stream
# tests. Run from .ci/run; any failure fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

# (python3-build makes the source distribution, python3-mypy checks the
# stubs in the tests.)
packages=(python3-dev python3-setuptools python3-wheel python3-pytest python3-venv python3-build python3-mypy)
installed=$(dpkg-query -W -f='${db:Status-Abbrev}\n' "${packages[@]}" 2>/dev/null | grep -c '^ii' || true)
if [ "$installed" != ${#packages[@]} ]; then
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y python3-dev python3-setuptools python3-wheel python3-pytest python3-venv python3-build python3-mypy
fi

rm -rf venv
/usr/bin/python3 -m venv --system-site-packages venv
timeout 600 venv/bin/pip install --no-build-isolation ./python

# run_tests COMMAND: runs the tests as COMMAND does, against build/sgfreflow.
# pytest's status 5 says that it ran no test: a failure here like any other.
run_tests() {
    local status=0
    timeout 900 env SGFREFLOW_PROGRAM="$PWD/build/sgfreflow" bash -c "$1" || status=$?
    if [ $status = 5 ]; then
        echo "FAIL: pytest found no test to run"
    fi
    return $status
}
run_tests 'cd python/tests && ../../venv/bin/python -m pytest -ra'

# The source distribution, as doc/python.md makes it: it holds the engine,
# and installs and works without the source tree or the network.
rm -rf python/dist sdist-venv
timeout 300 /usr/bin/python3 -m build --sdist --no-isolation python
version=$(venv/bin/python -c 'import sgfreflow; print(sgfreflow.__version__)')
tar -tzf "python/dist/sgfreflow-$version.tar.gz" | grep -x "sgfreflow-$version/lib/reflow_rules.cpp" >/dev/null
/usr/bin/python3 -m venv --system-site-packages sdist-venv
timeout 600 sdist-venv/bin/pip install --no-build-isolation --no-index python/dist/sgfreflow-*.tar.gz
run_tests 'cd python/tests && ../../sdist-venv/bin/python -m pytest -ra test_reflow.py test_main.py test_types.py test_record.py'

# python -m sgfreflow as the program, through the program's tests (the
# Python interpreter itself refuses a folder as standard input).
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '#!/bin/sh\nexec "%s" -m sgfreflow "$@"\n' "$PWD/sdist-venv/bin/python" >"$work/sgfreflow"
chmod +x "$work/sgfreflow"
(cd "$work" && ./sgfreflow 40 <"$OLDPWD/examples/game.sgf" | cmp - "$OLDPWD/examples/game-40.sgf")
bash tests/cli_test.sh "$work/sgfreflow"
IO_TEST_SKIP_FOLDER_INPUT=1 timeout 300 bash tests/io_test.sh "$work/sgfreflow" build/tests/pty_stdin \
    build/tests/nonblock_pipe ../shared/corpus
