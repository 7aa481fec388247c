# SPDX-License-Identifier: MIT
"""The Python examples of doc/python.md: the short one runs and prints what
it says, so does the one of tidy_record, and the script that tidies a
folder of records with a thread pool does what the page says; and the
short ones of the package's own README, python/README.md, the same."""

import os
import re
import subprocess
import sys

import pytest

import sgfreflow
from conftest import ROOT
from test_threads import records

PAGE = (ROOT / "doc" / "python.md").read_text(encoding="utf-8")


def python_blocks(name, page=PAGE):
    """The page's python blocks fenced with that name after the language."""
    fence = "```python" + (" " + name if name else "")
    return re.findall("^" + re.escape(fence) + r"\n(.*?)^```$", page, re.S | re.M)


@pytest.mark.parametrize("path", ["doc/python.md", "python/README.md"])
def test_doc_example(tmp_path, path):
    blocks = python_blocks("", (ROOT / path).read_text(encoding="utf-8"))
    assert blocks, f"{path} has no ```python block"
    for block in blocks:
        done = subprocess.run([sys.executable, "-c", block], cwd=tmp_path, capture_output=True,
                              text=True, timeout=60)
        assert done.returncode == 0, done.stderr
        record = re.search(r'reflow\("(.*)", 20\)', block)[1]
        assert done.stdout == sgfreflow.reflow(record, 20) + "\n"


@pytest.mark.parametrize("path", ["doc/python.md", "python/README.md"])
def test_doc_tidy_record_example(tmp_path, path):
    blocks = python_blocks("tidy-record", (ROOT / path).read_text(encoding="utf-8"))
    assert len(blocks) == 1, f"{path} has no ```python tidy-record block"
    done = subprocess.run([sys.executable, "-c", blocks[0]], cwd=tmp_path, capture_output=True,
                          timeout=60)
    assert done.returncode == 0, done.stderr
    record = re.search(rb'record = b"(.*)\\n"', blocks[0].encode())[1]
    assert done.stdout == sgfreflow.reflow(record, 20) + b"\n"
    # A record cut short is left as it was, with the library's words.
    cut = blocks[0].replace("Nice move here])", "Nice move")
    done = subprocess.run([sys.executable, "-c", cut], cwd=tmp_path, capture_output=True,
                          text=True, timeout=60)
    assert done.stdout == "left as it was: Cut short inside a value\n", done.stderr


def test_doc_folder_script(tmp_path):
    blocks = python_blocks("tidy-folder")
    assert len(blocks) == 1, "doc/python.md has no ```python tidy-folder block"
    games = tmp_path / "games"
    (games / "club" / "2026").mkdir(parents=True)
    # Names in capitals too: the script takes them alike.
    inputs = dict(zip(["a.sgf", "club/B.SGF", "club/2026/c d.sgf", "club/2026/e.Sgf"],
                      records(4, 2)))
    inputs["club/utf16.sgf"] = "(;C[x])".encode("utf-16")
    inputs["club/cut.sgf"] = b"(;C[a comment that never ends\n"
    inputs["club/list.sgf"] = b"Game 1: (;B[aa])\n"
    inputs["club/tidy.sgf"] = b"(;B[aa];W[bb])\n"
    inputs["notes.txt"] = b"(;  B[aa])"
    inputs["a.sgf"] += b"\r\n"
    for name, data in inputs.items():
        (games / name).write_bytes(data)
    os.utime(games / "club" / "tidy.sgf", (1000000000, 1000000000))
    done = subprocess.run([sys.executable, "-c", blocks[0]], cwd=tmp_path, capture_output=True,
                          text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert sorted(done.stdout.splitlines()) == [
        "games/club/cut.sgf: Cut short inside a value",
        "games/club/list.sgf: Not a game record",
        "games/club/utf16.sgf: Unsupported encoding: UTF-16LE"]
    # What sgfreflow-files writes: the final line feed kept.
    assert (games / "a.sgf").read_bytes() == sgfreflow.reflow(inputs["a.sgf"]) + b"\n"
    left = {"club/utf16.sgf", "club/cut.sgf", "club/list.sgf", "notes.txt"}
    for name, data in inputs.items():
        want = data if name in left else sgfreflow.tidy_record(data, keep_final_line_feed=True)
        assert (games / name).read_bytes() == want, name
    # A record that was tidy already was not written.
    assert (games / "club" / "tidy.sgf").stat().st_mtime == 1000000000
    assert sorted(p.name for p in games.rglob("*.tmp")) == []
