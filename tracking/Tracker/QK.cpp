#include "tracking/Tracker/QK.h"

#include "platform/core/dispatch.h"
#include "platform/core/guarded.h"
#include "platform/core/optional_components.h"
#include "platform/text/format.h"
#include "tracking/MiniTracker/QKAnalytics.h"
#include "tracking/MiniTracker/QKISubmoduleHelper.h"
#include "tracking/MiniTracker/QKMCRequestAuthentication.h"
#include "tracking/Tracker/CrashReporterHelper.h"
#include "tracking/Tracker/QKDataUploader.h"
#include "tracking/Tracker/QKExcptionReporter.h"
#include "tracking/Tracker/QKLogTranslater.h"
#include "tracking/Tracker/QKLogger.h"
#include "tracking/Tracker/QKSoftConfig.h"
#include "tracking/Tracker/QKUtils.h"

namespace {

constexpr const char* kEasyTraceFlag = "_easy_trace_flag";

struct State {
  std::shared_ptr<QKEngine> engine;
  QKRuntimeOptions options;
  std::shared_ptr<platform::Component> securityManager;
};

platform::Guarded<State>& state() {
  static platform::Guarded<State> s;
  return s;
}

bool fieldFormatOK(const QKOptionalText& text) {
  return QKTraceUtils::isFieldFormatOK(text ? std::optional<std::string_view>(*text) : std::nullopt);
}

// The entry under `key`, or nothing.
const platform::Value* entry(const QKOptionalArgs& args, const char* key) {
  if (!args) return nullptr;
  const auto found = args->find(key);
  return found == args->end() ? nullptr : &found->second;
}

bool isEmpty(const QKOptionalText& text) { return !text || text->empty(); }

bool hasEasyTraceFlag(const QKOptionalArgs& args) { return args && args->count(kEasyTraceFlag) != 0; }

QKOptionalArgs without(const QKOptionalArgs& args, std::initializer_list<const char*> keys) {
  if (!args) return args;
  platform::Dict copy = *args;
  for (const char* key : keys) copy.erase(key);
  return copy;
}

// The page's string value; nothing (after the line) for no page.
QKOptionalText pageName(const platform::Value& page, const char* tag) {
  if (page.isNull()) {
    QKLogger::e(1, tag, "PageName can't be empty.");
    return std::nullopt;
  }
  return QKStringUtils::stringValue(page);
}

// The security component's shared instance, kept once found.
std::shared_ptr<platform::Component> securityManager() {
  if (auto kept = state().lock()->securityManager) return kept;
  auto managerClass = platform::OptionalComponents::classNamed("VDSecretMgr");
  if (!managerClass || !managerClass->respondsTo("sharedInstance")) return nullptr;
  auto instance = platform::componentIn(managerClass->perform("sharedInstance"));
  if (instance) state().lock()->securityManager = instance;
  return instance;
}

// A crash event committed on the caller's thread straight to the executor,
// and the mini tracker's cache saved to its file. True when the engine runs,
// and so the mini tracker it started first has stored the event.
bool commitStored(const std::string& page, std::int32_t eventId, const QKOptionalText& arg1,
                  const QKOptionalText& arg2, const QKOptionalText& arg3, const QKOptionalArgs& args,
                  std::int64_t timestamp) {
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
  bool commitEvent(const std::string& page, std::int32_t eventId, const QKOptionalText& arg1,
                   const QKOptionalText& arg2, const QKOptionalText& arg3, const QKOptionalArgs& args,
                   std::int64_t timestamp) override {
    return commitStored(page, eventId, arg1, arg2, arg3, args, timestamp);
  }
  void onCrashOccur() override { QK::onCrashOccur(); }
};

// `init`'s work, on the global queue.
void start() {
  auto engine = QK::engine();
  if (!engine) return;
  auto& submodule = QKISubmoduleHelper::getInstance();
  submodule.turnOnSubmodule();
  submodule.setSDKVersion(QK::kSDKVersion);
  auto runtime = engine->mRuntime();
  auto soft = runtime ? runtime->mSoftConfig() : nullptr;
  if (!soft) return;
  std::shared_ptr<QKIRequestAuthentication> authentication;
  if (soft->mIsSecuritySDKSupport()) {
    const auto key = VDSecretHelper::appKey();
    if (isEmpty(key)) {
      QKLogger::e(1, "init", "appKey is nil! init failed!");
      return;
    }
    authentication = std::make_shared<QKSecuritySDKRequestAuthentication>(key);
  } else {
    authentication = std::make_shared<QKBaseRequestAuthentication>(soft->mAppKey(), soft->mAppSecret());
  }
  QKAnalytics::getInstance().setRequestAuthentication(authentication);
  // A crash report the last process left behind becomes its events once the tracker runs.
  if (engine->start()) CrashReporterHelper::handlePendingReport();
}

}  // namespace

std::shared_ptr<QKEngine> QK::engine() { return state().lock()->engine; }

std::shared_ptr<QKExecProxy> QK::getExecProxy() {
  auto current = engine();
  auto runtime = current ? current->mRuntime() : nullptr;
  return runtime ? runtime->mExecProxy() : nullptr;
}

void QK::setEngineOptions(QKRuntimeOptions options) { state().lock()->options = std::move(options); }

void QK::clearProcessCache() { state().lock()->securityManager = nullptr; }

void QK::preInit() {
  std::shared_ptr<QKEngine> made;
  {
    auto s = state().lock();
    if (s->engine) return;
    made = s->engine = std::make_shared<QKEngine>(s->options);
  }
  made->preStart();
  QKCrashEventSink::setShared(std::make_shared<CrashEvents>());
}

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

void QK::init() {
  platform::DispatchQueue::global().async(start);
}

void QK::updateUserAccount(const QKOptionalText& nick) { updateUserAccount(nick, kNoUserId); }

void QK::updateUserAccount(const QKOptionalText& nick, const QKOptionalText& userId, const QKOptionalArgs& args) {
  auto proxy = getExecProxy();
  if (!proxy) return;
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

void QK::commitEvent(const platform::Value& page, std::int32_t eventId, const QKOptionalText& arg1,
                     const QKOptionalText& arg2, const QKOptionalText& arg3, const platform::Value& args) {
  auto proxy = getExecProxy();
  if (!proxy) return;
  if (eventId < 1) {
    QKLogger::e(1, "CommitEvent", "EventId can't be less than 1.(%d)", eventId);
    return;
  }
  const QKOptionalArgs dict = args.isDict() ? QKOptionalArgs(args.dict()) : std::nullopt;
  const std::string name = QKStringUtils::stringValue(page);
  if (name.empty()) return;
  // A crash and a crash report are stored before the call returns: the
  // process may end at once, and the crash report's caller deletes the
  // report when this returns.
  if (eventId == 1 || eventId == 61006) {
    commitStored(name, eventId, arg1, arg2, arg3, dict, QKUtils::millseconds());
    return;
  }
  proxy->commitEvent(name, eventId, arg1, arg2, arg3, dict);
}

void QK::commitEvent(std::int32_t eventId, const QKOptionalText& arg1, const QKOptionalText& arg2,
                     const QKOptionalText& arg3, const platform::Value& args) {
  commitEvent("Page_Extend", eventId, arg1, arg2, arg3, args);
}

void QK::forceUpload() {
  if (auto proxy = getExecProxy()) proxy->forceUpload();
}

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

void QK::ctrlClicked(const QKOptionalText& control, const QKOptionalArgs& args) {
  auto proxy = getExecProxy();
  if (!proxy) return;
  if (isEmpty(control)) {
    QKLogger::e(1, "CtrlClicked", "ControlName can't be empty.");
    return;
  }
  if (hasEasyTraceFlag(args)) {
    const platform::Value* vc = entry(args, "_easy_trace_vc_name");
    const platform::Value* action = entry(args, "_easy_trace_ac_name");
    const platform::Value* isMethod = entry(args, "_easy_trace_is_method_name");
    if (!vc || !vc->isText() || !action || !action->isText() || !isMethod || !isMethod->isNumber()) return;
    easyTraceSendCtrlEvent(vc->text(), action->text(), platform::Value(),
                           without(args, {kEasyTraceFlag, "_easy_trace_vc_name", "_easy_trace_ac_name",
                                          "_easy_trace_xy_point", "_easy_trace_is_method_name"}),
                           isMethod->intValue() == 1);
    return;
  }
  sendDataToSM(std::nullopt, args, 2101);
  proxy->ctrlClicked(control, args, std::nullopt);
}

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

void QK::sendDataToSM(const QKOptionalText& page, const QKOptionalArgs& dict, std::int32_t eventId) {
  auto manager = securityManager();
  if (!manager || !manager->respondsTo("dataReceive:")) return;
  const auto field = [&](const char* key) {
    const platform::Value* found = entry(dict, key);
    return found && !found->isNull() ? found->stringValue() : std::string("-");
  };
  const std::string line = platform::stringWithFormat(
      "%@|%@|%@|%@|%d|%@|%@|%@|%@", "-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-|-",
      QKUtils::currentFormattedDate(), std::to_string(QKUtils::millseconds()), page.value_or("-"), eventId,
      field("arg1"), field("arg2"), field("arg3"), field("args"));
  manager->perform("dataReceive:", {line});
}
