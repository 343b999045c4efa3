#!/usr/bin/env bash
# Seeds for qr_symbol_fuzz: QR symbols made by zint, written in the fuzz
# target's input format (a version byte, then the modules, eight to a byte).
# Usage: bash barcode/fuzz/make_seeds.sh CORPUS_FOLDER
set -euo pipefail
out=${1:?usage: make_seeds.sh CORPUS_FOLDER}
mkdir -p "$out"
n=0
for version in 1 2 5 7 10 20 40; do
  for level in 1 2 3 4; do
    for mask in 0 3 6; do
      zint -b QRCODE --dump --vers=$version --secure=$level --mask=$mask -d "QR$version$level$mask" |
        python3 -c '
import sys
version = int(sys.argv[1])
# Groups of two hexadecimal digits hold eight modules; a last group of one, four.
rows = ["".join(bin(int(c, 16))[2:].zfill(4) for c in line.replace(" ", ""))
        for line in sys.stdin.read().split("\n") if line.strip()]
d = len(rows)
bits = [int(row[x]) for row in rows for x in range(d)]
packed = bytearray([version - 1])
for i in range(0, len(bits), 8):
    chunk = bits[i:i + 8] + [0] * (8 - len(bits[i:i + 8]))
    packed.append(int("".join(map(str, chunk)), 2))
sys.stdout.buffer.write(bytes(packed))
' "$version" > "$out/seed_$n"
      n=$((n + 1))
    done
  done
done
echo "wrote $n seeds to $out"
