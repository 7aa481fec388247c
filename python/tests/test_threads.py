# SPDX-License-Identifier: MIT
"""Threads: many threads reflowing at once give each the bytes of one
thread alone, and other threads run while a long record is reflowed."""

import concurrent.futures
import random
import sys
import threading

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


def test_other_threads_run_while_a_long_record_is_reflowed():
    # With the interpreter never taking the GIL from a thread by itself,
    # the main thread can run before the worker's loop ends only if a call
    # of the loop let go of the GIL. The loop ends early once the main
    # thread has run; its length matters only when the call holds the GIL.
    data = b"(;GM[1]" + b";B[pd]C[a comment of some words] AB[aa][bb]\r\n" * 8000 + b")"
    assert len(data) > 256 * 1024
    calls = {
        "reflow": lambda: sgfreflow.reflow(data),
        "reflow of a str": lambda text=data.decode(): sgfreflow.reflow(text),
        "Reflower.feed": lambda reflower=sgfreflow.Reflower(): reflower.feed(data),
    }
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1000)
    try:
        for name, call in calls.items():
            started = threading.Event()
            ran = []
            seen = []

            def work():
                started.set()
                for _ in range(5000):
                    call()
                    if ran:
                        seen.append(True)
                        return

            worker = threading.Thread(target=work)
            worker.start()
            started.wait()
            ran.append(True)
            worker.join()
            assert seen, f"{name} held the GIL throughout"
    finally:
        sys.setswitchinterval(interval)
