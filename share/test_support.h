// Test support of the share road: Pillow's reading of picture bytes (through
// testdata/picture_info.py, Debian's python3 with python3-pil), pictures made
// in code, and the environment table pointed at a local service.
//
// Threads: tests only. Failure: a picture that cannot be read answers an
// empty text, so the test fails where it looks.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/foundation/file_util.h"
#include "platform/foundation/test_support.h"
#include "platform/image/image.h"
#include "platform/text/string_ops.h"

namespace sharetest {

// "FORMAT WIDTH HEIGHT" as Pillow reads the bytes.
inline std::string pictureInfo(const platform::Bytes& bytes) {
  platform::TemporaryFolder folder;
  const std::string path = folder.path() + "/picture";
  if (!platform::writeFileAtomically(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())))
    return {};
  const char* root = std::getenv("PLIMBO_SOURCE_DIR");
  const std::string script = std::string(root ? root : ".") + "/share/testdata/picture_info.py";
  std::string out = platform::commandOutput("/usr/bin/python3 '" + script + "' '" + path + "' 2>&1");
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// A picture of `width` × `height` pixels of noisy colour, so that its JPEG
// form is large.
inline platform::ImagePtr noisyPicture(int width, int height, std::uint32_t seed = 7) {
  platform::Bitmap bitmap = platform::Bitmap::filled(width, height);
  std::uint32_t x = seed;
  for (auto& byte : bitmap.pixels) {
    x = x * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(x >> 24);
  }
  for (std::size_t i = 3; i < bitmap.pixels.size(); i += 4) bitmap.pixels[i] = 255;
  return platform::Image::withBitmap(std::move(bitmap));
}

}  // namespace sharetest
