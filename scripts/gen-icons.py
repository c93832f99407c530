#!/usr/bin/env python3
"""Draws the icons of the demo programs and of the icon tests into tests/fixtures/icons/*.ico.

Each demo icon is drawn here from simple shapes (no icon is taken from another product) at 16, 32
and 48 pixels, 32 bits per pixel with alpha, as programs ship them. The test icons are made to
show a fault: one size per colour (which size was taken), 24 bits with a mask and no alpha (alpha
from the mask), one bit per pixel (no colour bitmap at all). The output is committed, so builds
need no Python.
"""
import struct
from pathlib import Path

OUT = Path(__file__).resolve().parent.parent / "tests" / "fixtures" / "icons"
SAMPLES = 4  # per axis and pixel, for smooth edges


def clamp(x, lo=0.0, hi=1.0):
    return max(lo, min(hi, x))


# Shapes are functions of a point in the unit square (0,0 top left) answering whether it is
# inside; a layer is a shape and a colour, painted over what lies below.
def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        cx = clamp(x, x0 + r, x1 - r)
        cy = clamp(y, y0 + r, y1 - r)
        return x0 <= x <= x1 and y0 <= y <= y1 and (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, rx, ry, width):
    def inside(x, y):
        d = ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2
        return abs(d ** 0.5 - 1) * min(rx, ry) <= width / 2
    return inside


def segment(ax, ay, bx, by, width):
    def inside(x, y):
        dx, dy = bx - ax, by - ay
        t = clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy))
        return (x - ax - t * dx) ** 2 + (y - ay - t * dy) ** 2 <= (width / 2) ** 2
    return inside


def triangle(ax, ay, bx, by, cx, cy):
    def side(px, py, qx, qy, x, y):
        return (qx - px) * (y - py) - (qy - py) * (x - px)

    def inside(x, y):
        s = [side(ax, ay, bx, by, x, y), side(bx, by, cx, cy, x, y), side(cx, cy, ax, ay, x, y)]
        return all(v >= 0 for v in s) or all(v <= 0 for v in s)
    return inside


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def render(layers, size):
    """Rows top to bottom of (r, g, b, a) tuples, edges anti-aliased by supersampling."""
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            r = g = b = a = 0.0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) / size
                    y = (py + (sy + 0.5) / SAMPLES) / size
                    cr = cg = cb = ca = 0.0
                    for shape, (lr, lg, lb) in layers:
                        if shape(x, y):
                            cr, cg, cb, ca = lr, lg, lb, 1.0
                    r, g, b, a = r + cr * ca, g + cg * ca, b + cb * ca, a + ca
            n = SAMPLES * SAMPLES
            if a == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append((round(r / a), round(g / a), round(b / a), round(255 * a / n)))
        rows.append(row)
    return rows


def and_mask(rows, transparent):
    """The AND mask, bottom-up, rows padded to 32 bits: 1 where the pixel is transparent."""
    size = len(rows)
    stride = (size + 31) // 32 * 4
    out = bytearray()
    for row in reversed(rows):
        line = bytearray(stride)
        for x, pixel in enumerate(row):
            if transparent(pixel):
                line[x // 8] |= 0x80 >> (x % 8)
        out += line
    return bytes(out)


def image_32(rows):
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    return 32, header + pixels + and_mask(rows, lambda p: p[3] < 128)


def image_24(rows):
    """Colour without alpha: what shows is decided by the mask alone."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 24, 0, 0, 0, 0, 0, 0)
    stride = (size * 3 + 3) // 4 * 4
    pixels = bytearray()
    for row in reversed(rows):
        line = bytearray(b"".join(bytes((b, g, r)) if a >= 128 else b"\0\0\0"
                                  for (r, g, b, a) in row))
        pixels += line + bytes(stride - len(line))
    return 24, header + bytes(pixels) + and_mask(rows, lambda p: p[3] < 128)


def image_1(rows):
    """Black and white: the XOR bitmap (white where the pixel is light) and the AND mask."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 1, 0, 0, 0, 0, 2, 0)
    palette = bytes((0, 0, 0, 0, 255, 255, 255, 0))
    light = and_mask(rows, lambda p: p[3] >= 128 and p[0] + p[1] + p[2] > 384)
    return 1, header + palette + light + and_mask(rows, lambda p: p[3] < 128)


def ico(images):
    """A complete .ico file from (size, (bits, image bytes)) pairs."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    data = b""
    for size, (bits, image) in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 2 if bits == 1 else 0, 0, 1, bits,
                           len(image), offset + len(data))
        data += image
    return out + data


def tile(colour):
    return rounded_rect(0.06, 0.06, 0.94, 0.94, 0.18), colour


WHITE = (255, 255, 255)
DEMO = {
    # Lumen Notes: a yellow page with ruled lines and a folded corner.
    "lumen-notes": [
        (rounded_rect(0.16, 0.06, 0.84, 0.94, 0.08), (250, 204, 21)),
        (triangle(0.62, 0.06, 0.84, 0.28, 0.62, 0.28), (202, 138, 4)),
        (rect(0.28, 0.42, 0.72, 0.47), (120, 85, 10)),
        (rect(0.28, 0.58, 0.72, 0.63), (120, 85, 10)),
        (rect(0.28, 0.74, 0.58, 0.79), (120, 85, 10)),
    ],
    # Harbor Mail: a white envelope on blue.
    "harbor-mail": [
        tile((37, 99, 235)),
        (rect(0.2, 0.3, 0.8, 0.72), WHITE),
        (segment(0.22, 0.32, 0.5, 0.54, 0.07), (37, 99, 235)),
        (segment(0.78, 0.32, 0.5, 0.54, 0.07), (37, 99, 235)),
    ],
    # QingSong IME: a pine on green.
    "qingsong-ime": [
        tile((22, 128, 61)),
        (triangle(0.5, 0.16, 0.3, 0.46, 0.7, 0.46), WHITE),
        (triangle(0.5, 0.32, 0.24, 0.66, 0.76, 0.66), WHITE),
        (rect(0.45, 0.66, 0.55, 0.84), WHITE),
    ],
    # PixelForge Studio: a grid of coloured pixels on violet.
    "pixelforge-studio": [tile((91, 33, 182))] + [
        (rounded_rect(0.2 + 0.21 * i, 0.2 + 0.21 * j, 0.36 + 0.21 * i, 0.36 + 0.21 * j, 0.03),
         colour)
        for (i, j), colour in {
            (0, 0): (244, 63, 94), (1, 0): (251, 146, 60), (2, 0): (250, 204, 21),
            (0, 1): (74, 222, 128), (1, 1): WHITE, (2, 1): (45, 212, 191),
            (0, 2): (96, 165, 250), (1, 2): (192, 132, 252), (2, 2): (244, 114, 182),
        }.items()
    ],
    # Kite Terminal: a prompt on slate.
    "kite-terminal": [
        tile((30, 41, 59)),
        (segment(0.26, 0.34, 0.44, 0.5, 0.09), (74, 222, 128)),
        (segment(0.44, 0.5, 0.26, 0.66, 0.09), (74, 222, 128)),
        (rect(0.5, 0.63, 0.74, 0.7), (226, 232, 240)),
    ],
    # Orbit Sync (an .ico file of its own): a planet and its orbit.
    "orbit-sync": [
        (circle(0.5, 0.5, 0.44), (13, 148, 136)),
        (ring(0.5, 0.5, 0.3, 0.3, 0.05), WHITE),
        (circle(0.5, 0.5, 0.12), WHITE),
        (circle(0.71, 0.29, 0.08), (253, 224, 71)),
    ],
}

# For the tests: a disc on a transparent ground, in one colour per size.
DISC = lambda colour: [(circle(0.5, 0.5, 0.4), colour)]


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    written = {}
    for name, layers in DEMO.items():
        written[name] = ico([(s, image_32(render(layers, s))) for s in (16, 32, 48)])
    written["test-sizes"] = ico([(16, image_32(render(DISC((255, 0, 0)), 16))),
                                 (32, image_32(render(DISC((0, 255, 0)), 32))),
                                 (48, image_32(render(DISC((0, 0, 255)), 48)))])
    written["test-masked"] = ico([(32, image_24(render(DISC((255, 128, 0)), 32)))])
    written["test-mono"] = ico([(32, image_1(render(DISC(WHITE), 32)))])
    for name, data in written.items():
        (OUT / f"{name}.ico").write_bytes(data)


if __name__ == "__main__":
    main()
