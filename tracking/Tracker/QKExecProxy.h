// QKExecProxy, QKHshaQueue and QKMethodItem: the door through which every
// tracking call reaches the usage tracker's executor (QKExec.h).
//
// The proxy exists from the engine's pre-start on. When it pre-starts it
// makes the executor (from the runtime's executor factory, so tests can
// watch it) and its queue, and it passes its module steps on to the
// executor (the stop also shuts the queue down, which changes nothing).
//
// Queued calls: each becomes one `QKMethodItem` (its method id, event id,
// arguments in `mO1`... and the time of the call in ms) handed to the queue.
// Until dispatch is switched on the queue only buffers, at most 10,000
// items (later ones are dropped without a word); from then on every item
// goes, in the order of the calls, to the serial dispatch queue
// "QKHshaQueue", where the proxy hands it to the executor operation of its
// method id, with the time of the call:
//
//   0 commit   1 custom   2 begin   3 page name   4 end   5 session props
//   6 account  7 location 8 register 9 trade  10 click  12 item selected
//   13 page enter  14 page leave  15-17 push  18 search  20 share
//   21 force upload  22, 23 automatic page enter, leave  24 automatic click
//   25 automatic page name  26 web page  27 web click  28 web URL
//
// (an item of any other id is dropped). The force-upload marker (a null
// item) makes the executor flush and upload at once. `turnOnExecDispatch`
// switches dispatch on once and adds the marker, so the buffered calls run
// first and one upload follows; a second switch-on does nothing. A public
// forced upload (id 21) makes the executor queue the marker
// (`waitingForDispatchComplete`) behind every call made before it ran.
//
// Direct calls go to the executor at once on the caller's thread: the
// settings, the cookies, reset, simple page names, bound page names, the
// session id, background and foreground.
//
// Navigation tracking: `turnOnGlobalNavigationTrack` keeps the excluded
// controller class names, sets the soft configuration's switch and starts
// the navigation helper as a module; a shown controller then commits a page
// enter directly on the executor with its class name, unless it is
// excluded ("Skip:%@", tag "AavigationController").
//
// Threads: every call from any thread. Building an item and adding it run on
// the caller's thread; the queue's buffer and switch are guarded by one lock,
// held while an item is posted, so items reach the dispatch queue in the
// order of the calls. Queued executor calls run one at a time on
// "QKHshaQueue".
// Ownership: the runtime owns the proxy; the proxy owns the executor and the
// queue; the queue and its posted items hold the proxy weakly (a late item
// finds no proxy and is dropped).
// Failure: none; a call without an executor is dropped.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/dispatch.h"
#include "platform/core/guarded.h"
#include "platform/core/value.h"
#include "platform/ui/navigation_controller.h"
#include "tracking/Tracker/QKExec.h"
#include "tracking/Tracker/QKModule.h"

// One queued call: which operation, its event id, its arguments (null for
// none) and the time of the call in ms since 1970.
struct QKMethodItem {
  std::int32_t mMethodId = 0;
  std::int32_t mEventId = 0;
  platform::Value mO1, mO2, mO3, mO4, mO5, mO6, mO7, mO8;
  std::int64_t mTimestamp = 0;
};

using QKMethodItemPtr = std::shared_ptr<const QKMethodItem>;

class QKHshaQueueDelegate {
 public:
  virtual ~QKHshaQueueDelegate() = default;
  // One item, on the dispatch queue; null is the force-upload marker.
  virtual void onObjectDispatch(const QKMethodItemPtr& item) = 0;
};

class QKHshaQueue {
 public:
  static constexpr std::size_t kBufferLimit = 10000;

  // A new empty buffer, a new dispatch queue, switch off.
  void start();
  // Buffers or posts the item (null: the marker); dropped before `start`.
  void add(QKMethodItemPtr item);
  void waitingForDispatchComplete() { add(nullptr); }
  // Does nothing: items are still dispatched after it.
  void shutdown() {}

  void setMDelegate(std::weak_ptr<QKHshaQueueDelegate> delegate);
  bool mDispatchSwitch() const;
  // Switches dispatch on; true when it was off.
  bool switchOn();
  std::size_t bufferedCount() const;
  // The serial queue "QKHshaQueue" (none before `start`).
  platform::DispatchQueuePtr mDispatchQueue() const;

 private:
  void post(QKMethodItemPtr item);

  mutable std::mutex mu_;
  std::vector<QKMethodItemPtr> items_;
  bool dispatchSwitch_ = false;
  platform::DispatchQueuePtr queue_;
  std::weak_ptr<QKHshaQueueDelegate> delegate_;
};

class QKExecProxy : public QKRuntimeModule,
                    public QKHshaQueueDelegate,
                    public platform::NavigationControllerDelegate,
                    public std::enable_shared_from_this<QKExecProxy> {
 public:
  static constexpr std::size_t kBufferLimit = QKHshaQueue::kBufferLimit;

  std::shared_ptr<QKExec> mExec() const { return exec_.get(); }
  std::shared_ptr<QKHshaQueue> mHshaQueue() const { return queue_.get(); }

  // Queued calls (the method ids above).
  void commitEvent(std::int32_t eventId, const QKOptionalText& arg1, const QKOptionalText& arg2,
                   const QKOptionalText& arg3, const QKOptionalArgs& args);
  void commitEvent(const QKOptionalText& page, std::int32_t eventId, const QKOptionalText& arg1,
                   const QKOptionalText& arg2, const QKOptionalText& arg3, const QKOptionalArgs& args);
  void commitEvent(const QKOptionalText& eventName, const QKOptionalArgs& dict);
  void commitEventBegin(const QKOptionalText& eventName, const QKOptionalArgs& dict);
  void commitEventEnd(const QKOptionalText& eventName, const QKOptionalArgs& dict);
  void updatePageName(const platform::Value& page, const QKOptionalText& newPageName);
  void updateSessionProperties(const QKOptionalArgs& properties);
  void updateUserAccount(const QKOptionalText& nick, const QKOptionalText& userId, const QKOptionalArgs& args);
  void updateGPSInfo(const QKOptionalText& page, double longitude, double latitude, const QKOptionalArgs& args);
  void userRegister(const QKOptionalText& nick, const QKOptionalArgs& args);
  void trade(const QKOptionalText& orderId, const QKOptionalArgs& args);
  void ctrlClicked(const QKOptionalText& control, const QKOptionalArgs& args, const QKOptionalText& pageName);
  void itemSelected(const QKOptionalText& item, std::int32_t index, const QKOptionalArgs& args,
                    const QKOptionalText& pageName);
  void pageEnter(const QKOptionalText& page, const QKOptionalArgs& args);
  void pageLeave(const QKOptionalText& page, const QKOptionalArgs& args);
  void pushArrive(const QKOptionalText& name, const QKOptionalArgs& args);
  void pushDisplay(const QKOptionalText& name, const QKOptionalArgs& args);
  void pushView(const QKOptionalText& name, const QKOptionalArgs& args);
  void searchKeyword(const QKOptionalText& keyword, const QKOptionalText& category, const QKOptionalArgs& args);
  void share(const QKOptionalText& content, const QKOptionalText& category, const QKOptionalArgs& args);
  void forceUpload();
  void easyTracePageEnter(const QKOptionalText& page, const QKOptionalArgs& args);
  void easyTracePageLeave(const QKOptionalText& page, const QKOptionalArgs& args);
  void easyTraceSendCtrlEvent(const QKOptionalText& control, const QKOptionalText& actionName,
                              const platform::Value& points, const QKOptionalArgs& args, bool isMethodName);
  void et_updateViewControllerPageName(const QKOptionalText& viewController, const QKOptionalText& pageName,
                                       const QKOptionalArgs& dict);
  void h5PageEnter(const QKOptionalArgs& dict, const QKOptionalText& vcName);
  void h5CtrlClicked(const QKOptionalArgs& dict);
  void setH5Url(const QKOptionalText& url);

  // Direct calls.
  void setKey(const QKOptionalText& appKey, const QKOptionalText& appSecret);
  void setChannel(const QKOptionalText& channel);
  void setAppVersion(const QKOptionalText& version);
  void setEventDispatchDelegate(std::shared_ptr<QKEventDispatchProtocol> delegate);
  void turnOffLogFriendly();
  void turnOffCrashHandler();
  void turnOnDebug();
  void updateQKSIDToCookie(const QKOptionalText& url);
  void updateQKCookie(const QKOptionalText& url, const QKOptionalArgs& dict);
  void reset();
  void useSimplePageName();
  void bindPageName(const QKOptionalArgs& names);
  QKOptionalText qksid() const;
  void enterBackground();
  void enterForeground();

  // Dispatch control.
  void turnOnExecDispatch();
  void waitingForDispatchComplete();

  // Navigation tracking.
  void turnOnGlobalNavigationTrack(std::vector<std::string> excludedPages);
  std::vector<std::string> mExcludePages() const { return excludePages_.get(); }
  void didShowViewController(platform::NavigationController& navigationController,
                             platform::ViewController& viewController, bool animated) override;

  void onObjectDispatch(const QKMethodItemPtr& item) override;

 protected:
  void onPreStart() override;
  void onStart() override;
  void onPreStop() override;
  void onStop() override;

 private:
  // A new item stamped now.
  static QKMethodItem methodItem(std::int32_t methodId, std::int32_t eventId = 0);
  void add(QKMethodItem item);
  void dispatch(QKExec& exec, const QKMethodItem& item);

  platform::Guarded<std::shared_ptr<QKExec>> exec_;
  platform::Guarded<std::shared_ptr<QKHshaQueue>> queue_;
  platform::Guarded<std::vector<std::string>> excludePages_;
};
