# SPDX-License-Identifier: MIT
"""The package's types, as a strict type checker (mypy) reads them from the
installed package: what works at run time passes, every bytes-like object
included, and each line marked with an ignore comment is an error there.
Skipped where mypy is not installed (Debian's python3-mypy)."""

import subprocess
import sys

import pytest

USES = '''
import array
import mmap
from typing import List

import sgfreflow

data = b"(;B[aa])"
page = mmap.mmap(-1, 16)
given: List[bytes] = [
    sgfreflow.reflow(data),
    sgfreflow.reflow(bytearray(data), 20),
    sgfreflow.reflow(memoryview(data), limit=-1),
    sgfreflow.reflow(array.array("B", data)),
    sgfreflow.reflow(page),
]
text: str = sgfreflow.reflow("(;C[\\u00e9])", 20)
reflower = sgfreflow.Reflower(40)
out: bytes = reflower.feed(data) + reflower.feed(page) + reflower.feed(bytearray(data))
tail: bytes = reflower.finish()
words = sgfreflow.Reflower()
said: str = words.feed("(;C[a b]") + words.feed(")")
end: str = words.finish()
name: "str | None" = sgfreflow.refused_encoding(page)
also: "str | None" = sgfreflow.refused_encoding("(;)")
kernel: str = sgfreflow.kernel_name()
version: str = sgfreflow.__version__
limit: int = sgfreflow.DEFAULT_LINE_LIMIT
try:
    sgfreflow.reflow(data)
except sgfreflow.UnsupportedEncoding as error:
    encoding: str = error.encoding
tidy: bytes = sgfreflow.tidy_record(page, sgfreflow.parse_limit("20"))
tidy = sgfreflow.tidy_record(bytearray(data), keep_final_line_feed=True, records_only=True)
number: int = sgfreflow.parse_limit(b" +20abc")
try:
    sgfreflow.tidy_record(data)
except (sgfreflow.NotAGameRecord, sgfreflow.CutShort, sgfreflow.InternalError) as refusal:
    result: str = refusal.result

wrong: bytes = sgfreflow.reflow("(;)")  # type: ignore[assignment]
sgfreflow.reflow(data, "20")  # type: ignore[call-overload]
sgfreflow.reflow(5)  # type: ignore[call-overload]
words.feed(5)  # type: ignore[call-overload]
sgfreflow.Reflower(20.0)  # type: ignore[arg-type]
sgfreflow.tidy_record("(;)")  # type: ignore[arg-type]
sgfreflow.tidy_record(data, 79, True)  # type: ignore[misc]
'''


def test_types_of_the_package(tmp_path):
    pytest.importorskip("mypy", reason="mypy is not installed (Debian's python3-mypy)")
    (tmp_path / "uses.py").write_text(USES, encoding="utf-8")
    done = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--warn-unused-ignores", "--no-incremental",
         "--python-version", f"{sys.version_info[0]}.{sys.version_info[1]}", "uses.py"],
        cwd=tmp_path, capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stdout + done.stderr
    # What the types promise holds at run time.
    done = subprocess.run([sys.executable, "uses.py"], cwd=tmp_path, capture_output=True, text=True,
                          timeout=60)
    assert done.returncode != 0 and "TypeError" in done.stderr.splitlines()[-1]
