#!/usr/bin/env python3
"""Packs the patcher's picture as the program carries it.

    pack_picture.py <picture.bmp> <picture.pack>

The bitmap (24 bits per pixel, bottom row first) becomes the packed picture
the program unpacks (src/patch/packed_picture.hpp tells the layout): each row
filtered by the predictor that leaves it the smallest differences, then the
rows as literal runs and matches. make-patcher packs an author's picture the
same way (src/authoring/picture_pack.cpp); any packing of this layout that
unpacks to the same pixels is as good.
"""
import struct
import sys

MIN_MATCH = 4
MAX_DISTANCE = 65535
CHAIN = 16


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filtered(row, below):
    """The row as a filter byte and its differences, the cheapest filter's."""
    n = len(row)
    best = None
    for kind in range(5):
        out = bytearray(n + 1)
        out[0] = kind
        cost = 0
        for x in range(n):
            left = row[x - 3] if x >= 3 else 0
            under = below[x] if below is not None else 0
            corner = below[x - 3] if below is not None and x >= 3 else 0
            pred = (0, left, under, (left + under) // 2, paeth(left, under, corner))[kind]
            d = (row[x] - pred) & 255
            out[x + 1] = d
            cost += d if d < 128 else 256 - d
        if best is None or cost < best[0]:
            best = (cost, out)
    return best[1]


def more(out, n):
    while n >= 255:
        out.append(255)
        n -= 255
    out.append(n)


def sequence(out, literals, distance, match):
    extra = match - MIN_MATCH if match else 0
    out.append(min(len(literals), 15) << 4 | min(extra, 15))
    if len(literals) >= 15:
        more(out, len(literals) - 15)
    out += literals
    if match:
        out += struct.pack("<H", distance)
        if extra >= 15:
            more(out, extra - 15)


def pack_rows(data):
    out = bytearray()
    chains = {}
    n = len(data)
    start = at = 0
    while at < n:
        best, best_distance = 0, 0
        key = bytes(data[at:at + MIN_MATCH])
        if len(key) == MIN_MATCH:
            for frm in reversed(chains.get(key, ())[-CHAIN:]):
                if at - frm > MAX_DISTANCE:
                    break
                length = 0
                while at + length < n and data[frm + length] == data[at + length]:
                    length += 1
                if length > best:
                    best, best_distance = length, at - frm
        if best < MIN_MATCH:
            if len(key) == MIN_MATCH:
                chains.setdefault(key, []).append(at)
            at += 1
            continue
        sequence(out, data[start:at], best_distance, best)
        for k in range(at, at + best):
            if k + MIN_MATCH <= n:
                chains.setdefault(bytes(data[k:k + MIN_MATCH]), []).append(k)
        at += best
        start = at
    if start < n:
        sequence(out, data[start:n], 0, 0)
    return out


def main():
    bmp = open(sys.argv[1], "rb").read()
    offset = struct.unpack_from("<I", bmp, 10)[0]
    width, height = struct.unpack_from("<ii", bmp, 18)
    bits = struct.unpack_from("<H", bmp, 28)[0]
    if bits != 24 or height <= 0:
        sys.exit("pack_picture.py: a 24-bit bitmap with its bottom row first is needed")
    stride = (3 * width + 3) & ~3
    rows = bytearray()
    below = None
    for y in range(height):
        row = bmp[offset + y * stride:offset + y * stride + 3 * width]
        rows += filtered(row, below)
        below = row
    with open(sys.argv[2], "wb") as f:
        f.write(b"PPK1" + struct.pack("<HH", width, height) + pack_rows(rows))


if __name__ == "__main__":
    main()
