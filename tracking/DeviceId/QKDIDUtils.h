// The device-id library's helpers: the string hash, big-endian bytes, the
// machine model, the keyed check digest and the cipher that packs ids.
//
// - `QKDIDStringUtils::hashCode`: a signed 32-bit accumulator h from 0; for
//   each byte c of the text's UTF-8 form, read as a signed 8-bit number,
//   h = 31 * h + c with 32-bit wrap-around ("" gives 0, "a" 97, "ab" 3105).
// - `QKDIDIntUtils::bytes`: the 4 big-endian bytes of a 32-bit value;
//   `positive` the absolute value of an int.
// - `QKDIDBaseUtils`: `platform` is the machine model ("hw.machine");
//   `hmacBase64Value` the Base64 text of HMAC-SHA1 of the data under the
//   key's bytes. Base64 is the library's form (QKMCUtils::NSData2Base64: line breaks after every 64
//   characters when more follows; the texts here are short enough to have
//   none).
// - `QKDIDAES`: AES-128 in ECB mode with PKCS#7 padding under a key text: the
//   key is the text's first 16 bytes, padded with zero bytes when it is
//   shorter (as the text copied as a C string into a zero-filled buffer).
//   The names are the library's own; the cipher is AES-128.
//
// Threads: any; nothing is shared.
// Failure: the cipher answers nothing when OpenSSL reports an error (a
// ciphertext that is not whole blocks, bad padding); `platform` nothing when
// the model cannot be read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/value.h"

class QKDIDStringUtils {
 public:
  static std::int32_t hashCode(std::string_view text);
};

class QKDIDIntUtils {
 public:
  static platform::Bytes bytes(std::uint32_t value);
  // The absolute value; wide enough for the lowest int (2147483648).
  static std::int64_t positive(int value);
};

class QKDIDBaseUtils {
 public:
  static std::optional<std::string> platform();
  // The library's Base64 text of 16 random bytes (four 32-bit random
  // numbers): 24 characters.
  static std::string uniqueID();
  static std::string hmacBase64Value(const platform::Bytes& data, std::string_view key);
};

class QKDIDAES {
 public:
  static std::optional<platform::Bytes> AES256EncryptWithKey(const platform::Bytes& data, std::string_view key);
  static std::optional<platform::Bytes> AES256DecryptWithKey(const platform::Bytes& data, std::string_view key);
};
