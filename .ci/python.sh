#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# CI: the Python package, built offline as doc/python.md says (Debian's Python
# with its setuptools, wheel and pytest, in a virtual environment that sees
# them), then its tests against build/sgfreflow, which .ci/run has built,
# and the corpus. Run from .ci/run; any failure fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(python3-dev python3-setuptools python3-wheel python3-pytest python3-venv)
installed=$(dpkg-query -W -f='${db:Status-Abbrev}\n' "${packages[@]}" 2>/dev/null | grep -c '^ii' || true)
if [ "$installed" != ${#packages[@]} ]; then
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y python3-dev python3-setuptools python3-wheel python3-pytest python3-venv
fi

rm -rf venv
/usr/bin/python3 -m venv --system-site-packages venv
timeout 600 venv/bin/pip install --no-build-isolation ./python

# pytest's status 5 says that it ran no test: a failure here like any other.
status=0
timeout 900 env SGFREFLOW_PROGRAM="$PWD/build/sgfreflow" \
    bash -c 'cd python/tests && ../../venv/bin/python -m pytest -ra' || status=$?
if [ $status = 5 ]; then
    echo "FAIL: pytest found no test to run"
fi
exit $status
