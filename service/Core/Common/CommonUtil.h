// CommonUtil: the system's toolbox of class operations: the device's and
// application's identity values that go into requests, the path key of remote
// paths, MD5 texts, Base64 shortcuts, the standard folders, input validation,
// and the display texts of sizes and transfer speeds.
//
// Identity values come from platform::Device and platform::Bundle, folders
// from platform::Paths (computed on each call, so a test's Paths::setRoot is
// seen), network state from XRDevice.
//
// Ids from a server (user ids, storage ids) become part of a path only after
// `isSafePathComponent` accepted them, file names only after `isSafeFileName`;
// `getUserAccountFolder` refuses other names.
//
// Threads: every operation may be called from any thread.
// Failure: operations that can fail answer empty text, 0 or nothing, as noted.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>

#include "platform/core/value.h"
#include "platform/photos/asset.h"
#include "platform/text/date_format.h"

class CommonUtil {
 public:
  // --- identity ---
  // Identifier for vendor (upper-case UUID text); "" when the platform has none.
  static std::string deviceId();
  // "30002" on tablets, "30001" otherwise.
  static std::string getChannelNum();
  static std::string deviceModel();
  // "<system name> <system version>".
  static std::string deviceOSVersion();
  // "CFBundleShortVersionString" / "CFBundleVersion" of the main bundle.
  static std::string getAppVersion();
  static std::string getPlimboVersion();
  // getMd5StrThreeTimes(channel number + device id).
  static std::string getVarifyString();
  static float getIOSVersion();
  static bool isIOS5();
  static bool isIOS7();
  static bool isIOS8();

  // --- digests, keys, Base64 ---
  // 32 lower-case hexadecimal digits of the MD5 of the UTF-8 text.
  static std::string getMd5Str(std::string_view text);
  static std::string getMd5Str(const std::optional<std::string>& text);  // nothing gives ""
  // The same with MD2 (RFC 1319).
  static std::string getMd2Str(std::string_view text);
  static std::string getMd5StrFromData(const platform::Bytes& data);
  // Fast hash of an asset: MD5 of its size (8 bytes, little-endian) and 16
  // bytes (a photo) or 200 bytes (others) read at size / 2, the bytes past
  // the asset's end taken as zeros (a short asset still has a hash of its
  // own); "" when there is no asset or a read fails.
  static std::string getFileHashString(const std::shared_ptr<platform::ALAsset>& asset);
  // MD5 applied three times (text, then each digest); lower-case hexadecimal.
  static std::string getMd5StrThreeTimes(std::string_view text);
  // Base64 of getMd5Str(path) (44 characters); nothing gives "".
  static std::string getKeyWithPath(const std::optional<std::string>& path);
  // "<first two characters>/<last two characters>" of a content id text
  // longer than 3 characters, all hexadecimal digits; nothing otherwise.
  static std::optional<std::string> getHashPathFromGcid(const std::optional<std::string>& gcid);
  static std::string encBase64Str(std::string_view text);
  static std::string encBase64Data(const platform::Bytes& data);
  // Decoded text; nothing when the input is not Base64 (or not UTF-8 text).
  static std::optional<std::string> decodeBase64Str(std::string_view base64);
  static std::optional<std::string> decBase64Str(std::string_view base64);
  static std::optional<platform::Bytes> decBase64StrToData(std::string_view base64);

  // --- checked path components ---
  // True for a non-empty name (at most 255 bytes) of letters, digits, "-",
  // "_" and "." that is neither "." nor ".." (so no "/", no NUL).
  static bool isSafePathComponent(std::string_view name);
  // True for a file name (a server's or another application's) that may be
  // one component of a local path: not empty, at most 255 bytes, neither "."
  // nor "..", and without "/" or NUL. Any other character is allowed.
  static bool isSafeFileName(std::string_view name);

  // --- folders and files ---
  static std::string applicationSupportPath();
  static std::string documentsDirectory();
  static std::string documentsURL();      // "file://" URL of the documents folder
  static std::string LibraryCachesURL();  // the same value as documentsURL()
  static std::string tempDirectory();     // <home>/tmp
  // documents/QMUserAccount/<name>, created when absent; "" when the name is
  // not a safe path component or the folder cannot be made.
  static std::string getUserAccountFolder(std::string_view name);
  // Size of the file in bytes; 0 when it is missing or unreadable.
  static std::int64_t fileSizeFromPath(const std::string& path);
  // "<creation date as yyyyMMdd_HHmmss in the device's time zone>_<representation
  // file name>" (digits always ASCII); "" when the asset, its representation or
  // its date is missing.
  static std::string fileNameFromAsset(const std::shared_ptr<platform::ALAsset>& asset);
  // Reopens the error output for appending on <library>/Caches/console.log.
  static bool redirectConsoleLogToDocumentFolder();

  // --- device state ---
  static bool isConnected();
  static bool isConnectedViaWiFi();
  static bool isConnectedViaWWAN();
  // Turn battery monitoring on. Low: level below 0.3 (unknown, -1, counts as
  // low). Charging: the charging state only.
  static bool isBatteryLow();
  static bool isBatteryCharging();
  static bool isRetinaPhone();
  // The current calendar (Gregorian, device time zone, current locale), taken
  // on the first call and kept.
  static const platform::Calendar& getCalendar();
  // The host's first IPv4 address in dotted form; nothing when it does not resolve.
  static std::optional<std::string> getIPAddressForHost(const std::string& host);
  // The (demangled) class name of the object; also logged.
  template <typename T>
  static std::string dumpClassName(const T& object) {
    return dumpTypeName(typeid(object));
  }

  // --- validation and display texts ---
  // Whole-text matches of the platform's patterns (platform/text/regex.h), with
  // a length bound: 11 characters for a mobile number, 254 for an address.
  static bool validateMobileNum(std::string_view text);
  static bool validateEmail(std::string_view text);
  // "1023 B", "1.0 KB", "1.0 MB" ...
  static std::string formativeDiskSize(std::int64_t bytes);
  // "900.00 B/s", "0.88 KB/s" ... up to "GB/s"; units from the localized strings.
  static std::string humanReadableSpeed(double bytesPerSecond);
  // True when version a is older than b ("1.2" older than "1.2.1").
  static bool isVersion(std::string_view a, std::string_view olderThan);

 private:
  static std::string dumpTypeName(const std::type_info& type);
};

// A file URL of a path: "file://" put in front unless present, then
// percent-escaped as UTF-8.
std::string fileSchemeURL(std::string_view path);

// Size of the side menu.
struct MenuViewSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const MenuViewSize&, const MenuViewSize&) = default;
};
// Phones: screen width - 50 by screen height; tablets: 280 by screen height;
// any other idiom: zero.
MenuViewSize menuViewSize();
