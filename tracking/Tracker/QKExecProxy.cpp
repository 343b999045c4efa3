/*
 * Turns each queued tracking call into an immutable QKMethodItem stamped with the call time. Each
 * item is buffered in QKHshaQueue until dispatch is switched on, then replayed on one serial
 * dispatch queue, where dispatch maps the method id back to one executor operation and converts
 * the slots back to optional text or arguments. onPreStart must run first, because it creates both
 * the executor and the queue; any queued or direct call made before it, or made when there was no
 * runtime, is silently dropped. Direct calls, navigation page enters and the background and
 * foreground pair skip the queue and reach the executor on the caller's thread, so they can land
 * before earlier queued calls.
 */
#include "tracking/Tracker/QKExecProxy.h"

#include <algorithm>

#include "platform/text/format.h"
#include "platform/ui/view.h"
#include "tracking/Tracker/QKLogger.h"
#include "tracking/Tracker/QKNavigationDelegateHelper.h"
#include "tracking/Tracker/QKRuntime.h"
#include "tracking/Tracker/QKSoftConfig.h"
#include "tracking/Tracker/QKUtils.h"

namespace {

// A missing text or dictionary becomes a null Value, so an absent argument still occupies its slot
// and the slot positions that dispatch reads stay fixed.
platform::Value slot(const QKOptionalText& text) { return text ? platform::Value(*text) : platform::Value(); }
platform::Value slot(const QKOptionalArgs& args) { return args ? platform::Value(*args) : platform::Value(); }

// The reverse of slot: a Value that is not text (or not a dictionary) reads back as nullopt, so a
// null slot or a slot of the wrong kind reaches the executor as an absent argument.
QKOptionalText text(const platform::Value& v) { return v.isText() ? QKOptionalText(v.text()) : std::nullopt; }
QKOptionalArgs args(const platform::Value& v) { return v.isDict() ? QKOptionalArgs(v.dict()) : std::nullopt; }

}  // namespace

// ---- QKHshaQueue ----

void QKHshaQueue::start() {
  // Restarting discards anything still buffered and turns dispatch back off.
  std::lock_guard hold(mu_);
  items_.clear();
  dispatchSwitch_ = false;
  queue_ = platform::DispatchQueue::serial("QKHshaQueue");
}

void QKHshaQueue::add(QKMethodItemPtr item) {
  std::lock_guard hold(mu_);
  // Before start there is no queue, so the item is dropped rather than buffered.
  if (!queue_) return;
  if (!dispatchSwitch_) {
    // Past kBufferLimit the newest items are lost, not the oldest: of 10,001 calls the first
    // 10,000 are kept.
    if (items_.size() < kBufferLimit) items_.push_back(std::move(item));
    return;
  }
  // The buffer is flushed only by the first add after the switch is turned on, so buffered items
  // go out ahead of that item; turnOnExecDispatch relies on this by adding the marker right after
  // switching on. Posting while the lock is held makes the dispatch order equal the call order
  // across threads.
  for (QKMethodItemPtr& buffered : items_) post(std::move(buffered));
  items_.clear();
  post(std::move(item));
}

void QKHshaQueue::post(QKMethodItemPtr item) {
  // The delegate is captured weakly and locked only when the block runs, so if the proxy is gone
  // by then the item is silently dropped.
  queue_->async([delegate = delegate_, item = std::move(item)] {
    if (auto receiver = delegate.lock()) receiver->onObjectDispatch(item);
  });
}

void QKHshaQueue::setMDelegate(std::weak_ptr<QKHshaQueueDelegate> delegate) {
  std::lock_guard hold(mu_);
  delegate_ = std::move(delegate);
}

bool QKHshaQueue::mDispatchSwitch() const {
  std::lock_guard hold(mu_);
  return dispatchSwitch_;
}

bool QKHshaQueue::switchOn() {
  std::lock_guard hold(mu_);
  // exchange returns the old value, so only the call that actually flips the switch gets true;
  // every later call gets false.
  return !std::exchange(dispatchSwitch_, true);
}

std::size_t QKHshaQueue::bufferedCount() const {
  std::lock_guard hold(mu_);
  return items_.size();
}

platform::DispatchQueuePtr QKHshaQueue::mDispatchQueue() const {
  std::lock_guard hold(mu_);
  return queue_;
}

// ---- QKExecProxy: queued calls ----

QKMethodItem QKExecProxy::methodItem(std::int32_t methodId, std::int32_t eventId) {
  QKMethodItem item;
  item.mMethodId = methodId;
  item.mEventId = eventId;
  // The stamp is taken when the call is made, not when it is dispatched, so a buffered item keeps
  // its original time however long it waits.
  item.mTimestamp = QKUtils::millseconds();
  return item;
}

void QKExecProxy::add(QKMethodItem item) {
  // Without a queue (before onPreStart, or when the runtime was missing at that step) the call is
  // lost.
  if (auto queue = mHshaQueue()) queue->add(std::make_shared<const QKMethodItem>(std::move(item)));
}

void QKExecProxy::commitEvent(std::int32_t eventId, const QKOptionalText& arg1, const QKOptionalText& arg2,
                              const QKOptionalText& arg3, const QKOptionalArgs& args) {
  // Same as the page form with no page: slot mO1 carries a null Value.
  commitEvent(std::nullopt, eventId, arg1, arg2, arg3, args);
}

void QKExecProxy::commitEvent(const QKOptionalText& page, std::int32_t eventId, const QKOptionalText& arg1,
                              const QKOptionalText& arg2, const QKOptionalText& arg3, const QKOptionalArgs& args) {
  // Slots map as mO1 page, mO2 to mO4 the three texts and mO5 the arguments; dispatch case 0 reads
  // them back in the same order.
  QKMethodItem item = methodItem(0, eventId);
  item.mO1 = slot(page);
  item.mO2 = slot(arg1);
  item.mO3 = slot(arg2);
  item.mO4 = slot(arg3);
  item.mO5 = slot(args);
  add(std::move(item));
}

namespace {

// An item of two slots: a text and arguments.
QKMethodItem textAndArgs(QKMethodItem item, const QKOptionalText& first, const QKOptionalArgs& second) {
  item.mO1 = slot(first);
  item.mO2 = slot(second);
  return item;
}

}  // namespace

void QKExecProxy::commitEvent(const QKOptionalText& eventName, const QKOptionalArgs& dict) {
  // Custom, begin and end events share this shape and the same event id; dispatch for ids 1, 2 and
  // 4 does not pass the event id on to the executor.
  add(textAndArgs(methodItem(1, 19999), eventName, dict));
}

void QKExecProxy::commitEventBegin(const QKOptionalText& eventName, const QKOptionalArgs& dict) {
  add(textAndArgs(methodItem(2, 19999), eventName, dict));
}

void QKExecProxy::updatePageName(const platform::Value& page, const QKOptionalText& newPageName) {
  QKMethodItem item = methodItem(3);
  // The page is stored as the raw Value, not converted to text, and dispatch hands it back
  // unchanged, so a page of any kind survives the round trip.
  item.mO1 = page;
  item.mO2 = slot(newPageName);
  add(std::move(item));
}

void QKExecProxy::commitEventEnd(const QKOptionalText& eventName, const QKOptionalArgs& dict) {
  add(textAndArgs(methodItem(4, 19999), eventName, dict));
}

void QKExecProxy::updateSessionProperties(const QKOptionalArgs& properties) {
  QKMethodItem item = methodItem(5);
  item.mO1 = slot(properties);
  add(std::move(item));
}

void QKExecProxy::updateUserAccount(const QKOptionalText& nick, const QKOptionalText& userId,
                                    const QKOptionalArgs& args) {
  QKMethodItem item = methodItem(6);
  item.mO1 = slot(nick);
  item.mO2 = slot(userId);
  item.mO3 = slot(args);
  add(std::move(item));
}

void QKExecProxy::updateGPSInfo(const QKOptionalText& page, double longitude, double latitude,
                                const QKOptionalArgs& args) {
  QKMethodItem item = methodItem(7);
  item.mO1 = slot(page);
  // Coordinates travel as text with six decimals, for example 120.5 becomes "120.500000"; the
  // executor receives them as text, not as numbers.
  item.mO2 = platform::stringWithFormat("%f", longitude);
  item.mO3 = platform::stringWithFormat("%f", latitude);
  item.mO4 = slot(args);
  add(std::move(item));
}

void QKExecProxy::userRegister(const QKOptionalText& nick, const QKOptionalArgs& args) {
  add(textAndArgs(methodItem(8), nick, args));
}

void QKExecProxy::trade(const QKOptionalText& orderId, const QKOptionalArgs& args) {
  add(textAndArgs(methodItem(9), orderId, args));
}

void QKExecProxy::ctrlClicked(const QKOptionalText& control, const QKOptionalArgs& args,
                              const QKOptionalText& pageName) {
  QKMethodItem item = textAndArgs(methodItem(10), control, args);
  item.mO3 = slot(pageName);
  add(std::move(item));
}

void QKExecProxy::itemSelected(const QKOptionalText& control, std::int32_t index, const QKOptionalArgs& args,
                               const QKOptionalText& pageName) {
  QKMethodItem item = methodItem(12);
  item.mO1 = slot(control);
  // The index is sent as decimal text; for example 7 becomes "7".
  item.mO2 = std::to_string(index);
  item.mO3 = slot(args);
  item.mO4 = slot(pageName);
  add(std::move(item));
}

void QKExecProxy::pageEnter(const QKOptionalText& page, const QKOptionalArgs& args) {
  add(textAndArgs(methodItem(13), page, args));
}

void QKExecProxy::pageLeave(const QKOptionalText& page, const QKOptionalArgs& args) {
  add(textAndArgs(methodItem(14), page, args));
}

void QKExecProxy::pushArrive(const QKOptionalText& name, const QKOptionalArgs& args) {
  add(textAndArgs(methodItem(15), name, args));
}

void QKExecProxy::pushDisplay(const QKOptionalText& name, const QKOptionalArgs& args) {
  add(textAndArgs(methodItem(16), name, args));
}

void QKExecProxy::pushView(const QKOptionalText& name, const QKOptionalArgs& args) {
  add(textAndArgs(methodItem(17), name, args));
}

void QKExecProxy::searchKeyword(const QKOptionalText& keyword, const QKOptionalText& category,
                                const QKOptionalArgs& args) {
  QKMethodItem item = methodItem(18);
  item.mO1 = slot(keyword);
  item.mO2 = slot(category);
  item.mO3 = slot(args);
  add(std::move(item));
}

void QKExecProxy::share(const QKOptionalText& content, const QKOptionalText& category, const QKOptionalArgs& args) {
  QKMethodItem item = methodItem(20);
  item.mO1 = slot(content);
  item.mO2 = slot(category);
  item.mO3 = slot(args);
  add(std::move(item));
}

// An item with no slots; when it runs, dispatch calls forceUpload(false) on the executor instead
// of uploading at once.
void QKExecProxy::forceUpload() { add(methodItem(21)); }

void QKExecProxy::easyTracePageEnter(const QKOptionalText& page, const QKOptionalArgs& args) {
  add(textAndArgs(methodItem(22), page, args));
}

void QKExecProxy::easyTracePageLeave(const QKOptionalText& page, const QKOptionalArgs& args) {
  add(textAndArgs(methodItem(23), page, args));
}

void QKExecProxy::easyTraceSendCtrlEvent(const QKOptionalText& control, const QKOptionalText& actionName,
                                         const platform::Value& points, const QKOptionalArgs& args,
                                         bool isMethodName) {
  QKMethodItem item = methodItem(24);
  item.mO1 = slot(control);
  item.mO2 = slot(actionName);
  // The points are stored as given, with no conversion, and reach the executor as the same Value.
  item.mO3 = points;
  item.mO4 = slot(args);
  // The flag travels as the text "1" or "0" and reaches the executor as that text, not as a bool.
  item.mO5 = isMethodName ? "1" : "0";
  add(std::move(item));
}

void QKExecProxy::et_updateViewControllerPageName(const QKOptionalText& viewController,
                                                  const QKOptionalText& pageName, const QKOptionalArgs& dict) {
  QKMethodItem item = methodItem(25);
  item.mO1 = slot(viewController);
  item.mO2 = slot(pageName);
  item.mO3 = slot(dict);
  add(std::move(item));
}

void QKExecProxy::h5PageEnter(const QKOptionalArgs& dict, const QKOptionalText& vcName) {
  QKMethodItem item = methodItem(26);
  item.mO1 = slot(dict);
  item.mO2 = slot(vcName);
  add(std::move(item));
}

void QKExecProxy::h5CtrlClicked(const QKOptionalArgs& dict) {
  QKMethodItem item = methodItem(27);
  item.mO1 = slot(dict);
  add(std::move(item));
}

void QKExecProxy::setH5Url(const QKOptionalText& url) {
  QKMethodItem item = methodItem(28);
  item.mO1 = slot(url);
  add(std::move(item));
}

// ---- dispatch ----

void QKExecProxy::turnOnExecDispatch() {
  auto queue = mHshaQueue();
  // Only the call that flips the switch adds the force-upload marker, and that add flushes the
  // buffer first: every buffered call runs, then one immediate upload follows.
  if (queue && queue->switchOn()) queue->waitingForDispatchComplete();
}

void QKExecProxy::waitingForDispatchComplete() {
  if (auto queue = mHshaQueue()) queue->waitingForDispatchComplete();
}

void QKExecProxy::onObjectDispatch(const QKMethodItemPtr& item) {
  // Runs on the serial dispatch queue, one item at a time; with no executor the item is dropped.
  auto exec = mExec();
  if (!exec) return;
  if (!item) {
    // A null item is the marker and means upload now, unlike the deferred forced upload of method
    // id 21.
    exec->forceUpload(true);
    return;
  }
  dispatch(*exec, *item);
}

void QKExecProxy::dispatch(QKExec& exec, const QKMethodItem& i) {
  const std::int64_t t = i.mTimestamp;
  // The operations for ids 3, 5, 25 and 28 take no time parameter, and the forced upload takes
  // none either, so for those the item's timestamp is unused.
  switch (i.mMethodId) {
    case 0: exec.commitEvent(text(i.mO1), i.mEventId, text(i.mO2), text(i.mO3), text(i.mO4), args(i.mO5), t); break;
    case 1: exec.commitEvent(text(i.mO1), args(i.mO2), t); break;
    case 2: exec.commitEventBegin(text(i.mO1), args(i.mO2), t); break;
    case 3: exec.updatePageName(i.mO1, text(i.mO2)); break;
    case 4: exec.commitEventEnd(text(i.mO1), args(i.mO2), t); break;
    case 5: exec.updateSessionProperties(args(i.mO1)); break;
    case 6: exec.updateUserAccount(text(i.mO1), text(i.mO2), args(i.mO3), t); break;
    case 7: exec.updateGPSInfo(text(i.mO1), text(i.mO2), text(i.mO3), args(i.mO4), t); break;
    case 8: exec.userRegister(text(i.mO1), args(i.mO2), t); break;
    case 9: exec.trade(text(i.mO1), args(i.mO2), t); break;
    case 10: exec.ctrlClicked(text(i.mO1), args(i.mO2), text(i.mO3), t); break;
    // The index comes back as the text it was sent as, not as a number.
    case 12: exec.itemSelected(text(i.mO1), text(i.mO2), args(i.mO3), text(i.mO4), t); break;
    case 13: exec.pageEnter(text(i.mO1), args(i.mO2), t); break;
    case 14: exec.pageLeave(text(i.mO1), args(i.mO2), t); break;
    case 15: exec.pushArrive(text(i.mO1), args(i.mO2), t); break;
    case 16: exec.pushDisplay(text(i.mO1), args(i.mO2), t); break;
    case 17: exec.pushView(text(i.mO1), args(i.mO2), t); break;
    case 18: exec.searchKeyword(text(i.mO1), text(i.mO2), args(i.mO3), t); break;
    case 20: exec.share(text(i.mO1), text(i.mO2), args(i.mO3), t); break;
    case 21: exec.forceUpload(false); break;
    case 22: exec.easyTracepageEnter(text(i.mO1), args(i.mO2), t); break;
    case 23: exec.easyTracePageLeave(text(i.mO1), args(i.mO2), t); break;
    case 24: exec.easyTraceSendCtrlEvent(text(i.mO1), text(i.mO2), i.mO3, args(i.mO4), text(i.mO5), t); break;
    case 25: exec.et_updateViewControllerPageName(text(i.mO1), text(i.mO2), args(i.mO3)); break;
    case 26: exec.h5PageEnter(args(i.mO1), text(i.mO2), t); break;
    case 27: exec.h5CtrlClicked(args(i.mO1), t); break;
    case 28: exec.setH5Url(text(i.mO1)); break;
    // Ids with no case here, such as 11 or 19, reach this branch and do nothing.
    default: break;
  }
}

// ---- direct calls ----

void QKExecProxy::setKey(const QKOptionalText& appKey, const QKOptionalText& appSecret) {
  // Direct calls skip the buffer, so they take effect even while dispatch is off, and can run
  // before calls queued earlier that are still waiting.
  if (auto exec = mExec()) exec->setKey(appKey, appSecret);
}

void QKExecProxy::setChannel(const QKOptionalText& channel) {
  if (auto exec = mExec()) exec->setChannel(channel);
}

void QKExecProxy::setAppVersion(const QKOptionalText& version) {
  if (auto exec = mExec()) exec->setAppVersion(version);
}

void QKExecProxy::setEventDispatchDelegate(std::shared_ptr<QKEventDispatchProtocol> delegate) {
  if (auto exec = mExec()) exec->setEventDispatchDelegate(std::move(delegate));
}

void QKExecProxy::turnOffLogFriendly() {
  if (auto exec = mExec()) exec->turnOffLogFriendly();
}

void QKExecProxy::turnOffCrashHandler() {
  if (auto exec = mExec()) exec->turnOffCrashHandler();
}

void QKExecProxy::turnOnDebug() {
  if (auto exec = mExec()) exec->turnOnDebug();
}

void QKExecProxy::updateQKSIDToCookie(const QKOptionalText& url) {
  if (auto exec = mExec()) exec->updateQKSIDToCookie(url);
}

void QKExecProxy::updateQKCookie(const QKOptionalText& url, const QKOptionalArgs& dict) {
  if (auto exec = mExec()) exec->updateQKCookie(url, dict);
}

void QKExecProxy::reset() {
  if (auto exec = mExec()) exec->reset();
}

void QKExecProxy::useSimplePageName() {
  if (auto exec = mExec()) exec->useSimplePageName();
}

void QKExecProxy::bindPageName(const QKOptionalArgs& names) {
  if (auto exec = mExec()) exec->bindPageName(names);
}

QKOptionalText QKExecProxy::qksid() const {
  auto exec = mExec();
  // Without an executor there is no session id.
  return exec ? exec->qksid() : std::nullopt;
}

void QKExecProxy::enterBackground() {
  if (auto exec = mExec()) {
    // Both steps run in this order on the caller's thread, ahead of any queued calls that are
    // still waiting.
    exec->preEnterBackground();
    exec->enterBackground();
  }
}

void QKExecProxy::enterForeground() {
  if (auto exec = mExec()) {
    exec->preEnterForeground();
    exec->enterForeground();
  }
}

// ---- navigation tracking ----

void QKExecProxy::turnOnGlobalNavigationTrack(std::vector<std::string> excludedPages) {
  // The excluded names are stored before the runtime check, so they are kept even when nothing
  // else can be set up.
  excludePages_.set(std::move(excludedPages));
  auto runtime = mRuntime();
  if (!runtime) return;
  if (auto soft = runtime->mSoftConfig()) soft->setMIsGlobalNavigationTrack(true);
  auto helper = QKNavigationDelegateHelper::sharedHelper();
  // Without a module manager the helper is still started; it is just not registered as a module.
  if (auto manager = runtime->mModuleManager()) manager->addModule(helper);
  helper->start();
}

void QKExecProxy::didShowViewController(platform::NavigationController&, platform::ViewController& viewController,
                                        bool) {
  // Exclusion matches the exact class name of the controller's dynamic type, so a subclass of an
  // excluded class has its own name and is not excluded.
  const std::string name = platform::classNameOf(typeid(viewController));
  // The search runs on a copy, so a concurrent turnOnGlobalNavigationTrack cannot change the list
  // while it is being searched.
  const auto excluded = excludePages_.get();
  if (std::find(excluded.begin(), excluded.end(), name) != excluded.end()) {
    QKLogger::i(1, "AavigationController", "Skip:%@", name);
    return;
  }
  // The page enter goes straight to the executor with no arguments and the current time, bypassing
  // the buffer even while dispatch is off.
  if (auto exec = mExec()) exec->pageEnter(name, std::nullopt, QKUtils::millseconds());
}

// ---- module steps ----

void QKExecProxy::onPreStart() {
  auto runtime = mRuntime();
  if (!runtime) return;
  auto exec = runtime->makeExec();
  // The runtime is handed to the executor before its preStart runs.
  exec->setMRuntime(runtime);
  exec->preStart();
  // The executor is stored before the queue exists, so a queued call arriving in between is
  // dropped by add for lack of a queue.
  exec_.set(std::move(exec));
  auto queue = std::make_shared<QKHshaQueue>();
  // The delegate is set before start; the proxy is referenced weakly, so the queue does not keep
  // it alive.
  queue->setMDelegate(weak_from_this());
  queue->start();
  queue_.set(std::move(queue));
}

void QKExecProxy::onStart() {
  if (auto exec = mExec()) exec->start();
}

void QKExecProxy::onPreStop() {
  if (auto exec = mExec()) exec->preStop();
}

void QKExecProxy::onStop() {
  // The executor is stopped before the queue is shut down.
  if (auto exec = mExec()) exec->stop();
  if (auto queue = mHshaQueue()) queue->shutdown();
}
