#!/usr/bin/env python3
"""Draws the pictures of the scrolling example as indexed PNG files sharing
one palette: a level with hills and platforms (foreground plane), a sky with
clouds (background plane), a runner, a floor and a grass tile for the mode-7
view, and a tree that stands on it. kemdx-res turns them into an FPG (see
scripts/demo_scroll.sh)."""
import math
import random
import sys
from pathlib import Path

from indexed_png import write_png

# Palette (8-bit levels): 0 transparent black, then eight ramps of 32.
PAL = [(0, 0, 0)]
for i in range(1, 256):
    band, k = divmod(i - 1, 32)
    t = (k + 1) / 32
    base = [(1, 1, 1), (.45, .3, .15), (.35, .65, 1), (1, .85, .3), (.3, .85, .3), (1, .4, .3), (.9, .9, .6), (.5, .5, .55)][band]
    PAL.append(tuple(min(255, int(c * t * 255)) for c in base))

WHITE, EARTH, SKY, GOLD, GREEN, RED, SAND, STONE = range(8)


def shade(band, level):  # level 0..31
    return min(255, 1 + band * 32 + max(0, min(31, int(level))))


def png(path, w, h, pixels):
    write_png(path, w, h, pixels, PAL)


def level():
    # 1280 x 120: rolling grass hills, floating platforms, stone pillars; the
    # rest transparent so the sky shows through.
    w, h = 1280, 120
    p = [0] * (w * h)
    rnd = random.Random(4)
    for x in range(w):
        top = int(92 + 10 * math.sin(x / 57.0) + 5 * math.sin(x / 23.0))
        for y in range(top, h):
            p[y * w + x] = shade(GREEN, 30 - (y - top) * 3) if y - top < 4 else shade(EARTH, 24 - (y - top) // 3 + (x * 7 + y * 3) % 4)
    for _ in range(22):
        px, py, pw = rnd.randrange(0, w - 80), rnd.randrange(30, 75), rnd.randrange(30, 80)
        for y in range(py, py + 6):
            for x in range(px, px + pw):
                p[y * w + x] = shade(STONE, 28 - (y - py) * 3 - (x - px) % 8 // 6 * 6)
    for k in range(12):
        cx = 60 + k * 105
        for y in range(40, h):
            for x in range(cx, cx + 8):
                if p[y * w + x] == 0:
                    p[y * w + x] = shade(STONE, 18 + (x - cx) * 2)
    return w, h, p


def sky():
    # 320 x 120, repeated behind the level: a blue ramp with soft clouds.
    w, h = 320, 120
    p = [shade(SKY, 31 - y // 5) for y in range(h) for x in range(w)]
    rnd = random.Random(2)
    for _ in range(9):
        cx, cy, r = rnd.randrange(w), rnd.randrange(10, 60), rnd.randrange(8, 18)
        for y in range(h):
            for x in range(w):
                dx = min(abs(x - cx), w - abs(x - cx))
                if (dx / 2.2) ** 2 + (y - cy) ** 2 <= r * r:
                    p[y * w + x] = shade(WHITE, 31 - abs(y - cy) // 3)
    return w, h, p


def runner():
    w, h = 12, 20
    p = [0] * (w * h)
    for y in range(h):
        for x in range(w):
            if y < 6 and (x - 5.5) ** 2 + (y - 3) ** 2 <= 9:
                p[y * w + x] = shade(SAND, 30)
            elif 6 <= y < 14 and 2 <= x <= 9:
                p[y * w + x] = shade(RED, 28 - abs(x - 5))
            elif y >= 14 and (x in (3, 4) or x in (7, 8)):
                p[y * w + x] = shade(EARTH, 20)
    return w, h, p


def floor():
    # 256 x 256 race track: checker squares with a sand road round the middle.
    w = h = 256
    p = []
    for y in range(h):
        for x in range(w):
            d = math.hypot(x - 128, y - 128)
            if 70 <= d <= 95:
                p.append(shade(SAND, 26 + (int(d) % 5 == 0) * 4))
            else:
                p.append(shade(GREEN, 24) if (x // 16 + y // 16) % 2 else shade(GREEN, 18))
    return w, h, p


def grass():
    w = h = 64
    rnd = random.Random(7)
    return w, h, [shade(GREEN, 10 + rnd.randrange(6)) for _ in range(w * h)]


def tree():
    w, h = 16, 32
    p = [0] * (w * h)
    for y in range(h):
        for x in range(w):
            if y < 22 and (x - 7.5) ** 2 / 56 + (y - 11) ** 2 / 121 <= 1:
                p[y * w + x] = shade(GREEN, 31 - abs(x - 5) * 2)
            elif y >= 22 and 6 <= x <= 9:
                p[y * w + x] = shade(EARTH, 18)
    return w, h, p


out = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).with_name("scroll-art"))
out.mkdir(parents=True, exist_ok=True)
for name, make in (("level", level), ("sky", sky), ("runner", runner), ("floor", floor), ("grass", grass),
                   ("tree", tree)):
    png(out / f"{name}.png", *make())
