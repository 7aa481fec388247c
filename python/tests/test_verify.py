# SPDX-License-Identifier: MIT
"""verify(): the second reading of a record and its tidy form, on records
written here and on the corpus, with the kinds of input it takes."""

import pytest

import sgfreflow

# (record, tidy form, whether it is one): each way in which a tidy form may
# differ from its record, and faults of each kind; the engine's own tests
# go through every rule.
CASES = [
    (b"(; B [aa] \n ;W [bb]\r\n)", b"(;B[aa];W[bb])", True),
    (b"(;B[aa];W[bb])", b"(\n;B[aa]\n;W[bb])", True),
    (b"(;C[a b\nc])", b"(;C[a \nb\nc])", True),
    (b"", b"", True),
    (b"(;C[a\\\\] ;B[c])", b"(;C[a\\\\];B[c])", True),
    (b"(;B[aa])", b"(;B[ab])", False),
    (b"(;PB[Black Player])", b"(;PB[Black \nPlayer])", False),
    (b"(;B[a] ;W[b])", b"(;B[a] ;W[b])", False),
    (b"(;C[a b])", b"(;C[ab])", False),
    (b";B[a]", b"\n;B[a]", False),
    # A record in UTF-16 has no tidy form.
    (b"\xff\xfe(\x00;\x00", b"\xff\xfe(\x00;\x00", False),
]


@pytest.mark.parametrize("data,tidied,tidy", CASES)
def test_cases(data, tidied, tidy):
    assert sgfreflow.verify(data, tidied) is tidy
    assert sgfreflow.verify(data=data, tidied=tidied) is tidy


def test_kinds_of_input():
    data, tidied = b"(;C[\xc3\xa4 b])", b"(;C[\xc3\xa4 \nb])"
    for given in (bytes, bytearray, memoryview):
        assert sgfreflow.verify(given(data), given(tidied))
    assert sgfreflow.verify(data.decode(), tidied.decode())
    assert not sgfreflow.verify(data.decode(), tidied.decode().replace("b", "c"))
    for wrong in ((data, tidied.decode()), (data.decode(), tidied), (data, 1), (None, tidied)):
        with pytest.raises(TypeError):
            sgfreflow.verify(*wrong)


def test_corpus(corpus):
    for path in corpus:
        data = path.read_bytes()
        if sgfreflow.refused_encoding(data) is not None:
            assert not sgfreflow.verify(data, b"")
            continue
        for limit in (-1, 79):
            tidied = sgfreflow.reflow(data, limit)
            assert sgfreflow.verify(data, tidied), f"{path} at limit {limit}"
            if tidied:
                broken = tidied[:-1] + bytes([tidied[-1] ^ 0x20])
                assert not sgfreflow.verify(data, broken), f"{path} at limit {limit}"
