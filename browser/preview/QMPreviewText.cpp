#include "browser/preview/QMPreviewText.h"

#include <algorithm>
#include <optional>

#include "platform/foundation/file_system.h"
#include "platform/foundation/file_util.h"
#include "platform/text/encoding.h"
#include "platform/text/string_ops.h"
#include "platform/text/utf16.h"

using namespace platform;

bool QMPreviewTextNeedsRepair(const std::string& fileName) {
  const auto parts = componentsSeparatedByString(fileName, ".");
  return !parts.empty() && lowercaseString(parts.back()) == "txt";
}

namespace {

// The whole file, read into a buffer of its size (one allocation; a file
// that grew meanwhile is read to its end all the same).
std::optional<Bytes> readWhole(const std::string& path, OptionalError* error) {
  auto info = fileSystem().info(path, error);
  auto file = fileSystem().openForReading(path, error);
  if (!info || !file) return std::nullopt;
  Bytes out(static_cast<std::size_t>(std::max<std::int64_t>(info->size, 0)) + 1);
  std::size_t size = 0;
  for (;;) {
    if (size == out.size()) out.resize(out.size() * 2);
    auto got = file->read(static_cast<std::int64_t>(size), out.data() + size, out.size() - size, error);
    if (!got) return std::nullopt;
    if (*got == 0) break;
    size += *got;
  }
  out.resize(size);
  return out;
}

// The platform's Unicode form: FF FE and little-endian units. A text that
// begins with U+0000 would start FF FE 00 00 there, which is the mark of
// UTF-32LE, and would read back as another text or as none; that text is
// written big-endian behind FE FF instead, which reads back as itself.
std::optional<Bytes> encodeForPreview(const std::string& text) {
  if (text.empty() || text.front() != '\0') return encode(text, TextEncoding::utf16);
  auto units = encode(text, TextEncoding::utf16BigEndian);
  if (!units) return std::nullopt;
  units->insert(units->begin(), {0xFE, 0xFF});
  return units;
}

}  // namespace

bool QMRewriteTextForPreview(const std::string& path, OptionalError* error) {
  auto bytes = readWhole(path, error);
  if (!bytes) return false;
  const std::string_view view = bytesView(*bytes);
  std::optional<std::string> text;
  // Detection needs a byte-order mark or valid UTF-8; without either (a GB
  // 18030 text, say) it is known to fail, and the whole text is not walked
  // for it.
  static constexpr std::string_view kMarks[] = {{"\xFE\xFF", 2}, {"\xFF\xFE", 2}, {"\x00\x00\xFE\xFF", 4}};
  bool marked = false;
  for (auto mark : kMarks) marked = marked || view.substr(0, mark.size()) == mark;
  std::optional<DecodedText> detected;
  if (marked || isValidUTF8(view)) detected = decodeDetectingEncoding(view);
  if (detected) text = std::move(detected->text);
  if (!detected || detected->encoding == TextEncoding::ascii) {
    if (auto gb = decode(view, TextEncoding::gb18030)) text = std::move(gb);
  }
  if (!text) return false;
  auto unicode = encodeForPreview(*text);
  if (!unicode) return false;
  return writeFileAtomically(path, bytesView(*unicode), error);
}
