// Text encodings: reading bytes as text with detection, and writing text in an
// encoding.
//
// `decodeDetectingEncoding(bytes)` reads a file's bytes the way the platform's
// read-with-detection does: a byte-order mark names UTF-32 (00 00 FE FF,
// FF FE 00 00) or UTF-16 (FE FF, FF FE) and is dropped; without one the bytes
// must be valid UTF-8 (a UTF-8 mark is dropped too), reported as `ascii` when
// every byte is below 0x80 and as `utf8` otherwise. Anything else answers
// nothing, and the caller may try a named encoding: `decode(bytes,
// TextEncoding::gb18030)`.
//
// `encode(text, encoding)` writes UTF-8 text in an encoding; `utf16` is the
// platform's "Unicode" form: a byte-order mark and little-endian units (as the
// phone wrote them).
//
// `gb2312` is GB 2312 in its EUC-CN form, both ways: bytes below 0x80 are
// ASCII, and every other character is a pair of bytes 0xA1..0xFE that names
// one of the set's 7445 characters. A lone byte of 0x80 or above, or a pair
// in the set's empty rows and cells (FE FE), is no GB 2312 text.
//
// Threads: pure functions; any thread (ICU converters are made per call).
// Ownership: results are new values.
// Failure: bytes that are not valid in the encoding (a lone surrogate, an
// odd UTF-16 byte count, a byte sequence GB 18030 or GB 2312 does not
// define) give nothing, as does text that the encoding cannot hold (Chinese
// in ASCII, U+0084 in GB 2312) or that is not valid UTF-8. Nothing is ever
// replaced silently.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/core/value.h"

namespace platform {

enum class TextEncoding {
  ascii,
  utf8,
  utf16,  // with a byte-order mark; written little-endian
  utf16BigEndian,
  utf16LittleEndian,
  utf32,  // with a byte-order mark; written little-endian
  utf32BigEndian,
  utf32LittleEndian,
  gb18030,
  gb2312,
};

struct DecodedText {
  std::string text;
  TextEncoding encoding;
};

std::optional<DecodedText> decodeDetectingEncoding(std::string_view bytes);
std::optional<std::string> decode(std::string_view bytes, TextEncoding encoding);
std::optional<Bytes> encode(std::string_view text, TextEncoding encoding);

// Convenience for byte buffers.
inline std::string_view bytesView(const Bytes& b) {
  return std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
}

}  // namespace platform
