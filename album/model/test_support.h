// The album model tests' fixture: a fresh application root, the device zone
// pinned to Asia/Shanghai, a signed-in user's database opened by QMDBManager
// (every album table made), and the sqlite3 command-line tool as the oracle
// of what the file holds.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/core/main_loop.h"
#include "platform/db/record.h"
#include "platform/foundation/test_support.h"
#include "platform/text/date_format.h"
#include "service/Core/QMDataBase/QMDBManager.h"

namespace albumtest {

class AlbumModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::MainLoop::shared().bindToCurrentThread();
    previousZone_ = platform::TimeZone::device();
    platform::TimeZone::setDevice(*platform::TimeZone::named("Asia/Shanghai"));
    root_ = std::make_unique<platform::TemporaryRoot>();
    ASSERT_TRUE(QMDBManager::reInitializeSharedInstanceWithUserId("U-album"));
  }
  void TearDown() override {
    platform::MainLoop::shared().runUntilIdle();
    QMDBManager::releaseSharedInstance();
    platform::RecordStore::shared().close();
    root_.reset();
    platform::TimeZone::setDevice(previousZone_);
  }

  // What the sqlite3 tool prints for `sql` on the open database file.
  static std::string sqlite3(const std::string& sql) {
    return platform::commandOutput("sqlite3 -batch '" + platform::RecordStore::shared().path() + "' \"" + sql +
                                   "\" 2>&1");
  }

  std::unique_ptr<platform::TemporaryRoot> root_;
  platform::TimeZone previousZone_ = platform::TimeZone::utc();
};

}  // namespace albumtest
