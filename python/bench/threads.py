# SPDX-License-Identifier: MIT
"""Records per second of reflow() in 4 threads against 1 thread, on the
records of the corpus held in memory (UTF-16 ones left out), so that what
is measured is the engine and the GIL, not the disk.

Each run reflows every record PASSES times, shared among the threads
(record i to thread i mod N). Runs of 1 thread and of 4 alternate, in
pairs; the figure is the median of the pairs' ratios (records per second
in 4 threads over 1). As a yardstick of what the cores give at the time,
each round also runs the same shares in 4 processes, which share no GIL:
on a machine busy with other work, 4 processes fall short of 4 times one
thread too. Pin the process to 4 cores, as

    taskset -c 0-3 venv/bin/python python/bench/threads.py

Options: --threads N (default 4), --rounds N (default 7), --passes N
(default 5), --join BYTES: join consecutive records into records of at
least that many bytes first, to see long records (default 0: the records
as they are)."""

import argparse
import multiprocessing
import threading
import time

from common import corpus_paths, median

import sgfreflow


def load(join):
    """The corpus's records, joined into records of at least join bytes."""
    records = []
    for path in corpus_paths():
        data = path.read_bytes()
        try:
            sgfreflow.reflow(data)
        except sgfreflow.UnsupportedEncoding:
            continue
        if join and records and len(records[-1]) < join:
            records[-1] += data
        else:
            records.append(data)
    return records


def rate(records, count, passes, processes=False):
    """Records per second of reflow() over records, passes times, in count
    threads, or in count processes (which share no GIL) when processes."""
    if processes:
        context = multiprocessing.get_context("fork")
        barrier, worker_type = context.Barrier(count + 1), context.Process
    else:
        barrier, worker_type = threading.Barrier(count + 1), threading.Thread

    def work(share):
        barrier.wait()
        for _ in range(passes):
            for data in share:
                sgfreflow.reflow(data)

    workers = [worker_type(target=work, args=(records[i::count],)) for i in range(count)]
    for worker in workers:
        worker.start()
    barrier.wait()
    start = time.perf_counter()
    for worker in workers:
        worker.join()
    return len(records) * passes / (time.perf_counter() - start)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--threads", type=int, default=4)
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--passes", type=int, default=5)
    parser.add_argument("--join", type=int, default=0)
    args = parser.parse_args()
    records = load(args.join)
    size = sum(map(len, records))
    print(f"{len(records)} records, {size} bytes, {size // len(records)} bytes each on average; "
          f"kernel {sgfreflow.kernel_name()}")
    ratios = []
    yardsticks = []
    for round_ in range(args.rounds):
        if round_ % 2 == 0:
            one = rate(records, 1, args.passes)
            many = rate(records, args.threads, args.passes)
        else:
            many = rate(records, args.threads, args.passes)
            one = rate(records, 1, args.passes)
        apart = rate(records, args.threads, args.passes, processes=True)
        ratios.append(many / one)
        yardsticks.append(apart / one)
        print(f"round {round_ + 1}: 1 thread {one:9.0f} records/s, {args.threads} threads "
              f"{many:9.0f} records/s, ratio {many / one:.2f}; {args.threads} processes "
              f"{apart:9.0f} records/s, ratio {apart / one:.2f}")
    print(f"median ratio {args.threads} threads / 1 thread: {median(ratios):.2f}; "
          f"{args.threads} processes / 1 thread: {median(yardsticks):.2f}")

if __name__ == "__main__":
    main()
