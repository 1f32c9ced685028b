#!/usr/bin/env python3
"""Developer tool: reads an SD file line by line, apart from the viewer's code, and writes for
each of the queries below the numbers of the records that match, one a line, into OUT/qN.txt, so
that `sdview_bench query FILE QUERY --list` can be set against them. Files of LF or CR LF lines,
plain or .gz.

usage: query_check.py FILE OUT_DIR        writes OUT_DIR/q1.txt ... q5.txt
       query_check.py --queries           prints the five queries, one a line
"""
import gzip
import os
import re
import sys

ENERGY = "r_mmffld_Potential_Energy-OPLS_2005"
RMS = "r_mmffld_RMS_Derivative-OPLS_2005"

QUERIES = [
    f"<{ENERGY}> >= -80 and <{ENERGY}> < 10 and <Cluster> <= 5",
    '<id> contains "zinc0381" and not <dtag_nr> ends "7"',
    f"<s_st_Chirality_1> exists or <{RMS}> > 9.8e-5",
    '<s_st_Chirality_2> missing and title starts "ZINC000" and record > 100000',
    'not (<Cluster> = 3 or <Cluster> > 10) and <dtag_nr> > "ID-5" or <dtag_nr> = "NEEDLE-12345"',
]

NUMBER = re.compile(rb"[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?")


def number(value):
    return float(value) if NUMBER.fullmatch(value) else None


def numbers(record, name):
    return [n for n in (number(v) for v in record["fields"].get(name, [])) if n is not None]


def texts(record, name):
    return [v.upper() for v in record["fields"].get(name, [])]


def q1(r):
    energies = numbers(r, ENERGY)
    return (any(e >= -80 for e in energies) and any(e < 10 for e in energies)
            and any(c <= 5 for c in numbers(r, "Cluster")))


def q2(r):
    return (any(b"ZINC0381" in v for v in texts(r, "id"))
            and not any(v.endswith(b"7") for v in texts(r, "dtag_nr")))


def q3(r):
    return "s_st_Chirality_1" in r["fields"] or any(n > 9.8e-5 for n in numbers(r, RMS))


def q4(r):
    return ("s_st_Chirality_2" not in r["fields"] and r["title"].upper().startswith(b"ZINC000")
            and r["number"] > 100000)


def q5(r):
    cluster = numbers(r, "Cluster")
    return ((not (any(c == 3 for c in cluster) or any(c > 10 for c in cluster))
             and any(v > b"ID-5" for v in texts(r, "dtag_nr")))
            or any(v == b"NEEDLE-12345" for v in texts(r, "dtag_nr")))


CHECKS = [q1, q2, q3, q4, q5]


def header_name(line):
    """The name between the first '<' and the next '>' of a line that starts with '>'."""
    if not line.startswith(b">"):
        return None
    start = line.find(b"<")
    end = line.find(b">", start + 1) if start >= 0 else -1
    return line[start + 1:end].decode("latin-1") if end >= 0 else None


def records(lines):
    """Each record as its title, its fields (name -> values) and its number."""
    number = 0
    record = None
    field = None  # the values of the field whose value lines are being read
    for line in lines:
        if record is None:
            number += 1
            record = {"title": line.strip(b" \t"), "fields": {}, "number": number}
            field = None
            if b"$$$$" in line:
                yield record
                record = None
            continue
        name = header_name(line)
        if name is not None:
            values = record["fields"].setdefault(name, [])
            values.append([])
            field = values
        elif b"$$$$" in line:
            field = None
        elif field is not None:
            value = field[-1]
            if line == b"":
                if not value:
                    value.append(b"")
                field = None
            else:
                value.append(line)
        if b"$$$$" in line:
            yield finished(record)
            record = None
    if record is not None:
        yield finished(record)


def finished(record):
    record["fields"] = {name: [b"\n".join(v).strip(b" \t") for v in values]
                        for name, values in record["fields"].items()}
    return record


def lines_of(path):
    """The lines, ended by LF, CR or CR LF; a CR that ends a chunk waits for the next one, which
    may begin with its LF."""
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rb") as f:
        rest = b""
        for chunk in iter(lambda: f.read(1 << 22), b""):
            text = rest + chunk
            end = len(text) - 1 if text.endswith(b"\r") else len(text)
            cut = max(text.rfind(b"\n", 0, end), text.rfind(b"\r", 0, end))
            yield from text[:cut + 1].splitlines()
            rest = text[cut + 1:]
        yield from rest.splitlines()


def main():
    if sys.argv[1:] == ["--queries"]:
        print("\n".join(QUERIES))
        return
    path, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    found = [[] for _ in CHECKS]
    for record in records(lines_of(path)):
        for matches, check in zip(found, CHECKS):
            if check(record):
                matches.append(record["number"])
    for i, matches in enumerate(found, 1):
        with open(os.path.join(out, f"q{i}.txt"), "w") as f:
            f.writelines(f"{n}\n" for n in matches)


if __name__ == "__main__":
    main()
