#!/usr/bin/env python3
"""Checks that a capture of the wave device holds the player's output block
for block.

    match_capture.py CAPTURE.raw EXPECTED.wav [MIN_BLOCKS]

CAPTURE.raw: what the device played, 48000 Hz stereo 16-bit, raw. EXPECTED.wav:
xm-render's output of the same module. The capture starts at the first block
(silence the device played before it is skipped) and then holds, block after
block, either the next expected block or a block played before it again: a
capture device faster than real time plays a ring block again before the
output thread has refilled it. The capture may end inside a block (the
program was closed). Exit code 0 when at least MIN_BLOCKS blocks (default 32)
matched in order and nothing else turned up.
"""
import sys

BLOCK = 4096  # bytes: 1024 frames of two 16-bit samples
RING = 16


def main():
    capture = open(sys.argv[1], "rb").read()
    expected_file = open(sys.argv[2], "rb").read()
    min_blocks = int(sys.argv[3]) if len(sys.argv) > 3 else 32
    data = expected_file.find(b"data")
    expected = expected_file[data + 8:]
    blocks = [expected[i:i + BLOCK] for i in range(0, len(expected) - BLOCK + 1, BLOCK)]
    if not blocks:
        print("no expected blocks")
        return 1
    start = capture.find(blocks[0])
    if start < 0:
        print(f"the first block is not in the capture ({len(capture)} bytes)")
        return 1
    lead = capture[:start]
    if lead.strip(b"\0"):
        print(f"the capture holds {start} bytes of sound before the first block")
        return 1
    position = start
    next_block = 0
    repeats = 0
    while position + BLOCK <= len(capture):
        chunk = capture[position:position + BLOCK]
        if next_block < len(blocks) and chunk == blocks[next_block]:
            next_block += 1
        elif any(chunk == blocks[k] for k in range(max(0, next_block - RING - 1), next_block)):
            repeats += 1
        else:
            print(f"block at capture offset {position} is neither block {next_block} nor a recent one")
            print(f"matched {next_block} blocks, {repeats} played again")
            return 1
        position += BLOCK
    print(f"capture: {len(capture)} bytes from offset {start}; matched {next_block} blocks in order, "
          f"{repeats} played again, {len(capture) - position} bytes of a last block")
    if next_block < min_blocks:
        print(f"fewer than {min_blocks} blocks matched")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
