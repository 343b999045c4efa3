// GeneralPasteboard: the device's general pasteboard, the one that copy and
// paste use and that applications pass texts and images through.
//
// It is kept beside the named pasteboards of the device root
// (platform/foundation/pasteboard.h), under the name "platform.general", and
// is persistent: a reinstall of the application leaves it. As on the
// platform, every write replaces what it held with one item:
//   - `setString(text)`: the item of type kPasteboardTypeText (UTF-8 bytes);
//   - `setImage(image)`: the image as PNG, type kPasteboardTypePNG;
//   - `setData(bytes, type)`: the bytes under any type.
// `string()` answers the text item (nothing when the pasteboard holds none
// or its bytes are not UTF-8); `image()` the image of a PNG or JPEG item
// (kPasteboardTypeJPEG), nothing when it holds none or it does not decode;
// `dataForPasteboardType(type)` the bytes of that type.
//
// Threads: any thread (the store locks). Failure: a store that cannot be
// written answers false and logs (pasteboard.h); an image that cannot be
// encoded answers false and changes nothing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/core/value.h"
#include "platform/image/image.h"

namespace platform {

inline constexpr const char* kGeneralPasteboardName = "platform.general";
inline constexpr const char* kPasteboardTypeText = "public.utf8-plain-text";
inline constexpr const char* kPasteboardTypePNG = "public.png";
inline constexpr const char* kPasteboardTypeJPEG = "public.jpeg";

class GeneralPasteboard {
 public:
  static std::optional<std::string> string();
  static bool setString(const std::string& text);
  static ImagePtr image();
  static bool setImage(const Image& image);
  static std::optional<Bytes> dataForPasteboardType(const std::string& type);
  static bool setData(const Bytes& data, const std::string& type);
  static std::vector<std::string> pasteboardTypes();
};

}  // namespace platform
