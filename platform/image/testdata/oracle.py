#!/usr/bin/env python3
"""Independent answers for the image tests, from Pillow and plain Python.

  oracle.py blocks W H QUALITY OUT.jpg      a JPEG of 4 x 3 large colour blocks
  oracle.py thumbnail IN.jpg MAX TURN OUT   Pillow's thumbnail (TURN 1: EXIF
                                            orientation applied first), raw RGBA
  oracle.py rgba IN.png OUT                 Pillow's reading of a PNG, raw RGBA
  oracle.py pattern OUT.png OUT.rgba        a PNG with alpha written by Pillow,
                                            and its pixels, raw RGBA
  oracle.py blur IN.rgba W H R ITER T.r T.g T.b T.a OUT
                                            the documented box blur, in loops
  oracle.py ycbcr R,G,B ...                 Pillow's YCbCr of each colour, one
                                            "Y Cb Cr" line per colour

Raw RGBA files start with the width and height as two 32-bit little-endian
numbers, then the pixels row by row.
"""
import struct
import sys

from PIL import Image, ImageOps

BLOCK_COLOURS = [
    (230, 40, 40), (40, 200, 60), (40, 80, 220), (240, 220, 40),
    (200, 60, 200), (40, 210, 210), (250, 250, 250), (20, 20, 20),
    (250, 140, 20), (120, 60, 20), (140, 140, 140), (90, 30, 160),
]


def write_raw(image, path):
    image = image.convert("RGBA")
    with open(path, "wb") as out:
        out.write(struct.pack("<II", image.width, image.height))
        out.write(image.tobytes())


def read_raw(path):
    with open(path, "rb") as f:
        width, height = struct.unpack("<II", f.read(8))
        return width, height, bytearray(f.read())


def blocks(width, height, quality, out):
    image = Image.new("RGB", (width, height))
    bw, bh = width // 4, height // 3
    for row in range(3):
        for col in range(4):
            image.paste(BLOCK_COLOURS[row * 4 + col], (col * bw, row * bh, (col + 1) * bw, (row + 1) * bh))
    image.save(out, "JPEG", quality=quality)


def thumbnail(path, max_size, turn, out):
    image = Image.open(path)
    if turn:
        image = ImageOps.exif_transpose(image)
    image.thumbnail((max_size, max_size), Image.LANCZOS)
    write_raw(image, out)


def pattern(out_png, out_raw):
    image = Image.new("RGBA", (37, 23))
    for y in range(23):
        for x in range(37):
            image.putpixel((x, y), ((x * 7) % 256, (y * 11) % 256, (x * y) % 256, (x * 13 + y * 5) % 256))
    image.save(out_png, "PNG")
    write_raw(image, out_raw)


def box_pass(pixels, width, height, r, horizontal):
    out = bytearray(len(pixels))
    for y in range(height):
        for x in range(width):
            for c in range(4):
                total = 0
                for k in range(-r, r + 1):
                    if horizontal:
                        xx, yy = min(max(x + k, 0), width - 1), y
                    else:
                        xx, yy = x, min(max(y + k, 0), height - 1)
                    total += pixels[(yy * width + xx) * 4 + c]
                out[(y * width + x) * 4 + c] = (total + r) // (2 * r + 1)
    return out


def blur(path, r, iterations, tint, out):
    width, height, pixels = read_raw(path)
    if r > 0:
        for _ in range(iterations):
            pixels = box_pass(box_pass(pixels, width, height, r, True), width, height, r, False)
    a = tint[3]
    if a > 0:
        for i in range(0, len(pixels), 4):
            for c in range(3):
                pixels[i + c] = int(round_half_up(tint[c] * 255 * a + pixels[i + c] * (1 - a)))
            pixels[i + 3] = int(round_half_up(255 * a + pixels[i + 3] * (1 - a)))
    with open(out, "wb") as f:
        f.write(struct.pack("<II", width, height))
        f.write(bytes(pixels))


def ycbcr(colours):
    for colour in colours:
        r, g, b = (int(v) for v in colour.split(","))
        y, cb, cr = Image.new("RGB", (1, 1), (r, g, b)).convert("YCbCr").getpixel((0, 0))
        print(y, cb, cr)


def round_half_up(v):
    return int(v + 0.5)


def main(argv):
    command = argv[1]
    if command == "blocks":
        blocks(int(argv[2]), int(argv[3]), int(argv[4]), argv[5])
    elif command == "thumbnail":
        thumbnail(argv[2], int(argv[3]), argv[4] == "1", argv[5])
    elif command == "rgba":
        write_raw(Image.open(argv[2]), argv[3])
    elif command == "pattern":
        pattern(argv[2], argv[3])
    elif command == "blur":
        blur(argv[2], int(argv[5]), int(argv[6]), [float(v) for v in argv[7:11]], argv[11])
    elif command == "ycbcr":
        ycbcr(argv[2:])
    else:
        sys.exit("unknown command " + command)


if __name__ == "__main__":
    main(sys.argv)
