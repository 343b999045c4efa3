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
    case TextEncoding::gb2312: return "GB_2312-80";  // the 94 x 94 set; see decodeGB2312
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

// GB 2312 is read and written in its EUC-CN form: a byte below 0x80 is
// ASCII, every other character two bytes of 0xA1..0xFE (row and cell of the
// 94 x 94 set, each plus 0xA0). ICU's "GB2312" is IBM's code page 1383,
// which also reads lone bytes 0x80..0xA0 and the set's empty rows and cells
// as characters (0x84 as U+0084, FE FE as U+25BC); its "GB_2312-80" holds
// the set's 7445 characters alone, with the same mappings, two 7-bit bytes
// each. So the ASCII bytes are taken as they stand and each run of pairs
// goes through that converter with its high bits cleared (and back).
constexpr unsigned char kEucHigh = 0x80;

bool isEucByte(unsigned char b) { return b >= 0xA1 && b <= 0xFE; }

std::optional<std::string> decodeGB2312(std::string_view bytes) {
  Converter c = strictConverter(converterName(TextEncoding::gb2312));
  if (!c) return std::nullopt;
  std::u16string units;
  std::string pairs;  // the current run, 7-bit
  auto flush = [&] {
    if (pairs.empty()) return true;
    std::u16string run(pairs.size(), u'\0');  // one unit per pair at most
    UErrorCode status = U_ZERO_ERROR;
    ucnv_resetToUnicode(c.get());
    int32_t n = ucnv_toUChars(c.get(), run.data(), static_cast<int32_t>(run.size()), pairs.data(),
                              static_cast<int32_t>(pairs.size()), &status);
    if (U_FAILURE(status)) return false;
    units.append(run, 0, static_cast<std::size_t>(n));
    pairs.clear();
    return true;
  };
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < kEucHigh) {
      if (!flush()) return std::nullopt;
      units.push_back(static_cast<char16_t>(b));
      continue;
    }
    if (i + 1 >= bytes.size() || !isEucByte(b) || !isEucByte(static_cast<unsigned char>(bytes[i + 1]))) {
      return std::nullopt;
    }
    pairs.push_back(static_cast<char>(b - kEucHigh));
    pairs.push_back(static_cast<char>(static_cast<unsigned char>(bytes[++i]) - kEucHigh));
  }
  if (!flush()) return std::nullopt;
  return fromUTF16(units);
}

std::optional<std::string> encodeGB2312(std::string_view text) {
  Converter c = strictConverter(converterName(TextEncoding::gb2312));
  if (!c) return std::nullopt;
  const std::u16string units = toUTF16(text);
  std::string out;
  std::size_t i = 0;
  while (i < units.size()) {
    if (units[i] < kEucHigh) {
      out.push_back(static_cast<char>(units[i++]));
      continue;
    }
    std::size_t end = i;
    while (end < units.size() && units[end] >= kEucHigh) ++end;
    std::string pairs((end - i) * 2 + 2, '\0');
    UErrorCode status = U_ZERO_ERROR;
    ucnv_resetFromUnicode(c.get());
    int32_t n = ucnv_fromUChars(c.get(), pairs.data(), static_cast<int32_t>(pairs.size()), units.data() + i,
                                static_cast<int32_t>(end - i), &status);
    if (U_FAILURE(status)) return std::nullopt;
    for (int32_t k = 0; k < n; ++k) out.push_back(static_cast<char>(static_cast<unsigned char>(pairs[k]) | kEucHigh));
    i = end;
  }
  return out;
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
  if (encoding == TextEncoding::gb2312) return decodeGB2312(bytes);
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
  if (encoding == TextEncoding::gb2312) {
    auto bytes = encodeGB2312(text);
    if (!bytes) return std::nullopt;
    return Bytes(bytes->begin(), bytes->end());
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
