#!/usr/bin/env python3
"""Writer for `sdview_bench follow`: appends records to an SD file in bursts, or rewrites it with
fewer records, and prints the wall-clock time of its last write."""
import argparse
import time


def records_of(sample, path):
    """The sample's records, written with the line ends of the file at path where it has any."""
    text = open(sample, "rb").read().replace(b"\r\n", b"\n")
    try:
        head = open(path, "rb").read(1 << 16)
    except FileNotFoundError:
        head = b""
    end = b"\r\n" if b"\r\n" in head else b"\n"
    return [(part + b"$$$$\n").replace(b"\n", end)
            for part in text.split(b"$$$$\n") if part.strip()]


def append(path, sample, count, seconds, bursts):
    records = records_of(sample, path)
    per_burst = -(-count // bursts)
    written = 0
    with open(path, "ab", buffering=0) as out:
        for burst in range(bursts):
            chunk = b"".join(records[(written + i) % len(records)]
                             for i in range(min(per_burst, count - written)))
            out.write(chunk)
            written += min(per_burst, count - written)
            if burst + 1 < bursts:
                time.sleep(seconds / bursts)
    print(f"appended {written} last write {time.time():.6f}")


def rewrite(path, sample, count):
    records = records_of(sample, path)
    start = time.time()
    with open(path, "wb", buffering=0) as out:
        out.write(b"".join(records[i % len(records)] for i in range(count)))
    print(f"rewrote {count} start {start:.6f} last write {time.time():.6f}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["append", "rewrite"])
    parser.add_argument("path")
    parser.add_argument("sample")
    parser.add_argument("count", type=int)
    parser.add_argument("--seconds", type=float, default=3.0)
    parser.add_argument("--bursts", type=int, default=30)
    parser.add_argument("--delay", type=float, default=0.0)
    args = parser.parse_args()
    time.sleep(args.delay)
    if args.mode == "append":
        append(args.path, args.sample, args.count, args.seconds, args.bursts)
    else:
        rewrite(args.path, args.sample, args.count)


if __name__ == "__main__":
    main()
