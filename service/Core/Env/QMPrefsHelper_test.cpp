/*
 * Checks that the built-in helper writes and removes the refresh stamp in user defaults, and that
 * an installed recorder receives the calls in its place until nullptr is installed.
 */
#include "service/Core/Env/QMPrefsHelper.h"

#include <gtest/gtest.h>

#include "platform/foundation/test_support.h"
#include "platform/foundation/user_defaults.h"
#include "service/Core/Env/QMPrefsHelperRecorder.h"

namespace {

TEST(QMPrefsHelper, PlainHelperWritesTheRefreshStampAndClearsIt) {
  platform::TemporaryRoot root;
  auto& defaults = platform::UserDefaults::standard();
  defaults.reload();
  auto helper = QMPrefsHelper::sharedHelper();
  // The stamp is stored as a double; nullopt removes the key, and clearPreferences removes it
  // after a stamp of 5 was written.
  helper->setLastRefreshSessionTime(1700000000.5);
  EXPECT_DOUBLE_EQ(defaults.doubleForKey("kLastRefreshSessionTime"), 1700000000.5);
  helper->setLastRefreshSessionTime(std::nullopt);
  EXPECT_TRUE(defaults.objectForKey("kLastRefreshSessionTime").isNull());
  helper->setLastRefreshSessionTime(5);
  helper->clearPreferences();
  EXPECT_TRUE(defaults.objectForKey("kLastRefreshSessionTime").isNull());
}

TEST(QMPrefsHelper, InstalledHelperReceivesTheCalls) {
  auto recorder = std::make_shared<QMPrefsHelperRecorder>();
  QMPrefsHelper::setSharedHelper(recorder);
  QMPrefsHelper::sharedHelper()->setLastRefreshSessionTime(3.0);
  QMPrefsHelper::sharedHelper()->clearPreferences();
  EXPECT_EQ(recorder->clearCount(), 1);
  EXPECT_EQ(recorder->refreshTimes(), (std::vector<std::optional<double>>{3.0}));
  // Putting nullptr back restores the built-in helper, so the recorder is not left shared for
  // later tests.
  QMPrefsHelper::setSharedHelper(nullptr);
  EXPECT_NE(QMPrefsHelper::sharedHelper(), recorder);
}

}  // namespace
