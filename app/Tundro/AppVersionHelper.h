// AppVersionHelper: the store-version check that runs once at every start.
// It asks the update service (Tundro, project "plimbo-ios") for the published
// versions and compares each, as "<name>.<build>", with the running version
// (the bundle's "CFBundleVersion") by the platform's numeric comparison
// (runs of digits compared by value). When any is newer it shows the alert
// "升级提醒":
//   - optional: "已经有新版本:%@ 可用，立即更新?", buttons "取消" (cancel) and "确定";
//   - forced (any newer version marked "force_update"): "你当前的版本太低，
//     需要升级到新版本:%@ 才可以继续使用", the one button "确定";
// the placeholder is the first listed version's name. "确定" opens the
// store link (`appStoreURL`) outside the application; for a forced update the
// application then exits with status 0 half a second later (the platform
// clock; the application's exit hook in tests). A failed request, an answer
// without versions or one that is not JSON offers nothing.
//
// RZOstrelUpdater: the internal-build check, switched off (`isOstrelEnabled`
// answers false). When run, it asks the internal build platform (through
// XROstrelUpgradeChecker) for the newest build of project task "7230" with
// the access key of its settings and offers its install link.
//
// Threads: main thread only (the alert model's rule); the helper is made
// once, from any thread.
// Ownership: the shared helper lives for the run; a check in flight holds
// its helper until the answer has been handled. The alert holds the helper
// weakly as its delegate.
// Failure: nothing is reported to anyone; see above.
#pragma once

#include <memory>
#include <string>

#include "app/Tundro/Tundro.h"
#include "platform/core/guarded.h"
#include "platform/ui/alert_view.h"

class AppVersionHelper : public platform::AlertViewDelegate, public std::enable_shared_from_this<AppVersionHelper> {
 public:
  static std::shared_ptr<AppVersionHelper> sharedVersionHelper();
  // init: on the shared Tundro of the application's project.
  AppVersionHelper();
  explicit AppVersionHelper(std::shared_ptr<Tundro> tundro);

  const std::shared_ptr<Tundro>& tundro() const { return tundro_; }
  bool forcedUpdate() const { return forcedUpdate_; }
  // The update on offer, or nothing.
  const std::shared_ptr<const TundroUpdateInfo>& tundroUpdateInfo() const { return tundroUpdateInfo_; }

  void checkVersion();
  // Whether any listed version is newer than the running one; `forced`
  // becomes true when such a version is forced (and never back to false).
  static bool _currentVersionShouldUpdate(const TundroUpdateInfo* info, bool& forced);

  void alertViewClickedButtonAtIndex(platform::AlertView& alert, long buttonIndex) override;

 private:
  void didFetchUpdateInfo(bool success, const std::shared_ptr<const TundroUpdateInfo>& info);

  const std::shared_ptr<Tundro> tundro_;
  bool forcedUpdate_ = false;
  std::shared_ptr<const TundroUpdateInfo> tundroUpdateInfo_;
};

class RZOstrelUpdater {
 public:
  struct Settings {
    std::string baseURL;         // the internal build platform
    std::string serviceSegment;  // the first segment of its query's path
    std::string rpcKey;          // the project's access key
  };

  RZOstrelUpdater() = delete;

  static bool isOstrelEnabled() { return false; }
  static std::uint64_t currentBuildNumber() { return 0; }
  static void setSettings(Settings settings);
  // Asks for the newest build of project task "7230".
  static void checkNewVersion();
};
