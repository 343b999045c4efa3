/*
 * Reads a device id and a tracker device id from config files left in the documents folder, then
 * deletes those files. Two folder layouts are tried in order. The first result found is kept in a
 * process-wide cache under a mutex, so later calls answer without touching disk until
 * forgetSyncedResult clears it. Each config file is an 8-byte "QKCONFIG" tag, then 4 skipped
 * bytes, then two values, each prefixed by a little-endian 32-bit length.
 */
#include "tracking/Tracker/QKDataSyncHelper.h"

#include <mutex>

#include "platform/core/log.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/paths.h"
#include "platform/text/format.h"
#include "platform/text/string_ops.h"
#include "platform/text/utf16.h"

using platform::Bytes;

namespace {

constexpr platform::LogCategory kLog{"tracker"};

// The parsed result shared by every call; the mutex also serialises the file reads and deletions.
struct Kept {
  std::mutex mutex;
  std::optional<QK_SYNC_1_2_3_RESULT> result;
};

Kept& kept() {
  static Kept k;
  return k;
}

}  // namespace

std::optional<QK_SYNC_1_2_3_RESULT> QKDataSyncHelper::syncDeviceInfo() {
  Kept& k = kept();
  std::lock_guard hold(k.mutex);
  // The second layout is read only when the first gives nothing. If both give nothing, the cache
  // stays empty and the next call tries again.
  if (!k.result) k.result = sync_from_1_2_3_1();
  if (!k.result) k.result = sync_from_1_2_3_2();
  return k.result;
}

void QKDataSyncHelper::forgetSyncedResult() {
  Kept& k = kept();
  std::lock_guard hold(k.mutex);
  k.result.reset();
}

std::optional<QK_SYNC_1_2_3_RESULT> QKDataSyncHelper::sync_from_1_2_3_1() {
  return sync_from_1_2_3(".QKSystemConfig", "QKConfig1.dat", "QKConfig2.dat", "Index.dat", "Data");
}

std::optional<QK_SYNC_1_2_3_RESULT> QKDataSyncHelper::sync_from_1_2_3_2() {
  return sync_from_1_2_3("Stepwatch", "QKConfig.dat", "", "TraceConfig.dat", "Trace");
}

std::optional<QK_SYNC_1_2_3_RESULT> QKDataSyncHelper::sync_from_1_2_3(std::string_view folder,
                                                                      std::string_view configFile1,
                                                                      std::string_view configFile2,
                                                                      std::string_view indexFile,
                                                                      std::string_view dataDir) {
  platform::FileSystem& files = platform::fileSystem();
  const std::string folderPath = platform::stringWithFormat("%@/%@", platform::Paths::documents(), folder);
  auto pathOf = [&](std::string_view name) { return platform::stringWithFormat("%@/%@", folderPath, name); };
  // Without the first config file the layout counts as absent, and nothing is deleted.
  if (configFile1.empty() || !files.info(pathOf(configFile1))) return std::nullopt;
  // Parsed before deletion. The files below are removed whether parsing succeeded or not, so a
  // failed parse is not retried on a later call.
  std::optional<QK_SYNC_1_2_3_RESULT> result = syncDeviceInfoResult(pathOf(configFile1));
  // The second layout passes an empty second config name, which the check below skips.
  for (std::string_view name : {configFile1, configFile2, indexFile, dataDir}) {
    // An empty name would name the folder itself.
    if (name.empty() || !files.info(pathOf(name))) continue;
    platform::OptionalError error;
    if (!platform::removeItem(pathOf(name), &error)) {
      // A failed removal is only logged; the parsed result is still returned.
      platform::logWarning(kLog, "cannot remove the old " + pathOf(name) + ": " + error->localizedDescription());
    }
  }
  return result;
}

std::optional<QK_SYNC_1_2_3_RESULT> QKDataSyncHelper::syncDeviceInfoResult(const std::string& path) {
  const std::optional<Bytes> file = platform::readFile(path);
  if (!file) return std::nullopt;
  std::size_t at = 0;
  auto take = [&](std::size_t count) -> std::optional<Bytes> {
    // `at` never passes the file's size, so the subtraction can't wrap. A short read gives
    // nothing, and the whole parse then fails.
    if (file->size() - at < count) return std::nullopt;
    Bytes part(file->begin() + static_cast<std::ptrdiff_t>(at), file->begin() + static_cast<std::ptrdiff_t>(at + count));
    at += count;
    return part;
  };
  // A length and the value it announces; nothing when the file ends first.
  auto value = [&](std::optional<std::string>& into) {
    const std::optional<Bytes> length = take(4);
    if (!length) return false;
    const std::uint32_t count = *NSData2UInt32(*length);
    // A zero length leaves the field empty and consumes no value bytes.
    if (count == 0) return true;
    const std::optional<Bytes> bytes = take(count);
    if (!bytes) return false;
    // Bytes that are not valid UTF-8 leave this field empty, but the parse goes on.
    into = NSData2NSString(*bytes);
    return true;
  };
  const std::optional<Bytes> header = take(8);
  if (!header) return std::nullopt;
  const std::optional<std::string> headerText = NSData2NSString(*header);
  // The tag must be valid UTF-8 and read "QKCONFIG", in letters of any case.
  if (!headerText || platform::caseInsensitiveCompare(*headerText, "QKCONFIG") != 0) return std::nullopt;
  QK_SYNC_1_2_3_RESULT result;
  // The 4 bytes after the tag are skipped unread. Either value running past the end of the file
  // rejects the whole file.
  if (!take(4) || !value(result.deviceId) || !value(result.qkdid)) return std::nullopt;
  return result;
}

std::optional<std::string> QKDataSyncHelper::NSData2NSString(const Bytes& data) {
  std::string text(data.begin(), data.end());
  if (!platform::isValidUTF8(text)) return std::nullopt;
  return text;
}

std::optional<std::uint32_t> QKDataSyncHelper::NSData2UInt32(const Bytes& data) {
  if (data.size() < 4) return std::nullopt;
  // Little-endian: bytes 05 01 00 00 give 5 + 1×256 = 261. Only the first four bytes are read.
  return static_cast<std::uint32_t>(data[0]) | static_cast<std::uint32_t>(data[1]) << 8 |
         static_cast<std::uint32_t>(data[2]) << 16 | static_cast<std::uint32_t>(data[3]) << 24;
}

Bytes QKDataSyncHelper::NSString2NSData(std::string_view text) { return Bytes(text.begin(), text.end()); }
