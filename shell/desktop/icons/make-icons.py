#!/usr/bin/env python3
"""Draws the program's icons for the desktop (32x32.png, 128x128.png, 128x128@2x.png here).

The mark is the window icon's (shell/dispatch/src/app_context.cpp, default_icon_rgba): a white
"V" on an orange square, laid out on a 32-unit grid. The 32-pixel file is that icon pixel for
pixel; the larger ones draw the same strokes at their size, with smoothed edges. Run it again
after changing the mark: vel_desktop_icon_tests compares the files with the window icon.
"""
import struct
import sys
import zlib
from pathlib import Path

ORANGE = (234, 88, 12)
WHITE = (255, 255, 255)
TOP, BOTTOM, LEFT, RIGHT = 8, 24, 8, 23  # the V's box on the 32-unit grid
HALF_WIDTH = 2.0  # of a stroke, in grid units


def on_mark(x: float, y: float, half_width: float = HALF_WIDTH, reach: float = 0.0) -> bool:
    """Whether grid point (x, y) lies on one of the V's two strokes. `reach` extends the box
    upwards and downwards (a pixel's half, for the smooth drawing)."""
    if y < TOP - reach or y > BOTTOM + reach:
        return False
    t = min(max((y - TOP) / (BOTTOM - TOP), 0.0), 1.0)
    mid = (LEFT + RIGHT) / 2
    left_stroke = LEFT + t * (mid - LEFT)
    right_stroke = RIGHT - t * (RIGHT - mid)
    return abs(x - left_stroke) <= half_width or abs(x - right_stroke) <= half_width


def window_icon() -> list[tuple[int, int, int]]:
    """The 32x32 window icon: a pixel is white when its grid point is on the mark."""
    return [WHITE if on_mark(x, y) else ORANGE for y in range(32) for x in range(32)]


def smooth_icon(size: int, samples: int = 8) -> list[tuple[int, int, int]]:
    """The mark at `size` pixels: each pixel covers 32/size grid units, centred like the window
    icon's (pixel i of the 32-pixel icon sits at grid point i, so its rows reach half a unit
    beyond the box), and takes the share of its samples that fall on the mark."""
    scale = 32 / size
    pixels = []
    for py in range(size):
        for px in range(size):
            hits = 0
            for sy in range(samples):
                for sx in range(samples):
                    x = (px + (sx + 0.5) / samples) * scale - 0.5
                    y = (py + (sy + 0.5) / samples) * scale - 0.5
                    hits += on_mark(x, y, reach=0.5)
            a = hits / (samples * samples)
            pixels.append(tuple(round(o + a * (w - o)) for o, w in zip(ORANGE, WHITE)))
    return pixels


def write_png(path: Path, size: int, pixels: list[tuple[int, int, int]]) -> None:
    """An 8-bit RGBA PNG, opaque, rows unfiltered."""
    rows = b"".join(
        b"\0" + b"".join(bytes((*pixels[y * size + x], 255)) for x in range(size)) for y in range(size))

    def chunk(kind: bytes, data: bytes) -> bytes:
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) +
                     chunk(b"IEND", b""))


def main() -> int:
    here = Path(__file__).resolve().parent
    write_png(here / "32x32.png", 32, window_icon())
    write_png(here / "128x128.png", 128, smooth_icon(128))
    write_png(here / "128x128@2x.png", 256, smooth_icon(256))
    return 0


if __name__ == "__main__":
    sys.exit(main())
