/*
 * Collects stateless helpers the service calls directly: device and app identity, hex digests of
 * text, data and photo-library assets, Base64 wrappers, checked folder names, file paths, network
 * and battery state, host lookup, and display texts for sizes, speeds and versions. Each method
 * reads the platform or its arguments when called. A calendar and the localized speed units are
 * built on first use and kept. The asset hash runs through fileHashStringOfRepresentation into
 * getMd5StrFromData, and getVarifyString chains getChannelNum, deviceId and getMd5StrThreeTimes.
 */
#include "service/Core/Common/CommonUtil.h"

#include <arpa/inet.h>
#include <cxxabi.h>
#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/core/log.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/device.h"
#include "platform/foundation/paths.h"
#include "platform/text/format.h"
#include "platform/text/percent_encoding.h"
#include "platform/text/regex.h"
#include "platform/text/resources.h"
#include "platform/text/string_ops.h"
#include "service/Core/Common/FastHash.h"
#include "service/Utils/DigestAdditions.h"
#include "service/Utils/MD2.h"
#include "service/XRFramework/Utilities/XRDevice.h"

namespace {

constexpr platform::LogCategory kLog{"common"};

// Writes two lowercase hex digits per byte, high nibble first: byte 0x3A gives "3a", so a 16-byte
// digest gives 32 characters.
std::string lowerHex(const std::uint8_t* data, std::size_t length) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (std::size_t i = 0; i < length; ++i) {
    out.push_back(kDigits[data[i] >> 4]);
    out.push_back(kDigits[data[i] & 0x0F]);
  }
  return out;
}

std::string lowerHex(const platform::Bytes& b) { return lowerHex(b.data(), b.size()); }

// Keeps empty pieces: "1..2" gives {"1", "", "2"} and "" gives {""}, so the result is never empty.
std::vector<std::string> splitAtDots(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    auto dot = text.find('.', start);
    parts.emplace_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

// The platform's text-to-integer reading: leading number, else 0.
long long leadingInteger(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

}  // namespace

// --- identity ---

std::string CommonUtil::deviceId() { return platform::Device::current().identifierForVendor().value_or(""); }

// Pad gets the first code and every other idiom gets the second.
std::string CommonUtil::getChannelNum() {
  return platform::Device::current().userInterfaceIdiom() == platform::UserInterfaceIdiom::Pad ? "30002" : "30001";
}

std::string CommonUtil::deviceModel() { return platform::Device::current().model(); }

std::string CommonUtil::deviceOSVersion() {
  auto& device = platform::Device::current();
  return device.systemName() + " " + device.systemVersion();
}

std::string CommonUtil::getAppVersion() {
  return platform::Bundle::main().objectForInfoDictionaryKey("CFBundleShortVersionString").stringValue();
}

std::string CommonUtil::getPlimboVersion() {
  return platform::Bundle::main().objectForInfoDictionaryKey("CFBundleVersion").stringValue();
}

// When the platform has no vendor identifier, deviceId is empty, so the digest covers the channel
// code alone.
std::string CommonUtil::getVarifyString() { return getMd5StrThreeTimes(getChannelNum() + deviceId()); }

// strtof reads only the leading number, so "8.1.2" gives 8.1 and text with no number gives 0.
float CommonUtil::getIOSVersion() {
  return std::strtof(platform::Device::current().systemVersion().c_str(), nullptr);
}

// True for 5.x only. The other two checks are open-ended, so on 8.1 both isIOS7 and isIOS8 are
// true.
bool CommonUtil::isIOS5() {
  const float v = getIOSVersion();
  return v >= 5.0f && v < 6.0f;
}
bool CommonUtil::isIOS7() { return getIOSVersion() >= 7.0f; }
bool CommonUtil::isIOS8() { return getIOSVersion() >= 8.0f; }

// --- digests, keys, Base64 ---

std::string CommonUtil::getMd5Str(std::string_view text) { return lowerHex(md5Hash(text)); }

// A missing text gives an empty string, not the digest of empty text.
std::string CommonUtil::getMd5Str(const std::optional<std::string>& text) {
  return text ? getMd5Str(std::string_view(*text)) : std::string();
}

std::string CommonUtil::getMd2Str(std::string_view text) {
  auto d = md2Digest(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  return lowerHex(d.data(), d.size());
}

std::string CommonUtil::getMd5StrFromData(const platform::Bytes& data) { return lowerHex(MD5(data)); }

std::string CommonUtil::getFileHashString(const std::shared_ptr<platform::ALAsset>& asset) {
  if (!asset) return "";
  auto rep = asset->defaultRepresentation();
  if (!rep) return "";
  return fileHashStringOfRepresentation(*rep, rep->size(), asset->type() == platform::ALAssetTypePhoto);
}

// Hashes an 8-byte little-endian size followed by a slice of 16 bytes for photos or 200 bytes
// otherwise, read from the middle of the asset. For a 10-byte video the offset is 5 and the read
// is min(10 - 5, 200) = 5 bytes, so bytes 5 to 9 are read and the other 195 slice bytes stay zero.
std::string fileHashStringOfRepresentation(platform::ALAssetRepresentation& rep, std::int64_t size, bool photo) {
  const std::size_t sliceLength = photo ? 16 : 200;
  // The message is always the size and a whole slice: bytes past the end of
  // a short asset stay zero.
  platform::Bytes data(8 + sliceLength, 0);
  auto usize = static_cast<std::uint64_t>(size);
  for (int i = 0; i < 8; ++i) data[i] = static_cast<std::uint8_t>(usize >> (8 * i));
  const std::int64_t offset = size / 2;
  // size - offset is the upper half of the asset, one byte longer for odd sizes, and it is capped
  // at the slice length. Size 0 reads nothing and hashes the size bytes and zeros.
  const auto available = static_cast<std::size_t>(std::clamp<std::int64_t>(size - offset, 0, sliceLength));
  platform::OptionalError error;
  const std::size_t got = available == 0 ? 0 : rep.getBytes(data.data() + 8, offset, available, &error);
  if (got != available) {
    // A failed read would hash bytes that are not the asset's: no hash at all.
    platform::logError(kLog, "fast hash: cannot read " + std::to_string(available) + " bytes at " +
                                 std::to_string(offset) + " of '" + rep.filename() +
                                 "': " + (error ? error->localizedDescription() : std::string("short read")));
    return "";
  }
  return CommonUtil::getMd5StrFromData(data);
}

// Each round hashes the previous raw digest bytes, not their hex text. Hex is produced only at the
// end.
std::string CommonUtil::getMd5StrThreeTimes(std::string_view text) {
  platform::Bytes d = md5Hash(text);
  d = MD5(d);
  d = MD5(d);
  return lowerHex(d);
}

// The key is the Base64 of the 32-character hex digest text, not of the digest bytes. If that
// comes back empty, the raw path is encoded instead. A missing path gives an empty key.
std::string CommonUtil::getKeyWithPath(const std::optional<std::string>& path) {
  if (!path) return "";
  std::string key = base64EncodedString(std::string_view(getMd5Str(std::string_view(*path))));
  if (key.empty()) key = base64EncodedString(std::string_view(*path));
  return key;
}

std::optional<std::string> CommonUtil::getHashPathFromGcid(const std::optional<std::string>& gcid) {
  if (!gcid || gcid->size() <= 3) return std::nullopt;
  // A content id is hexadecimal; anything else ("../..") must not become a path.
  if (!std::all_of(gcid->begin(), gcid->end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
    return std::nullopt;
  // Ids of three characters or fewer were already rejected. For "abcdef12" the result is "ab/12",
  // the first and last two characters.
  return gcid->substr(0, 2) + "/" + gcid->substr(gcid->size() - 2);
}

std::string CommonUtil::encBase64Str(std::string_view text) { return base64EncodedString(text); }
std::string CommonUtil::encBase64Data(const platform::Bytes& data) { return base64EncodedString(data); }
std::optional<std::string> CommonUtil::decodeBase64Str(std::string_view b) { return base64DecodedString(b); }
std::optional<std::string> CommonUtil::decBase64Str(std::string_view b) { return base64DecodedString(b); }
std::optional<platform::Bytes> CommonUtil::decBase64StrToData(std::string_view b) { return base64DecodedData(b); }

// --- checked path components ---

bool CommonUtil::isSafePathComponent(std::string_view name) {
  // Accepts 1 to 255 ASCII letters, digits, '-', '_' and '.', but not "." or "..". "a.b" passes;
  // "a/b" and "é" fail.
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// Looser than isSafePathComponent: any byte except '/' and NUL is allowed, with the same length
// limit and dot-name ban. The explicit length 2 keeps the NUL in the set, because a plain literal
// would end at it.
bool CommonUtil::isSafeFileName(std::string_view name) {
  return !name.empty() && name.size() <= 255 && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

// --- folders and files ---

std::string CommonUtil::applicationSupportPath() { return platform::Paths::applicationSupport(); }
std::string CommonUtil::documentsDirectory() { return platform::Paths::documents(); }
std::string CommonUtil::documentsURL() { return fileSchemeURL(documentsDirectory() + "/"); }
std::string CommonUtil::LibraryCachesURL() { return documentsURL(); }
std::string CommonUtil::tempDirectory() { return platform::Paths::join(platform::Paths::home(), "tmp"); }

// The name is checked before it is joined, so the result is one level under
// Documents/QMUserAccount. An empty return means the name was refused or the folder could not be
// made.
std::string CommonUtil::getUserAccountFolder(std::string_view name) {
  if (!isSafePathComponent(name)) {
    platform::logWarning(kLog, "getUserAccountFolder: refusing unsafe name");
    return "";
  }
  const std::string folder =
      platform::Paths::join(platform::Paths::join(documentsDirectory(), "QMUserAccount"), std::string(name));
  if (!platform::Paths::ensureFolder(folder)) return "";
  return folder;
}

// A missing or unreadable path reports 0, the same as an empty file.
std::int64_t CommonUtil::fileSizeFromPath(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_size;
}

std::string CommonUtil::fileNameFromAsset(const std::shared_ptr<platform::ALAsset>& asset) {
  if (!asset) return "";
  auto rep = asset->defaultRepresentation();
  auto date = asset->date();
  if (!rep || !date) return "";
  const std::string stamp = platform::DateFormatter("yyyyMMdd_HHmmss", "en_US_POSIX").stringFromDate(*date);
  if (stamp.empty()) return "";
  return platform::stringWithFormat("%@_%@", stamp, rep->filename());
}

// Appends stderr to Library/Caches/console.log, and everything written to stderr afterwards lands
// there. Returns false if the folder cannot be made or the file cannot be opened.
bool CommonUtil::redirectConsoleLogToDocumentFolder() {
  const std::string caches = platform::Paths::join(platform::Paths::library(), "Caches");
  if (!platform::Paths::ensureFolder(caches)) return false;
  const std::string file = platform::Paths::join(caches, "console.log");
  return std::freopen(file.c_str(), "a+", stderr) != nullptr;
}

// --- device state ---

bool CommonUtil::isConnected() { return XRDevice::currentDevice()->isReachable(); }
bool CommonUtil::isConnectedViaWiFi() { return XRDevice::currentDevice()->isWIFI(); }
bool CommonUtil::isConnectedViaWWAN() { return XRDevice::currentDevice()->isWWAN(); }

// Battery monitoring is switched on before each read and left on. Low means a level below 0.3.
bool CommonUtil::isBatteryLow() {
  auto& device = platform::Device::current();
  device.setBatteryMonitoringEnabled(true);
  return device.batteryLevel() < 0.3f;
}

bool CommonUtil::isBatteryCharging() {
  auto& device = platform::Device::current();
  device.setBatteryMonitoringEnabled(true);
  return device.batteryState() == platform::BatteryState::Charging;
}

// Compares exactly, so only a scale of exactly 2.0 counts and a 3.0 screen gives false.
bool CommonUtil::isRetinaPhone() { return platform::Device::current().screenScale() == 2.0; }

// Taken once on the first call; later calls return that same calendar.
const platform::Calendar& CommonUtil::getCalendar() {
  static const platform::Calendar calendar = platform::Calendar::current();
  return calendar;
}

std::optional<std::string> CommonUtil::getIPAddressForHost(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  if (int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &result); rc != 0 || !result) {
    platform::logWarning(kLog, std::string("resolv: ") + gai_strerror(rc));
    if (result) ::freeaddrinfo(result);
    return std::nullopt;
  }
  std::optional<std::string> address;
  for (addrinfo* ai = result; ai; ai = ai->ai_next) {
    if (ai->ai_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN];
    const auto* in = reinterpret_cast<const sockaddr_in*>(ai->ai_addr);
    if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) {
      address = text;
      break;
    }
  }
  ::freeaddrinfo(result);
  return address;
}

// Falls back to the raw mangled name when demangling fails. free is needed because the demangler
// returns a malloc'd buffer.
std::string CommonUtil::dumpTypeName(const std::type_info& type) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : type.name();
  std::free(demangled);
  platform::logDebug(kLog, "the obj is " + name);
  return name;
}

// --- validation and display texts ---

bool CommonUtil::validateMobileNum(std::string_view text) {
  // [0-9], not \d: the platform's \d takes every script's digits.
  return platform::matchesWhole(text, R"(^(13[0-9]|14[0-9]|15[0-9]|18[0-9])[0-9]{8}$)", 11);
}

bool CommonUtil::validateEmail(std::string_view text) {
  // 254: the longest address mail can carry (RFC 5321).
  return platform::matchesWhole(text, R"([A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,4})", 254);
}

// Up to 1023 prints whole bytes. Above that, n is first cut to whole KB by integer division and
// then scaled, so 1536 prints "1.0 KB" and 3,145,728 gives 3072 / 1024, printed "3.0 MB".
std::string CommonUtil::formativeDiskSize(std::int64_t n) {
  char text[64];
  if (n <= 1023) {
    std::snprintf(text, sizeof text, "%lli B", static_cast<long long>(n));
    return text;
  }
  const double k = static_cast<double>(n / 1024);
  double value;
  const char* unit;
  if (n < 1048576) {
    value = k, unit = "KB";
  } else if (n <= 1073741823LL) {
    value = k / 1024, unit = "MB";
  } else if (n <= 1099511627775LL) {
    value = k / 1024 / 1024, unit = "GB";
  } else {
    value = k / 1024 / 1024 / 1024, unit = "TB";
  }
  std::snprintf(text, sizeof text, "%.1f %s", value, unit);
  return text;
}

// The localized units are looked up once. The value is divided by 1024 while it exceeds 900,
// stopping at GB/s: 1,000,000 becomes 976.56, then 0.95, printed "0.95 MB/s".
std::string CommonUtil::humanReadableSpeed(double r) {
  static const std::vector<std::string> units = [] {
    std::vector<std::string> u;
    for (const char* key : {"B/s", "KB/s", "MB/s", "GB/s"}) u.push_back(platform::localizedString(key));
    return u;
  }();
  std::size_t unit = 0;
  while (unit + 1 < units.size() && r > 900) {
    r /= 1024;
    ++unit;
  }
  char text[128];
  std::snprintf(text, sizeof text, "%01.02lf %s", r, units[unit].c_str());
  return text;
}

// True when a is older than olderThan. The shorter list is padded with "0" and each piece is
// compared by its leading integer: "1.2" against "1.10" compares 2 < 10, so true; "1.0" against
// "1" is equal, so false.
bool CommonUtil::isVersion(std::string_view a, std::string_view olderThan) {
  auto pa = splitAtDots(a), pb = splitAtDots(olderThan);
  while (pa.size() < pb.size()) pa.emplace_back("0");
  while (pb.size() < pa.size()) pb.emplace_back("0");
  for (std::size_t i = 0; i < pa.size(); ++i) {
    const long long x = leadingInteger(pa[i]), y = leadingInteger(pb[i]);
    if (x != y) return x < y;
  }
  return false;
}

// --- free functions ---

std::string fileSchemeURL(std::string_view path) {
  std::string text(path);
  // The prefix is added only when absent, and then the whole text, prefix included, is
  // percent-escaped with the path set.
  if (!platform::hasPrefix(text, "file://")) text = "file://" + text;
  return platform::percentEscape(text, platform::PercentEscapeSet::path());
}

// Pads get a fixed 280-wide menu, while phones and unspecified idioms get the screen width minus
// 50. Both use the full screen height, and any other idiom gets an empty-initialised size.
MenuViewSize menuViewSize() {
  auto& device = platform::Device::current();
  switch (device.userInterfaceIdiom()) {
    case platform::UserInterfaceIdiom::Pad:
      return {280, device.screenHeight()};
    case platform::UserInterfaceIdiom::Phone:
    case platform::UserInterfaceIdiom::Unspecified:
      return {device.screenWidth() - 50, device.screenHeight()};
  }
  return {};
}
