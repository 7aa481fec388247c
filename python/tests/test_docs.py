# SPDX-License-Identifier: MIT
"""The Python examples of doc/python.md: the short one runs and prints what
it says, and the script that tidies a folder of records with a thread pool
does what the page says."""

import re
import subprocess
import sys

import sgfreflow
from conftest import ROOT
from test_threads import records

PAGE = (ROOT / "doc" / "python.md").read_text(encoding="utf-8")


def python_blocks(name):
    """The page's python blocks fenced with that name after the language."""
    fence = "```python" + (" " + name if name else "")
    return re.findall("^" + re.escape(fence) + r"\n(.*?)^```$", PAGE, re.S | re.M)


def test_doc_example(tmp_path):
    blocks = python_blocks("")
    assert blocks, "doc/python.md has no ```python block"
    for block in blocks:
        done = subprocess.run([sys.executable, "-c", block], cwd=tmp_path, capture_output=True,
                              text=True, timeout=60)
        assert done.returncode == 0, done.stderr
        record = re.search(r'reflow\("(.*)", 20\)', block)[1]
        assert done.stdout == sgfreflow.reflow(record, 20) + "\n"


def test_doc_folder_script(tmp_path):
    blocks = python_blocks("tidy-folder")
    assert len(blocks) == 1, "doc/python.md has no ```python tidy-folder block"
    games = tmp_path / "games"
    (games / "club" / "2026").mkdir(parents=True)
    inputs = dict(zip(["a.sgf", "club/b.sgf", "club/2026/c d.sgf", "club/2026/e.sgf"],
                      records(4, 2)))
    inputs["club/utf16.sgf"] = "(;C[x])".encode("utf-16")
    inputs["notes.txt"] = b"(;  B[aa])"
    for name, data in inputs.items():
        (games / name).write_bytes(data)
    done = subprocess.run([sys.executable, "-c", blocks[0]], cwd=tmp_path, capture_output=True,
                          text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "games/club/utf16.sgf: Unsupported encoding: UTF-16LE\n"
    for name, data in inputs.items():
        got = (games / name).read_bytes()
        if name.endswith(".sgf") and not name.startswith("club/utf16"):
            assert got == sgfreflow.reflow(data), name
        else:
            assert got == data, name
    assert sorted(p.name for p in games.rglob("*.tmp")) == []
