#include "platform/text/encoding.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <algorithm>
#include <memory>

#include "platform/text/utf16.h"

namespace platform {
namespace {

const char* converterName(TextEncoding e) {
  switch (e) {
    case TextEncoding::ascii: return "US-ASCII";
    case TextEncoding::utf8: return "UTF-8";
    case TextEncoding::utf16: return "UTF-16";  // reads a mark (big-endian without one)
    case TextEncoding::utf16BigEndian: return "UTF-16BE";
    case TextEncoding::utf16LittleEndian: return "UTF-16LE";
    case TextEncoding::utf32: return "UTF-32";
    case TextEncoding::utf32BigEndian: return "UTF-32BE";
    case TextEncoding::utf32LittleEndian: return "UTF-32LE";
    case TextEncoding::gb18030: return "GB18030";
    case TextEncoding::gb2312: return "GB2312";
  }
  return "US-ASCII";
}

struct CloseConverter {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, CloseConverter>;

// Stops at every character the encoding cannot hold. ICU's own stopping
// callback lets characters it deems ignorable (U+FEFF, U+200B, U+00AD ...)
// vanish without a word; this one leaves the error as it came.
void stopAtEveryCharacter(const void*, UConverterFromUnicodeArgs*, const UChar*, int32_t, UChar32,
                          UConverterCallbackReason, UErrorCode*) {}

// A converter that stops at the first byte or character it cannot convert.
Converter strictConverter(const char* name) {
  UErrorCode status = U_ZERO_ERROR;
  Converter c(ucnv_open(name, &status));
  if (U_FAILURE(status)) return nullptr;
  ucnv_setToUCallBack(c.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  ucnv_setFromUCallBack(c.get(), stopAtEveryCharacter, nullptr, nullptr, nullptr, &status);
  return U_SUCCESS(status) ? std::move(c) : nullptr;
}

bool startsWith(std::string_view bytes, std::string_view mark) { return bytes.substr(0, mark.size()) == mark; }

const std::string_view kUTF32BE("\x00\x00\xFE\xFF", 4);
const std::string_view kUTF32LE("\xFF\xFE\x00\x00", 4);
const std::string_view kUTF16BE("\xFE\xFF", 2);
const std::string_view kUTF16LE("\xFF\xFE", 2);
const std::string_view kUTF8Mark("\xEF\xBB\xBF", 3);

}  // namespace

std::optional<std::string> decode(std::string_view bytes, TextEncoding encoding) {
  if (bytes.size() > INT32_MAX / 2) return std::nullopt;
  if (encoding == TextEncoding::utf8 || encoding == TextEncoding::ascii) {
    bool ascii = true;
    for (unsigned char c : bytes) ascii = ascii && c < 0x80;
    if (encoding == TextEncoding::ascii ? !ascii : !isValidUTF8(bytes)) return std::nullopt;
    return std::string(bytes);
  }
  // UTF-16/32 with a mark: the mark picks the order (UTF-32 first: its
  // little-endian mark begins with UTF-16's).
  if (encoding == TextEncoding::utf32) {
    if (startsWith(bytes, kUTF32BE)) return decode(bytes.substr(4), TextEncoding::utf32BigEndian);
    if (startsWith(bytes, kUTF32LE)) return decode(bytes.substr(4), TextEncoding::utf32LittleEndian);
    return decode(bytes, TextEncoding::utf32BigEndian);
  }
  if (encoding == TextEncoding::utf16) {
    if (startsWith(bytes, kUTF16BE)) return decode(bytes.substr(2), TextEncoding::utf16BigEndian);
    if (startsWith(bytes, kUTF16LE)) return decode(bytes.substr(2), TextEncoding::utf16LittleEndian);
    return decode(bytes, TextEncoding::utf16BigEndian);
  }
  Converter c = strictConverter(converterName(encoding));
  if (!c) return std::nullopt;
  std::u16string units(bytes.size() + 1, u'\0');  // never more units than bytes
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = ucnv_toUChars(c.get(), units.data(), static_cast<int32_t>(units.size()), bytes.data(),
                            static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  units.resize(static_cast<std::size_t>(n));
  return fromUTF16(units);
}

std::optional<DecodedText> decodeDetectingEncoding(std::string_view bytes) {
  auto as = [&](TextEncoding e, std::size_t skip, TextEncoding named) -> std::optional<DecodedText> {
    auto text = decode(bytes.substr(skip), e);
    if (!text) return std::nullopt;
    return DecodedText{std::move(*text), named};
  };
  if (startsWith(bytes, kUTF32BE)) return as(TextEncoding::utf32BigEndian, 4, TextEncoding::utf32);
  if (startsWith(bytes, kUTF32LE)) return as(TextEncoding::utf32LittleEndian, 4, TextEncoding::utf32);
  if (startsWith(bytes, kUTF16BE)) return as(TextEncoding::utf16BigEndian, 2, TextEncoding::utf16);
  if (startsWith(bytes, kUTF16LE)) return as(TextEncoding::utf16LittleEndian, 2, TextEncoding::utf16);
  if (startsWith(bytes, kUTF8Mark)) return as(TextEncoding::utf8, 3, TextEncoding::utf8);
  if (auto ascii = as(TextEncoding::ascii, 0, TextEncoding::ascii)) return ascii;
  return as(TextEncoding::utf8, 0, TextEncoding::utf8);
}

std::optional<Bytes> encode(std::string_view text, TextEncoding encoding) {
  if (!isValidUTF8(text) || text.size() > INT32_MAX / 4) return std::nullopt;
  std::string_view mark;
  if (encoding == TextEncoding::utf16) {
    mark = kUTF16LE;
    encoding = TextEncoding::utf16LittleEndian;
  } else if (encoding == TextEncoding::utf32) {
    mark = kUTF32LE;
    encoding = TextEncoding::utf32LittleEndian;
  }
  auto withMark = [&](std::string_view body) {
    Bytes out(mark.size() + body.size());
    std::copy(mark.begin(), mark.end(), out.begin());
    std::copy(body.begin(), body.end(), out.begin() + static_cast<std::ptrdiff_t>(mark.size()));
    return out;
  };
  if (encoding == TextEncoding::utf8 || encoding == TextEncoding::ascii) {
    if (encoding == TextEncoding::ascii) {
      for (unsigned char c : text) {
        if (c >= 0x80) return std::nullopt;
      }
    }
    return withMark(text);
  }
  Converter c = strictConverter(converterName(encoding));
  if (!c) return std::nullopt;
  std::u16string units = toUTF16(text);
  // At most four bytes per unit in any of these encodings.
  std::string bytes(units.size() * 4 + 4, '\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = ucnv_fromUChars(c.get(), bytes.data(), static_cast<int32_t>(bytes.size()), units.data(),
                              static_cast<int32_t>(units.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  return withMark(std::string_view(bytes).substr(0, static_cast<std::size_t>(n)));
}

}  // namespace platform
