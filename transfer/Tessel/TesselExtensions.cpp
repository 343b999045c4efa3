/*
 * Hashing, hex conversion, temporary-file and clock helpers, each a small self-contained function
 * over the platform digest and path utilities. None keeps state between calls.
 */
#include "transfer/Tessel/TesselExtensions.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/core/clock.h"
#include "platform/foundation/paths.h"
#include "service/Utils/DigestAdditions.h"
#include "service/Utils/QMGCIDUtils.h"

std::string tessel_MD5String(const platform::Bytes& data) { return hexDescription(MD5(data)); }

std::string tessel_MD5String(std::string_view text) {
  // Only the text up to its first zero byte is hashed; when there is none, `find` gives npos and
  // `substr` keeps the whole text.
  return hexDescription(md5Hash(text.substr(0, text.find('\0'))));
}

platform::Bytes tessel_SHA1(const platform::Bytes& data) { return SHA1(data); }

std::string tessel_SHA1String(const platform::Bytes& data) { return hexDescription(SHA1(data)); }

std::string tessel_hexString(const platform::Bytes& data) { return hexDescription(data); }

std::string cid_hexString(const platform::Bytes& data) {
  if (data.empty()) return {};
  // The buffer size is handed over as 32 bits, so the chunk is expected to fit that range.
  return qpnHexString(QMGCIDUtils::cidForBuffer(data.data(), static_cast<std::uint32_t>(data.size())));
}

platform::Bytes tessel_dataWithHexString(std::string_view hex) {
  platform::Bytes out;
  // One byte per pair, rounded up: "abc" reserves 2 bytes and gives 0xab, then 0x0c from the lone
  // last digit.
  out.reserve((hex.size() + 1) / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const std::string pair(hex.substr(i, 2));
    out.push_back(static_cast<std::uint8_t>(std::strtoul(pair.c_str(), nullptr, 16)));
  }
  return out;
}

std::optional<std::string> tessel_genTempPath() {
  const std::string folder = platform::Paths::tmp();
  if (!platform::Paths::ensureFolder(folder)) return std::nullopt;
  std::string path = platform::Paths::join(folder, "tessletemp.XXXXXX");
  // `mkstemp` replaces the six X's in the string's own buffer and creates the file; only the path
  // is kept, so the descriptor is closed at once.
  const int fd = ::mkstemp(path.data());
  if (fd < 0) return std::nullopt;
  ::close(fd);
  return path;
}

std::uint64_t tessel_unixTimestamp() {
  // `Clock::now()` is taken as seconds; a negative value gives 0 rather than wrapping.
  const double ms = platform::Clock::now() * 1000.0;
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

double tessel_percentage(std::int64_t done, std::int64_t total) {
  if (total <= 0) return 0;
  // The arithmetic runs in `float` before widening, so 1 of 3 gives 33.333332 rather than the
  // double 33.333333.
  return static_cast<double>(static_cast<float>(done) * 100.0f / static_cast<float>(total));
}
