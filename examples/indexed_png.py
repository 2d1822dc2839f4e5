"""Writes an 8-bit indexed PNG with the Python standard library alone: the
pictures the example scripts draw, which kemdx-res and kemdx-flc then read."""
import struct
import zlib
from pathlib import Path


def write_png(path, w, h, pixels, palette):
    """pixels: w * h palette indexes, row by row; palette: (r, g, b) triples."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + bytes(pixels[y * w:(y + 1) * w]) for y in range(h))
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 3, 0, 0, 0))
    data += chunk(b"PLTE", b"".join(bytes(c) for c in palette))
    data += chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")
    Path(path).write_bytes(data)
