#!/usr/bin/env python3
"""Draws the patcher's picture and icon.

    make_assets.py <out-dir>

writes picture.bmp (320 x 224, 24 bits per pixel: a lake among mountains at
dusk) and icon.ico (the same scene in a round frame, 16 and 32 pixels, 32-bit,
stored as PNG).
Everything is computed here from a fixed seed, so every build draws the same
pixels.
"""
import math
import os
import random
import struct
import zlib
import sys

W, H = 320, 224


def lerp(a, b, t):
    return a + (b - a) * t


def mix(c1, c2, t):
    t = max(0.0, min(1.0, t))
    return tuple(lerp(x, y, t) for x, y in zip(c1, c2))


def ridge(rng, width, base, rough, smooth=0.55):
    """A mountain ridge by midpoint displacement: one height per column."""
    n = 1
    while n < width:
        n *= 2
    pts = [0.0] * (n + 1)
    pts[0] = base + rng.uniform(-rough, rough)
    pts[n] = base + rng.uniform(-rough, rough)
    step, amp = n, rough
    while step > 1:
        half = step // 2
        for i in range(half, n, step):
            pts[i] = (pts[i - half] + pts[i + half]) / 2 + rng.uniform(-amp, amp)
        step, amp = half, amp * smooth
    return pts[:width]


def sky(y):
    # Deep blue at the top, violet, then a warm glow at the horizon.
    stops = [(0, (18, 24, 66)), (60, (64, 44, 112)), (110, (196, 92, 96)), (140, (250, 176, 92))]
    for (y0, c0), (y1, c1) in zip(stops, stops[1:]):
        if y <= y1:
            return mix(c0, c1, (y - y0) / (y1 - y0))
    return stops[-1][1]


def draw_scene(w, h, seed=1999):
    rng = random.Random(seed)
    sx, sy = w / W, h / H
    horizon = int(140 * sy)
    img = [[(0, 0, 0)] * w for _ in range(h)]
    sun_x, sun_y, sun_r = 212 * sx, 118 * sy, 17 * sx

    for y in range(horizon):
        base = sky(y / sy)
        for x in range(w):
            d = math.hypot(x - sun_x, y - sun_y)
            glow = max(0.0, 1.0 - d / (95 * sx)) ** 2
            c = mix(base, (255, 222, 150), glow * 0.75)
            if d < sun_r:
                c = mix((255, 244, 200), (255, 200, 110), d / sun_r)
            img[y][x] = c

    # Stars in the upper sky.
    if w >= 64:
        for _ in range(70):
            x, y = rng.randrange(w), rng.randrange(int(70 * sy))
            b = rng.uniform(0.4, 1.0) * (1 - y / (70 * sy))
            img[y][x] = mix(img[y][x], (255, 255, 240), b)

    # Three ridges, far to near, darker and bolder as they come closer.
    layers = [
        (86, 34, (120, 74, 128), 0.52),
        (108, 24, (72, 44, 92), 0.58),
        (128, 14, (34, 24, 52), 0.62),
    ]
    for base, rough, colour, smooth in layers:
        heights = ridge(rng, w, base * sy, rough * sy, smooth)
        for x in range(w):
            top = int(heights[x])
            for y in range(max(0, top), horizon):
                # A little haze at the foot of each ridge.
                t = (y - top) / max(1.0, horizon - top)
                img[y][x] = mix(colour, mix(colour, (250, 176, 92), 0.25), t * 0.6)

    # The lake: the sky and ridges mirrored, darkened, broken by ripples.
    for y in range(horizon, h):
        depth = (y - horizon) / max(1, h - horizon)
        for x in range(w):
            wobble = int(round(2.5 * sx * math.sin(y * 0.9 / sy + x * 0.05 / sx)))
            my = horizon - 1 - int((y - horizon) * 1.1)
            mx = min(w - 1, max(0, x + wobble))
            src = img[max(0, my)][mx] if my >= 0 else (20, 28, 60)
            c = mix(src, (14, 22, 48), 0.35 + depth * 0.45)
            # Glints on the water below the sun.
            if abs(x - sun_x) < (22 - 14 * depth) * sx and rng.random() < 0.10 * (1 - depth):
                c = mix(c, (255, 226, 160), 0.8)
            img[y][x] = c
    return [[tuple(int(max(0, min(255, round(v)))) for v in px) for px in row] for row in img]


def write_bmp(path, img):
    h, w = len(img), len(img[0])
    row = w * 3
    pad = (4 - row % 4) % 4
    pixels = bytearray()
    for y in range(h - 1, -1, -1):  # bottom-up
        for r, g, b in img[y]:
            pixels += bytes((b, g, r))
        pixels += b"\0" * pad
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    head = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    with open(path, "wb") as f:
        f.write(head + info + pixels)


def icon_image(size):
    """The sun half set over the lake, in a disc with a light rim."""
    c = (size - 1) / 2
    r = size / 2 - 0.5
    horizon = 0.60 * size
    sun_r = 0.24 * size
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            d = math.hypot(x - c, y - c)
            if y < horizon:
                px = sky(140 * y / horizon)
                ds = math.hypot(x - c, y - horizon)
                if ds < sun_r:
                    px = mix((255, 244, 200), (255, 190, 100), ds / sun_r)
            else:
                depth = (y - horizon) / (size - horizon)
                px = mix((60, 40, 90), (14, 22, 48), depth)
                band = int((y - horizon) / max(1.0, size / 16)) % 2 == 0
                if band and abs(x - c) < sun_r * (1 - 0.6 * depth):
                    px = mix(px, (255, 210, 130), 0.85)
            if d >= r - max(1.0, size / 20):
                px = (236, 226, 200)
            alpha = max(0.0, min(1.0, r - d + 0.5))
            row.append((*(int(round(v)) for v in px), int(round(alpha * 255))))
        rows.append(row)
    return rows


def png_image(rows):
    """A PNG file of the RGBA rows (8 bits a channel, no filtering)."""
    size = len(rows)
    raw = b"".join(b"\0" + bytes(v for px in row for v in px) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def write_ico(path, sizes):
    # The images are stored as PNG, as icons may be since Windows Vista: a
    # fifth of the bytes of the bitmap form, in every patcher.
    images = [(s, png_image(icon_image(s))) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, data in images:
        out += struct.pack("<BBBBHHII", s, s, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for _, data in images:
        out += data
    with open(path, "wb") as f:
        f.write(out)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    os.makedirs(out, exist_ok=True)
    write_bmp(os.path.join(out, "picture.bmp"), draw_scene(W, H))
    write_ico(os.path.join(out, "icon.ico"), [16, 32])


if __name__ == "__main__":
    main()
