#!/usr/bin/env python3
"""Draws the pictures of the 3D level example as indexed PNG files sharing one
palette: square power-of-two textures for walls, floors, ceilings and a grate,
a sky, and the pictures of the things that stand in the rooms (a guard, a
barrel, a glowing orb, a lamp post), and codes.txt, the list of graphic codes
from which kemdx-res makes the FPG (see scripts/demo_mode8.sh)."""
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
    base = [(1, 1, 1), (.55, .35, .2), (.35, .6, 1), (1, .85, .3), (.3, .8, .3), (.9, .35, .25), (.85, .75, .55), (.55, .55, .6)][band]
    PAL.append(tuple(min(255, int(c * t * 255)) for c in base))

WHITE, WOOD, SKY, GOLD, GREEN, BRICK, SAND, STONE = range(8)


def shade(band, level):  # level 0..31
    return 1 + band * 32 + max(0, min(31, int(level)))


def png(path, w, h, pixels):
    write_png(path, w, h, pixels, PAL)


def texture(fn, size=64):
    return size, size, [fn(x, y) for y in range(size) for x in range(size)]


_rnd = random.Random(7)
NOISE = [_rnd.randrange(5) for _ in range(64 * 64)]


def brick(x, y):
    # Rows of 16 x 8 bricks, every other row shifted by half, light mortar;
    # each brick has its own tone, speckled.
    row = y // 8
    bx = (x + (8 if row % 2 else 0)) % 16
    if y % 8 == 7 or bx == 15:
        return shade(SAND, 20)
    tone = (row * 5 + (x + (8 if row % 2 else 0)) // 16 * 3) % 4
    return shade(BRICK, 16 + tone + NOISE[y * 64 + x] - (y % 8 == 0) * 3)


def stone(x, y):
    # Big grey blocks with dark joints.
    row = y // 16
    bx = (x + (16 if row % 2 else 0)) % 32
    if y % 16 in (0, 15) or bx in (0, 31):
        return shade(STONE, 8)
    return shade(STONE, 20 + (x * 3 + y * 5 + row * 7) % 7)


def planks(x, y):
    # Wooden boards running along x, each with its own tone and a grain.
    board = y // 8
    if y % 8 == 7:
        return shade(WOOD, 6)
    return shade(WOOD, 18 + board % 3 * 3 + int(2 * math.sin((x + board * 11) / 5.0)))


def tiles(x, y):
    # Chess board of 16-pixel tiles with a thin groove.
    if x % 16 == 0 or y % 16 == 0:
        return shade(STONE, 10)
    return shade(WHITE, 27) if (x // 16 + y // 16) % 2 else shade(BRICK, 12)


def ceiling(x, y):
    # Square panels with a bright rim.
    if x % 32 in (0, 1) or y % 32 in (0, 1):
        return shade(SAND, 26)
    return shade(SAND, 12 + (x % 32 + y % 32) // 16)


def grate(x, y):
    # Crossing iron bars; the holes between them are transparent.
    if x % 16 < 4 or y % 16 < 4 or x in (0, 63) or y in (0, 63):
        return shade(STONE, 14 + (x % 16 == 1 or y % 16 == 1) * 8)
    return 0


def trim(x, y):
    # Gold and dark stripes: the face of the step and the door lintels.
    return shade(GOLD, 28) if (x + y) // 8 % 2 else shade(STONE, 6)


def grass(x, y, rnd=random.Random(3)):
    return shade(GREEN, 12 + rnd.randrange(10))


def sky():
    # 256 x 128: a blue ramp with soft clouds near its top.
    w, h = 256, 128
    p = [shade(SKY, 31 - y // 5) for y in range(h) for x in range(w)]
    rnd = random.Random(2)
    for _ in range(8):
        cx, cy, r = rnd.randrange(w), rnd.randrange(10, 60), rnd.randrange(6, 14)
        for y in range(h):
            for x in range(w):
                dx = min(abs(x - cx), w - abs(x - cx))
                if (dx / 2.5) ** 2 + (y - cy) ** 2 <= r * r:
                    p[y * w + x] = shade(WHITE, 31 - abs(y - cy) // 3)
    return w, h, p


def guard():
    # 24 x 48: a figure with a red tunic, a head and legs.
    w, h = 24, 48
    p = [0] * (w * h)
    for y in range(h):
        for x in range(w):
            dx = x - 11.5
            if y < 10 and dx * dx + (y - 5) ** 2 <= 20:
                p[y * w + x] = shade(SAND, 26 - abs(dx))
            elif 10 <= y < 30 and abs(dx) <= 8 - (y < 13) * 2:
                p[y * w + x] = shade(BRICK, 26 - abs(dx) * 1.5)
            elif 30 <= y < 48 and 3 <= abs(dx) + 1 <= 6:
                p[y * w + x] = shade(STONE, 12)
    return w, h, p


def barrel():
    # 20 x 28: a wooden barrel with two gold hoops.
    w, h = 20, 28
    p = [0] * (w * h)
    for y in range(h):
        bulge = 8 + 2 * math.sin(math.pi * y / (h - 1))
        for x in range(w):
            dx = x - 9.5
            if abs(dx) <= bulge:
                hoop = y in (5, 6, 21, 22)
                p[y * w + x] = shade(GOLD, 24 - abs(dx) * 1.5) if hoop else shade(WOOD, 24 - abs(dx) * 1.5)
    return w, h, p


def orb():
    # 16 x 16: a glowing white and blue ball.
    w, h = 16, 16
    p = [0] * (w * h)
    for y in range(h):
        for x in range(w):
            d = math.hypot(x - 7.5, y - 7.5)
            if d <= 7.5:
                p[y * w + x] = shade(WHITE, 31 - d * 1.2) if d < 4 else shade(SKY, 31 - (d - 4) * 3)
    return w, h, p


def lamp():
    # 12 x 56: a dark post with a lit lantern on top.
    w, h = 12, 56
    p = [0] * (w * h)
    for y in range(h):
        for x in range(w):
            if y < 12 and 1 <= x <= 10:
                p[y * w + x] = shade(GOLD, 31 - abs(x - 5.5) - abs(y - 6)) if 2 <= y <= 10 else shade(STONE, 6)
            elif y >= 12 and 4 <= x <= 7:
                p[y * w + x] = shade(STONE, 10 + (x == 5) * 6)
    return w, h, p


# Graphic codes in the FPG; examples/level.txt and examples/walker.asm use them.
CODES = [(1, "brick"), (2, "stone"), (3, "planks"), (4, "tiles"), (5, "ceiling"), (6, "grate"),
         (7, "trim"), (8, "grass"), (9, "sky"), (20, "guard"), (21, "barrel"), (22, "orb"), (23, "lamp")]


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else "level-art")
    out.mkdir(parents=True, exist_ok=True)
    pictures = {
        "brick": texture(brick), "stone": texture(stone), "planks": texture(planks),
        "tiles": texture(tiles), "ceiling": texture(ceiling), "grate": texture(grate),
        "trim": texture(trim, 16), "grass": texture(grass), "sky": sky(),
        "guard": guard(), "barrel": barrel(), "orb": orb(), "lamp": lamp(),
    }
    for name, (w, h, p) in pictures.items():
        png(out / f"{name}.png", w, h, p)
    # The list kemdx-res reads (-m): one "CODE FILE.png" a line.
    (out / "codes.txt").write_text("".join(f"{code} {name}.png\n" for code, name in CODES))


if __name__ == "__main__":
    main()
