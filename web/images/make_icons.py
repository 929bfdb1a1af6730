#!/usr/bin/env python3
"""Draws the topic tree's two icons, folder.png and file.png, into this folder.

The committed PNGs are this script's output; run it again after changing a
shape. Only the standard library is used, so the icons can be remade on any
machine with python3. Shapes are drawn at 4x4 samples per pixel so the edges
come out smooth at 32x32.
"""
import os
import struct
import zlib

SIZE = 32
SAMPLES = 4


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def polygon(points):
    def inside(x, y):
        hit = False
        j = len(points) - 1
        for i, (xi, yi) in enumerate(points):
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                hit = not hit
            j = i
        return hit
    return inside


def render(layers):
    """layers: (shape, (r, g, b)) drawn in order, later ones on top."""
    rows = []
    for py in range(SIZE):
        row = bytearray([0])  # filter type: none
        for px in range(SIZE):
            r = g = b = a = 0.0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = px + (sx + 0.5) / SAMPLES
                    y = py + (sy + 0.5) / SAMPLES
                    colour = None
                    for shape, rgb in layers:
                        if shape(x, y):
                            colour = rgb
                    if colour is not None:
                        r += colour[0]
                        g += colour[1]
                        b += colour[2]
                        a += 1
            n = SAMPLES * SAMPLES
            if a:
                row += bytes([round(r / a), round(g / a), round(b / a), round(255 * a / n)])
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return b"".join(rows)


def png(pixels):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(pixels, 9)) + chunk(b"IEND", b""))


def folder():
    edge = (176, 122, 16)
    back = (232, 170, 40)
    front = (250, 204, 82)
    return render([
        (rounded_rect(2, 6, 14, 12, 1.5), edge),          # tab outline
        (rounded_rect(3, 7, 13, 12, 1.0), back),           # tab
        (rounded_rect(2, 9, 30, 27, 2.0), edge),           # body outline
        (rounded_rect(3, 10, 29, 26, 1.5), back),          # back of the folder
        (polygon([(5, 14), (31, 14), (28, 27), (2, 27)]), edge),
        (polygon([(6, 15), (29.7, 15), (27.2, 26), (3.3, 26)]), front),
    ])


def file():
    edge = (96, 110, 128)
    paper = (255, 255, 255)
    line = (150, 170, 196)
    fold = (214, 222, 232)
    page = polygon([(6, 2), (20, 2), (27, 9), (27, 30), (6, 30)])
    inner = polygon([(7, 3), (19.6, 3), (26, 9.4), (26, 29), (7, 29)])
    layers = [(page, edge), (inner, paper),
              (polygon([(19, 3), (26, 10), (19, 10)]), fold),
              (polygon([(19, 2.5), (19.8, 2.5), (19.8, 9.2), (26.5, 9.2), (26.5, 10), (19, 10)]), edge)]
    for y in (13, 17, 21, 25):
        width = 15 if y != 25 else 10
        layers.append((rounded_rect(10, y, 10 + width, y + 1.6, 0.6), line))
    return render(layers)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for name, pixels in (("folder.png", folder()), ("file.png", file())):
        with open(os.path.join(here, name), "wb") as out:
            out.write(png(pixels))


if __name__ == "__main__":
    main()
