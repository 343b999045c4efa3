#!/usr/bin/python3
"""Writes the pictures of the print kit's image checks into a folder.

Each JPEG is a grey field with a red block in its top-left corner (so a
turn can be checked by pixels), named by its size: "<w>x<h>.jpg". Besides:
"picture.png", "picture.gif", "picture.tiff" (one of each kind) and
"cut.jpg", a JPEG whose end marker was cut off.

Run: make_check_pictures.py FOLDER
"""
import os
import sys

from PIL import Image

SIZES = [(3000, 2000), (400, 300), (525, 350), (630, 450), (629, 450), (1200, 1800), (1000, 1500),
         (400, 200), (50, 50), (100, 100)]


def picture(width, height):
    image = Image.new("RGB", (width, height), (128, 128, 128))
    block = Image.new("RGB", (max(1, width // 5), max(1, height // 5)), (255, 0, 0))
    image.paste(block, (0, 0))
    return image


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for width, height in SIZES:
        picture(width, height).save(os.path.join(folder, "%dx%d.jpg" % (width, height)), "JPEG", quality=90)
    small = picture(60, 40)
    small.save(os.path.join(folder, "picture.png"), "PNG")
    small.save(os.path.join(folder, "picture.gif"), "GIF")
    small.save(os.path.join(folder, "picture.tiff"), "TIFF")
    with open(os.path.join(folder, "3000x2000.jpg"), "rb") as f:
        whole = f.read()
    with open(os.path.join(folder, "cut.jpg"), "wb") as f:
        f.write(whole[: len(whole) // 2])


if __name__ == "__main__":
    main()
