#!/usr/bin/env python3
"""Checks that a capture of the wave device holds the player's output.

    match_capture.py CAPTURE.raw EXPECTED.wav [MIN_BLOCKS]

CAPTURE.raw: what the device played, 48000 Hz stereo 16-bit, raw. EXPECTED.wav:
xm-render's output of the same module, which is the sequence of blocks the
player renders. The device plays the 16-block ring round and round; the
output thread writes song block n into ring block n mod 16 once the device
has left it. So capture block i (counted from the song's first block) is ring
block i mod 16, and its frames hold the song block most recently written
there: block i itself or, where a capture device faster than real time has
overtaken the writer, a block 16, 32, ... earlier (played twice), possibly
for part of the block only (taken while the writer rewrote it).

Under Wine the capture device sometimes drops or repeats one of its own
periods when the process is busy (the window fading out, say): from there on
the capture is shifted against the ring by a fraction of a block. The check
then finds the ring position again a little later (within four blocks) and
goes on; such shifts, which move the alignment by part of a block, are
counted and reported. Frames that fit no block where the alignment has not
moved are an error.

Exit code 0 when every checked block holds only such frames, no frame comes
from a block older than the newest one heard in its ring block, less than 8
blocks at the end could not be placed, and at least MIN_BLOCKS (default 32)
song blocks were heard, in order, from block 0 on.
"""
import sys

FRAME = 4
BLOCK = 4096  # bytes: 1024 frames
RING = 16
MAX_SHIFTS = 20
PROBE = 64  # bytes used to find the ring position again


def matching_prefix(a, b):
    """Bytes at the start of a that equal b's, in whole frames."""
    low, high = 0, min(len(a), len(b)) // FRAME
    while low < high:
        mid = (low + high + 1) // 2
        if a[:mid * FRAME] == b[:mid * FRAME]:
            low = mid
        else:
            high = mid - 1
    return low * FRAME


def matching_suffix(a, b):
    """Bytes at the end of a that equal the same bytes of b, in whole frames."""
    n = len(a) // FRAME
    low, high = 0, n
    while low < high:
        mid = (low + high + 1) // 2
        if a[(n - mid) * FRAME:] == b[(n - mid) * FRAME:len(a)]:
            low = mid
        else:
            high = mid - 1
    return low * FRAME


def block_sources(chunk, blocks, newest, i):
    """The song blocks capture block i was taken from, or None."""
    slot = i % RING
    candidates = [j for j in range(i, -1, -RING) if j < len(blocks) and j >= newest[slot]]
    # One block, or two: the device took some frames before the writer
    # rewrote them and the rest after (either part may be the newer one).
    # Where frames match several blocks the older is taken, so a newer block
    # counts as heard only when it must have been.
    for first in reversed(candidates):
        head = matching_prefix(chunk, blocks[first])
        if head >= len(chunk):
            return [first]
        for second in reversed(candidates):
            if head + matching_suffix(chunk, blocks[second]) >= len(chunk):
                return [first, second] if head > 0 else [second]
    return None


def resynchronise(capture, position, start, expected, lowest):
    """After a lost alignment at `position`: (new start, next block index)."""
    search_from = max(0, lowest - 4 * RING) * BLOCK
    for p in range(position, min(len(capture) - PROBE, position + 4 * BLOCK), 16 * FRAME):
        probe = capture[p:p + PROBE]
        if not probe.strip(b"\0"):
            continue
        q = expected.find(probe, search_from)
        while q >= 0 and q % FRAME:
            q = expected.find(probe, q + 1)
        if q < 0:
            continue
        j, offset = divmod(q, BLOCK)
        # Capture block k holds ring block k mod 16: k = j (mod 16), placed
        # as near as possible to where the old alignment put it.
        k = j + RING * max(0, round(((p - offset - start) / BLOCK - j) / RING))
        new_start = p - offset - k * BLOCK
        if (new_start - start) % BLOCK == 0:
            continue  # still the old alignment: the frames before the shift
        return new_start, k + 1
    return None


def main():
    capture = open(sys.argv[1], "rb").read()
    expected_file = open(sys.argv[2], "rb").read()
    min_blocks = int(sys.argv[3]) if len(sys.argv) > 3 else 32
    data = expected_file.find(b"data")
    expected = expected_file[data + 8:]
    blocks = [expected[i:i + BLOCK] for i in range(0, len(expected) - BLOCK + 1, BLOCK)]
    start = capture.find(blocks[0])
    if start < 0:
        print(f"the song's first block is not in the capture ({len(capture)} bytes)")
        return 1
    if capture[:start].strip(b"\0"):
        print(f"the capture holds {start} bytes of sound before the song's first block")
        return 1
    newest = [-1] * RING  # newest song block heard in each ring block
    heard = 0             # song blocks heard in order: 0 .. heard - 1
    again = 0             # captured blocks that hold (some) frames heard before
    shifts = []           # capture offsets where the device lost the ring's alignment
    checked = 0
    i = 0
    while start + (i + 1) * BLOCK <= len(capture):
        chunk = capture[start + i * BLOCK:start + (i + 1) * BLOCK]
        heard_now = block_sources(chunk, blocks, newest, i)
        if heard_now is None:
            found = None
            if len(shifts) < MAX_SHIFTS:
                found = resynchronise(capture, start + i * BLOCK, start, expected, max(newest))
            # A real shift moves the alignment by part of a block; the same
            # alignment found again means wrong frames, not a shift.
            if found is None or (found[0] - start) % BLOCK == 0:
                break
            shifts.append(start + i * BLOCK)
            start, i = found
            continue
        newest[i % RING] = max(newest[i % RING], *heard_now)
        again += min(heard_now) < i
        while heard < len(blocks) and newest[heard % RING] >= heard:
            heard += 1
        checked += 1
        i += 1
    rest = len(capture) - (start + i * BLOCK)
    print(f"capture: {len(capture)} bytes; {checked} blocks checked: {heard} song blocks heard in order, "
          f"{again} blocks (or parts) played again; the device lost the ring's alignment "
          f"{len(shifts)} times, at bytes {shifts}")
    if rest > 0:
        print(f"the last {rest} bytes were not checked (a last part block, or frames from no block)")
    if rest >= 8 * BLOCK:
        return 1
    if heard < min_blocks:
        print(f"fewer than {min_blocks} blocks heard")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
