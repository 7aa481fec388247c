# SPDX-License-Identifier: MIT
"""Threads: many threads reflowing at once give each the bytes of one
thread alone, and the README's script that tidies a folder of records with
a thread pool does what the README says."""

import concurrent.futures
import random
import re
import subprocess
import sys

import sgfreflow
from conftest import ROOT


def records(count, seed):
    """count records written here, long and short, with every kind of break."""
    rng = random.Random(seed)
    parts = [b";B[pd]", b";W[dp]C[a comment of some words]", b" \r\n", b"AB[aa][bb][cc]",
             b"C[a line\nand another]", b"GN[x\\]y]", b"PB[Black Player]"]
    return [b"(;GM[1]" + b"".join(rng.choice(parts) for _ in range(rng.choice((3, 300, 3000))))
            + b")" for _ in range(count)]


def test_threads_give_the_bytes_of_one():
    inputs = records(200, 1)
    limits = [(-1, 1, 20, 79, 300)[i % 5] for i in range(len(inputs))]
    want = [sgfreflow.reflow(data, limit) for data, limit in zip(inputs, limits)]

    def streamed(data, limit):
        reflower = sgfreflow.Reflower(limit)
        return b"".join([reflower.feed(data[:5000]), reflower.feed(data[5000:]),
                         reflower.finish()])

    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        for _ in range(3):
            assert list(pool.map(sgfreflow.reflow, inputs, limits)) == want
            assert list(pool.map(streamed, inputs, limits)) == want
            texts = [data.decode() for data in inputs]
            assert [got.encode() for got in pool.map(sgfreflow.reflow, texts, limits)] == want


def test_readme_folder_script(tmp_path):
    readme = (ROOT / "README.md").read_text(encoding="utf-8")
    blocks = re.findall(r"^```python tidy-folder\n(.*?)^```$", readme, re.S | re.M)
    assert len(blocks) == 1, "README.md has no ```python tidy-folder block"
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
    assert done.stdout == f"{games / 'club' / 'utf16.sgf'}: Unsupported encoding: UTF-16LE\n" \
        or done.stdout == f"games/club/utf16.sgf: Unsupported encoding: UTF-16LE\n", done.stdout
    for name, data in inputs.items():
        got = (games / name).read_bytes()
        if name.endswith(".sgf") and not name.startswith("club/utf16"):
            assert got == sgfreflow.reflow(data), name
        else:
            assert got == data, name
    assert sorted(p.name for p in games.rglob("*.tmp")) == []
