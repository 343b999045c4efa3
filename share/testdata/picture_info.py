#!/usr/bin/env python3
"""An independent reading of a picture file for the share tests, by Pillow.

  picture_info.py FILE    prints "FORMAT WIDTH HEIGHT", e.g. "JPEG 200 200"
"""
import sys

from PIL import Image

with Image.open(sys.argv[1]) as image:
    print(image.format, image.size[0], image.size[1])
