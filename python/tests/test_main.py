# SPDX-License-Identifier: MIT
"""python -m sgfreflow against the sgfreflow program: the same output,
status and messages for each case of arguments and input. (CI also runs
the program's own command-line and stream tests on it.)"""

import subprocess
import sys

import pytest

from conftest import run_program

RECORD = b"(;GM[1]FF[4]SZ[19];B[pd];W[dp]C[Nice move here and there])\n"

# (arguments, input)
CASES = [
    ([], RECORD),
    (["20"], RECORD),
    ([" +20abc"], RECORD),
    (["-3"], b"(;B[aa];W[bb])"),
    (["32767"], RECORD),
    (["0"], RECORD),
    (["abc"], RECORD),
    (["65615"], RECORD),
    (["-32769"], RECORD),
    (["99999999999999999999"], RECORD),
    ([""], RECORD),
    (["20", "30"], RECORD),
    (["a", "b", "c"], b""),
    ([], b""),
    ([], b" \r\n "),
    ([], b"\xef\xbb\xbf(;C[a\x00b]\r\n;B[aa])\x1a"),
    (["1"], b"(;C[\xe4\xbd\xa0 \xff\xfe words])"),
    ([], b"\xff\xfe(\x00;\x00"),
    (["20"], b" \n\x00\x00\xfe\xff\x00(\x00"),
    ([], b"\xff\xfe"),
    (["30"], b";B[aa]C[a comment of some words]\r\n" * 4000),
]


def run_module(data, *args):
    """Run python -m sgfreflow on data; return its status, output and
    error output."""
    done = subprocess.run([sys.executable, "-m", "sgfreflow", *args], input=data,
                          capture_output=True)
    return done.returncode, done.stdout, done.stderr


@pytest.mark.parametrize("args,data", CASES, ids=range(len(CASES)))
def test_as_the_program(program, args, data):
    assert run_module(data, *args) == run_program(program, data, *args)


def test_output_is_input(tmp_path):
    path = tmp_path / "record.sgf"
    path.write_bytes(RECORD)
    with open(path, "rb") as given, open(path, "ab") as taken:
        done = subprocess.run([sys.executable, "-m", "sgfreflow"], stdin=given, stdout=taken,
                              stderr=subprocess.PIPE)
    assert (done.returncode, done.stderr) == (3, b"Input file is output file\n\n")
    assert path.read_bytes() == RECORD


def test_lines_come_out_as_they_finish():
    # Each finished line is written before the next piece is read.
    child = subprocess.Popen([sys.executable, "-m", "sgfreflow", "10"], stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE)
    try:
        child.stdin.write(b"(;B[aa];W[bb];B[cc]")
        child.stdin.flush()
        assert child.stdout.read(len(b"(;B[aa]\n;W[bb]\n")) == b"(;B[aa]\n;W[bb]\n"
        child.stdin.write(b";W[dd])")
        child.stdin.close()
        assert child.stdout.read() == b";B[cc]\n;W[dd])"
        assert child.wait(timeout=60) == 0
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
