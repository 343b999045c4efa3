/*
 * Serves as the tracker's public static entry point. It keeps one process-wide engine, its options
 * and a cached security component in a lock-guarded state. Nearly every call first fetches the
 * engine's exec proxy and does nothing without one, then checks its text arguments, logging and
 * dropping bad input instead of forwarding it. The required order is setEngineOptions, then
 * preInit, which builds the engine from those options and registers the crash sink, then init,
 * which queues start; onCrashOccur removes the engine, so later calls do nothing. The et_ helpers
 * tag properties with easy-trace keys and route back through pageEnter, pageLeave and
 * easyTraceSendCtrlEvent.
 */
#include "tracking/Tracker/QK.h"

#include "platform/core/dispatch.h"
#include "platform/core/guarded.h"
#include "platform/core/identity.h"
#include "platform/core/optional_components.h"
#include "platform/text/format.h"
#include "tracking/DeviceId/QKDevice.h"
#include "tracking/MiniTracker/QKAnalytics.h"
#include "tracking/MiniTracker/QKISubmoduleHelper.h"
#include "tracking/MiniTracker/QKMCRequestAuthentication.h"
#include "tracking/Tracker/CrashReporterHelper.h"
#include "tracking/Tracker/QKDataUploader.h"
#include "tracking/Tracker/QKDictionaryUtils.h"
#include "tracking/Tracker/QKExcptionReporter.h"
#include "tracking/Tracker/QKLogTranslater.h"
#include "tracking/Tracker/QKLogger.h"
#include "tracking/Tracker/QKSoftConfig.h"
#include "tracking/Tracker/QKTrackHook.h"
#include "tracking/Tracker/QKUtils.h"
#include "tracking/Tracker/QKVariables.h"

namespace {

// Only the presence of this key counts, not its value: it sends pageEnter, pageLeave and
// ctrlClicked to their easy-trace variants, and it is removed before those forward the args.
constexpr const char* kEasyTraceFlag = "_easy_trace_flag";

// Every read and write goes through the guard's lock. The engine is null before preInit and again
// after onCrashOccur, and that null is what turns the public calls into no-ops.
struct State {
  std::shared_ptr<QKEngine> engine;
  QKRuntimeOptions options;
  std::shared_ptr<platform::Component> securityManager;
};

// As a function-local static, the state is built on first use, so any entry point may run first.
platform::Guarded<State>& state() {
  static platform::Guarded<State> s;
  return s;
}

// Absent text is passed on as nullopt, so the format rule decides whether a missing field is
// acceptable.
bool fieldFormatOK(const QKOptionalText& text) {
  return QKTraceUtils::isFieldFormatOK(text ? std::optional<std::string_view>(*text) : std::nullopt);
}

// The entry under `key`, or nothing.
const platform::Value* entry(const QKOptionalArgs& args, const char* key) {
  if (!args) return nullptr;
  const auto found = args->find(key);
  return found == args->end() ? nullptr : &found->second;
}

// Absent text and an empty string are treated alike, so callers reject both with one test.
bool isEmpty(const QKOptionalText& text) { return !text || text->empty(); }

bool hasEasyTraceFlag(const QKOptionalArgs& args) { return args && args->count(kEasyTraceFlag) != 0; }

// Works on a copy, so the caller's args stay untouched; absent args stay absent, and keys that are
// not present are ignored.
QKOptionalArgs without(const QKOptionalArgs& args, std::initializer_list<const char*> keys) {
  if (!args) return args;
  platform::Dict copy = *args;
  for (const char* key : keys) copy.erase(key);
  return copy;
}

// The page's string value; nothing (after the line) for no page.
QKOptionalText pageName(const platform::Value& page, const char* tag) {
  // Only a null page is logged. A non-null page whose string value is empty comes back as empty
  // text, and callers then drop it through isEmpty without a log.
  if (page.isNull()) {
    QKLogger::e(1, tag, "PageName can't be empty.");
    return std::nullopt;
  }
  return QKStringUtils::stringValue(page);
}

// The security component's shared instance, kept once found.
std::shared_ptr<platform::Component> securityManager() {
  // The lock is held only for this read, so the class lookup below runs outside it.
  if (auto kept = state().lock()->securityManager) return kept;
  auto managerClass = platform::OptionalComponents::classNamed("VDSecretMgr");
  // Nothing is cached on this path, so a component that appears later is found on the next call.
  if (!managerClass || !managerClass->respondsTo("sharedInstance")) return nullptr;
  auto instance = platform::componentIn(managerClass->perform("sharedInstance"));
  // A null instance is never stored, so a failed lookup is tried again next time.
  if (instance) state().lock()->securityManager = instance;
  return instance;
}

// A crash event committed on the caller's thread straight to the executor,
// and the mini tracker's cache saved to its file. True when the engine runs,
// and so the mini tracker it started first has stored the event.
bool commitStored(const std::string& page, std::int32_t eventId, const QKOptionalText& arg1,
                  const QKOptionalText& arg2, const QKOptionalText& arg3, const QKOptionalArgs& args,
                  std::int64_t timestamp) {
  // Bypasses the proxy: the event goes straight to the exec with the caller's timestamp. False
  // when there is no proxy or exec.
  auto engine = QK::engine();
  auto proxy = QK::getExecProxy();
  auto exec = proxy ? proxy->mExec() : nullptr;
  if (!exec) return false;
  exec->commitEvent(page, eventId, arg1, arg2, arg3, args, timestamp);
  QKISubmoduleHelper::getInstance().onCrashOccur();
  return engine->mIsRunning();
}

// The crash capture's way to the tracker.
class CrashEvents : public QKCrashEventSink {
 public:
  // The sink that preInit registers; crash capture reaches the tracker only through these two
  // overrides.
  bool commitEvent(const std::string& page, std::int32_t eventId, const QKOptionalText& arg1,
                   const QKOptionalText& arg2, const QKOptionalText& arg3, const QKOptionalArgs& args,
                   std::int64_t timestamp) override {
    return commitStored(page, eventId, arg1, arg2, arg3, args, timestamp);
  }
  // Drops the engine, so every later tracker call becomes a no-op.
  void onCrashOccur() override { QK::onCrashOccur(); }
};

// `init`'s work, on the global queue.
void start() {
  // Returns without effect when preInit has not made an engine. The submodule is switched on and
  // given its version before authentication is chosen.
  auto engine = QK::engine();
  if (!engine) return;
  auto& submodule = QKISubmoduleHelper::getInstance();
  submodule.turnOnSubmodule();
  submodule.setSDKVersion(QK::kSDKVersion);
  auto runtime = engine->mRuntime();
  auto soft = runtime ? runtime->mSoftConfig() : nullptr;
  if (!soft) return;
  std::shared_ptr<QKIRequestAuthentication> authentication;
  // In security-SDK mode the key comes from VDSecretHelper. An absent or empty key logs and
  // aborts, so neither authentication nor the engine start happens.
  if (soft->mIsSecuritySDKSupport()) {
    const auto key = VDSecretHelper::appKey();
    if (isEmpty(key)) {
      QKLogger::e(1, "init", "appKey is nil! init failed!");
      return;
    }
    authentication = std::make_shared<QKSecuritySDKRequestAuthentication>(key);
  } else {
    // Otherwise the soft config's key and secret are used as they stand; they are not checked
    // here.
    authentication = std::make_shared<QKBaseRequestAuthentication>(soft->mAppKey(), soft->mAppSecret());
  }
  // The authentication is installed before engine->start below, so the mini tracker has it by the
  // time the engine runs.
  QKAnalytics::getInstance().setRequestAuthentication(authentication);
  // A crash report the last process left behind becomes its events once the tracker runs.
  if (engine->start()) CrashReporterHelper::handlePendingReport();
}

}  // namespace

// Returns a copy of the pointer taken under the lock, so the caller keeps the engine alive even if
// onCrashOccur clears the state meanwhile.
std::shared_ptr<QKEngine> QK::engine() { return state().lock()->engine; }

// Null when there is no engine or no runtime; this is the test behind every silent no-op below.
std::shared_ptr<QKExecProxy> QK::getExecProxy() {
  auto current = engine();
  auto runtime = current ? current->mRuntime() : nullptr;
  return runtime ? runtime->mExecProxy() : nullptr;
}

// Read only when preInit creates the engine, so options set afterwards do not affect an engine
// that already exists.
void QK::setEngineOptions(QKRuntimeOptions options) { state().lock()->options = std::move(options); }

// Forgets the cached security component, so the next sendDataToSM looks up the class again.
void QK::clearProcessCache() { state().lock()->securityManager = nullptr; }

// A repeated call returns as long as an engine exists. After onCrashOccur the state is empty
// again, so a new engine would be made.
void QK::preInit() {
  std::shared_ptr<QKEngine> made;
  {
    auto s = state().lock();
    if (s->engine) return;
    made = s->engine = std::make_shared<QKEngine>(s->options);
  }
  // preStart and the sink registration run after the lock is released, using the local reference
  // made under it.
  made->preStart();
  QKCrashEventSink::setShared(std::make_shared<CrashEvents>());
}

// An empty or badly formatted channel is logged and dropped. A valid one goes both to the proxy
// and to the mini tracker's analytics.
void QK::setChannel(const QKOptionalText& channel) {
  auto proxy = getExecProxy();
  if (!proxy) return;
  if (isEmpty(channel)) {
    QKLogger::e(1, "SetChannel", "Content can't be empty.(We use '-' instead)");
    return;
  }
  if (!fieldFormatOK(channel)) {
    QKLogger::e(1, "SetChannel", "Content can't contain '\\n',\"||\".");
    return;
  }
  proxy->setChannel(channel);
  QKAnalytics::getInstance().setChannel(*channel);
}

// Only the key is checked; the secret is forwarded as given, even when absent.
void QK::setKey(const QKOptionalText& appKey, const QKOptionalText& appSecret) {
  auto proxy = getExecProxy();
  if (!proxy) return;
  if (isEmpty(appKey)) {
    QKLogger::e(1, "SetKey", "Content can't be empty.");
    return;
  }
  if (!fieldFormatOK(appKey)) {
    QKLogger::e(1, "SetKey", "Content can't contain '\\n',\"||\"");
    return;
  }
  proxy->setKey(appKey, appSecret);
}

void QK::turnOffCrashHandler() {
  if (auto proxy = getExecProxy()) proxy->turnOffCrashHandler();
}

// Returns at once. start runs later on the global queue, so calls made right after init may reach
// an engine that has not started yet.
void QK::init() {
  platform::DispatchQueue::global().async(start);
}

// kNoUserId marks the one-argument form; the three-argument form turns it into nullopt for
// analytics.
void QK::updateUserAccount(const QKOptionalText& nick) { updateUserAccount(nick, kNoUserId); }

void QK::updateUserAccount(const QKOptionalText& nick, const QKOptionalText& userId, const QKOptionalArgs& args) {
  auto proxy = getExecProxy();
  if (!proxy) return;
  // Only an absent nick is rejected here. An empty nick is left to the format check, unlike the
  // other setters, which reject empty text.
  if (!nick) {
    QKLogger::e(1, "updateUserAccount", "Usernick can't be nil.");
    return;
  }
  if (!fieldFormatOK(nick)) {
    QKLogger::e(1, "UpdateUserAccount", "Content can't contain '\\n',\"||\"");
    return;
  }
  proxy->updateUserAccount(nick, userId, args);
  QKAnalytics::getInstance().updateUserAccount(nick, userId == kNoUserId ? std::nullopt : userId);
}

// Event ids below 1 are logged and dropped. A page whose string value is empty is dropped
// silently.
void QK::commitEvent(const platform::Value& page, std::int32_t eventId, const QKOptionalText& arg1,
                     const QKOptionalText& arg2, const QKOptionalText& arg3, const platform::Value& args) {
  auto proxy = getExecProxy();
  if (!proxy) return;
  if (eventId < 1) {
    QKLogger::e(1, "CommitEvent", "EventId can't be less than 1.(%d)", eventId);
    return;
  }
  // Args count only when they are a dictionary; any other value, such as a string, is sent as no
  // args.
  const QKOptionalArgs dict = args.isDict() ? QKOptionalArgs(args.dict()) : std::nullopt;
  const std::string name = QKStringUtils::stringValue(page);
  if (name.empty()) return;
  // A crash and a crash report are stored before the call returns: the
  // process may end at once, and the crash report's caller deletes the
  // report when this returns.
  if (eventId == 1 || eventId == 61006) {
    // The timestamp is taken here, at the moment of the call, not when the exec later handles the
    // event.
    commitStored(name, eventId, arg1, arg2, arg3, dict, QKUtils::millseconds());
    return;
  }
  proxy->commitEvent(name, eventId, arg1, arg2, arg3, dict);
}

void QK::commitEvent(std::int32_t eventId, const QKOptionalText& arg1, const QKOptionalText& arg2,
                     const QKOptionalText& arg3, const platform::Value& args) {
  // Fixes the page name to "Page_Extend" and otherwise follows the page form's checks.
  commitEvent("Page_Extend", eventId, arg1, arg2, arg3, args);
}

void QK::forceUpload() {
  if (auto proxy = getExecProxy()) proxy->forceUpload();
}

// The engine is moved out under the lock and stopped outside it. A second call finds nothing and
// returns, so stop and the submodule notice run once per engine.
void QK::onCrashOccur() {
  std::shared_ptr<QKEngine> stopped;
  {
    auto s = state().lock();
    stopped = std::move(s->engine);
  }
  if (!stopped) return;
  stopped->stop();
  QKISubmoduleHelper::getInstance().onCrashOccur();
}

// With the easy-trace flag, the flag is removed and easyTracePageEnter does the work, including
// the security-component line. Otherwise the line is sent here with id 2001 and then the page is
// entered.
void QK::pageEnter(const platform::Value& page, const QKOptionalArgs& args) {
  auto proxy = getExecProxy();
  if (!proxy) return;
  const auto name = pageName(page, "PageEnter");
  if (isEmpty(name)) return;
  if (hasEasyTraceFlag(args)) {
    easyTracePageEnter(*name, without(args, {kEasyTraceFlag}));
    return;
  }
  sendDataToSM(name, args, 2001);
  proxy->pageEnter(name, args);
}

// Unlike pageEnter, no line is sent to the security component on leave.
void QK::pageLeave(const platform::Value& page, const QKOptionalArgs& args) {
  auto proxy = getExecProxy();
  if (!proxy) return;
  const auto name = pageName(page, "PageLeave");
  if (isEmpty(name)) return;
  if (hasEasyTraceFlag(args)) {
    easyTracePageLeave(*name, without(args, {kEasyTraceFlag}));
    return;
  }
  proxy->pageLeave(name, args);
}

// Resolves the page name itself again, so it can also be called directly without going through
// pageEnter.
void QK::easyTracePageEnter(const platform::Value& page, const QKOptionalArgs& args) {
  auto proxy = getExecProxy();
  if (!proxy) return;
  const auto name = pageName(page, "PageEnter");
  if (isEmpty(name)) return;
  sendDataToSM(name, args, 2001);
  proxy->easyTracePageEnter(name, args);
}

void QK::easyTracePageLeave(const platform::Value& page, const QKOptionalArgs& args) {
  auto proxy = getExecProxy();
  if (!proxy) return;
  const auto name = pageName(page, "PageLeave");
  if (isEmpty(name)) return;
  proxy->easyTracePageLeave(name, args);
}

// Without the flag, the click is mirrored with id 2101 and no page name, then forwarded with no
// page.
void QK::ctrlClicked(const QKOptionalText& control, const QKOptionalArgs& args) {
  auto proxy = getExecProxy();
  if (!proxy) return;
  if (isEmpty(control)) {
    QKLogger::e(1, "CtrlClicked", "ControlName can't be empty.");
    return;
  }
  // An easy-trace click needs a text vc name, a text action name and a numeric method marker. If
  // any is missing or of the wrong type, it is dropped without a log.
  if (hasEasyTraceFlag(args)) {
    const platform::Value* vc = entry(args, "_easy_trace_vc_name");
    const platform::Value* action = entry(args, "_easy_trace_ac_name");
    const platform::Value* isMethod = entry(args, "_easy_trace_is_method_name");
    if (!vc || !vc->isText() || !action || !action->isText() || !isMethod || !isMethod->isNumber()) return;
    // Only the marker value 1 means a method name; 0 or 2 both give false. The five easy-trace
    // keys, including the xy point, are removed and no points are passed.
    easyTraceSendCtrlEvent(vc->text(), action->text(), platform::Value(),
                           without(args, {kEasyTraceFlag, "_easy_trace_vc_name", "_easy_trace_ac_name",
                                          "_easy_trace_xy_point", "_easy_trace_is_method_name"}),
                           isMethod->intValue() == 1);
    return;
  }
  sendDataToSM(std::nullopt, args, 2101);
  proxy->ctrlClicked(control, args, std::nullopt);
}

// Only absence is checked, so empty names are forwarded.
void QK::easyTraceSendCtrlEvent(const QKOptionalText& viewControllerName, const QKOptionalText& actionName,
                                const platform::Value& points, const QKOptionalArgs& args, bool isMethodName) {
  auto proxy = getExecProxy();
  if (!proxy) return;
  if (!viewControllerName || !actionName) {
    QKLogger::e(1, "easyTraceSendCtrlEvent[onPage]", "viewControllerName or actionName can't be empty.");
    return;
  }
  proxy->easyTraceSendCtrlEvent(viewControllerName, actionName, points, args, isMethodName);
}

// Silently does nothing when the security component is missing or does not answer dataReceive:.
void QK::sendDataToSM(const QKOptionalText& page, const QKOptionalArgs& dict, std::int32_t eventId) {
  auto manager = securityManager();
  if (!manager || !manager->respondsTo("dataReceive:")) return;
  // A key that is missing or holds null becomes "-". For example, args {"arg1": "x"} give arg1 "x"
  // and "-" for arg2, arg3 and args.
  const auto field = [&](const char* key) {
    const platform::Value* found = entry(dict, key);
    return found && !found->isNull() ? found->stringValue() : std::string("-");
  };
  // Nine fields joined by "|": the fixed dash string, the current date, milliseconds, the page or
  // "-", the event id and the four arg fields. For example, page "Home" with id 2001 and no args
  // ends in "|Home|2001|-|-|-|-".
  const std::string line = platform::stringWithFormat(
      "%@|%@|%@|%@|%d|%@|%@|%@|%@", "-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-",
      QKUtils::currentFormattedDate(), std::to_string(QKUtils::millseconds()), page.value_or("-"), eventId,
      field("arg1"), field("arg2"), field("arg3"), field("args"));
  // The whole line is passed as the single argument of dataReceive:.
  manager->perform("dataReceive:", {line});
}

// ---- the rest of the library's interface ----

using platform::Value;

namespace {

// The exec proxy, or nothing (the operation does nothing) without an engine.
std::shared_ptr<QKExecProxy> proxyOrNothing() { return QK::getExecProxy(); }

// Null when there is no engine, no proxy, or a proxy without an exec.
std::shared_ptr<QKExec> execOrNothing() {
  auto proxy = QK::getExecProxy();
  return proxy ? proxy->mExec() : nullptr;
}

// Absent args and an empty dictionary are treated alike.
bool emptyArgs(const QKOptionalArgs& args) { return !args || args->empty(); }

// A copy of the properties (none: empty) with the entries given.
platform::Dict withEntries(const QKOptionalArgs& properties, std::initializer_list<std::pair<const char*, Value>> add) {
  // Given entries overwrite existing keys. For example, {"a":1} plus {a:2, b:3} gives {a:2, b:3}.
  platform::Dict copy = properties.value_or(platform::Dict{});
  for (const auto& [key, value] : add) copy[key] = value;
  return copy;
}

// The decimal form of the object's identity hash. It is stored under the object-hash key, so
// enter, leave and property updates for one object carry the same value.
template <typename Object>
std::string hashOf(const Object& object) {
  return std::to_string(platform::identityHash(object));
}

// The owner of a view as the easy-trace delegate answers it: a view
// controller or a view (nothing without a delegate or an answer).
struct PageOwner {
  std::shared_ptr<platform::ViewController> controller;
  std::shared_ptr<platform::View> view;
};

// The delegate answers with a raw pointer, which is turned into shared ownership through
// weak_from_this. An object not held by a shared_ptr, or a null answer, yields an empty owner.
PageOwner ownerOf(const std::shared_ptr<platform::View>& view) {
  auto delegate = QKEasyTraceHelper::sharedHelper().mEasyTraceDelegate();
  if (!view || !delegate) return {};
  const QKEasyTracePageObject answer = delegate->queryParentUIViewControllerOrUIView(*view);
  if (auto* const* controller = std::get_if<platform::ViewController*>(&answer); controller && *controller)
    return {(*controller)->weak_from_this().lock(), nullptr};
  if (auto* const* owner = std::get_if<platform::View*>(&answer); owner && *owner)
    return {nullptr, (*owner)->weak_from_this().lock()};
  return {};
}

// False whenever any link from engine to variables is missing.
bool realTimeDebugOn() {
  auto engine = QK::engine();
  auto runtime = engine ? engine->mRuntime() : nullptr;
  auto vars = runtime ? runtime->mVariables() : nullptr;
  return vars && vars->mRealTimeDebug();
}

// Goes straight to the exec as page "EasyTrace", event 6666, with no args and the current time. It
// is skipped when there is no exec.
void commitDebugLine(const char* arg1, const std::string& arg2, const QKOptionalText& arg3) {
  if (auto exec = execOrNothing()) exec->commitEvent("EasyTrace", 6666, arg1, arg2, arg3, std::nullopt, QKUtils::millseconds());
}

// Adds the flag and object hash, so pageEnter and pageLeave take their easy-trace branch. The
// object itself is passed as the page, and pageName derives its string from it.
template <typename Object>
void enterOrLeave(const std::shared_ptr<Object>& object, const QKOptionalArgs& properties, bool leave) {
  if (!object || !QK::engine()) return;
  platform::Dict args = withEntries(properties, {{kEasyTraceFlag, "yes"}, {"_easy_trace_vc_object_hash_value", hashOf(*object)}});
  // The navigation URL stored by urlNavigation travels with both enter and leave.
  if (auto url = qkNavUrl(*object)) args["_easy_trace_vc_object_navurl_value"] = Value::object(url);
  const Value page = Value::object(object);
  if (leave) {
    // Only a leave carries the alias that updatePageNameOf stored, and only when that alias is
    // non-empty.
    if (auto alias = qkPageNameAlias(*object); alias && !alias->empty()) args["_easy_trace_page_name_alias_value"] = *alias;
    QK::pageLeave(page, args);
  } else {
    QK::pageEnter(page, args);
  }
}

// Stores the alias on the object before forwarding, so a later et_viewLeave on the same object
// picks it up.
template <typename Object>
void updatePageNameOf(const std::shared_ptr<Object>& object, const QKOptionalText& pageName) {
  auto proxy = proxyOrNothing();
  if (!proxy || !object || !pageName) return;
  setQkPageNameAlias(*object, pageName);
  proxy->et_updateViewControllerPageName(object->className(), pageName,
                                         platform::Dict{{"_easy_trace_vc_object_hash_value", hashOf(*object)}});
}

}  // namespace

// Checked like setChannel: an empty or badly formatted version is logged and dropped, and a valid
// one goes to both the proxy and analytics.
void QK::setAppVersion(const QKOptionalText& version) {
  auto proxy = proxyOrNothing();
  if (!proxy) return;
  if (isEmpty(version)) {
    QKLogger::e(1, "SetAppVersion", "Content can't be empty.(We use '-' instead)");
    return;
  }
  if (!fieldFormatOK(version)) {
    QKLogger::e(1, "SetAppVersion", "Content can't contain '\\n',\"||\".");
    return;
  }
  proxy->setAppVersion(version);
  QKAnalytics::getInstance().setAppVersion(*version);
}

// A null delegate is ignored, so it cannot clear one that is already set.
void QK::setEventDispatchDelegate(std::shared_ptr<QKEventDispatchProtocol> delegate) {
  auto proxy = proxyOrNothing();
  if (proxy && delegate) proxy->setEventDispatchDelegate(std::move(delegate));
}

void QK::turnOffLogFriendly() {
  if (auto proxy = proxyOrNothing()) proxy->turnOffLogFriendly();
}

// Changes the shared helper only while an engine proxy exists.
void QK::turnOffEasyTrace() {
  if (proxyOrNothing()) QKEasyTraceHelper::sharedHelper().setMIsEasyTraceEnable(false);
}

void QK::turnOnGlobalNavigationTrack(std::vector<std::string> excludedPages) {
  if (auto proxy = proxyOrNothing()) proxy->turnOnGlobalNavigationTrack(std::move(excludedPages));
}

void QK::turnOnDebug() {
  auto proxy = proxyOrNothing();
  if (!proxy) return;
  proxy->turnOnDebug();
  QKAnalytics::getInstance().turnOnDebug();
}

void QK::useSimplePageName() {
  if (auto proxy = proxyOrNothing()) proxy->useSimplePageName();
}

// Sent to the exec rather than the proxy, so it needs an exec to be present.
void QK::turnOnSecuritySDKSupport() {
  if (auto exec = execOrNothing()) exec->turnOnSecuritySDKSupport();
}

// An empty name is dropped without a log, as it is in commitEventBegin and commitEventEnd.
void QK::commitEvent(const QKOptionalText& eventName, const QKOptionalArgs& dict) {
  auto proxy = proxyOrNothing();
  if (proxy && !isEmpty(eventName)) proxy->commitEvent(eventName, dict);
}

void QK::commitEventBegin(const QKOptionalText& eventName, const QKOptionalArgs& dict) {
  auto proxy = proxyOrNothing();
  if (proxy && !isEmpty(eventName)) proxy->commitEventBegin(eventName, dict);
}

void QK::commitEventEnd(const QKOptionalText& eventName, const QKOptionalArgs& dict) {
  auto proxy = proxyOrNothing();
  if (proxy && !isEmpty(eventName)) proxy->commitEventEnd(eventName, dict);
}

void QK::trade(const QKOptionalText& orderId, const QKOptionalArgs& args) {
  auto proxy = proxyOrNothing();
  if (!proxy) return;
  if (isEmpty(orderId)) {
    QKLogger::e(1, "Trade", "OrderID can't be empty.");
    return;
  }
  proxy->trade(orderId, args);
}

// The page is checked only for null. A page whose string value is empty is still forwarded.
void QK::ctrlClickedOnPage(const QKOptionalText& control, const platform::Value& page, const QKOptionalArgs& args) {
  auto proxy = proxyOrNothing();
  if (!proxy) return;
  if (page.isNull() || isEmpty(control)) {
    QKLogger::e(1, "CtrlClicked[onPage]", "PageName or ControlName can't be empty.");
    return;
  }
  proxy->ctrlClicked(control, args, QKStringUtils::stringValue(page));
}

// Index 0 is accepted; only negative indexes are rejected.
void QK::itemSelected(const QKOptionalText& control, std::int32_t index, const QKOptionalArgs& args) {
  auto proxy = proxyOrNothing();
  if (!proxy) return;
  if (isEmpty(control) || index < 0) {
    QKLogger::e(1, "ItemSelected", "ControlName can't be empty and index can't be less than 0.");
    return;
  }
  proxy->itemSelected(control, index, args, std::nullopt);
}

void QK::itemSelectedOnPage(const QKOptionalText& control, const platform::Value& page, std::int32_t index,
                            const QKOptionalArgs& args) {
  auto proxy = proxyOrNothing();
  if (!proxy) return;
  if (page.isNull() || isEmpty(control) || index < 0) {
    QKLogger::e(1, "ItemSelected[onPage]", "PageName or ControlName can't be empty and index can't be less than 0.");
    return;
  }
  proxy->itemSelected(control, index, args, QKStringUtils::stringValue(page));
}

namespace {
// The member pointer lets the three push calls share one check. The tag only names the caller in
// the log.
void push(void (QKExecProxy::*forward)(const QKOptionalText&, const QKOptionalArgs&), const char* tag,
          const QKOptionalText& name, const QKOptionalArgs& args) {
  auto proxy = proxyOrNothing();
  if (!proxy) return;
  if (isEmpty(name)) {
    QKLogger::e(1, tag, "PushName can't be empty.");
    return;
  }
  (proxy.get()->*forward)(name, args);
}
}  // namespace

void QK::pushArrive(const QKOptionalText& name, const QKOptionalArgs& args) {
  push(&QKExecProxy::pushArrive, "pushArrive", name, args);
}
void QK::pushDisplay(const QKOptionalText& name, const QKOptionalArgs& args) {
  push(&QKExecProxy::pushDisplay, "PushDisplay", name, args);
}
void QK::pushView(const QKOptionalText& name, const QKOptionalArgs& args) {
  push(&QKExecProxy::pushView, "PushView", name, args);
}

// Both the keyword and the category must be non-empty.
void QK::searchKeyword(const QKOptionalText& keyword, const QKOptionalText& category, const QKOptionalArgs& args) {
  auto proxy = proxyOrNothing();
  if (!proxy) return;
  if (isEmpty(keyword) || isEmpty(category)) {
    QKLogger::e(1, "SearchKeyword", "Keyword and category can't be empty.");
    return;
  }
  proxy->searchKeyword(keyword, category, args);
}

// Only the category is required; the content may be absent or empty.
void QK::share(const QKOptionalText& content, const QKOptionalText& category, const QKOptionalArgs& args) {
  auto proxy = proxyOrNothing();
  if (!proxy) return;
  if (isEmpty(category)) {
    QKLogger::e(1, "Share", "Category can't be empty.");
    return;
  }
  proxy->share(content, category, args);
}

// Only absent properties are ignored; an empty dictionary is still forwarded.
void QK::updateSessionProperties(const QKOptionalArgs& properties) {
  auto proxy = proxyOrNothing();
  if (proxy && properties) proxy->updateSessionProperties(properties);
}

// Zero coordinates pass, while any negative one is rejected. For example, longitude -122.4 is
// logged and dropped.
void QK::updateGPSInfo(const QKOptionalText& page, double longitude, double latitude, const QKOptionalArgs& args) {
  auto proxy = proxyOrNothing();
  if (!proxy) return;
  if (isEmpty(page) || longitude < 0 || latitude < 0) {
    QKLogger::e(1, "updateGPSInfo", "PageName can't be empty and (longitude or latitude) can't be less than 0.");
    return;
  }
  proxy->updateGPSInfo(page, longitude, latitude, args);
}

void QK::userRegister(const QKOptionalText& nick, const QKOptionalArgs& args) {
  auto proxy = proxyOrNothing();
  if (!proxy) return;
  if (isEmpty(nick)) {
    QKLogger::e(1, "UserRegister", "Usernick can't be empty.");
    return;
  }
  proxy->userRegister(nick, args);
}

// Both values must be non-null and have non-empty string forms; otherwise the call returns without
// a log.
void QK::updatePageName(const platform::Value& page, const platform::Value& newPageName) {
  auto exec = execOrNothing();
  if (!exec || page.isNull() || newPageName.isNull()) return;
  const std::string name = QKStringUtils::stringValue(newPageName);
  if (QKStringUtils::stringValue(page).empty() || name.empty()) return;
  exec->updatePageName(page, name);
}

// An empty properties dictionary still passes; only absent properties stop the call.
void QK::updatePageProperties(const platform::Value& page, const QKOptionalArgs& properties) {
  auto exec = execOrNothing();
  if (!exec || page.isNull() || !properties || QKStringUtils::stringValue(page).empty()) return;
  exec->updatePageProperties(page, properties);
}

void QK::updateQKSIDToCookie(const QKOptionalText& url) {
  auto proxy = proxyOrNothing();
  if (!proxy) return;
  if (isEmpty(url)) {
    QKLogger::e(1, "UpdateQKSIDToCookie", "Url can't be empty.");
    return;
  }
  proxy->updateQKSIDToCookie(url);
}

// Both the url and a non-empty dictionary are required.
void QK::updateQKCookie(const QKOptionalText& url, const QKOptionalArgs& dict) {
  auto proxy = proxyOrNothing();
  if (!proxy) return;
  if (isEmpty(url) || emptyArgs(dict)) {
    QKLogger::e(1, "updateQKCookie", "Url and dict can't be empty.");
    return;
  }
  proxy->updateQKCookie(url, dict);
}

void QK::bindPageName(const QKOptionalArgs& names) {
  auto proxy = proxyOrNothing();
  if (!proxy) return;
  if (emptyArgs(names)) {
    QKLogger::e(1, "BindPageName", "Dict can't be empty.");
    return;
  }
  proxy->bindPageName(names);
}

// Needs no engine; the device id comes straight from QKDevice.
std::string QK::qkdid() { return QKDevice::qkdid(); }

// nullopt when there is no engine proxy.
QKOptionalText QK::qksid() {
  auto proxy = proxyOrNothing();
  return proxy ? proxy->qksid() : std::nullopt;
}

// The stored URL is what enterOrLeave and h5PageEnter later attach to page events.
void QK::urlNavigation(const std::shared_ptr<platform::ViewController>& controller,
                       const std::optional<platform::URL>& url) {
  if (!proxyOrNothing() || !controller || !url) return;
  setQkNavUrl(*controller, url);
  if (realTimeDebugOn()) commitDebugLine("url", controller->className(), url->query());
}

// Only a view-controller owner is used; a view owner, or none, makes this a no-op.
void QK::et_ctrlClickedWithQueryParentViewController(const std::shared_ptr<platform::View>& view,
                                                     const QKOptionalText& actionName,
                                                     const QKOptionalArgs& properties) {
  if (auto controller = ownerOf(view).controller) et_viewControllerCtrlClicked(controller, actionName, properties);
}

// The alias is added whenever it is set, even when empty, unlike on leave. The engine check
// happens in easyTraceSendCtrlEvent.
void QK::et_viewControllerCtrlClicked(const std::shared_ptr<platform::ViewController>& controller,
                                      const QKOptionalText& actionName, const QKOptionalArgs& properties) {
  if (!controller) return;
  platform::Dict args = withEntries(properties, {{"_easy_trace_flag_sg_interface", "yes"}});
  if (auto alias = qkPageNameAlias(*controller)) args["_easy_trace_page_name_alias_value"] = *alias;
  easyTraceSendCtrlEvent(controller->className(), actionName, Value(), args, false);
}

void QK::et_viewCtrlClicked(const std::shared_ptr<platform::View>& view, const QKOptionalText& actionName,
                            const QKOptionalArgs& properties) {
  if (!view) return;
  easyTraceSendCtrlEvent(view->className(), actionName, Value(),
                         withEntries(properties, {{"_easy_trace_flag_sg_interface", "yes"}}), false);
}

void QK::et_viewEnter(const std::shared_ptr<platform::ViewController>& controller, const QKOptionalArgs& properties) {
  enterOrLeave(controller, properties, false);
}
void QK::et_viewEnter(const std::shared_ptr<platform::View>& view, const QKOptionalArgs& properties) {
  enterOrLeave(view, properties, false);
}
void QK::et_viewLeave(const std::shared_ptr<platform::ViewController>& controller, const QKOptionalArgs& properties) {
  enterOrLeave(controller, properties, true);
}
void QK::et_viewLeave(const std::shared_ptr<platform::View>& view, const QKOptionalArgs& properties) {
  enterOrLeave(view, properties, true);
}

// "spm" is renamed to "_tspm". For example, {"spm":"a.b","k":"v"} becomes {"_tspm":"a.b","k":"v"}.
// This is merged into the properties stored on the controller before anything is sent.
void QK::et_updateViewControllerProperties(const std::shared_ptr<platform::ViewController>& controller,
                                           const QKOptionalArgs& properties) {
  if (!proxyOrNothing() || !controller || !properties) return;
  platform::Dict moved = *properties;
  if (auto spm = moved.find("spm"); spm != moved.end()) {
    moved["_tspm"] = spm->second;
    moved.erase("spm");
  }
  setQkProperties(*controller, QKDictionaryUtils::mergeDictionary(qkProperties(*controller), moved));
  if (realTimeDebugOn()) {
    commitDebugLine("updatePageProperties", controller->className(), QKStringUtils::getUrlDictDescribe(moved));
  }
  // Storing and the debug line happen even for an empty dictionary; only the forward is skipped.
  if (moved.empty()) return;
  updatePageProperties(controller->className(),
                       withEntries(moved, {{kEasyTraceFlag, "yes"}, {"_easy_trace_vc_object_hash_value", hashOf(*controller)}}));
}

// No engine check here; updatePageProperties drops the call when there is no exec.
void QK::et_updateViewProperties(const std::shared_ptr<platform::View>& view, const QKOptionalArgs& properties) {
  if (!view || emptyArgs(properties)) return;
  updatePageProperties(view->className(),
                       withEntries(properties, {{kEasyTraceFlag, "yes"}, {"_easy_trace_vc_object_hash_value", hashOf(*view)}}));
}

void QK::et_updateViewControllerPageName(const std::shared_ptr<platform::ViewController>& controller,
                                         const QKOptionalText& pageName) {
  updatePageNameOf(controller, pageName);
}

void QK::et_updateViewPageName(const std::shared_ptr<platform::View>& view, const QKOptionalText& pageName) {
  updatePageNameOf(view, pageName);
}

// Only functype "2001" or "2101", compared as a string, does anything; any other value is ignored
// without a log.
void QK::h5QK(const QKOptionalArgs& dict, const std::shared_ptr<platform::View>& view) {
  if (!proxyOrNothing()) return;
  if (!dict) {
    QKLogger::e(1, "h5QK", "dataDict is nil, return");
    return;
  }
  const platform::Value* functype = entry(dict, "functype");
  if (!functype) {
    QKLogger::e(1, "h5QK", "There is no functype key in dataDict,return");
    return;
  }
  const std::string type = functype->stringValue();
  if (type == "2001") h5PageEnter(dict, view);
  if (type == "2101") h5CtrlClicked(dict);
}

// The owner is resolved through the easy-trace delegate, so without one it logs and returns.
void QK::h5PageEnter(const QKOptionalArgs& dict, const std::shared_ptr<platform::View>& view) {
  auto proxy = proxyOrNothing();
  if (!proxy || !dict) return;
  const PageOwner owner = ownerOf(view);
  if (!owner.controller && !owner.view) {
    QKLogger::i(1, "h5PageEnter", "viewcontroller is null");
    return;
  }
  platform::Dict copy = *dict;
  std::shared_ptr<const platform::URL> url;
  std::string name;
  if (owner.controller) {
    // Marks the controller with "1" as having received an H5 page enter.
    setQkH5HasCalled(*owner.controller, "1");
    url = qkNavUrl(*owner.controller);
    name = owner.controller->className();
  } else {
    url = qkNavUrl(*owner.view);
    name = owner.view->className();
  }
  // The class name of the owning controller or view serves as the page name, and its stored
  // navigation URL is added when one is set.
  if (url) copy["_easy_trace_vc_object_navurl_value"] = Value::object(url);
  proxy->h5PageEnter(copy, name);
}

void QK::h5CtrlClicked(const QKOptionalArgs& dict) {
  auto proxy = proxyOrNothing();
  if (proxy && dict) proxy->h5CtrlClicked(dict);
}

// The first log runs even for an absent url, printing an empty value; only a present url is logged
// again and forwarded.
void QK::setH5Url(const QKOptionalText& url) {
  auto proxy = proxyOrNothing();
  if (!proxy) return;
  QKLogger::i(1, "11QKsetH5Url", "set url(%@)", url.value_or(""));
  if (!url) return;
  QKLogger::i(1, "QKsetH5Url", "set url(%@)", *url);
  proxy->setH5Url(url);
}
