#!/usr/bin/env python3
"""Makes a camera roll of real photos for the main job and its tests.

    demo_photos.py FOLDER PRESET [--plain]

Each photo is a real JPEG (Pillow) of its own size with picture content (noise
over gradients and a few shapes, so it compresses as a photo does), an EXIF
capture date (DateTimeOriginal, the system's local time, as the phone writes
it), an orientation where the camera was turned (EXIF Orientation 6, 8 or 3:
the pixels stay as the sensor saw them) and, for some, a GPS position
(written by exiftool). A PNG stands for a screenshot (no EXIF).

Without --plain the folder becomes a folder-backed camera roll: the files and
"manifest.json" (the assets' dates the same instants as their EXIF dates, their
positions the same as their GPS tags, one "Camera Roll" group oldest first).
With --plain only the files are written (a folder of photos that the main job
turns into a camera roll itself).

Presets: "full" (six photos over four days), "small" (two photos), "roll" (two
photos and a screenshot, the names IMG_1.JPG, IMG_2.JPG, IMG_3.PNG), "one" (one
large photo, IMG_1.JPG), "new" (one photo, IMG_0100.JPG, taken after the
others: the photo the phone's camera takes during a run). Sizes, dates, places and orientations are fixed;
the noise is Pillow's, so bytes may differ between Pillow versions.
"""
import json
import os
import subprocess
import sys
import time

from PIL import Image, ImageDraw

SHANGHAI = (31.2304, 121.4737)
HANGZHOU = (30.274, 120.155)
DAY = 86400
FIRST = 1765000000  # the first photo's instant

# (file name, stored width, height, EXIF orientation, seconds after FIRST, place)
PRESETS = {
    "full": [
        ("IMG_0001.JPG", 4032, 3024, 1, 0, SHANGHAI),
        ("IMG_0002.JPG", 4032, 3024, 6, 3600, SHANGHAI),
        ("IMG_0003.JPG", 1920, 1080, 1, DAY + 7200, None),
        ("IMG_0004.JPG", 1600, 1200, 8, 2 * DAY + 600, HANGZHOU),
        ("IMG_0005.PNG", 750, 1334, 1, 2 * DAY + 4000, None),
        ("IMG_0006.JPG", 3000, 3000, 3, 3 * DAY + 300, None),
    ],
    "small": [
        ("IMG_0001.JPG", 800, 600, 1, 0, SHANGHAI),
        ("IMG_0002.JPG", 800, 600, 6, DAY + 60, None),
    ],
    "roll": [
        ("IMG_1.JPG", 640, 480, 1, 0, SHANGHAI),
        ("IMG_2.JPG", 800, 600, 6, DAY, None),
        ("IMG_3.PNG", 200, 150, 1, DAY + 60, None),
    ],
    "one": [
        ("IMG_1.JPG", 3000, 2000, 1, 0, HANGZHOU),
    ],
    "new": [
        ("IMG_0100.JPG", 1200, 900, 1, 10 * DAY, None),
    ],
}


def picture(width, height, seed):
    """Noise over gradients, with a few shapes: content that compresses like a photo."""
    horizontal = Image.linear_gradient("L").rotate(90).resize((width, height))
    vertical = Image.linear_gradient("L").resize((width, height))
    noise = Image.effect_noise((width, height), 10 + seed * 2)
    image = Image.merge("RGB", (horizontal, noise, vertical))
    draw = ImageDraw.Draw(image)
    for k in range(6):
        x = (seed * 97 + k * 211) % max(1, width - width // 5)
        y = (seed * 53 + k * 157) % max(1, height - height // 5)
        colour = ((seed * 40 + k * 30) % 256, (k * 70) % 256, (seed * 90) % 256)
        draw.ellipse([x, y, x + width // 5, y + height // 5], fill=colour)
    return image


def exif_date(seconds):
    return time.strftime("%Y:%m:%d %H:%M:%S", time.localtime(seconds))


def make(folder, preset, plain):
    os.makedirs(folder, exist_ok=True)
    assets = []
    for index, (name, width, height, orientation, offset, place) in enumerate(PRESETS[preset], 1):
        path = os.path.join(folder, name)
        instant = FIRST + offset
        image = picture(width, height, index)
        if name.endswith(".PNG"):
            image.save(path, "PNG")
        else:
            image.save(path, "JPEG", quality=85)
            tags = ["-DateTimeOriginal=" + exif_date(instant), "-CreateDate=" + exif_date(instant),
                    "-Make=Plimbo", "-Model=Demo Camera", "-Orientation#=%d" % orientation]
            if place:
                tags += ["-GPSLatitude=%f" % place[0], "-GPSLatitudeRef=N",
                         "-GPSLongitude=%f" % place[1], "-GPSLongitudeRef=E"]
            subprocess.run(["exiftool", "-q", "-overwrite_original"] + tags + [path], check=True)
        asset = {"id": "P%d" % index, "file": name, "type": "ALAssetTypePhoto", "date": instant}
        if place:
            asset["latitude"], asset["longitude"] = place
        assets.append(asset)
    if not plain:
        manifest = {"assets": assets,
                    "groups": [{"name": "Camera Roll", "type": 16, "assets": [a["id"] for a in assets]}]}
        with open(os.path.join(folder, "manifest.json"), "w") as f:
            json.dump(manifest, f, indent=1)


if __name__ == "__main__":
    if len(sys.argv) < 3 or sys.argv[2] not in PRESETS:
        sys.exit("usage: demo_photos.py FOLDER {%s} [--plain]" % ",".join(PRESETS))
    make(sys.argv[1], sys.argv[2], "--plain" in sys.argv[3:])
