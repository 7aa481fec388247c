# SPDX-License-Identifier: MIT
"""What the tests share: the sgfreflow program to compare with, the
corpus of real records, and the table of whole-record cases.

SGFREFLOW_PROGRAM names the program (default: build/sgfreflow of this
source tree); SGFREFLOW_CORPUS_DIR names the corpus folder (default:
../shared/corpus beside the source tree). Tests that need either are
skipped, with a message, when it is absent; a program named by the
variable must exist. The table, tests/record_cases.tsv of the source tree,
is absent from the source distribution: its tests are skipped there."""

import os
import pathlib
import re
import subprocess
from typing import NamedTuple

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


RECORD_CASES = ROOT / "tests" / "record_cases.tsv"


class RecordCase(NamedTuple):
    """One row of the table of whole-record cases (its header says more)."""

    line: int
    name: str
    limit: str  # the argument's text, or "none"
    options: dict  # tidy_record's keyword arguments
    input: bytes
    result: str  # the library's name of the result
    status: int
    output: bytes
    message: str  # "-" for none


def unescape(field):
    """The bytes that a field of the table, written with its escapes,
    stands for."""
    if field == '""':
        return b""
    named = {b"t": b"\t", b"n": b"\n", b"r": b"\r"}

    def byte(found):
        escape = found[1]
        return bytes([int(escape[1:], 16)]) if escape[:1] == b"x" else named.get(escape, escape)

    return re.sub(rb"\\(x[0-9a-fA-F]{2}|.)", byte, field.encode("latin-1"), flags=re.S)


def record_cases(program_only=False):
    """The table's rows as pytest parameters (program_only: those without
    options, which the program runs), or one that is skipped where the
    table is absent."""
    if not RECORD_CASES.is_file():
        return [pytest.param(None, marks=pytest.mark.skip(
            reason=f"no table of cases at {RECORD_CASES} (not in the source distribution)"))]
    cases = []
    text = RECORD_CASES.read_text(encoding="latin-1")
    for number, line in enumerate(text.split("\n"), 1):
        if not line or line.startswith("#"):
            continue
        fields = line.split("\t")
        assert len(fields) == 8, f"{RECORD_CASES}:{number}: {len(fields)} fields, not 8"
        name, limit, options, data, result, status, output, message = fields
        if program_only and options != "-":
            continue
        chosen = {} if options == "-" else {option: True for option in options.split(",")}
        case = RecordCase(number, name, limit, chosen, unescape(data), result, int(status),
                          unescape(output), message)
        cases.append(pytest.param(case, id=f"{number}-{name}"))
    return cases
