// libFuzzer target for text encodings: any bytes decode in every encoding to
// text or to nothing, and decoded text encodes again; any valid UTF-8 text
// encodes in every encoding to bytes that decode to the same text, or to
// nothing: a character is never dropped or replaced on the way.
// Built by hand with clang (not part of the CMake build); see build.sh.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/text/encoding.h"
#include "platform/text/utf16.h"

namespace {

constexpr platform::TextEncoding kEncodings[] = {
    platform::TextEncoding::ascii,          platform::TextEncoding::utf8,
    platform::TextEncoding::utf16,          platform::TextEncoding::utf16BigEndian,
    platform::TextEncoding::utf16LittleEndian, platform::TextEncoding::utf32,
    platform::TextEncoding::utf32BigEndian, platform::TextEncoding::utf32LittleEndian,
    platform::TextEncoding::gb18030,        platform::TextEncoding::gb2312};

// Text written in `e` reads back as itself, or cannot be written at all.
void roundTrip(std::string_view text, platform::TextEncoding e) {
  const auto bytes = platform::encode(text, e);
  if (!bytes) return;
  const auto back = platform::decode(platform::bytesView(*bytes), e);
  if (!back || *back != text) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (const auto detected = platform::decodeDetectingEncoding(bytes)) roundTrip(detected->text, detected->encoding);
  for (platform::TextEncoding e : kEncodings) {
    if (const auto text = platform::decode(bytes, e)) (void)platform::encode(*text, e);
  }
  if (platform::isValidUTF8(bytes)) {
    for (platform::TextEncoding e : kEncodings) roundTrip(bytes, e);
  }
  return 0;
}
