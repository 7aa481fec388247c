# SPDX-License-Identifier: MIT
"""Threads: many threads reflowing at once give each the bytes of one
thread alone."""

import concurrent.futures
import random

import sgfreflow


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
