# SPDX-License-Identifier: MIT
"""What the tests share: the sgfreflow program to compare with, and the
corpus of real records.

SGFREFLOW_PROGRAM names the program (default: build/sgfreflow of this
source tree); SGFREFLOW_CORPUS_DIR names the corpus folder (default:
../shared/corpus beside the source tree). Tests that need either are
skipped, with a message, when it is absent; a program named by the
variable must exist."""

import os
import pathlib
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]


@pytest.fixture(scope="session")
def program():
    """The path of the sgfreflow program."""
    named = os.environ.get("SGFREFLOW_PROGRAM")
    if named:
        path = pathlib.Path(named)
        assert path.is_file(), f"SGFREFLOW_PROGRAM names {named}, which is not a file"
        return path
    path = ROOT / "build" / "sgfreflow"
    if not path.is_file():
        pytest.skip(f"no program at {path} (build it, or set SGFREFLOW_PROGRAM)")
    return path


@pytest.fixture(scope="session")
def corpus():
    """The paths of every record (*.sgf, any letter case) of the corpus, in
    order."""
    folder = pathlib.Path(os.environ.get("SGFREFLOW_CORPUS_DIR", ROOT.parent / "shared" / "corpus"))
    if not folder.is_dir():
        pytest.skip(f"no corpus folder at {folder} (set SGFREFLOW_CORPUS_DIR to point at one)")
    records = sorted(p for p in folder.rglob("*") if p.suffix.lower() == ".sgf" and p.is_file())
    assert records, f"no *.sgf files in {folder}"
    return records


def run_program(program, data, *args):
    """Run the program on data; return its status, output and error output."""
    done = subprocess.run([str(program), *map(str, args)], input=data, capture_output=True)
    return done.returncode, done.stdout, done.stderr
