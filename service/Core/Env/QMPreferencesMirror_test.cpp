/*
 * Covers both answers of QMPreferencesMirror::shared(). The built-in mirror writes the refresh
 * stamp to user defaults and removes it. An installed recorder receives the same calls instead,
 * until nullptr is installed again.
 */
#include "service/Core/Env/QMPreferencesMirror.h"

#include <gtest/gtest.h>

#include "platform/foundation/test_support.h"
#include "platform/foundation/user_defaults.h"
#include "service/Core/Env/QMPreferencesMirrorRecorder.h"

namespace {

TEST(QMPreferencesMirror, PlainMirrorWritesTheRefreshStampAndClearsIt) {
  platform::TemporaryRoot root;
  auto& defaults = platform::UserDefaults::standard();
  defaults.reload();
  auto mirror = QMPreferencesMirror::shared();
  // A value is stored as a double under "kLastRefreshSessionTime"; nullopt removes the key, and so
  // does clearPreferences after a stamp of 5.
  mirror->setLastRefreshSessionTime(1700000000.5);
  EXPECT_DOUBLE_EQ(defaults.doubleForKey("kLastRefreshSessionTime"), 1700000000.5);
  mirror->setLastRefreshSessionTime(std::nullopt);
  EXPECT_TRUE(defaults.objectForKey("kLastRefreshSessionTime").isNull());
  mirror->setLastRefreshSessionTime(5);
  mirror->clearPreferences();
  EXPECT_TRUE(defaults.objectForKey("kLastRefreshSessionTime").isNull());
}

TEST(QMPreferencesMirror, InstalledMirrorReceivesTheCalls) {
  auto recorder = std::make_shared<QMPreferencesMirrorRecorder>();
  QMPreferencesMirror::install(recorder);
  QMPreferencesMirror::shared()->setLastRefreshSessionTime(3.0);
  QMPreferencesMirror::shared()->clearPreferences();
  EXPECT_EQ(recorder->clearCount(), 1);
  EXPECT_EQ(recorder->refreshTimes(), (std::vector<std::optional<double>>{3.0}));
  // Installing nullptr restores the built-in mirror, so later tests do not keep talking to this
  // recorder.
  QMPreferencesMirror::install(nullptr);
  EXPECT_NE(QMPreferencesMirror::shared(), recorder);
}

}  // namespace
