// QKMCUtils: the mini tracker's utilities (digests, Base64, the payload
// cipher, URL escaping and query parsing, time, random numbers, application
// state, descriptions). The usage tracker's utility classes
// (tracking/Tracker/QKUtils.h) answer through these same functions wherever
// the two do the same thing.
//
// Conventions:
// - Digests are lower-case hexadecimal (MD5 of RFC 1321, SHA-1 of RFC 3174).
// - Base64 is the standard alphabet with "=" padding and, where it says so,
//   "\r\n" after every 64 output characters (48 input bytes) when more output
//   follows: 48 bytes give 64 characters, 49 bytes 64 characters, "\r\n" and
//   4 more.
// - `rc4` enciphers with the published RC4 cipher: a fresh key schedule for
//   every call, the key index wrapping at the key's length, the key stream
//   XORed over a copy. Enciphering and deciphering are one operation. The
//   payload key is the deployment setting "rc4_payload_key"
//   (tracking/Common/QKTrackerSettings.h), whose 256 characters are the key
//   bytes.
// - `encodeURL` escapes every byte of a non-ASCII character and every ASCII
//   character but the letters, the digits, "-", "." and "_"; so also
//   `:/?#[]@!$ &'()*+,;="<>%{}|\^~` and the grave accent.
// - Query parsing splits the URL's query at every "&" and ";", each piece at
//   its first "="; a piece without "=" or with nothing after it is skipped;
//   key and value are percent-unescaped and read in the given encoding, and a
//   pair whose key or value cannot be is skipped; a later key replaces an
//   earlier one.
// - Descriptions ("a=x,b=y") follow the dictionary's key order (sorted);
//   values are written as the platform's "%@" writes them.
//
// Threads: every function from any thread; none keeps state.
// Failure: none throws. Empty input answers nothing where the function says
// so; `rc4` answers nothing (and logs) when the payload key is not set.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/value.h"
#include "platform/text/encoding.h"
#include "platform/text/url.h"

class QKMCUtils {
 public:
  // True for a null value and for the empty text; false for anything else.
  static bool isEmpty(const platform::Value& object);

  // 40 lower-case hex digits of the SHA-1 of the UTF-8 bytes; nothing for "".
  static std::optional<std::string> sha1ForString(std::string_view text);
  // 32 lower-case hex digits of the MD5; nothing for empty data.
  static std::optional<std::string> md5StrForData(const platform::Bytes& data);
  static std::optional<std::string> md5StrForNSString(std::string_view text);
  // The 16 MD5 bytes; nothing for empty data.
  static std::optional<platform::Bytes> md5ForData(const platform::Bytes& data);

  // Whole seconds and milliseconds since 1970 on the platform clock.
  static std::int64_t timestamp();
  static std::int64_t millseconds();
  // A 32-bit number from the platform's random source.
  static std::uint32_t nextInt();

  // True when the bytes are a JSON object whose "success" is the text "success".
  static bool isSuccessResponse(std::string_view answer);
  static bool isSuccessResponse(const platform::Bytes& answer) { return isSuccessResponse(platform::bytesView(answer)); }

  static std::string encodeURL(std::string_view text);
  // Every entry whose value is a text, under its escaped key with its escaped
  // value; other entries as they are.
  static platform::Dict convertUrlEncodeFormat(const platform::Dict& dict);
  // A sorted copy: two texts by their UTF-16 units, reversed unless
  // `ascending`; a pair with anything else counts as equal (such elements
  // keep their places relative to each other).
  static platform::List sortNSArrayForNSString(const platform::List& list, bool ascending);

  // The first `length` bytes (at most all of them) enciphered under the
  // payload key; nothing when the key is not set.
  static std::optional<platform::Bytes> rc4(const platform::Bytes& data, std::size_t length);
  // The same under a key of one's own (1 to 256 bytes; an empty key gives
  // nothing).
  static std::optional<platform::Bytes> rc4WithKey(const platform::Bytes& data, std::size_t length,
                                                   const platform::Bytes& key);

  // Base64 with line breaks; nothing for empty data.
  static std::optional<std::string> NSData2Base64(const platform::Bytes& data);
  // Base64 of the first `length` bytes, with or without line breaks.
  static std::string newBase64Encode(const std::uint8_t* data, std::size_t length, bool lineBreaks);

  // "IA" while the application is inactive, "B" in the background, nothing
  // while it is active.
  static std::optional<std::string> getAppState();

  // "k1=v1,k2=v2" of the entries with non-empty keys; nothing when none.
  static std::optional<std::string> getDictDescribe(const platform::Dict& dict);
  // The same with a separator of one's own, values escaped or not.
  static std::optional<std::string> describeDict(const platform::Dict& dict, std::string_view separator,
                                                 bool escapeValues);

  static platform::Dict queryURLDictionaryUsingEncoding(const platform::URL& url,
                                                        platform::TextEncoding encoding = platform::TextEncoding::utf8);
};
