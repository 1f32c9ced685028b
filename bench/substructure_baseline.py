#!/usr/bin/python3
"""Developer tool: the baseline for the structure query's speed. Two processes of the chemistry
library's Python reader, each reading its half of an SD file (split at a record's end) and
testing every molecule against the patterns with HasSubstructMatch, as `sdview_bench query` is
timed: from start to the last answer.

usage: substructure_baseline.py FILE SMARTS...    prints "matches N seconds S" for each pattern
"""
import io
import os
import subprocess
import sys
import time


def half_bounds(path, half):
    size = os.path.getsize(path)
    with open(path, "rb") as f:
        f.seek(size // 2)
        f.readline()
        while True:
            line = f.readline()
            if not line or line.startswith(b"$$$$"):
                break
        middle = f.tell()
    return (0, middle) if half == 0 else (middle, size)


def run_half(path, half, patterns):
    from rdkit import Chem, RDLogger
    RDLogger.DisableLog("rdApp.*")
    begin, end = half_bounds(path, half)
    with open(path, "rb") as f:
        f.seek(begin)
        data = f.read(end - begin)
    queries = [Chem.MolFromSmarts(p) for p in patterns]
    counts = [0] * len(queries)
    for molecule in Chem.ForwardSDMolSupplier(io.BytesIO(data)):
        if molecule is None:
            continue
        for i, query in enumerate(queries):
            counts[i] += molecule.HasSubstructMatch(query)
    print(" ".join(str(c) for c in counts))


def main():
    if len(sys.argv) >= 4 and sys.argv[1] == "--half":
        run_half(sys.argv[3], int(sys.argv[2]), sys.argv[4:])
        return
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    path = sys.argv[1]
    for pattern in sys.argv[2:]:
        start = time.perf_counter()
        halves = [subprocess.Popen([sys.executable, __file__, "--half", str(h), path, pattern],
                                   stdout=subprocess.PIPE) for h in (0, 1)]
        matches = sum(int(p.communicate()[0]) for p in halves)
        print(f"matches {matches} seconds {time.perf_counter() - start:.3f}")


if __name__ == "__main__":
    main()
