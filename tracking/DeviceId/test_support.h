// Test fixture of the device-id library: a fresh application root (folders,
// user defaults, keychain and pasteboards), the trackers' deployment
// settings with values of the tests' own, a phone of model "Phone8,1", and
// process caches that start empty, as in a new process.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/core/clock.h"
#include "platform/foundation/device.h"
#include "platform/foundation/test_support.h"
#include "platform/foundation/user_defaults.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "tracking/DeviceId/QKDIDMain.h"
#include "tracking/DeviceId/QKDIDQuillo.h"

namespace qkdid_test {

// 256 letters and digits.
inline std::string packConstant() {
  std::string text;
  const std::string alphabet = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (int i = 0; i < 256; ++i) text += alphabet[static_cast<std::size_t>(i * 7 + 3) % alphabet.size()];
  return text;
}
inline constexpr const char* kCheckKey = "k2v9x4m1q8w3e7r6t5y0u2i9o8p7a6s5d4f3g2h1j0zb";  // 44
inline constexpr const char* kTokenConstant = "0123456789abcdef0123456789abcdef";
inline constexpr const char* kModel = "Phone8,1";

// The trackers' settings, with `extra` entries ("'aid_server': '...',").
inline void useSettings(const std::string& extra) {
  QMEnvConfig::overrideTableText("{'trackers': {" + extra + "'qkdid_pack_constant': '" + packConstant() +
                                 "', 'qkdid_check_key': '" + kCheckKey + "', 'aid_token_constant': '" +
                                 kTokenConstant + "'}}");
}

class DeviceIdFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::UserDefaults::standard().reload();
    platform::Device::current().setMachine(std::string(kModel));
    useSettings("");
    newProcess();
  }
  void TearDown() override {
    platform::Clock::useRealTime();
    QMEnvConfig::overrideTableText(std::nullopt);
    platform::Device::current().reset();
    newProcess();
    platform::UserDefaults::standard().reload();
  }
  static void useSettings(const std::string& extra) { qkdid_test::useSettings(extra); }
  static void newProcess() {
    QKDIDQuillo::clearProcessCache();
    QKDIDMain::clearProcessCache();
  }

  platform::TemporaryRoot root_;
};

}  // namespace qkdid_test
