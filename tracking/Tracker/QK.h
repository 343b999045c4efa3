// QK: the usage tracker's public face, class operations only. It owns the
// process's one tracker engine (QKEngine.h) and reaches its exec proxy
// (QKExecProxy.h) for almost every operation; a few operations also reach the
// mini tracker's public layer (QKAnalytics, QKISubmoduleHelper), so that both
// trackers carry the same channel and user.
//
// Start-up, in the application's order: `preInit` makes and pre-starts the
// engine once; `setChannel`, `setKey` and `turnOffCrashHandler` write the
// settings (before `preInit` they find no engine and are dropped); `init`
// puts the start on the global queue and returns: the mini tracker becomes
// a submodule with SDK version "4.2.1", gets its request authentication
// (from the app key and secret; from the security component's key when its
// support is on, and no start at all without one: "appKey is nil! init
// failed!") and so starts before the call to it returns, and then the
// engine starts. `uninit` does nothing: the tracker runs until the process
// ends; only `onCrashOccur` stops the engine and forgets it, after which
// every operation does nothing until `preInit` runs again.
//
// Checks (one error line, tag and message, and nothing forwarded):
//   setChannel   empty: "Content can't be empty.(We use '-' instead)";
//                with a line feed or "||": `Content can't contain '\n',"||".`
//   setKey       the same without "(We use ...)" and without the full stop
//   updateUserAccount  no nick: "Usernick can't be nil." (tag
//                "updateUserAccount"); a line feed or "||" (tag
//                "UpdateUserAccount"); an empty nick passes
//   commitEvent  an id below 1: "EventId can't be less than 1.(<id>)"
//   pageEnter/pageLeave  no page: "PageName can't be empty."
//   ctrlClicked  empty control: "ControlName can't be empty."
//   easyTraceSendCtrlEvent  no controller or action name
//
// The user account goes first to the tracker's queue (the session makes the
// login and logout events), then at once to the mini tracker, with the
// no-user sentinel "xtLHefzxEPMPgZOsXEZD" replaced by nothing.
//
// Event commits: arguments that are not a dictionary are dropped; the page
// is its string value, and an empty one drops the event. A crash event (1)
// and a crash report (61006) are committed on the caller's thread, straight
// to the executor, and the mini tracker's cache is saved to its file before
// the call returns, so a caller may rely on them being stored; every other
// id is queued. The crash capture reaches the same commit through
// `QKCrashEventSink`, which `preInit` installs: it answers whether the event
// was stored (not before the engine, and the mini tracker before it, started) and stops the tracker
// with `onCrashOccur`. Once the engine has started, a crash report the last
// process left behind becomes its events (CrashReporterHelper.h).
//
// Automatic tracing: page enter and leave, clicks and control events are
// routed to the automatic operations when their arguments carry
// "_easy_trace_flag", otherwise to the manual ones; page enters (event
// 2001) and manual clicks (2101) also hand the security component
// ("VDSecretMgr", found by name and absent here; its shared instance kept
// once found) a line of 38 fields joined by "|": thirty "-", the local date
// and time, the time in ms, the page or "-", the event id and the arguments
// "arg1", "arg2", "arg3" and "args" ("-" when absent).
//
// The rest of the library's interface has no caller in this application; it
// follows the same pattern (an operation without an engine does nothing):
//   trade        empty order id: "OrderID can't be empty." ("Trade")
//   ctrlClickedOnPage  no page or empty control ("CtrlClicked[onPage]")
//   itemSelected[OnPage]  empty control, index below 0 (or no page)
//   pushArrive/pushDisplay/pushView  "PushName can't be empty."
//   searchKeyword  empty keyword or category; share  empty category
//   updateGPSInfo  empty page, longitude or latitude below 0
//   userRegister  empty nick; setAppVersion  as setChannel ("SetAppVersion")
//   updateQKSIDToCookie  empty URL; updateQKCookie  empty URL or dictionary
//   bindPageName  no or an empty dictionary: "Dict can't be empty."
//   h5QK         no dictionary, or no "functype"; "2001" enters the web
//                page, "2101" clicks, any other value does nothing
// Silent refusals: an empty event name (custom and duration events), no
// dictionary (session properties, web-page click), no delegate, no object.
// `updatePageName`, `updatePageProperties` and `turnOnSecuritySDKSupport` go
// straight to the executor on the caller's thread; `qkdid` answers the
// device id even after `onCrashOccur`. The `et_` operations name a page by
// its controller or view (its class name, identity hash, `qkNavUrl` and
// `qkPageNameAlias`, QKTrackHook.h): a controller's properties move "spm" to
// "_tspm" and merge into its `qkProperties`; `urlNavigation` stores the
// controller's `qkNavUrl`; both show themselves as 6666 on "EasyTrace" in
// real-time debug. A web page's enter marks its owning controller
// (`qkH5HasCalled` "1"; the easy-trace delegate names the owner).
//
// Threads: every operation from any thread; the engine reference and the
// security component are guarded. Operations run on the caller's thread,
// except `init`'s start (the global queue) and the queued events (the exec
// proxy's queue).
// Ownership: QK owns the engine.
// Failure: refusals are the logger's error lines (output kind 1, printed in
// debug or development mode); nothing is thrown or answered.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/value.h"
#include "platform/text/url.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"
#include "tracking/Tracker/QKEngine.h"
#include "tracking/Tracker/QKExecProxy.h"

class QK {
 public:
  static constexpr const char* kNoUserId = "xtLHefzxEPMPgZOsXEZD";
  static constexpr const char* kSDKVersion = "4.2.1";

  static void preInit();
  static void setChannel(const QKOptionalText& channel);
  static void setKey(const QKOptionalText& appKey, const QKOptionalText& appSecret);
  static void turnOffCrashHandler();
  static void init();
  static void uninit() {}

  static void updateUserAccount(const QKOptionalText& nick);
  static void updateUserAccount(const QKOptionalText& nick, const QKOptionalText& userId,
                                const QKOptionalArgs& args = std::nullopt);

  static void commitEvent(const platform::Value& page, std::int32_t eventId, const QKOptionalText& arg1 = std::nullopt,
                          const QKOptionalText& arg2 = std::nullopt, const QKOptionalText& arg3 = std::nullopt,
                          const platform::Value& args = {});
  // Under the page "Page_Extend".
  static void commitEvent(std::int32_t eventId, const QKOptionalText& arg1 = std::nullopt,
                          const QKOptionalText& arg2 = std::nullopt, const QKOptionalText& arg3 = std::nullopt,
                          const platform::Value& args = {});
  static void forceUpload();
  static void onCrashOccur();

  static void pageEnter(const platform::Value& page, const QKOptionalArgs& args);
  static void pageLeave(const platform::Value& page, const QKOptionalArgs& args);
  static void easyTracePageEnter(const platform::Value& page, const QKOptionalArgs& args);
  static void easyTracePageLeave(const platform::Value& page, const QKOptionalArgs& args);
  static void ctrlClicked(const QKOptionalText& control, const QKOptionalArgs& args);
  static void easyTraceSendCtrlEvent(const QKOptionalText& viewControllerName, const QKOptionalText& actionName,
                                     const platform::Value& points, const QKOptionalArgs& args, bool isMethodName);
  static void sendDataToSM(const QKOptionalText& page, const QKOptionalArgs& dict, std::int32_t eventId);

  // ---- The rest of the library's interface (see above) ----
  static void setAppVersion(const QKOptionalText& version);
  static void setEventDispatchDelegate(std::shared_ptr<QKEventDispatchProtocol> delegate);
  static void turnOffLogFriendly();
  static void turnOffEasyTrace();
  static void turnOnGlobalNavigationTrack(std::vector<std::string> excludedPages);
  static void turnOnDebug();
  static void useSimplePageName();
  static void turnOnSecuritySDKSupport();

  // A custom event and the begin and end of a duration event.
  static void commitEvent(const QKOptionalText& eventName, const QKOptionalArgs& dict);
  static void commitEventBegin(const QKOptionalText& eventName, const QKOptionalArgs& dict);
  static void commitEventEnd(const QKOptionalText& eventName, const QKOptionalArgs& dict);
  static void trade(const QKOptionalText& orderId, const QKOptionalArgs& args = std::nullopt);
  static void ctrlClicked(const QKOptionalText& control) { ctrlClicked(control, std::nullopt); }
  static void ctrlClickedOnPage(const QKOptionalText& control, const platform::Value& page,
                                const QKOptionalArgs& args = std::nullopt);
  static void itemSelected(const QKOptionalText& control, std::int32_t index, const QKOptionalArgs& args = std::nullopt);
  static void itemSelectedOnPage(const QKOptionalText& control, const platform::Value& page, std::int32_t index,
                                 const QKOptionalArgs& args = std::nullopt);
  static void pageEnter(const platform::Value& page) { pageEnter(page, std::nullopt); }
  static void pageLeave(const platform::Value& page) { pageLeave(page, std::nullopt); }
  static void pushArrive(const QKOptionalText& name, const QKOptionalArgs& args = std::nullopt);
  static void pushDisplay(const QKOptionalText& name, const QKOptionalArgs& args = std::nullopt);
  static void pushView(const QKOptionalText& name, const QKOptionalArgs& args = std::nullopt);
  static void searchKeyword(const QKOptionalText& keyword, const QKOptionalText& category,
                            const QKOptionalArgs& args = std::nullopt);
  static void share(const QKOptionalText& content, const QKOptionalText& category,
                    const QKOptionalArgs& args = std::nullopt);
  static void updateSessionProperties(const QKOptionalArgs& properties);
  static void updateGPSInfo(const QKOptionalText& page, double longitude, double latitude,
                            const QKOptionalArgs& args = std::nullopt);
  static void userRegister(const QKOptionalText& nick, const QKOptionalArgs& args = std::nullopt);
  // Straight to the executor, on the caller's thread.
  static void updatePageName(const platform::Value& page, const platform::Value& newPageName);
  static void updatePageProperties(const platform::Value& page, const QKOptionalArgs& properties);
  static void updateQKSIDToCookie(const QKOptionalText& url);
  static void updateQKCookie(const QKOptionalText& url, const QKOptionalArgs& dict);
  static void bindPageName(const QKOptionalArgs& names);
  // The device id: answers whether or not the tracker runs.
  static std::string qkdid();
  static QKOptionalText qksid();

  // Pages named by their objects (the automatic tracing's attributes,
  // QKTrackHook.h); a controller or view is passed on as a page.
  static void urlNavigation(const std::shared_ptr<platform::ViewController>& controller,
                            const std::optional<platform::URL>& url);
  static void et_ctrlClickedWithQueryParentViewController(const std::shared_ptr<platform::View>& view,
                                                          const QKOptionalText& actionName,
                                                          const QKOptionalArgs& properties);
  static void et_viewControllerCtrlClicked(const std::shared_ptr<platform::ViewController>& controller,
                                           const QKOptionalText& actionName, const QKOptionalArgs& properties);
  static void et_viewCtrlClicked(const std::shared_ptr<platform::View>& view, const QKOptionalText& actionName,
                                 const QKOptionalArgs& properties);
  static void et_viewEnter(const std::shared_ptr<platform::ViewController>& controller, const QKOptionalArgs& properties);
  static void et_viewEnter(const std::shared_ptr<platform::View>& view, const QKOptionalArgs& properties);
  static void et_viewLeave(const std::shared_ptr<platform::ViewController>& controller, const QKOptionalArgs& properties);
  static void et_viewLeave(const std::shared_ptr<platform::View>& view, const QKOptionalArgs& properties);
  static void et_updateViewControllerProperties(const std::shared_ptr<platform::ViewController>& controller,
                                                const QKOptionalArgs& properties);
  static void updateViewControllerPageProperties(const std::shared_ptr<platform::ViewController>& controller,
                                                 const QKOptionalArgs& properties) {
    et_updateViewControllerProperties(controller, properties);
  }
  static void et_updateViewProperties(const std::shared_ptr<platform::View>& view, const QKOptionalArgs& properties);
  static void et_updateViewControllerPageName(const std::shared_ptr<platform::ViewController>& controller,
                                              const QKOptionalText& pageName);
  static void et_updateViewPageName(const std::shared_ptr<platform::View>& view, const QKOptionalText& pageName);

  // The web-page bridge: a page's report ("functype" "2001" an enter,
  // "2101" a click) from inside `view`.
  static void h5QK(const QKOptionalArgs& dict, const std::shared_ptr<platform::View>& view);
  static void h5PageEnter(const QKOptionalArgs& dict, const std::shared_ptr<platform::View>& view);
  static void h5CtrlClicked(const QKOptionalArgs& dict);
  static void setH5Url(const QKOptionalText& url);

  static std::shared_ptr<QKEngine> engine();
  static std::shared_ptr<QKExecProxy> getExecProxy();

  // Test surface: the runtime options of the next `preInit`'s engine, and
  // the security component forgotten (looked up again on the next use).
  static void setEngineOptions(QKRuntimeOptions options);
  static void clearProcessCache();
};
