#!/usr/bin/env bash
# Seeds for dm_decoder_fuzz: DataMatrix symbols of every size made by zint,
# in the fuzz target's input format (the size's index, then the modules,
# eight to a byte), and a few codeword streams of each encodation.
# Usage: bash barcode/fuzz/make_dm_seeds.sh CORPUS_FOLDER
set -euo pipefail
out=${1:?usage: make_dm_seeds.sh CORPUS_FOLDER}
mkdir -p "$out"
for version in $(seq 1 30); do
  zint -b DATAMATRIX --dump --vers=$version -d "D$version" |
    python3 -c '
import sys
index = int(sys.argv[1]) - 1
# Groups of two hexadecimal digits hold eight modules; a last group of one, four.
rows = ["".join(bin(int(c, 16))[2:].zfill(4 * len(c)) for c in line.split()) for line in sys.stdin.read().split("\n") if line.strip()]
width = len(rows[-1].rstrip("0"))
# Rows end at their last dark module; the solid bottom row gives the width.
bits = [int(row.ljust(width, "0")[x]) for row in rows for x in range(width)]
packed = bytearray([index])
for i in range(0, len(bits), 8):
    chunk = bits[i:i + 8] + [0] * (8 - len(bits[i:i + 8]))
    packed.append(int("".join(map(str, chunk)), 2))
sys.stdout.buffer.write(bytes(packed))
' "$version" > "$out/symbol_$version"
done
# Codewords: ASCII and digit pairs, C40, Text, X12, EDIFACT, Base 256, macros.
printf '\x80\x42\x43\x8e\xeb\x42\x81' > "$out/ascii"
printf '\x80\xe6\x5b\x0b\xfe\x42' > "$out/c40"
printf '\x80\xef\x0c\x84\x5b\x0b' > "$out/text"
printf '\x80\xee\x59\xdd' > "$out/x12"
printf '\x80\xf0\x04\x20\xc4\x42\x43' > "$out/edifact"
printf '\x80\xe7\x2c\x6b\x04\x42' > "$out/base256"
printf '\x80\xec\x42\xe8\x43' > "$out/macro"
echo "wrote seeds to $out"
