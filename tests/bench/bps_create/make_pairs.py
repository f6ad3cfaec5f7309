#!/usr/bin/env python3
"""Makes the generated pairs of the BPS creation benchmark from a file of the
machine (nothing of ours is kept in the repository):

    make_pairs.py translation <binary> <dir>   a.bin / b.bin: a translation-style edit
    make_pairs.py moves <dir> [size MiB]       a.bin / b.bin: blocks moved and duplicated

translation: thousands of the binary's text strings replaced by longer and
shorter ones (so everything after them moves), a few blocks inserted and a
few removed.
moves (1 GiB by default): a source put together from the machine's libraries,
and a target made of its blocks moved, duplicated and dropped, with bytes
changed here and there.
Both are the same for the same inputs (fixed seeds).
"""
import glob
import os
import random
import re
import sys

WORDS = ("alpha bravo charlie delta echo foxtrot golf hotel india juliett kilo lima mike november oscar "
         "papa quebec romeo sierra tango uniform victor whiskey xray yankee zulu").split()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def translation(binary, out):
    rng = random.Random(1)
    data = open(binary, "rb").read()
    strings = [m for m in re.finditer(rb"[ -~]{12,200}\x00", data)]
    chosen = sorted(rng.sample(strings, min(len(strings), 6000)), key=lambda m: m.start())
    pieces, at = [], 0
    for m in chosen:
        pieces.append(data[at:m.start()])
        length = max(4, int((m.end() - m.start() - 1) * rng.uniform(0.6, 1.6)))
        text = " ".join(rng.choice(WORDS) for _ in range(length // 5 + 1))[:length]
        pieces.append(text.encode() + b"\x00")
        at = m.end()
    pieces.append(data[at:])
    b = bytearray(b"".join(pieces))
    # A few blocks inserted (new code and data) and a few removed.
    for _ in range(8):
        where = rng.randrange(len(b))
        b[where:where] = rng.randbytes(rng.randrange(1024, 65536))
    for _ in range(8):
        where = rng.randrange(len(b) - 65536)
        del b[where:where + rng.randrange(1024, 65536)]
    write(os.path.join(out, "a.bin"), data)
    write(os.path.join(out, "b.bin"), bytes(b))


def moves(out, mib):
    """Streams both files (a few MiB of memory for any size)."""
    rng = random.Random(2)
    size = mib << 20
    libs = sorted(p for p in glob.glob("/usr/lib/x86_64-linux-gnu/*.so*")
                  if os.path.isfile(p) and not os.path.islink(p))
    rng.shuffle(libs)
    a_path, b_path = os.path.join(out, "a.bin"), os.path.join(out, "b.bin")
    have = 0
    with open(a_path, "wb") as a:
        for path in libs:
            if have >= size:
                break
            piece = open(path, "rb").read()[: size - have]
            a.write(piece)
            have += len(piece)
        # A machine with few libraries (or a big pair): the rest
        # pseudo-random, made in pieces of 64 MiB, which give the same bytes
        # as one call would.
        while have < size:
            n = min(size - have, 64 << 20)
            a.write(rng.randbytes(n))
            have += n
    # Blocks of 64 KiB .. 4 MiB: most kept in order, some moved, duplicated
    # or dropped.
    blocks, at = [], 0
    while at < size:
        n = min(size - at, rng.randrange(64 << 10, 4 << 20))
        blocks.append((at, n))
        at += n
    order = []
    for blk in blocks:
        r = rng.random()
        if r < 0.05:
            continue                                  # dropped
        order.append(blk)
        if r > 0.95:
            order.append(rng.choice(blocks))          # a duplicate of any block
    for _ in range(len(order) // 10):                 # moved
        i, j = rng.randrange(len(order)), rng.randrange(len(order))
        order.insert(j, order.pop(i))
    length = sum(n for _, n in order)
    fa = os.open(a_path, os.O_RDONLY)
    with open(b_path, "wb") as b:
        for s, n in order:
            b.write(os.pread(fa, n, s))
    os.close(fa)
    fb = os.open(b_path, os.O_WRONLY)
    for _ in range(20000):                            # scattered changed bytes
        value = rng.randrange(256)
        os.pwrite(fb, bytes([value]), rng.randrange(length))
    os.close(fb)


def main():
    if len(sys.argv) >= 4 and sys.argv[1] == "translation":
        translation(sys.argv[2], sys.argv[3])
    elif len(sys.argv) >= 3 and sys.argv[1] == "moves":
        moves(sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 1024)
    else:
        print(__doc__, file=sys.stderr)
        sys.exit(2)


if __name__ == "__main__":
    main()
