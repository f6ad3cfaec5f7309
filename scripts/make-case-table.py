#!/usr/bin/env python3
"""Writes src/patch/name_case_table.inc: the upper case of every UTF-16 code
unit, as Windows compares names in a folder.

NTFS compares two names by passing each UTF-16 code unit through the volume's
upcase table, which holds Unicode's simple uppercase mapping: one code unit to
one code unit, no special casing (no ß -> SS), and no change to a surrogate,
so characters beyond the BMP compare as they are. This script takes that
mapping from UnicodeData.txt (field 12) for the BMP and writes it as rows of
code units that share one difference to their upper case, every code unit of
the row or every second one (the alternating upper/lower pairs of Latin
Extended, Cyrillic, Coptic...). The rows do not overlap and are sorted, so the
program finds a code unit's row by a binary search.

    python3 scripts/make-case-table.py [/usr/share/unicode/UnicodeData.txt] [-o src/patch/name_case_table.inc]

The data comes with Debian's unicode-data package. The written file is
committed; the build never needs the package.
"""
import argparse
import os
import re
import sys

BMP_END = 0x10000


def read_uppercase(path):
    """Every BMP code point whose simple uppercase mapping is another BMP code point."""
    upper = {}
    with open(path, encoding="utf-8") as data:
        for line in data:
            fields = line.rstrip("\n").split(";")
            if len(fields) != 15:
                sys.exit(f"{path}: a line without 15 fields: {line!r}")
            code = int(fields[0], 16)
            if code >= BMP_END or not fields[12]:
                continue
            target = int(fields[12], 16)
            if target >= BMP_END:  # one code unit cannot become two
                continue
            upper[code] = target
    return upper


def unicode_version(path):
    """The version DerivedAge.txt beside the data names, or None."""
    age = os.path.join(os.path.dirname(path), "DerivedAge.txt")
    try:
        with open(age, encoding="utf-8") as f:
            match = re.match(r"# DerivedAge-([0-9.]+)\.txt", f.readline())
    except OSError:
        return None
    return match.group(1) if match else None


def delta_of(upper, code):
    return (upper[code] - code) & 0xFFFF


def make_rows(upper):
    """(first, last, delta, every) rows covering every mapped code unit once.

    A row of every second code unit stops where a code unit between two of its
    own has a mapping, so that no row's span holds another row."""
    rows = []
    codes = sorted(upper)
    done = set()
    for first in codes:
        if first in done:
            continue
        delta = delta_of(upper, first)
        best = (first, 1)
        for every in (1, 2):
            last = first
            while True:
                nxt = last + every
                if nxt not in upper or delta_of(upper, nxt) != delta:
                    break
                if every == 2 and (last + 1) in upper:
                    break
                last = nxt
            if last > best[0]:
                best = (last, every)
        last, every = best
        rows.append((first, last, delta, every))
        done.update(range(first, last + 1, every))
    return rows


def check_rows(rows, upper):
    """The rows give exactly the mapping, and their spans neither overlap nor go out of order."""
    for (a_first, a_last, _, _), (b_first, _, _, _) in zip(rows, rows[1:]):
        if not a_last < b_first:
            sys.exit(f"rows {a_first:04X}-{a_last:04X} and {b_first:04X} overlap")
    covered = {}
    for first, last, delta, every in rows:
        for code in range(first, last + 1, every):
            covered[code] = (code + delta) & 0xFFFF
        for code in range(first, last + 1):
            if (code - first) % every and code in upper:
                sys.exit(f"{code:04X} lies inside the row {first:04X}-{last:04X} but is not its own")
    if covered != upper:
        sys.exit("the rows do not give the mapping")


def write_table(rows, out, source_version):
    version = f"Unicode {source_version}" if source_version else "Unicode"
    with open(out, "w", encoding="utf-8", newline="\n") as f:
        f.write("// The upper case of a UTF-16 code unit as Windows compares names, from\n")
        f.write(f"// UnicodeData.txt ({version}), written by scripts/make-case-table.py:\n")
        f.write("// change the script and run it again rather than edit this file.\n")
        f.write("//\n")
        f.write("// {first, last, delta, every}: the code units first, first + every, ...\n")
        f.write("// up to last have the upper case unit + delta (modulo 0x10000); the\n")
        f.write("// rows are sorted and their spans do not overlap. A code unit of no row\n")
        f.write("// is its own upper case.\n")
        for first, last, delta, every in rows:
            f.write(f"{{0x{first:04X}, 0x{last:04X}, 0x{delta:04X}, {every}}},\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("data", nargs="?", default="/usr/share/unicode/UnicodeData.txt")
    parser.add_argument("-o", "--output", default=os.path.join(os.path.dirname(__file__), "..", "src", "patch",
                                                                 "name_case_table.inc"))
    args = parser.parse_args()
    upper = read_uppercase(args.data)
    rows = make_rows(upper)
    check_rows(rows, upper)
    write_table(rows, args.output, unicode_version(args.data))
    print(f"{os.path.normpath(args.output)}: {len(rows)} rows for {len(upper)} code units")


if __name__ == "__main__":
    main()
