#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, into build/fuzz/. Not part of CI. Run one with a
# corpus folder and a time limit, for example:
#   bash fuzz/build.sh && mkdir -p build/fuzz/corpus &&
#   build/fuzz/crash_report_fuzzer build/fuzz/corpus -max_total_time=300
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p build/fuzz
flags=(-std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I.)
clang++ "${flags[@]}" fuzz/crash_report_fuzzer.cpp platform/crash/crash_report.cpp \
  platform/crash/symbolizer.cpp platform/crash/loaded_images.cpp platform/core/value.cpp \
  -ldl -o build/fuzz/crash_report_fuzzer
echo "built build/fuzz/crash_report_fuzzer"
# The image decoders and the EXIF reader, with the codec layer alone.
image=(platform/image/codec.cpp platform/image/jpeg_codec.cpp platform/image/png_codec.cpp
  platform/image/exif_properties.cpp platform/image/bitmap_ops.cpp platform/core/value.cpp)
for target in jpeg_decoder png_decoder exif_reader; do
  clang++ "${flags[@]}" "fuzz/${target}_fuzzer.cpp" "${image[@]}" -ljpeg -lpng -lexif \
    -o "build/fuzz/${target}_fuzzer"
  echo "built build/fuzz/${target}_fuzzer"
done
