#!/usr/bin/env python3
"""Makes the media example's files in OUT (standard library only):
frames/fNN.png  indexed PNG frames of a ball bouncing over a sky whose
                colours shift every eighth frame (kemdx-flc turns them into intro.flc);
beep.wav        a short 8-bit WAV beep;
boom.pcm        a raw 8-bit PCM thump (unsigned, mono, 11025 Hz, no header);
tune.wav        a 16-bit WAV melody that the example loops as its song."""
import math
import struct
import sys
import wave
from pathlib import Path

from indexed_png import write_png

W, H, FRAMES = 160, 100, 32


def palette(shift):
    pal = [(0, 0, 0)]
    for i in range(1, 128):  # sky: blue ramp, moved by `shift`
        t = ((i + shift * 6) % 127) / 127
        pal.append((int(40 + 60 * t), int(80 + 100 * t), int(160 + 90 * t)))
    for i in range(128, 256):  # ball: warm ramp
        t = (i - 128) / 127
        pal.append((255, int(120 + 130 * t), int(40 * t)))
    return pal


def png(path, pixels, pal):
    write_png(path, W, H, pixels, pal)


def frame(i):
    px = [1 + (y * 126) // H for y in range(H) for _ in range(W)]
    bx = 20 + (W - 40) * (0.5 - 0.5 * math.cos(2 * math.pi * i / FRAMES))
    by = H - 18 - (H - 40) * abs(math.sin(math.pi * 2 * i / FRAMES))
    for y in range(H):
        for x in range(W):
            d = math.hypot(x - bx, y - by)
            if d < 12:
                px[y * W + x] = 128 + int(127 * (1 - d / 12))
    return px


def write_wav(path, rate, width, samples):
    with wave.open(str(path), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(width)
        w.setframerate(rate)
        if width == 1:
            w.writeframes(bytes(max(0, min(255, 128 + int(s * 127))) for s in samples))
        else:
            w.writeframes(b"".join(struct.pack("<h", int(s * 32000)) for s in samples))


def main():
    out = Path(sys.argv[1] if len(sys.argv) > 1 else "media-out")
    (out / "frames").mkdir(parents=True, exist_ok=True)
    for i in range(FRAMES):
        png(out / "frames" / f"f{i:02d}.png", frame(i), palette(i // 8))
    rate = 11025
    write_wav(out / "beep.wav", rate, 1,
              [math.sin(2 * math.pi * 880 * n / rate) * math.exp(-n / 600) for n in range(rate // 6)])
    thump = bytes(max(0, min(255, 128 + int(120 * math.sin(2 * math.pi * 60 * n / rate * (1 - n / 8000))
                                             * math.exp(-n / 1500)))) for n in range(rate // 3))
    (out / "boom.pcm").write_bytes(thump)
    rate = 22050
    notes = [262, 330, 392, 523, 392, 330, 294, 349, 440, 349, 294, 247]
    tune = []
    for f in notes:
        for n in range(rate // 3):
            env = min(1, n / 200) * math.exp(-n / 5000)
            tune.append(0.3 * env * (1 if math.sin(2 * math.pi * f * n / rate) > 0 else -1))
    write_wav(out / "tune.wav", rate, 2, tune)


if __name__ == "__main__":
    main()
