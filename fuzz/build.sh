#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, into build/fuzz/. Not part of CI. Run one with a
# corpus folder and a time limit, for example:
#   bash fuzz/build.sh && mkdir -p build/fuzz/corpus &&
#   build/fuzz/crash_report_fuzzer build/fuzz/corpus -max_total_time=300
# Targets: crash_report_fuzzer, jpeg_decoder_fuzzer, png_decoder_fuzzer,
# exif_reader_fuzzer, json_model_fuzzer, keyed_archive_fuzzer,
# text_encoding_fuzzer, reed_solomon_fuzzer, xml_parser_fuzzer (seeds in
# fuzz/seeds/xml_parser). `bash fuzz/build.sh NAME ...`
# builds only those.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p build/fuzz/obj
flags=(-std=c++20 -g -O1 -fsanitize=address,undefined -fno-sanitize-recover=undefined -I.)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(crash_report_fuzzer jpeg_decoder_fuzzer png_decoder_fuzzer exif_reader_fuzzer
                                     json_model_fuzzer keyed_archive_fuzzer text_encoding_fuzzer reed_solomon_fuzzer
                                     xml_parser_fuzzer)

# Sources compiled once into build/fuzz/obj (the target's own file is added).
objects() {
  local out=()
  for src in "$@"; do
    local obj="build/fuzz/obj/$(echo "$src" | tr / _).o"
    if [ ! -f "$obj" ] || [ "$src" -nt "$obj" ]; then
      clang++ "${flags[@]}" -fsanitize=fuzzer-no-link -DPLIMBO_RESOURCE_ROOT="\"$PWD/resources\"" -c "$src" -o "$obj"
    fi
    out+=("$obj")
  done
  echo "${out[@]}"
}
# clang 14 cannot compile std::source_location of the standard library, so
# the files of the main loop and its checks (which the targets do not reach)
# stay out.
sources() { ls "$@" | grep -v -e '_test\.cpp$' -e '/check\.cpp$' -e '/dispatch\.cpp$' -e '/main_loop\.cpp$' -e '/timer\.cpp$' -e '/timer_source\.cpp$'; }

for target in "${targets[@]}"; do
  case "$target" in
    crash_report_fuzzer)
      srcs=(platform/crash/crash_report.cpp platform/crash/symbolizer.cpp platform/crash/loaded_images.cpp
            platform/core/value.cpp)
      libs=(-ldl) ;;
    jpeg_decoder_fuzzer | png_decoder_fuzzer | exif_reader_fuzzer)
      # The image decoders and the EXIF reader, with the codec layer alone.
      srcs=(platform/image/codec.cpp platform/image/jpeg_codec.cpp platform/image/png_codec.cpp
            platform/image/exif_properties.cpp platform/image/bitmap_ops.cpp platform/core/value.cpp)
      libs=(-ljpeg -lpng -lexif) ;;
    json_model_fuzzer | keyed_archive_fuzzer)
      srcs=($(sources platform/core/*.cpp platform/foundation/*.cpp))
      libs=(-lpthread -lexpat) ;;
    xml_parser_fuzzer)
      srcs=(platform/foundation/xml_parser.cpp platform/core/value.cpp)
      libs=(-lexpat) ;;
    text_encoding_fuzzer)
      srcs=($(sources platform/core/*.cpp platform/foundation/*.cpp platform/text/*.cpp))
      libs=(-licui18n -licuuc -licudata -luriparser -lpthread) ;;
    reed_solomon_fuzzer)
      srcs=($(sources barcode/qr/common/*.cpp barcode/dataMatrix/core/*.cpp) barcode/base/perspective_transform.cpp)
      libs=() ;;
    *) echo "unknown target $target"; exit 2 ;;
  esac
  # An archive, so that only the objects the target reaches are linked.
  rm -f "build/fuzz/$target.a"
  ar rcs "build/fuzz/$target.a" $(objects "${srcs[@]}")
  clang++ "${flags[@]}" -fsanitize=fuzzer "fuzz/$target.cpp" "build/fuzz/$target.a" "${libs[@]}" \
    -o "build/fuzz/$target"
  echo "built build/fuzz/$target"
done
