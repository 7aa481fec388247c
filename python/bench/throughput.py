# SPDX-License-Identifier: MIT
"""reflow() on the whole corpus joined into one bytes object, against
engine_bench's reflow_chars/KERNEL/corpus (the same bytes, fed to the
engine in blocks of 64 KiB, its output only counted), with the same kernel
chosen in both by reflow_use_kernel.

The two are run in pairs, in alternating order, each for about a second;
the figure is the median of the pairs' ratios (reflow() over engine_bench,
in input bytes per second). Pin the whole to one core, as

    taskset -c 2 venv/bin/python python/bench/throughput.py

Options: --kernel NAME (default: the one this processor gets), --rounds N
(default 11), --engine-bench PATH (default build/bench/engine_bench)."""

import argparse
import json
import subprocess
import time

from common import ROOT, corpus_paths, median

import sgfreflow
from sgfreflow import _reflow


def engine_rate(engine_bench, kernel):
    """engine_bench's input bytes per second on the corpus."""
    done = subprocess.run(
        [str(engine_bench), f"--benchmark_filter=^reflow_chars/{kernel}/corpus$",
         "--benchmark_min_time=1", "--benchmark_format=json"],
        capture_output=True, text=True, check=True)
    rows = json.loads(done.stdout)["benchmarks"]
    if len(rows) != 1 or "bytes_per_second" not in rows[0]:
        raise SystemExit(f"engine_bench gave no corpus row for {kernel}: {done.stderr}")
    return rows[0]["bytes_per_second"]


def binding_rate(data, seconds=1.0):
    """reflow()'s input bytes per second on data."""
    sgfreflow.reflow(data)
    runs = 0
    start = time.perf_counter()
    while True:
        sgfreflow.reflow(data)
        runs += 1
        elapsed = time.perf_counter() - start
        if elapsed >= seconds:
            return runs * len(data) / elapsed


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--kernel", default=sgfreflow.kernel_name())
    parser.add_argument("--rounds", type=int, default=11)
    parser.add_argument("--engine-bench", default=ROOT / "build" / "bench" / "engine_bench")
    args = parser.parse_args()
    if not _reflow.use_kernel(args.kernel):
        raise SystemExit(f"this processor cannot run the kernel {args.kernel}")
    data = b"".join(path.read_bytes() for path in corpus_paths())
    print(f"corpus: {len(data)} bytes; kernel {args.kernel}")
    ratios = []
    for round_ in range(args.rounds):
        if round_ % 2 == 0:
            engine = engine_rate(args.engine_bench, args.kernel)
            binding = binding_rate(data)
        else:
            binding = binding_rate(data)
            engine = engine_rate(args.engine_bench, args.kernel)
        ratios.append(binding / engine)
        print(f"round {round_ + 1}: engine_bench {engine / 2**20:7.1f} MiB/s, "
              f"reflow() {binding / 2**20:7.1f} MiB/s, ratio {binding / engine:.3f}")
    ratio = median(ratios)
    print(f"median ratio reflow() / engine_bench: {ratio:.3f} "
          f"({'within' if ratio >= 0.85 else 'NOT within'} 15 %)")


if __name__ == "__main__":
    main()
