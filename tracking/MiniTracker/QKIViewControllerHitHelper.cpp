/*
 * Drives page tracking when the mini tracker starts on its own. Hooks on the UI model's appear and
 * disappear points call the hit helper. The helper stamps attributes on each controller, keeps the
 * controller in the view-controller manager, and sends a page record when it leaves. The manager
 * and the self-statistics manager are attached to the system hook, which calls their foreground
 * and background switches. Page state lives in three controller attributes and the process-global
 * QKIGlobalVar, all under one named recursive lock. A helper step that calls another step or the
 * manager therefore re-enters that lock on the same thread instead of blocking.
 */
#include "tracking/MiniTracker/QKIViewControllerHitHelper.h"

#include <vector>

#include "platform/core/guarded.h"
#include "platform/core/identity.h"
#include "platform/core/named_lock.h"
#include "platform/text/url.h"
#include "platform/ui/hook_points.h"
#include "tracking/MiniTracker/QKAnalytics.h"
#include "tracking/MiniTracker/QKHitBuilder.h"
#include "tracking/MiniTracker/QKIGlobalVar.h"
#include "tracking/MiniTracker/QKMCLogger.h"
#include "tracking/MiniTracker/QKMCSystemHook.h"
#include "tracking/MiniTracker/QKMCUtils.h"

using platform::Dict;
using platform::Value;

namespace {

// It must be recursive: pageAppear and pageDisAppear hold it while calling updatePageProperties,
// pageProperties and the manager's methods, which each take it again.
std::recursive_mutex& viewControllersLock() { return platform::namedLock(kQKViewControllersLock); }

struct Registration {
  std::mutex mu;
  bool registered = false;
};

Registration& registration() {
  static auto* r = new Registration;  // read by the hooks until the process ends
  return *r;
}

// Holds the one manager; a null pointer, at the start or after clearProcessCache, makes
// getInstance build a new one.
platform::Guarded<std::shared_ptr<QKViewControllersManager>>& managerSlot() {
  static auto* slot = new platform::Guarded<std::shared_ptr<QKViewControllersManager>>();
  return *slot;
}

void sendThroughDefaultTracker(const std::optional<Dict>& record) {
  // Without a default tracker nothing is sent, so records produced before one exists are dropped.
  if (const auto tracker = QKAnalytics::getInstance().getDefaultTracker()) tracker->send(record);
}

// The "spm" of a web page's URL query; "0.0.0.0" without one.
std::string spmOf(const std::string& url) {
  if (const auto parsed = platform::URL::parse(url)) {
    const Dict query = QKMCUtils::queryURLDictionaryUsingEncoding(*parsed);
    if (const auto found = query.find("spm"); found != query.end()) {
      const std::string spm = found->second.stringValue();
      if (!spm.empty()) return spm;
    }
  }
  return "0.0.0.0";
}

// {PAGE "QK", EVENTID id} with "_as" while the application is not active.
Dict switchRecord(const char* eventId) {
  Dict record{{"PAGE", "QK"}, {"EVENTID", eventId}};
  // _as is added only when getAppState yields a value; otherwise the record has PAGE and EVENTID
  // alone.
  if (const auto state = QKMCUtils::getAppState()) record["_as"] = *state;
  return record;
}

}  // namespace

// ---- QKIHookRegister ----

void QKIHookRegister::hookRegister() {
  Registration& r = registration();
  std::lock_guard hold(r.mu);
  // The flag is checked and set under the mutex, so repeated or concurrent calls install the
  // wrappers once.
  if (r.registered) return;
  r.registered = true;
  auto& points = platform::HookPoints::shared();
  // The platform's handler runs first, so the helper sees the controller after the platform has
  // finished with it.
  points.viewDidAppear.installAround([](const auto& platformDidAppear, platform::ViewController& c, bool animated) {
    platformDidAppear(c, animated);
    qkIdidActionProcess(c, 0);
  });
  points.viewDidDisappear.installAround(
      [](const auto& platformDidDisappear, platform::ViewController& c, bool animated) {
        platformDidDisappear(c, animated);
        qkIdidActionProcess(c, 1);
      });
}

bool QKIHookRegister::isRegistered() {
  Registration& r = registration();
  std::lock_guard hold(r.mu);
  return r.registered;
}

void QKIHookRegister::clearProcessCache() {
  Registration& r = registration();
  std::lock_guard hold(r.mu);
  // Only the flag is reset; the wrappers installed earlier are left on the hook points.
  r.registered = false;
}

void qkIdidActionProcess(platform::ViewController& controller, int action) {
  // A controller not owned by a shared_ptr gives null here, and both helper steps then return at
  // once.
  const auto owned = controller.weak_from_this().lock();
  if (action == 0) QKIViewControllerHitHelper::pageAppear(owned);
  if (action == 1) QKIViewControllerHitHelper::pageDisAppear(owned);
}

// ---- QKIViewControllerHitHelper ----

std::optional<std::string> QKIViewControllerHitHelper::getSimplePageName(const Controller& controller) {
  if (!controller) return std::nullopt;
  const std::string name = controller->className();
  // Cuts only when the first "Controller" is past index 0: "DetailViewController" finds it at 10
  // and gives "DetailView", "ControllerList" finds it at 0 and stays whole, and no match keeps the
  // whole name.
  const auto at = name.find("Controller");
  return at != std::string::npos && at > 0 ? name.substr(0, at) : name;
}

std::optional<Dict> QKIViewControllerHitHelper::pageProperties(const platform::ViewController& controller) {
  std::lock_guard hold(viewControllersLock());
  // A missing attribute and a non-dictionary value both give nullopt.
  const Value value = controller.attributes().get(kMiniQKUpdatePagePropertiesKey);
  return value.isDict() ? std::optional(value.dict()) : std::nullopt;
}

void QKIViewControllerHitHelper::updatePageProperties(const Controller& controller, const Dict& properties) {
  if (!controller) return;
  std::lock_guard hold(viewControllersLock());
  // Read, merge and write happen under one hold of the lock; stored {spm: 1.2, from: a} merged
  // with {from: b} becomes {spm: 1.2, from: b}.
  Dict merged = pageProperties(*controller).value_or(Dict{});
  for (const auto& [key, value] : properties) merged[key] = value;
  controller->attributes().set(kMiniQKUpdatePagePropertiesKey, std::move(merged));
}

void QKIViewControllerHitHelper::pageAppear(const Controller& controller) {
  if (!controller) return;
  std::lock_guard hold(viewControllersLock());
  auto& global = QKIGlobalVar::getInstance();
  // Reset at every appearance, so a web report made before this point does not suppress the next
  // disappearance.
  global.mIsH5MethodCalled = false;
  if (const auto url = global.mH5Url.get()) {
    updatePageProperties(controller, Dict{{"spm", spmOf(*url)}});
    // Cleared after use so the URL's spm goes to this one appearing page only.
    global.mH5Url.set(std::nullopt);
  }
  auto& attributes = controller->attributes();
  // Overwritten at each appearance, which is how a foreground switch restarts a kept page's clock.
  attributes.set(kMiniQKPageAppearTimestampKey, QKMCUtils::millseconds());
  if (const auto current = global.mCurrentPageName.get()) {
    attributes.set(kMiniQKReferPageNameKey, *current);
  } else {
    // Removed when no page is current, so an older referrer is not carried over.
    attributes.remove(kMiniQKReferPageNameKey);
  }
  QKViewControllersManager::getInstance()->addViewController(controller);
}

void QKIViewControllerHitHelper::pageDisAppear(const Controller& controller) {
  if (!controller) return;
  std::lock_guard hold(viewControllersLock());
  auto& global = QKIGlobalVar::getInstance();
  // The native disappearance is skipped once: the controller leaves the manager, the flag is
  // cleared, and no record is built.
  if (global.mIsH5MethodCalled) {
    QKViewControllersManager::getInstance()->delViewController(*controller);
    QKMCLogger::i(1, "pageDisAppear", "h5page has been called,so native do not send page,return!");
    global.mIsH5MethodCalled = false;
    return;
  }
  auto& attributes = controller->attributes();
  const Value appeared = attributes.get(kMiniQKPageAppearTimestampKey);
  // No stamp gives 0; stamped at 40000 ms and leaving at 41500 ms gives 1500. The stamp stays, so
  // leaving again without a new appearance measures from the old one.
  const std::int64_t duration = appeared.isNumber() ? QKMCUtils::millseconds() - appeared.intValue() : 0;
  const std::string name = getSimplePageName(controller).value_or("");
  QKPageHitBuilder builder;
  builder.setPageName(name);
  builder.setReferPage(attributes.get(kMiniQKReferPageNameKey).text());
  builder.setDurationOnPage(duration);
  if (const auto properties = pageProperties(*controller)) builder.setProperties(*properties);
  sendThroughDefaultTracker(builder.build());
  // Set after the send, so this page becomes the referrer stamped by the next pageAppear.
  global.mCurrentPageName.set(name);
  QKViewControllersManager::getInstance()->delViewController(*controller);
  // Only spm is stripped; other page properties stay on the controller for its next record.
  if (auto properties = pageProperties(*controller)) {
    properties->erase("spm");
    attributes.set(kMiniQKUpdatePagePropertiesKey, std::move(*properties));
  }
}

// ---- QKViewControllersManager ----

std::shared_ptr<QKViewControllersManager> QKViewControllersManager::getInstance() {
  std::shared_ptr<QKViewControllersManager> made;
  {
    // The slot's guard lets only one caller create a manager for an empty slot.
    auto slot = managerSlot().lock();
    if (*slot) return *slot;
    made = std::make_shared<QKViewControllersManager>();
    *slot = made;
  }
  // attach is called after the slot's guard is released, so the system hook's call never runs with
  // that guard held.
  QKMCSystemHook::getInstance()->attach(made);
  return made;
}

void QKViewControllersManager::clearProcessCache() { managerSlot().set(nullptr); }

std::string QKViewControllersManager::getViewControllerEventItemKey(const platform::ViewController& controller) {
  // The class name plus the identity hash, so two instances of one class get separate entries.
  return controller.className() + std::to_string(platform::identityHash(controller));
}

void QKViewControllersManager::addViewController(const std::shared_ptr<platform::ViewController>& controller) {
  if (!controller) return;
  std::lock_guard hold(viewControllersLock());
  auto& item = mViewControllers[getViewControllerEventItemKey(*controller)];
  // A filled slot means the controller is already kept; its existing item is left as it is.
  if (item) return;
  item = std::make_shared<QKViewControllerEventItem>();
  // The item holds the controller strongly until delViewController or clearProcessCache removes
  // the entry.
  item->mViewController = controller;
}

std::shared_ptr<QKViewControllerEventItem> QKViewControllersManager::getViewController(
    const platform::ViewController& controller) const {
  std::lock_guard hold(viewControllersLock());
  const auto found = mViewControllers.find(getViewControllerEventItemKey(controller));
  return found == mViewControllers.end() ? nullptr : found->second;
}

void QKViewControllersManager::delViewController(const platform::ViewController& controller) {
  std::lock_guard hold(viewControllersLock());
  // Erasing an absent key does nothing, so leaving twice or leaving an unkept controller changes
  // nothing.
  mViewControllers.erase(getViewControllerEventItemKey(controller));
}

std::size_t QKViewControllersManager::count() const {
  std::lock_guard hold(viewControllersLock());
  return mViewControllers.size();
}

void QKViewControllersManager::switchBackGround() {
  std::lock_guard hold(viewControllersLock());
  // Iterates a copy because each pageDisAppear erases its own entry; restoring the copy puts every
  // controller back, so switchForeGround can restart them all.
  const auto inView = mViewControllers;
  for (const auto& [key, item] : inView) QKIViewControllerHitHelper::pageDisAppear(item->mViewController);
  mViewControllers = inView;
}

void QKViewControllersManager::switchForeGround() {
  std::lock_guard hold(viewControllersLock());
  const auto inView = mViewControllers;
  // A copy again, since pageAppear calls addViewController on this map. Each page gets a new stamp
  // and, as referrer, the last page the background pass sent.
  for (const auto& [key, item] : inView) QKIViewControllerHitHelper::pageAppear(item->mViewController);
}

// ---- QKSelfStaticsManager ----

std::shared_ptr<QKSelfStaticsManager> QKSelfStaticsManager::create() {
  auto made = std::make_shared<QKSelfStaticsManager>();
  // Attached at creation; from then on the system hook delivers its switches to this manager.
  QKMCSystemHook::getInstance()->attach(made);
  return made;
}

// The clock starts at construction, so a background switch before any foreground switch counts
// from creation.
QKSelfStaticsManager::QKSelfStaticsManager() : mSwitchForeGroundTime(QKMCUtils::millseconds()) {}

void QKSelfStaticsManager::switchForeGround() {
  {
    std::lock_guard hold(mu_);
    mSwitchForeGroundTime = QKMCUtils::millseconds();
  }
  // Sent after the mutex is released, so tracker work never runs under it.
  sendThroughDefaultTracker(switchRecord("1009"));
}

void QKSelfStaticsManager::switchBackGround() {
  Dict record = switchRecord("1010");
  {
    std::lock_guard hold(mu_);
    // With the last foreground switch at 50000 ms and the background switch at 62000 ms, ARG1 is
    // "12000".
    record["ARG1"] = std::to_string(QKMCUtils::millseconds() - mSwitchForeGroundTime);
  }
  sendThroughDefaultTracker(record);
}

// ---- QKIStandalonePageTracking ----

std::shared_ptr<QKMCLifeCycleProtocol> QKIStandalonePageTracking::makeSelfStaticsManager() {
  // Every override forwards to the helper or the factory, so the tracker's page operations and the
  // hooks share one state and one lock.
  return QKSelfStaticsManager::create();
}

void QKIStandalonePageTracking::updatePageProperties(const std::shared_ptr<platform::ViewController>& controller,
                                                     const Dict& properties) {
  QKIViewControllerHitHelper::updatePageProperties(controller, properties);
}

void QKIStandalonePageTracking::pageAppear(const std::shared_ptr<platform::ViewController>& controller) {
  QKIViewControllerHitHelper::pageAppear(controller);
}

void QKIStandalonePageTracking::pageDisAppear(const std::shared_ptr<platform::ViewController>& controller) {
  QKIViewControllerHitHelper::pageDisAppear(controller);
}
