#!/usr/bin/env python3
"""Draws the example game's pictures as indexed PNG files (no image library
needed): a ship, a rock, a coin and the mouse pointer, sharing one palette.
kemdx-res turns them into examples/demo.fpg (see scripts/demo.sh)."""
import math
import sys
from pathlib import Path

from indexed_png import write_png

# Palette (8-bit levels): 0 transparent black, then a few ramps.
PAL = [(0, 0, 0)]
for i in range(1, 256):
    band, k = divmod(i - 1, 32)
    t = (k + 1) / 32
    base = [(1, 1, 1), (1, .3, .2), (.3, .6, 1), (1, .85, .2), (.4, 1, .4), (.8, .4, 1), (1, .6, .2), (.6, .6, .6)][band]
    PAL.append(tuple(min(255, int(c * t * 255)) for c in base))


def png(path, w, h, pixels):
    write_png(path, w, h, pixels, PAL)


def shade(band, level):  # level 0..31
    return 1 + band * 32 + max(0, min(31, int(level)))


def ship():
    w = h = 32
    p = [0] * (w * h)
    for y in range(h):
        for x in range(w):
            # an arrow pointing right (angle 0), lit from the top
            dx, dy = x - 6, y - 16
            if 0 <= dx <= 22 and abs(dy) <= (22 - dx) * 0.55:
                p[y * w + x] = shade(2, 31 - abs(dy) * 2)
            if 2 <= x <= 8 and abs(dy) <= 3:
                p[y * w + x] = shade(6, 28 - abs(dy) * 3)
    for y in range(14, 19):
        for x in range(14, 19):
            p[y * w + x] = shade(0, 31)
    return w, h, p


def rock():
    w = h = 24
    p = [0] * (w * h)
    for y in range(h):
        for x in range(w):
            dx, dy = x - 11.5, y - 11.5
            r = 10 + 1.5 * math.sin(math.atan2(dy, dx) * 5)
            if math.hypot(dx, dy) <= r:
                p[y * w + x] = shade(7, 26 - math.hypot(dx + 4, dy + 4))
    return w, h, p


def coin():
    w = h = 16
    p = [0] * (w * h)
    for y in range(h):
        for x in range(w):
            d = math.hypot(x - 7.5, y - 7.5)
            if d <= 7.5:
                p[y * w + x] = shade(3, 31 - d * 2.5)
    return w, h, p


def pointer():
    w = h = 11
    p = [0] * (w * h)
    for y in range(h):
        for x in range(w):
            if x <= y and x + y <= 14:
                p[y * w + x] = shade(0, 31) if x in (0, y) or x + y == 14 else shade(1, 20)
    return w, h, p


out = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).with_name("art"))
out.mkdir(parents=True, exist_ok=True)
for name, make in (("ship", ship), ("rock", rock), ("coin", coin), ("pointer", pointer)):
    png(out / f"{name}.png", *make())
