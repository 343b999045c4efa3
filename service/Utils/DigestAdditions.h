// Digest, hexadecimal and Base64 helpers on bytes and text.
//
// Byte helpers take `platform::Bytes`; text helpers take UTF-8 text
// (`std::string_view`) and work on its bytes. Letter case:
//   - `hexStringValue`, `qpnHexString`, `md5HashString`, `sha1HashString`:
//     upper-case hexadecimal;
//   - `hexDescription`: lower-case hexadecimal.
// Base64 is the standard alphabet with "=" padding and no line breaks.
//
// Threads: every function may be called from any thread.
// Failure: none of them throws. `base64DecodedData` / `base64DecodedString`
// answer nothing for text that is not valid Base64; `qpnDataWithHexBytes`
// reads characters that are not hexadecimal digits as 0.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/value.h"

// 16-byte MD5 digest.
platform::Bytes MD5(const platform::Bytes& data);
platform::Bytes md5Hash(const platform::Bytes& data);
platform::Bytes md5Hash(std::string_view text);
// 20-byte SHA-1 digest.
platform::Bytes SHA1(const platform::Bytes& data);
platform::Bytes sha1Hash(const platform::Bytes& data);
platform::Bytes sha1Hash(std::string_view text);
platform::Bytes qmx_SHA1(const platform::Bytes& data);
// Digests as upper-case hexadecimal.
std::string md5HashString(const platform::Bytes& data);
std::string md5HashString(std::string_view text);
std::string sha1HashString(const platform::Bytes& data);
std::string sha1HashString(std::string_view text);
// 16-byte HMAC-MD5 (RFC 2104) of `data` under `key` (a key of any length).
platform::Bytes hmacMD5(const platform::Bytes& key, const platform::Bytes& data);
// 20-byte HMAC-SHA1 (RFC 2104) of `data` under `key`.
platform::Bytes hmacSHA1(const platform::Bytes& key, const platform::Bytes& data);

// Upper-case hexadecimal, two digits per byte; empty bytes give "".
std::string hexStringValue(const platform::Bytes& data);
std::string qpnHexString(const platform::Bytes& data);
// Lower-case hexadecimal, two digits per byte.
std::string hexDescription(const platform::Bytes& data);
// Bytes from hexadecimal text: an odd-length text is read with a leading "0";
// each pair gives one byte, the first character the high nibble; "0"-"9",
// "A"-"F" and "a"-"f" give their values, every other character gives 0.
platform::Bytes qpnDataWithHexBytes(std::string_view hex);

// Standard Base64, no line breaks.
std::string base64EncodedString(const platform::Bytes& data);
std::string base64EncodedString(std::string_view text);
// The bytes the Base64 text stands for; nothing when the text is not Base64
// (wrong length, a character outside the alphabet, misplaced padding).
std::optional<platform::Bytes> base64DecodedData(std::string_view base64);
// Those bytes as text; nothing when the text is not Base64.
std::optional<std::string> base64DecodedString(std::string_view base64);
