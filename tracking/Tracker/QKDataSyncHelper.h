// QKDataSyncHelper: reads the device id that an older version of the usage
// tracker left in files of its own, and removes those files.
//
// The old configuration file: the 8 ASCII bytes "QKCONFIG" (any letter case),
// 4 bytes that are skipped, a 4-byte little-endian length L1, L1 bytes of
// UTF-8 device id, a 4-byte length L2, L2 bytes of UTF-8 qkdid; a length of 0
// means the value is absent.
//
// `sync_from_1_2_3(folder, configFile1, configFile2, indexFile, dataDir)`:
// when "<documents>/<folder>/<configFile1>" exists, reads it, then removes
// each of configFile1, configFile2, indexFile and dataDir of the folder that
// exists (a folder with its contents), whether the read gave a result or
// not; a name that is empty is skipped, so nothing but the named old files
// goes (the other contents of the folder, and the folder itself, stay). No
// configuration file: nothing, nothing removed. The two layouts:
//   `sync_from_1_2_3_1`: ".QKSystemConfig", "QKConfig1.dat", "QKConfig2.dat",
//                        "Index.dat", "Data";
//   `sync_from_1_2_3_2`: "Stepwatch", "QKConfig.dat", "", "TraceConfig.dat",
//                        "Trace".
// `syncDeviceInfo`: the first result found (the first layout, then the
// second), kept for the life of the process once found; nothing when neither
// finds one (then the next call looks again).
//
// Threads: any; the kept result is guarded.
// Failure: a header of other text, a length beyond the file's end or a value
// that is not UTF-8 text gives no result (a value that is not UTF-8 is read as
// absent); files that cannot be removed are logged. Nothing throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/value.h"

struct QK_SYNC_1_2_3_RESULT {
  std::optional<std::string> deviceId;
  std::optional<std::string> qkdid;
  friend bool operator==(const QK_SYNC_1_2_3_RESULT&, const QK_SYNC_1_2_3_RESULT&) = default;
};

class QKDataSyncHelper {
 public:
  static std::optional<QK_SYNC_1_2_3_RESULT> syncDeviceInfo();
  static std::optional<QK_SYNC_1_2_3_RESULT> sync_from_1_2_3_1();
  static std::optional<QK_SYNC_1_2_3_RESULT> sync_from_1_2_3_2();
  static std::optional<QK_SYNC_1_2_3_RESULT> sync_from_1_2_3(std::string_view folder, std::string_view configFile1,
                                                             std::string_view configFile2,
                                                             std::string_view indexFile, std::string_view dataDir);
  // Reads one configuration file.
  static std::optional<QK_SYNC_1_2_3_RESULT> syncDeviceInfoResult(const std::string& path);

  // UTF-8 text of the bytes; nothing when they are not UTF-8.
  static std::optional<std::string> NSData2NSString(const platform::Bytes& data);
  // The first 4 bytes, little-endian; nothing for fewer.
  static std::optional<std::uint32_t> NSData2UInt32(const platform::Bytes& data);
  static platform::Bytes NSString2NSData(std::string_view text);

  // Tests: forget the kept result.
  static void forgetSyncedResult();
};
