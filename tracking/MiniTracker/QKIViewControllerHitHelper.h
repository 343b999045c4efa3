// The mini tracker's own page tracking, for a stand-alone start (not a
// submodule of the usage tracker): how long each screen was in view, and the
// application's foreground and background switches.
//
//   - `QKIHookRegister::hookRegister` installs, once per process, around the
//     UI model's appearance hook points (platform/ui/hook_points.h; beside
//     any other tracker's, in install order): after the platform's
//     did-appear / did-disappear, `qkIdidActionProcess` with 0 / 1, which
//     hands the controller to the hit helper on the calling (main) thread.
//   - `QKIViewControllerHitHelper`: `getSimplePageName` is the class name cut
//     before the first "Controller" not at its start ("FilesViewController" ->
//     "FilesView", "ControllerList" whole). `pageAppear` clears
//     `QKIGlobalVar::mIsH5MethodCalled`, moves the "spm" of the last web
//     page's URL (`mH5Url`, then cleared; "0.0.0.0" without one) into the
//     controller's page properties, stamps its appear time and referring page
//     (`mCurrentPageName`) and keeps it in the manager. `pageDisAppear` after
//     a web page reported itself sends nothing (the info line "h5page has
//     been called,so native do not send page,return!", the flag cleared);
//     else it sends a page record (EVENTID "2001", ARG1 the referring page,
//     ARG3 the ms in view, 0 without an appear time, and the page properties)
//     through the default tracker, makes the page current, drops the
//     controller from the manager and "spm" from its properties.
//   - `QKViewControllersManager` (one per process, made on first use and then
//     attached to `QKMCSystemHook`): the controllers in view under the key
//     "<class name><identity hash>", held strongly until they leave; at
//     `switchBackGround` every one sends its page and all stay, at
//     `switchForeGround` every one starts again.
//   - `QKSelfStaticsManager` (made by the stand-alone start through
//     `QKIPageTracking::makeSelfStaticsManager`, attached to `QKMCSystemHook`
//     when made): {PAGE "QK", EVENTID "1009"} at the foreground switch and
//     {PAGE "QK", EVENTID "1010", ARG1 the ms since the last foreground
//     switch, or since it was made} at the background switch, each with
//     "_as" while the application is not active.
//   - `QKIStandalonePageTracking`: the `QKIPageTracking` the stand-alone
//     start installs when none is, over the pieces above.
//
// Per controller, as the platform's object attributes: "miniQK_pageAppearTimestamp"
// (ms since 1970), "miniQK_ReferPageName", "miniQK_UpdatePageProperties".
//
// Threads: the hooks run on the main thread, `QKTracker`'s page operations on
// the public layer's serial queue, the background switch on a global worker.
// Every step of the helper and the manager, with every read and write of the
// three attributes, holds the process-wide recursive lock
// "g_viewcontrollers_lock", so they run one at a time whatever the thread.
// Ownership: the manager holds the controllers in view; the system hook holds
// both managers for the process.
// Failure: no controller (or one no `shared_ptr` owns) does nothing; before
// the mini tracker's authentication there is no default tracker and nothing
// is sent (its getter writes its line).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/core/value.h"
#include "platform/ui/view_controller.h"
#include "tracking/MiniTracker/QKIStandalone.h"
#include "tracking/MiniTracker/QKMCLifeCycle.h"

inline constexpr const char* kMiniQKPageAppearTimestampKey = "miniQK_pageAppearTimestamp";
inline constexpr const char* kMiniQKReferPageNameKey = "miniQK_ReferPageName";
inline constexpr const char* kMiniQKUpdatePagePropertiesKey = "miniQK_UpdatePageProperties";
inline constexpr const char* kQKViewControllersLock = "g_viewcontrollers_lock";

class QKIHookRegister {
 public:
  static void hookRegister();
  static bool isRegistered();
  // Forgets the registration (tests; the UI driver puts the points back).
  static void clearProcessCache();
};

// 0: appeared, 1: disappeared, anything else: nothing.
void qkIdidActionProcess(platform::ViewController& controller, int action);

class QKIViewControllerHitHelper {
 public:
  using Controller = std::shared_ptr<platform::ViewController>;
  static std::optional<std::string> getSimplePageName(const Controller& controller);
  static void pageAppear(const Controller& controller);
  static void pageDisAppear(const Controller& controller);
  // The controller's page properties merged with `properties` (newer wins).
  static void updatePageProperties(const Controller& controller, const platform::Dict& properties);
  static std::optional<platform::Dict> pageProperties(const platform::ViewController& controller);
};

class QKViewControllerEventItem {
 public:
  std::shared_ptr<platform::ViewController> mViewController;
};

class QKViewControllersManager : public QKMCLifeCycleProtocol {
 public:
  static std::shared_ptr<QKViewControllersManager> getInstance();
  // Forgets the manager and its controllers (tests: a new process).
  static void clearProcessCache();

  static std::string getViewControllerEventItemKey(const platform::ViewController& controller);
  void addViewController(const std::shared_ptr<platform::ViewController>& controller);
  std::shared_ptr<QKViewControllerEventItem> getViewController(const platform::ViewController& controller) const;
  void delViewController(const platform::ViewController& controller);
  std::size_t count() const;

  void switchForeGround() override;
  void switchBackGround() override;

 private:
  std::map<std::string, std::shared_ptr<QKViewControllerEventItem>> mViewControllers;
};

class QKSelfStaticsManager : public QKMCLifeCycleProtocol {
 public:
  // Made and attached to the system hook.
  static std::shared_ptr<QKSelfStaticsManager> create();
  QKSelfStaticsManager();
  void switchForeGround() override;
  void switchBackGround() override;

 private:
  std::int64_t mSwitchForeGroundTime;  // under the manager's own mutex
  mutable std::mutex mu_;
};

class QKIStandalonePageTracking : public QKIPageTracking {
 public:
  std::shared_ptr<QKMCLifeCycleProtocol> makeSelfStaticsManager() override;
  void updatePageProperties(const std::shared_ptr<platform::ViewController>& controller,
                            const platform::Dict& properties) override;
  void pageAppear(const std::shared_ptr<platform::ViewController>& controller) override;
  void pageDisAppear(const std::shared_ptr<platform::ViewController>& controller) override;
};
