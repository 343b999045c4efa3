// Digest, hexadecimal, temporary-file and clock helpers of the file-storage
// client. Letter case: the MD5 and SHA-1 texts, `tessel_hexString` and the
// signatures are lower case; a chunk's content id (`cid_hexString`) is upper
// case, like `qpnHexString` (service/Utils/DigestAdditions.h).
//
// Threads: every function from any thread.
// Ownership: results are the caller's; so is the file `tessel_genTempPath`
// makes, which the caller removes.
// Failure: none throws. `tessel_genTempPath` answers nothing when it cannot
// make the file; `cid_hexString` of no bytes is "".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/value.h"

// MD5 of the bytes, 32 lower-case hexadecimal digits.
std::string tessel_MD5String(const platform::Bytes& data);
// MD5 of the text's UTF-8 bytes up to its first zero byte, 32 lower-case digits.
std::string tessel_MD5String(std::string_view text);
// SHA-1 of the bytes: 20 bytes, or 40 lower-case hexadecimal digits.
platform::Bytes tessel_SHA1(const platform::Bytes& data);
std::string tessel_SHA1String(const platform::Bytes& data);
// Two lower-case hexadecimal digits per byte; "" for no bytes.
std::string tessel_hexString(const platform::Bytes& data);
// A chunk's content id: the SHA-1 of the MD5s of its 4 KiB pages, 40
// upper-case hexadecimal digits (the block id of the content id construction).
std::string cid_hexString(const platform::Bytes& data);
// Bytes from pairs of hexadecimal digits, each pair read as a base-16 number
// (reading stops at the first character that is no digit); an odd last digit
// is read alone.
platform::Bytes tessel_dataWithHexString(std::string_view hex);
// A new, empty, uniquely named file "tessletemp.XXXXXX" in the application's
// temporary folder; nothing when it cannot be made.
std::optional<std::string> tessel_genTempPath();
// done x 100 / total computed in single precision, as progress is reported
// (0 for a total of 0 or less).
double tessel_percentage(std::int64_t done, std::int64_t total);
// Now (platform::Clock) in milliseconds since 1970, cut to a whole number.
std::uint64_t tessel_unixTimestamp();
