// Test fixture of the mini tracker's entry and public layer: the wire fixture
// (the local usage-tracking service as the collection server, virtual time)
// with the tracker not started, no app key, request authentication or SDK
// version, and every process-wide piece of the entry and the public layer
// put back as a new process has them: no life-cycle hook (the start puts the
// system hook in place), no online configuration, log cache, trackers or
// stand-alone pieces or session, submodule mode off, the public layer's
// globals empty.
// The uploader is a recording double (tests of the whole way remove it, and
// the start puts the uploader in place); the logger's debug output is on, so
// that refusals write their lines, and off again afterwards; the
// application object is put back after each test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/dispatch.h"
#include "platform/core/log.h"
#include "platform/core/main_loop.h"
#include "platform/ui/application.h"
#include "tracking/MiniTracker/QKAnalytics.h"
#include "tracking/MiniTracker/QKICrashHandler.h"
#include "tracking/MiniTracker/QKIGlobalVar.h"
#include "tracking/MiniTracker/QKISubmoduleHelper.h"
#include "tracking/MiniTracker/QKIStandalone.h"
#include "tracking/MiniTracker/QKMCLogAssemble.h"
#include "tracking/MiniTracker/QKMCLogCacheManager.h"
#include "tracking/MiniTracker/QKMCLogFieldsSchema.h"
#include "tracking/MiniTracker/QKMCLogger.h"
#include "tracking/MiniTracker/QKMCOnlineConf.h"
#include "tracking/MiniTracker/QKMCQK.h"
#include "tracking/MiniTracker/QKMCSystemHook.h"
#include "tracking/MiniTracker/QKMCUploader.h"
#include "tracking/MiniTracker/QKMCUploaderProtocol.h"
#include "tracking/MiniTracker/test_support.h"
#include "tracking/MiniTracker/wire_test_support.h"

namespace qkmc_api_test {

// The line the logger prints for an error.
inline std::string errorLine(const std::string& tag, const std::string& message) {
  return "\n***** ZURIVuruzo <error> ***** " + tag + " :: " + message;
}

// Every line the capture kept, in order.
inline std::vector<std::string> messages(const platform::LogCapture& capture) {
  std::vector<std::string> out;
  for (const auto& line : capture.lines()) out.push_back(line.message);
  return out;
}

inline std::shared_ptr<QKIRequestAuthentication> authWithKey(std::optional<std::string> key) {
  return std::make_shared<QKBaseRequestAuthentication>(std::move(key), qkmc_wire_test::kSecret);
}

class ApiFixture : public qkmc_wire_test::WireFixture {
 protected:
  void SetUp() override {
    WireFixture::SetUp();
    auto& g = QKMCGlobalVariables::getInstance();
    g.mAppKey.set(std::nullopt);
    g.mSDKVersion.set(std::nullopt);
    g.mRequestAuth.set(nullptr);
    newProcess();
    QKMCUploaderProtocol::setShared(uploader_);
    QKMCLogger::setDebug(true);
  }
  void TearDown() override {
    service_.clearScripts();
    service_.releaseStalls();
    platform::waitUntilWorkersIdle();
    platform::MainLoop::shared().runUntilIdle();
    QKMCLogger::setDebug(false);
    QKMCUploaderProtocol::setShared(nullptr);
    newProcess();
    platform::Application::shared().reset();
    auto& g = QKMCGlobalVariables::getInstance();
    for (auto* text : {&g.mNick, &g.mUserId, &g.mLongUserId}) text->set(std::nullopt);
    g.mEventStreamStrategy.set(nullptr);
    WireFixture::TearDown();
  }
  static void newProcess() {
    QKMCQK::clearProcessCache();
    QKAnalytics::clearProcessCache();
    QKISubmoduleHelper::getInstance().setMSubModuleSwitchOn(false);
    QKIGlobalVar::clearProcessCache();
    QKIPageTracking::setShared(nullptr);
    QKICrashHandler::enableCrashHandler(false);
    QKICrashHandler::setCrashCaughtListener(nullptr);
    QKICrashRecordSink::setShared(nullptr);
    QKMCSystemHook::clearProcessCache();
    QKMCLifeCycleHook::setShared(nullptr);
    QKMCOnlineConfManager::clearProcessCache();
    QKMCLogCacheManager::clearProcessCache();
    QKMCUploader::clearProcessCache();
    QKMCGlobalVariables::getInstance().clearSession();
  }
  // Moves virtual time once the workers are done.
  static void advance(double seconds) {
    ASSERT_TRUE(platform::waitUntilWorkersIdle());
    platform::Clock::advance(seconds);
    ASSERT_TRUE(platform::waitUntilWorkersIdle());
  }
  // The cached records' fields, oldest key first.
  static std::vector<platform::Dict> cachedRecords() {
    std::vector<platform::Dict> out;
    for (const auto& [key, cached] : QKMCLogCacheManager::getInstance()->getLogsCache()) {
      out.push_back(QKMCLogAssemble::trans2WhiteLogDict(cached.bytes()).value_or(platform::Dict{}));
    }
    return out;
  }
  // The records in the cache's file.
  static std::size_t savedCount() {
    return QKMCPersistentFile::createWithFile(kQKMCLogCacheFolder, kQKMCLogCacheFile,
                                              QKPersistentFile::miniTrackerFile())
        ->size();
  }
  static std::vector<std::string> cacheKeys() {
    std::vector<std::string> out;
    for (const auto& [key, cached] : QKMCLogCacheManager::getInstance()->getLogsCache()) out.push_back(key);
    return out;
  }

  std::shared_ptr<qkmc_test::UploaderDouble> uploader_ = std::make_shared<qkmc_test::UploaderDouble>();
};

}  // namespace qkmc_api_test
