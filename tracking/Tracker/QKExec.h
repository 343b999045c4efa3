// QKExec: the usage tracker's executor, the one object that turns every
// tracking call into an event and hands it to the tracer.
//
// The commit (`commitEvent` with page, event id, three texts, arguments and
// the time in ms) runs under the process-wide lock "COMMIT_EVENT_LOCK":
//   1. the arguments are copied (empty when none) without the automatic
//      tracing's own keys ("_easy_trace_flag", "_easy_trace_vc_name" ...,
//      `kQKEasyTraceInternalKeys`);
//   2. no page takes the session's current page, and an empty one
//      "Page_Undefined"; event 1 (a crash) always takes the current page,
//      "-" when there is none;
//   3. the tracer gets (trace index, page, id, texts, arguments, time); the
//      trace index rises each time the tracer takes an event;
//   4. the first event 2001 of the executor's life asks for an urgent upload
//      (the line "Type-Page"); later ones do not;
//   and it always answers true.
//
// Event ids of the tracker: 1 crash, 1002 first start, 1003 start, 1005
// location, 1006 user register, 1007 login, 1008 logout, 1009 from
// background, 1010 to background, 2001 page, 2005 manual page, 2006 web page
// outside a web container, 2101 click, 2102 item selected, 2105 manual
// click, 4002 to 4004 push, 4005 search, 5001 share, 6666 and 6688 real-time
// debug notes, 8001 trade, 19999 custom, 61006 crash report.
//
// Custom events (page "Page_Extend", event 19999, arg1 the custom id):
// an id is valid when its whole text matches "[0-9_a-zA-Z-]+". A plain one
// commits arg3 "0" with every text entry of its arguments URL-encoded (an
// invalid id is logged and dropped). A begin remembers (arguments, time)
// under its id, replacing an earlier begin, and first forgets every open one
// when more than 2,000 are open (so at most 2,001 ever are); the end merges
// the begin's arguments with its own (its own win), commits the duration in
// ms (never below 0) as arg3 and forgets the begin; an end without a begin
// is logged. Invalid ids of begin and end are ignored.
//
// The fixed business events (location, user register, trade, push, search,
// share) commit one event each with the page and texts of their table.
//
// Upload controls: `urgentUpload` flushes the package path at level 9 and
// uploads the package it made, `normalUpload` flushes at level 5 and starts
// an upload run, `forceUpload(true)` flushes at level 7 and uploads what it
// made, `forceUpload(false)` asks the exec proxy to queue the force-upload
// marker behind every call queued so far.
//
// Setting hand-offs write the soft configuration (key and secret, channel,
// app version, the event-dispatch delegate, log-friendly, crash handler,
// debug, security SDK); the account, session properties, reset and session
// id go to the session, the cookie calls to the cookie helper.
//
// Automatic pages (the hooks' page enters and leaves, QKTrackHook.h):
//   - the open pages are `QKPageEventDelayItem`s keyed by page name and the
//     controller's identity hash (`getEasyTracePageKey`), so two controllers
//     of one class are two pages, under the process-wide recursive lock
//     "EASY_TRACE_PAGE_EVENT_CACHE_OPT_LOCK"; a page name is cut before its
//     first "Controller" unless that starts the name ("HomeViewController"
//     -> "HomeView");
//   - an enter records nothing while the trace configuration is disabled or
//     the page is configured as not collected; it opens (or reuses) the item
//     with the enter time, the position code `spm` of the moment as "_spm",
//     the incoming "spm" (the session's `mSpmCnt` for a controller seen
//     before, else the "spm" of the session's web URL), the previous page
//     ("Page_Background" while the application runs in the background) and
//     control, and appends "P:" and the page to the page trail; an H5
//     container page also becomes the current page and moves `spm` into
//     `spmCache`, `spm` then "<hash>-0-0";
//   - a leave makes the one event 2001: page and previous page by their
//     configured names (`getEnglishName`), the previous control, the stay in
//     ms (not clamped), at the enter time, with the enter's arguments, the
//     configured "kvs" templates, "_tpk", "scm", "_xp" (the configured path
//     code, else the name's hash), the properties and "_as" (the
//     application state when not active); a page entered in the background
//     names itself as previous page with "_spm" "<hash>-0-0". Under real-time
//     debug a leave with arguments first commits 6666 ("EasyTrace",
//     "page(2)", the page, the arguments as a query) and 2001 carries
//     "_xPath". Nothing is committed while the configuration is disabled,
//     after a web page's enter inside the controller (the item is dropped),
//     for a page not collected (unless real-time debug) or without an open
//     item; the page's parameters are cleared at each leave that passes the
//     disable test and the web-page test;
//   - property and page-name updates for an automatic page go into its item
//     (made when there is none), so they survive its enter.
// Templates and TPK parameters (`parseKeyAndGetPageValueFromCache`,
// `parseKeyFromUrl`, the TPK refresh, "_tpkc", the ttid rule, "_tpk" and the
// web page's arguments `pageArgsProcessedByTPK`): see their declarations.
//
// Manual pages (the public interface's page calls without the automatic
// tracing's marker):
//   - a page name is normalised: a bound name (`bindPageName`, not empty)
//     replaces it, the simple-name switch (`useSimplePageName`) cuts it as
//     automatic pages are cut, and the full name (`fullPageName`) gets
//     "Page_" unless it starts with "Page_" or "page_" (nothing: "-");
//   - the open pages are `QKPageEventDelayItem`s keyed by full name, under
//     the process-wide recursive lock "PAGE_EVENT_CACHE_OPT_LOCK"; at most
//     one is current (the session's current page name and page state, 0
//     open, 1 left);
//   - an enter of the current open page logs "Page has entered.(%@)" and
//     changes nothing; an enter of another page first leaves the open one at
//     the new enter time; the item keeps the enter time, the previous page
//     ("Page_Background" in the background), the previous control and the
//     enter's arguments;
//   - a leave (after "Page had already left.(%@)" or "Page name is
//     inconsistent(P:%@,C:%@)" refusals) commits 2005 under the custom name
//     or the full name, with the previous page and control, the stay in ms
//     and, in rising precedence, the enter's arguments, the leave's, the
//     page properties and "_as" when the application is not active, at the
//     enter time; a leave also clears the page parameters of its raw name;
//   - a click (2105: arg1 "<page>_<control>", the previous manual control,
//     "C:" and that path on the page trail) and an item selection (2102,
//     arg3 the index) go to the named page or else the current one, and are
//     dropped without a name after the current page has left; a click uses
//     the page's custom name (`updatePageName`);
//   - page properties without the automatic marker become the page
//     parameters of the cut name and merge into the full name's item.
//
// Automatic clicks (`easyTraceSendCtrlEvent`, from the hooks and the
// explicit click operations): the page name is cut; a name starting with
// "_" needs a collected configuration (unless real-time debug); a click in
// an H5 container while the current automatic page is an H5 page is the
// page's own to report and commits nothing; the page is the alias, the
// automatic page's custom name or the cut name, and becomes the session's
// current automatic page. The control is matched in the trace
// configuration as "page/action/tag" (a tag given) and then "page/action"
// (`getMatchedTraceConfig`, which marks the entry's `mXpathStr`). A match
// that is collected, or an explicit click ("_easy_trace_flag_sg_interface")
// without one, commits 2101 on the page's configured name: arg1 the
// control's configured name, else its "_xp" (the configured path code, else
// the hash of the control's name), arg2 the previous automatic control,
// with the args, the configured "kvs" templates evaluated on the page
// properties and navigation URL, and "C2:" on the page trail; the position
// code becomes "<page hash>-0-<path code>" or the configured "_spm"
// template with "${page}" and "${ctrl}" filled (any case). Under real-time
// debug 6688 with "_page", "_actionName", "_isMethodName" and "_xPath" goes
// first, and controls without a configuration or not collected pass to it;
// a view without an action name ("_easy_trace_invalid_control_name") only
// reaches 6688. A missing name, a disabled configuration, no match or a
// control not collected commit nothing but move the position code.
//
// Web (H5) pages: a page view names its page by "urlpagename", else the URL
// before its "?"; inside a controller configured as an H5 container it
// commits 2001 (the position code and `spmCache` become "<hash>-0-0", a
// single-page application's name "_o_p_<name>" becomes the current
// automatic page and the web previous page), elsewhere 2006 (the controller
// becomes the current automatic page); both with the previous automatic page
// (its configured name) and control, arg3 "0", and the web fields ("_h5url",
// "spm" from the URL, "0.0.0.0" without, "scm", "_spmcnt" also kept in the
// session, "_spmpre", "_lzsid", "_cna", "_h5ea", "_ish5" "1"), "_xp", "_spm"
// (`spmCache`) and the page's configured "kvs", assembled by
// `pageArgsProcessedByTPK`. A web click commits 2101 on the page with its
// log key as arg1 and the previous automatic control as arg2, and its log
// key becomes the current automatic control. `setH5Url` keeps the URL from
// which the next automatic page takes its incoming "spm". Data without a
// page name, or a click without a log key, is logged and dropped.
//
// Foreground and background (the exec proxy's `enterBackground` and
// `enterForeground` on the main thread, each at most once per switch: the
// variables' `mIsRunningBackground` tells):
//   - going to the background, on the global queue: the current manual page
//     and every automatic page commit their events for the time so far and
//     keep their items, 1010 (the current manual page, else "Page_QK") counts
//     the ms since the last return to the foreground (or the start), the mini
//     tracker saves its cache (`QKISubmoduleHelper::onCrashOccur`), the
//     runtime's modules switch; the background state is set at once, and with
//     multitasking a background task is held while the package upload runs
//     and `kBackgroundUploadHoldSeconds` pass on the platform clock (ended once,
//     by the worker or the expiration handler);
//   - coming back: the modules switch, 1009, the manual page and the
//     automatic pages are entered again from their kept items (so with
//     "Page_Background" as previous page), then the background state clears.
//   Both carry "_as" while the application is not active.
//
// Threads: every operation from any thread. Queued calls arrive one at a
// time on the exec proxy's queue "QKHshaQueue"; the crash commit, the
// engine's stop event and the setting hand-offs arrive on their callers'
// threads. Every commit holds "COMMIT_EVENT_LOCK"; the executor's fields are
// guarded.
// Ownership: the exec proxy owns the executor; the executor reaches the
// other components through the runtime, which it holds weakly.
// Failure: none; without a runtime or a component the step that needs it is
// skipped.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/guarded.h"
#include "platform/core/value.h"
#include "platform/text/url.h"
#include "tracking/Tracker/QKModule.h"

class QKEventDispatchProtocol;
class QKSession;
class QKTraceConfig;
class QKVariables;
struct QKTPKItem;

using QKOptionalText = std::optional<std::string>;
using QKOptionalArgs = std::optional<platform::Dict>;

// The argument keys of the automatic tracing that never reach the tracer.
inline constexpr std::array<const char*, 11> kQKEasyTraceInternalKeys = {
    "_easy_trace_flag",
    "_easy_trace_flag_sg_interface",
    "_easy_trace_vc_object_hash_value",
    "_easy_trace_vc_object_navurl_value",
    "_easy_trace_xy_point",
    "_easy_trace_page_name_alias_value",
    "_easy_trace_update_properties_obj",
    "_easy_trace_parse_dict_old_obj",
    "_easy_trace_vc_name",
    "_easy_trace_is_method_name",
    "_easy_trace_invalid_control_name",
};

// One open page, automatic or manual.
struct QKPageEventDelayItem {
  std::int64_t mTimestamp = 0;
  QKOptionalText mPreControlName;
  QKOptionalText mPrePage;
  QKOptionalText mVCPage;
  QKOptionalArgs mArgs;
  QKOptionalArgs mProperties;
  QKOptionalArgs mEnterDict;
  QKOptionalText mCPageName;
};

// One open duration event.
struct QKDurationEventItem {
  std::string mEventID;
  QKOptionalArgs mDict;
  std::int64_t mTimestamp = 0;
};

// The automatic tracing's keys of call arguments, unpacked
// (`QKExec::unpackEasyTraceArgs`).
struct QKEasyTraceArgs {
  std::string hash;   // "_easy_trace_vc_object_hash_value", "" without
  std::string alias;  // "_easy_trace_page_name_alias_value", "" without
  std::shared_ptr<const platform::URL> navUrl;
  QKOptionalArgs properties;  // "_easy_trace_update_properties_obj"
  QKOptionalText h5Called;    // "_easy_trace_vc_h5_has_called"
  QKOptionalText hasAppeared;  // "_easy_trace_vc_has_appeared"
  QKOptionalArgs cleaned;      // the arguments without those keys and the marker
};

class QKExec : public QKRuntimeModule, public std::enable_shared_from_this<QKExec> {
 public:
  static constexpr std::size_t kDurationEventLimit = 2000;
  // How long the background upload holds its background task.
  static constexpr double kBackgroundUploadHoldSeconds = 3.0;

  // The commit; always true.
  virtual bool commitEvent(const QKOptionalText& page, std::int32_t eventId, const QKOptionalText& arg1,
                           const QKOptionalText& arg2, const QKOptionalText& arg3, const QKOptionalArgs& args,
                           std::int64_t timestamp);
  static bool eventIDValid(const QKOptionalText& eventId);

  // Custom and duration events.
  virtual void commitEvent(const QKOptionalText& eventId, const QKOptionalArgs& dict, std::int64_t timestamp);
  virtual void commitEventBegin(const QKOptionalText& eventId, const QKOptionalArgs& dict, std::int64_t timestamp);
  virtual void commitEventEnd(const QKOptionalText& eventId, const QKOptionalArgs& dict, std::int64_t timestamp);
  std::size_t openDurationEventCount() const { return durationEvents_.lock()->size(); }

  // Fixed business events.
  virtual void updateGPSInfo(const QKOptionalText& page, const QKOptionalText& longitude,
                             const QKOptionalText& latitude, const QKOptionalArgs& args, std::int64_t timestamp);
  virtual void userRegister(const QKOptionalText& nick, const QKOptionalArgs& args, std::int64_t timestamp);
  virtual void trade(const QKOptionalText& orderId, const QKOptionalArgs& args, std::int64_t timestamp);
  virtual void pushArrive(const QKOptionalText& name, const QKOptionalArgs& args, std::int64_t timestamp);
  virtual void pushDisplay(const QKOptionalText& name, const QKOptionalArgs& args, std::int64_t timestamp);
  virtual void pushView(const QKOptionalText& name, const QKOptionalArgs& args, std::int64_t timestamp);
  virtual void searchKeyword(const QKOptionalText& keyword, const QKOptionalText& category,
                             const QKOptionalArgs& args, std::int64_t timestamp);
  virtual void share(const QKOptionalText& content, const QKOptionalText& category, const QKOptionalArgs& args,
                     std::int64_t timestamp);

  // Upload controls.
  void urgentUpload(std::int32_t eventId);
  void urgentUpload();
  void normalUpload();
  virtual void forceUpload(bool now);

  // Setting, session and cookie hand-offs.
  void setKey(const QKOptionalText& appKey, const QKOptionalText& appSecret);
  void setChannel(const QKOptionalText& channel);
  void setAppVersion(const QKOptionalText& version);
  void setEventDispatchDelegate(std::shared_ptr<QKEventDispatchProtocol> delegate);
  void turnOffLogFriendly();
  void turnOffCrashHandler();
  void turnOnDebug();
  void turnOnSecuritySDKSupport();
  virtual void updateUserAccount(const QKOptionalText& nick, const QKOptionalText& userId, const QKOptionalArgs& args,
                                 std::int64_t timestamp);
  virtual void updateSessionProperties(const QKOptionalArgs& properties);
  void reset();
  QKOptionalText qksid() const;
  void updateQKCookie(const QKOptionalText& url, const QKOptionalArgs& dict);
  void updateQKSIDToCookie(const QKOptionalText& url);

  // Manual pages, clicks and item selections.
  void useSimplePageName() { useSimplePageName_.store(true); }
  bool mIsUseSimplePageName() const { return useSimplePageName_.load(); }
  void bindPageName(const QKOptionalArgs& names) { *pageNameDict_.lock() = names; }
  QKOptionalArgs mPageNameDict() const { return pageNameDict_.get(); }
  // The page is a name or a live object (its class name).
  virtual void updatePageName(const platform::Value& page, const QKOptionalText& newPageName);
  // Arguments with "_easy_trace_flag": an automatic page's; else a manual one's.
  virtual void updatePageProperties(const platform::Value& page, const QKOptionalArgs& properties);
  virtual void ctrlClicked(const QKOptionalText& control, const QKOptionalArgs& args, const QKOptionalText& page,
                           std::int64_t timestamp);
  virtual void itemSelected(const QKOptionalText& control, const QKOptionalText& index, const QKOptionalArgs& args,
                            const QKOptionalText& page, std::int64_t timestamp);
  virtual void pageEnter(const QKOptionalText& page, const QKOptionalArgs& args, std::int64_t timestamp);
  virtual void pageLeave(const QKOptionalText& page, const QKOptionalArgs& args, std::int64_t timestamp);
  // "-" for nothing; "Page_" and "page_" names as they are; else "Page_" + name.
  static std::string fullPageName(const QKOptionalText& name);
  // "-" for nothing; a "Page_" or "page_" prefix taken off.
  static std::string simplePageName(const QKOptionalText& name);
  std::string fullCurrentPageName() const;
  // The bound name, cut when simple names are on, as its full name.
  std::string normalisedPageName(const QKOptionalText& name) const;
  std::optional<QKPageEventDelayItem> pageItem(const std::string& fullName) const;

  // Automatic pages and clicks.
  virtual void easyTracepageEnter(const QKOptionalText& page, const QKOptionalArgs& args, std::int64_t timestamp);
  virtual void easyTracePageLeave(const QKOptionalText& page, const QKOptionalArgs& args, std::int64_t timestamp);
  virtual void easyTraceSendCtrlEvent(const QKOptionalText& page, const QKOptionalText& actionName,
                                      const platform::Value& points, const QKOptionalArgs& args,
                                      const QKOptionalText& isMethodName, std::int64_t timestamp);
  virtual void et_updateViewControllerPageName(const QKOptionalText& viewController, const QKOptionalText& pageName,
                                               const QKOptionalArgs& dict);
  // The configuration of "page/action/tag" (a tag given), else of
  // "page/action", its `mXpathStr` set to the path that matched.
  std::shared_ptr<QKTraceConfig> getMatchedTraceConfig(const QKOptionalText& page, const QKOptionalText& actionName,
                                                       const QKOptionalText& vTag) const;
  // "page/action" or "page/action/tag" (tag not empty); "-" for a missing
  // name, after an error line.
  static std::string setCurrentControlName(const QKOptionalText& page, const QKOptionalText& actionName,
                                           const QKOptionalText& vTag);

  // Web pages.
  virtual void h5PageEnter(const QKOptionalArgs& dict, const QKOptionalText& vcName, std::int64_t timestamp);
  virtual void h5CtrlClicked(const QKOptionalArgs& dict, std::int64_t timestamp);
  virtual void setH5Url(const QKOptionalText& url);
  // The page view's web fields; its "spmcnt" is kept as the session's.
  platform::Dict h5PageEnterParseArgs(const platform::Dict& dict);
  static platform::Dict h5CtrlClickedParseArgs(const platform::Dict& dict);
  static QKOptionalText getH5PageName(const QKOptionalText& urlPageName, const QKOptionalText& url,
                                      const QKOptionalText& isOnePage);
  // The URL up to its first "?" (all of it without one).
  static std::string getDomainFromUrl(const std::string& url);

  // Foreground and background (main thread).
  virtual void preEnterBackground();
  virtual void enterBackground();
  virtual void preEnterForeground();
  virtual void enterForeground();
  // Closes the manual page and puts its item back.
  void pageLeaveToBackgroundProxy(const QKOptionalText& page, const QKOptionalArgs& args, std::int64_t timestamp);
  // Closes every automatic page and puts its item back; opens them again.
  void easyTracepageLeaveToBackgroundProxy();
  void easyTracepageEnterToForegroundProxy();

  // Automatic pages' helpers.
  // The args unpacked: "_easy_trace_vc_object_hash_value" and
  // "_easy_trace_page_name_alias_value" ("" by default), the navigation URL,
  // properties, web-page and has-appeared flags when of their types, and
  // "_easy_trace_parse_dict_old_obj": the args without those seven keys.
  static platform::Dict retrieveEasyTraceArgsFromDict(const QKOptionalArgs& args);
  static QKEasyTraceArgs unpackEasyTraceArgs(const QKOptionalArgs& args);
  // A query parameter of the URL; nothing without a URL, a query or the key.
  static QKOptionalText queryParameter(const platform::URL* url, const std::string& key);
  static std::string getEasyTracePageKey(const QKOptionalText& pageName, const QKOptionalText& hashValue);
  // The name cut before its first "Controller" unless that starts it.
  static std::string easyTracePageName(const std::string& pageName);
  std::shared_ptr<QKTraceConfig> getTraceConfig(const QKOptionalText& name) const;
  QKOptionalText getEnglishName(const QKOptionalText& name) const;
  bool isH5Page() const;
  static bool isH5PageWithPageName(const QKOptionalText& name);
  std::string spm() const { return spm_.get(); }
  std::string spmCache() const { return spmCache_.get(); }
  std::optional<QKPageEventDelayItem> easyTracePageItem(const std::string& pageKey) const;
  std::size_t easyTracePageCount() const;

  // Templates: "${url|key}", "${qk|key}", "${remote|key}" and "${key}"
  // (the first marker found in that order picks the form; the key is cut
  // after the marker and before the last character); any other text is a
  // literal. With properties and URL: url reads the URL's query, qk the
  // properties (not empty), remote and plain the query first (an empty value
  // counts), then the properties.
  static QKOptionalText parseKeyAndGetPageValueFromCache(const QKOptionalText& value, const QKOptionalArgs& properties,
                                                         const platform::URL* url);
  // URLs only: url, remote and plain read the web URL's query, then the
  // navigation URL's (`getKeyFromUrl`; nothing without a web URL); qk gives
  // nothing.
  static QKOptionalText parseKeyFromUrl(const QKOptionalText& value, const QKOptionalText& pageName,
                                        const QKOptionalText& h5Url, const platform::URL* navUrl);
  static QKOptionalText getKeyFromUrl(const QKOptionalText& key, const QKOptionalText& h5Url,
                                      const platform::URL* navUrl);
  // The ttid: a candidate without "@" or "%40" as it is; otherwise the first
  // "ttid=" (any case) of the navigation URL's query that starts the query or
  // follows "&" or ";" and whose value holds neither.
  static QKOptionalText getOutSidettid(const platform::URL* navUrl, const QKOptionalText& candidate);
  // A "_tpkc" value: "-1" anywhere clears every global parameter; "{a&b}"
  // clears a and b.
  static void applyTPKClear(const QKOptionalText& directive);
  // The TPK global parameters refreshed from the variables' TPK items: an
  // item whose type holds "far" keeps its first value until it is cleared.
  void refreshTPK(const QKOptionalArgs& properties, const platform::URL* url);
  void refreshTPKFromUrls(const QKOptionalText& h5Url, const platform::URL* navUrl);
  // "{k=v&...}" of the global parameters and the ttid, or nothing when empty.
  QKOptionalText globalParamField(const platform::URL* navUrl);
  // A web page's arguments: its page parameters under the args, "_tpkc"
  // applied, the rest evaluated on the URLs (found values only), "_tpk".
  platform::Dict pageArgsProcessedByTPK(const QKOptionalText& pageName, const QKOptionalArgs& args,
                                        const QKOptionalText& h5Url, const platform::URL* navUrl);

  std::int32_t mTraceIndex() const { return traceIndex_.load(); }
  bool mPageUrgentUploadState() const { return pageUrgentUploadState_.load(); }

 protected:
  // Hands one event to the runtime's tracer; true when it took it.
  virtual bool doTrace(std::int32_t traceIndex, const std::string& page, std::int32_t eventId,
                       const QKOptionalText& arg1, const QKOptionalText& arg2, const QKOptionalText& arg3,
                       const platform::Dict& args, std::int64_t timestamp);

 private:
  // Commits page "Page_Extend", event 19999, with the custom id.
  void commitCustom(const std::string& eventId, const std::string& duration, const QKOptionalArgs& dict,
                    std::int64_t timestamp);
  // Flushes the package path at `level` and uploads the package it made.
  void flushAndUpload(int level);

  // The TPK items not kept ("far" with a value) set to what `evaluate` finds.
  void refreshTPKWith(const std::function<QKOptionalText(const QKTPKItem&)>& evaluate);
  std::shared_ptr<QKSession> session() const;
  std::shared_ptr<QKVariables> variables() const;
  bool traceConfigDisabled() const;
  bool realTimeDebug() const;
  // The automatic page's custom name for (cut name, hash), when not empty.
  QKOptionalText easyTraceCustomPageName(const std::string& pageKey) const;
  // The automatic branch of `updatePageProperties` (a cut name).
  void updateEasyTracePageProperties(const std::string& name, const platform::Dict& properties);
  // The manual selection and click: (page, control, 2102 or 2105, arg3).
  void manualControlEvent(const char* tag, std::int32_t eventId, const QKOptionalText& control,
                          const QKOptionalText& arg3, const QKOptionalArgs& args, const QKOptionalText& page,
                          std::int64_t timestamp);

  std::atomic<std::int32_t> traceIndex_{0};
  platform::Guarded<std::string> spm_{"0-0-0"};
  platform::Guarded<std::string> spmCache_{"0-0-0"};
  std::map<std::string, QKPageEventDelayItem> easyTracePageEventCache_;  // under "EASY_TRACE_PAGE_EVENT_CACHE_OPT_LOCK"
  std::map<std::string, QKPageEventDelayItem> pageEventCache_;          // under "PAGE_EVENT_CACHE_OPT_LOCK"
  std::atomic<bool> pageUrgentUploadState_{false};
  std::atomic<bool> useSimplePageName_{false};
  platform::Guarded<QKOptionalArgs> pageNameDict_;
  platform::Guarded<std::map<std::string, QKDurationEventItem>> durationEvents_;
};
