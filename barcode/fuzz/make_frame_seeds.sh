#!/usr/bin/env bash
# Seeds for frame_fuzz: camera frames of symbols made by zint, in the fuzz
# target's input format (width − 21, height − 21, scan mode, region, then
# the gray pixels): QR symbols (read by the QR reader alone and by every
# reader), DataMatrix symbols and EAN-13 and Code 128 symbols (every
# reader), each drawn at 4 pixels a module (2 for the one-dimensional ones)
# with a light quiet zone, read whole and as a resampled centre square.
# Usage: bash barcode/fuzz/make_frame_seeds.sh CORPUS_FOLDER
set -euo pipefail
out=${1:?usage: make_frame_seeds.sh CORPUS_FOLDER}
mkdir -p "$out"
seed() {  # seed NAME SCAN REGION MODULE HEIGHT < zint dump
  local name=$1
  shift
  python3 -c '
import sys
scan, region, module, height = map(int, sys.argv[1:5])
# Groups of two hexadecimal digits hold eight modules; rows end at their last
# dark module.
rows = ["".join(bin(int(c, 16))[2:].zfill(4 * len(c)) for c in line.split())
        for line in sys.stdin.read().split("\n") if line.strip()]
width = max(len(r.rstrip("0")) for r in rows)
if height > 0:
    rows = rows * height  # a one-dimensional symbol: its row repeated
rows = [r.ljust(width, "0") for r in rows]
quiet = 10
w = min(255 + 21, (width + 2 * quiet) * module)
h = min(255 + 21, (len(rows) + 2 * quiet) * module)
pixels = bytearray([235]) * (w * h)
for y, row in enumerate(rows):
    for x in range(width):
        if row[x] == "1":
            for dy in range(module):
                py = (y + quiet) * module + dy
                px = (x + quiet) * module
                if py < h and px + module <= w:
                    pixels[py * w + px:py * w + px + module] = bytes([20]) * module
sys.stdout.buffer.write(bytes([w - 21, h - 21, scan, region]) + bytes(pixels))
' "$@" > "$out/$name"
}
for region in 0 1; do
  for version in 1 2 4 7; do
    for scan in 0 1; do
      zint -b QRCODE --dump --vers=$version -d "FRAME $version" | seed "qr_${version}_${scan}_$region" $scan $region 4 0
    done
  done
  for version in 3 6 10; do
    zint -b DATAMATRIX --dump --vers=$version -d "FRAME $version" | seed "dm_${version}_$region" 1 $region 4 0
  done
  zint -b EANX --dump -d 400638133393 | seed "ean13_$region" 1 $region 2 25
  zint -b CODE128 --dump -d "FRAME-C" | seed "code128_$region" 1 $region 2 25
done
echo "wrote $(ls "$out" | wc -l) seeds to $out"
