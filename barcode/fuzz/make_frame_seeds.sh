#!/usr/bin/env bash
# Seeds for frame_fuzz: camera frames of QR symbols made by zint, in the fuzz
# target's input format (width − 21, height − 21, scan mode, region, then
# the gray pixels): each symbol drawn at 4 pixels a module with a 4-module
# quiet zone, read whole and as a resampled centre square.
# Usage: bash barcode/fuzz/make_frame_seeds.sh CORPUS_FOLDER
set -euo pipefail
out=${1:?usage: make_frame_seeds.sh CORPUS_FOLDER}
mkdir -p "$out"
n=0
for version in 1 2 4 7; do
  for region in 0 1; do
    zint -b QRCODE --dump --vers=$version -d "FRAME $version" |
      python3 -c '
import sys
region = int(sys.argv[1])
# Groups of two hexadecimal digits hold eight modules; a last group of one, four.
rows = ["".join(bin(int(c, 16))[2:].zfill(4) for c in line.replace(" ", ""))
        for line in sys.stdin.read().split("\n") if line.strip()]
d = len(rows)
side = (d + 8) * 4
pixels = bytearray([235]) * (side * side)
for y in range(d):
    for x in range(d):
        if rows[y][x] == "1":
            for dy in range(4):
                start = ((y + 4) * 4 + dy) * side + (x + 4) * 4
                pixels[start:start + 4] = bytes([20]) * 4
sys.stdout.buffer.write(bytes([side - 21, side - 21, 0, region]) + bytes(pixels))
' "$region" > "$out/seed_$n"
    n=$((n + 1))
  done
done
