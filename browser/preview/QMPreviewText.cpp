#include "browser/preview/QMPreviewText.h"

#include <optional>

#include "platform/foundation/file_util.h"
#include "platform/text/encoding.h"
#include "platform/text/string_ops.h"

using namespace platform;

bool QMPreviewTextNeedsRepair(const std::string& fileName) {
  const auto parts = componentsSeparatedByString(fileName, ".");
  return !parts.empty() && lowercaseString(parts.back()) == "txt";
}

bool QMRewriteTextForPreview(const std::string& path, OptionalError* error) {
  auto bytes = readFile(path, error);
  if (!bytes) return false;
  std::optional<std::string> text;
  auto detected = decodeDetectingEncoding(bytesView(*bytes));
  if (detected) text = std::move(detected->text);
  if (!detected || detected->encoding == TextEncoding::ascii) {
    if (auto gb = decode(bytesView(*bytes), TextEncoding::gb18030)) text = std::move(gb);
  }
  if (!text) return false;
  auto unicode = encode(*text, TextEncoding::utf16);
  if (!unicode) return false;
  return writeFileAtomically(path, bytesView(*unicode), error);
}
