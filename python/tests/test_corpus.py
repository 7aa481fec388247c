# SPDX-License-Identifier: MIT
"""Every record of the corpus of real records: reflow() gives the program's
bytes at three limits, as bytes and (for records in UTF-8) as a str, and
refuses the records the program refuses, with the same encoding, which
refused_encoding() names beforehand; a Reflower fed a record in random
pieces gives the same bytes."""

import concurrent.futures
import os
import random

import pytest

import sgfreflow
from conftest import run_program

LIMITS = [-1, 20, 79]


def program_outputs(program, records, limit):
    """The program's (status, output, error output) on each record."""
    def run(path):
        return run_program(program, path.read_bytes(), limit)

    with concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 2) as pool:
        return list(pool.map(run, records))


@pytest.mark.parametrize("limit", LIMITS)
def test_corpus_as_the_program_writes_it(program, corpus, limit):
    failures = []
    for path, (status, output, error) in zip(corpus, program_outputs(program, corpus, limit)):
        data = path.read_bytes()
        if status == 4:
            name = error.decode().removeprefix("Unsupported encoding: ").rstrip("\n")
            if sgfreflow.refused_encoding(data) != name:
                failures.append(f"{path}: refused_encoding() does not say {name}")
            try:
                sgfreflow.reflow(data, limit)
                failures.append(f"{path}: not refused; the program refuses {name}")
            except sgfreflow.UnsupportedEncoding as refused:
                if refused.encoding != name:
                    failures.append(f"{path}: refused as {refused.encoding}, not {name}")
            continue
        assert status == 0, f"{path}: the program exited with status {status}: {error!r}"
        if sgfreflow.refused_encoding(data) is not None:
            failures.append(f"{path}: refused_encoding() refuses what the program takes")
        got = sgfreflow.reflow(data, limit)
        if got != output:
            failures.append(f"{path}: reflow() differs from the program")
            continue
        try:
            text = data.decode("utf-8")
        except UnicodeDecodeError:
            continue
        if sgfreflow.reflow(text, limit) != output.decode("utf-8"):
            failures.append(f"{path}: reflow() of the str differs from the program")
    assert not failures, "\n".join(failures[:20])


def test_corpus_in_random_pieces(corpus):
    rng = random.Random(79)
    for path in corpus:
        data = path.read_bytes()
        try:
            want = sgfreflow.reflow(data)
        except sgfreflow.UnsupportedEncoding:
            continue
        reflower = sgfreflow.Reflower()
        out = []
        at = 0
        while at < len(data):
            size = rng.choice((1, 2, 5, 63, 64, 65, 700, 4096))
            out.append(reflower.feed(data[at:at + size]))
            at += size
        out.append(reflower.finish())
        assert b"".join(out) == want, f"{path}: fed in pieces, differs from one call"
