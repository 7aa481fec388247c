# SPDX-License-Identifier: MIT
"""What the benchmarks share: the corpus of real records."""

import os
import pathlib

ROOT = pathlib.Path(__file__).resolve().parents[2]


def corpus_paths():
    """Every record file (*.sgf, any letter case) of the corpus, in byte
    order of their paths, as engine_bench reads them: SGFREFLOW_CORPUS names
    the folder, else ../shared/corpus beside the source tree."""
    folder = pathlib.Path(os.environ.get("SGFREFLOW_CORPUS") or ROOT.parent / "shared" / "corpus")
    paths = [p for p in folder.rglob("*") if p.suffix.lower() == ".sgf" and p.is_file()]
    if not paths:
        raise SystemExit(f"no corpus at {folder}: set SGFREFLOW_CORPUS to its folder")
    return sorted(paths, key=os.fsencode)


def median(values):
    ordered = sorted(values)
    middle = len(ordered) // 2
    return ordered[middle] if len(ordered) % 2 else (ordered[middle - 1] + ordered[middle]) / 2
