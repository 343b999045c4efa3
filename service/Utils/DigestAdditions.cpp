/*
 * Computes MD5 and SHA-1 digests and HMACs through OpenSSL, and converts byte buffers to and from
 * hex and Base64. Digest and HMAC calls share two digest objects fetched once, and small routines
 * that answer an empty buffer when OpenSSL fails. Hex output comes from one table-driven encoder
 * in upper- or lowercase, while hex input is parsed without ever failing. Base64 uses the standard
 * alphabet with '=' padding and is encoded and decoded by hand; decoding to a string also requires
 * well-formed UTF-8.
 */
#include "service/Utils/DigestAdditions.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>

namespace {

platform::Bytes digest(const EVP_MD* md, const std::uint8_t* data, std::size_t length) {
  // Sized from the digest's own length, 16 bytes for MD5 and 20 for SHA-1, then cut to what
  // EVP_Digest reports.
  platform::Bytes out(static_cast<std::size_t>(EVP_MD_get_size(md)));
  unsigned int outLength = 0;
  static const std::uint8_t empty = 0;
  // Empty input may carry a null data pointer, so a dummy byte's address is passed with length
  // zero; a failing digest gives an empty buffer.
  if (EVP_Digest(data ? data : &empty, length, out.data(), &outLength, md, nullptr) != 1) return {};
  out.resize(outLength);
  return out;
}

// The digests fetched from the default provider once: one given as
// EVP_md5() or EVP_sha1() is looked up in the provider's store again at
// every call (a lock and a search). The built-in one serves if the fetch fails.
const EVP_MD* md5Digest() {
  // The static initialiser runs once even under concurrent first calls, and the fetched object is
  // kept for the life of the process.
  static const EVP_MD* const md = EVP_MD_fetch(nullptr, "MD5", nullptr);
  return md ? md : EVP_md5();
}

const EVP_MD* sha1Digest() {
  static const EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  return md ? md : EVP_sha1();
}

const std::uint8_t* bytesOf(std::string_view text) { return reinterpret_cast<const std::uint8_t*>(text.data()); }

std::string hexWithTable(const platform::Bytes& data, const char* table) {
  std::string out;
  out.reserve(data.size() * 2);
  for (std::uint8_t b : data) {
    out.push_back(table[b >> 4]);
    out.push_back(table[b & 0x0F]);
  }
  return out;
}

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64Encode(const std::uint8_t* data, std::size_t length) {
  std::string out;
  // Four characters per started group of three bytes: 5 bytes give (5 + 2) / 3 * 4 = 8.
  out.reserve((length + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    // The three bytes form a 24-bit value, read as four 6-bit alphabet indices from the top.
    std::uint32_t v = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8) | data[i + 2];
    out.push_back(kBase64Alphabet[(v >> 18) & 63]);
    out.push_back(kBase64Alphabet[(v >> 12) & 63]);
    out.push_back(kBase64Alphabet[(v >> 6) & 63]);
    out.push_back(kBase64Alphabet[v & 63]);
  }
  // One leftover byte gives two characters and "==", two give three and "="; the single byte 0xFF
  // becomes "/w==".
  if (std::size_t rest = length - i; rest > 0) {
    std::uint32_t v = std::uint32_t{data[i]} << 16;
    if (rest == 2) v |= std::uint32_t{data[i + 1]} << 8;
    out.push_back(kBase64Alphabet[(v >> 18) & 63]);
    out.push_back(kBase64Alphabet[(v >> 12) & 63]);
    out.push_back(rest == 2 ? kBase64Alphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  // '=' falls through here too, so the decoder has to count padding before calling this.
  return -1;
}

bool isValidUtf8(const platform::Bytes& b) {
  std::size_t i = 0, n = b.size();
  while (i < n) {
    std::uint8_t c = b[i];
    std::size_t extra;
    std::uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, cp = c & 0x07;
    } else {
      return false;
    }
    // The last continuation byte sits at i + extra, so that index must lie inside the buffer.
    if (i + extra >= n) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      if ((b[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b[i + k] & 0x3F);
    }
    static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms, code points past U+10FFFF, and surrogates; C0 80 decodes to 0 in two
    // bytes, below the 0x80 floor.
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

}  // namespace

platform::Bytes MD5(const platform::Bytes& data) { return digest(md5Digest(), data.data(), data.size()); }
platform::Bytes md5Hash(const platform::Bytes& data) { return MD5(data); }
platform::Bytes md5Hash(std::string_view text) { return digest(md5Digest(), bytesOf(text), text.size()); }
platform::Bytes SHA1(const platform::Bytes& data) { return digest(sha1Digest(), data.data(), data.size()); }
platform::Bytes sha1Hash(const platform::Bytes& data) { return SHA1(data); }
platform::Bytes sha1Hash(std::string_view text) { return digest(sha1Digest(), bytesOf(text), text.size()); }
platform::Bytes qmx_SHA1(const platform::Bytes& data) { return SHA1(data); }

namespace {
platform::Bytes hmac(const EVP_MD* md, const platform::Bytes& key, const platform::Bytes& data) {
  static const std::uint8_t empty = 0;
  // Allocated at the largest size any digest can produce, then cut to the length HMAC reports.
  platform::Bytes out(EVP_MAX_MD_SIZE);
  unsigned int outLength = 0;
  // Empty key or data is passed as a dummy byte with length zero; a failing HMAC gives an empty
  // buffer.
  if (!HMAC(md, key.empty() ? &empty : key.data(), static_cast<int>(key.size()), data.empty() ? &empty : data.data(),
            data.size(), out.data(), &outLength)) {
    return {};
  }
  out.resize(outLength);
  return out;
}
}  // namespace

platform::Bytes hmacMD5(const platform::Bytes& key, const platform::Bytes& data) { return hmac(md5Digest(), key, data); }
platform::Bytes hmacSHA1(const platform::Bytes& key, const platform::Bytes& data) { return hmac(sha1Digest(), key, data); }

std::string md5HashString(const platform::Bytes& data) { return hexStringValue(MD5(data)); }
std::string md5HashString(std::string_view text) { return hexStringValue(md5Hash(text)); }
std::string sha1HashString(const platform::Bytes& data) { return hexStringValue(SHA1(data)); }
std::string sha1HashString(std::string_view text) { return hexStringValue(sha1Hash(text)); }

// Uppercase digits; hexDescription below gives the lowercase form.
std::string hexStringValue(const platform::Bytes& data) { return hexWithTable(data, "0123456789ABCDEF"); }
std::string qpnHexString(const platform::Bytes& data) { return hexWithTable(data, "0123456789ABCDEF"); }
std::string hexDescription(const platform::Bytes& data) { return hexWithTable(data, "0123456789abcdef"); }

platform::Bytes qpnDataWithHexBytes(std::string_view hex) {
  // Characters that are not hex digits count as 0 instead of failing.
  auto nibble = [](char c) -> std::uint8_t {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
    return 0;
  };
  std::string text;
  // An odd count gets a leading '0', so "abc" parses as 0x0a 0xbc.
  if (hex.size() % 2 == 1) text.push_back('0');
  text.append(hex);
  platform::Bytes out(text.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<std::uint8_t>((nibble(text[2 * i]) << 4) | nibble(text[2 * i + 1]));
  }
  return out;
}

std::string base64EncodedString(const platform::Bytes& data) { return base64Encode(data.data(), data.size()); }
std::string base64EncodedString(std::string_view text) { return base64Encode(bytesOf(text), text.size()); }

std::optional<platform::Bytes> base64DecodedData(std::string_view text) {
  // The empty string passes and decodes to no bytes.
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') ++padding;
  if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
  platform::Bytes out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    std::size_t pad = last ? padding : 0;
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      // Padded positions shift in zero bits, so each group still forms 24 bits: "/w==" gives
      // 0xFF0000, and only its top byte is kept.
      if (k >= 4 - pad) {
        v <<= 6;
        continue;
      }
      int d = base64Value(text[i + k]);
      if (d < 0) return std::nullopt;  // includes "=" anywhere but the end
      v = (v << 6) | static_cast<std::uint32_t>(d);
    }
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    // One '=' drops the group's last byte, two drop its last two.
    if (pad < 2) out.push_back(static_cast<std::uint8_t>(v >> 8));
    if (pad < 1) out.push_back(static_cast<std::uint8_t>(v));
  }
  return out;
}

std::optional<std::string> base64DecodedString(std::string_view text) {
  auto data = base64DecodedData(text);
  // Decoded bytes that are not well-formed UTF-8 give nothing rather than a string.
  if (!data || !isValidUtf8(*data)) return std::nullopt;
  return std::string(data->begin(), data->end());
}
