// QMAppRegistrations: the values that the application's registrations at the
// share services and the data-collection security box hand it. They are not
// part of the program: they come from the deployment's environment table
// (service/Core/Env/QMEnvConfig.h, `PLIMBO_ENV_TABLE`), under its top-level
// dictionary "app_registrations":
//
//   {'app_registrations': {'inverted_block': '<210 hexadecimal digits>',
//                          'qq_app_id': '<10 digits>',
//                          'weibo_app_key': '<10 digits>',
//                          'security_box_env': 10001}}
//
// The block is 105 bytes, each the bitwise complement of the value's byte:
// the WeChat app id (18 bytes), the messaging share kit's app key (15) and
// app secret (32), and the usage tracker's app key (8) and app secret (32),
// one after the other; `GenerateStringFromInvertData` (AppDelegate.h) turns
// each slice back into its text at the moment of use. (The tracker step
// takes its key and secret from the trackers' own deployment settings,
// tracking/Tracker/QKTrackerDeployment.h, like the rest of the tracker.)
//
// Where the table gives no value, or one that is not well formed (a block of
// another length or with a character that is no hexadecimal digit, an id
// that is not ten decimal digits, an environment number outside 32 bits),
// the placeholder of the tests and of the local run stands in: a block of
// the complements of "wx0000000000000000", "cv0000000000000", 32 and 8 and
// 32 "0"s; the ids "0000000000"; the environment number
// `kPlimboSecurityBoxEnv`, whose key the local data-collection service
// knows. A value that is present but malformed is logged once per read.
//
// Threads: any (each call reads the table in use). Ownership: values.
// Failure: see above; nothing is raised.
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/value.h"

struct QMAppRegistrations {
  static constexpr std::size_t kBlockLength = 105;
  // Offsets and lengths of the values in the block.
  static constexpr std::size_t kWeChatAppIdOffset = 0, kWeChatAppIdLength = 18;
  static constexpr std::size_t kCorvaneAppKeyOffset = 18, kCorvaneAppKeyLength = 15;
  static constexpr std::size_t kCorvaneAppSecretOffset = 33, kCorvaneAppSecretLength = 32;
  static constexpr std::size_t kTrackerAppKeyOffset = 65, kTrackerAppKeyLength = 8;
  static constexpr std::size_t kTrackerAppSecretOffset = 73, kTrackerAppSecretLength = 32;

  platform::Bytes invertedBlock;  // always kBlockLength bytes
  std::string qqAppId;
  std::string weiboAppKey;
  std::uint32_t securityBoxEnv = 0;

  // The values of the table in use (placeholders where it gives none).
  static QMAppRegistrations current();
  // The placeholders alone.
  static QMAppRegistrations placeholders();
};
