#!/usr/bin/python3
"""Test helper: the records of an SD file that the chemistry library's Python reader and
descriptor functions give for each query, apart from the viewer's code.

usage: rdkit_reference.py FILE QUERY...   prints, for each query, its matching record numbers on
                                          one line, separated by spaces

A query is one of: "substructure SMARTS", "mw < 300", "lipinski".
"""
import sys

from rdkit import Chem, RDLogger
from rdkit.Chem import rdMolDescriptors as descriptors

RDLogger.DisableLog("rdApp.*")


def lipinski(molecule):
    return (descriptors._CalcMolWt(molecule) <= 500
            and descriptors.CalcCrippenDescriptors(molecule)[0] <= 5
            and descriptors.CalcNumHBD(molecule) <= 5
            and descriptors.CalcNumHBA(molecule) <= 10)


def test_of(query):
    if query.startswith("substructure "):
        pattern = Chem.MolFromSmarts(query[len("substructure "):])
        return lambda molecule: molecule.HasSubstructMatch(pattern)
    if query == "mw < 300":
        return lambda molecule: descriptors._CalcMolWt(molecule) < 300
    if query == "lipinski":
        return lipinski
    raise SystemExit(f"unknown query: {query}")


def main():
    path, queries = sys.argv[1], sys.argv[2:]
    tests = [test_of(query) for query in queries]
    matches = [[] for _ in queries]
    for record, molecule in enumerate(Chem.SDMolSupplier(path), start=1):
        if molecule is None:
            continue
        for test, matched in zip(tests, matches):
            if test(molecule):
                matched.append(str(record))
    for matched in matches:
        print(" ".join(matched))


main()
