#!/usr/bin/env python3
"""Builds the 3D level example the way scripts/demo_mode8.sh does (pictures,
FPG, level, program) in a temporary folder, runs it headless for a few frames
and checks that it ends normally and that the last frame shows a textured
world, not one flat colour.
Usage: example_mode8.py SOURCE_DIR KEMDX KEMDX_ASM KEMDX_RES KEMDX_WLD"""
import os
import shutil
import subprocess
import sys
import tempfile

src, kemdx, asm, res, wld = sys.argv[1:6]
tmp = tempfile.mkdtemp(prefix="kemdx-mode8-")
env = dict(os.environ, KEMDX_FAST="1", KEMDX_MAX_FRAMES="12", KEMDX_DUMP="frame.pcx",
           SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")


def pcx_pixels(path):
    """The colour indexes of an 8-bit, one-plane run-length PCX file."""
    data = open(path, "rb").read()
    x0, y0, x1, y1 = (int.from_bytes(data[i:i + 2], "little") for i in range(4, 12, 2))
    per_line = int.from_bytes(data[66:68], "little")
    w, h = x1 - x0 + 1, y1 - y0 + 1
    out, i = bytearray(), 128
    while len(out) < per_line * h and i < len(data):
        b = data[i]
        i += 1
        if b >= 0xC0:
            out += bytes([data[i]]) * (b & 0x3F)
            i += 1
        else:
            out.append(b)
    return w, h, b"".join(out[y * per_line:y * per_line + w] for y in range(h))


try:
    subprocess.run([sys.executable, os.path.join(src, "examples/make_level_art.py"), os.path.join(tmp, "art")],
                   check=True)
    subprocess.run([res, "fpg", os.path.join(tmp, "level.fpg"), "-m", os.path.join(tmp, "art/codes.txt")],
                   check=True)
    subprocess.run([wld, "build", os.path.join(src, "examples/level.txt"), os.path.join(tmp, "level.wld")],
                   check=True)
    subprocess.run([asm, os.path.join(src, "examples/walker.asm"), "-o", os.path.join(tmp, "walker.kem")],
                   check=True)
    p = subprocess.run([kemdx, "walker.kem"], cwd=tmp, env=env, capture_output=True, text=True, timeout=120)
    failures = []
    # An error also ends the player with 26, but says so on stderr.
    if p.returncode != 26 or "kemdx:" in p.stderr:
        failures.append(f"status {p.returncode}, stderr {p.stderr!r} (want 26, the frame limit, and no error)")
    dump = os.path.join(tmp, "frame.pcx")
    if not os.path.exists(dump):
        failures.append("no frame dumped")
    else:
        w, h, px = pcx_pixels(dump)
        if (w, h) != (320, 200) or len(px) != w * h:
            failures.append(f"frame of {w} x {h} with {len(px)} pixels")
        # The hall's tiles, bricks, ceiling panels and the courtyard beyond
        # give many colours; a level that failed to load or draw gives a few.
        colours = len(set(px))
        if colours < 24:
            failures.append(f"only {colours} colours in the frame")
        # No band of rows is left blank: ceiling, walls and floor all drawn.
        for band in range(0, h, 40):
            rows = px[band * w:(band + 40) * w]
            if len(set(rows)) < 2:
                failures.append(f"rows {band}..{band + 39} hold {len(set(rows))} colours")
finally:
    shutil.rmtree(tmp, ignore_errors=True)

for f in failures:
    print("FAIL", f)
print("example_mode8:", "failed" if failures else "passed")
sys.exit(1 if failures else 0)
