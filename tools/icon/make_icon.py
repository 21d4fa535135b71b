#!/usr/bin/env python3
"""Draws the launcher's icon (a parcel opening into a tray) and writes it as
an .ico file with 16, 32 and 48 pixel images, 32 bits per pixel."""
import struct
import sys


def draw(size):
    """Returns rows of (r, g, b, a), top row first."""
    pixels = [[(0, 0, 0, 0)] * size for _ in range(size)]
    s = size / 32.0
    radius = 6 * s

    def inside_rounded(x, y, x0, y0, x1, y1, r):
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r

    for row in range(size):
        for col in range(size):
            x, y = col + 0.5, row + 0.5
            if not inside_rounded(x, y, 0.5, 0.5, size - 0.5, size - 0.5, radius):
                continue
            # Background: teal, a little lighter at the top.
            shade = int(20 * (1 - y / size))
            color = (31 + shade, 122 + shade, 140 + shade, 255)
            # The parcel: a white square with a band across it.
            if 9 * s <= x <= 23 * s and 6 * s <= y <= 18 * s:
                color = (250, 250, 245, 255)
                if 15 * s <= x <= 17 * s:
                    color = (232, 160, 64, 255)
            # The tray below it.
            if 5 * s <= x <= 27 * s and 22 * s <= y <= 26 * s:
                color = (250, 250, 245, 255)
            if (5 * s <= x <= 8 * s or 24 * s <= x <= 27 * s) and 19 * s <= y <= 26 * s:
                color = (250, 250, 245, 255)
            pixels[row][col] = color
    return pixels


def bitmap(size):
    pixels = draw(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = b""
    for row in reversed(pixels):  # bottom-up
        rows += b"".join(struct.pack("BBBB", b, g, r, a) for (r, g, b, a) in row)
    mask_row = ((size + 31) // 32) * 4
    mask = b"\0" * (mask_row * size)
    return header + rows + mask


def main(path):
    sizes = [16, 32, 48]
    images = [bitmap(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for s, image in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s, s, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    out += b"".join(images)
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main(sys.argv[1])
