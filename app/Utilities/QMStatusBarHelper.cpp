/*
 * Shows short texts in the status-bar message overlay after a short delay, through one
 * process-wide helper. The constructor registers the house style and subscribes to three
 * application notifications on the main queue. The background and resign-active notifications both
 * dismiss whatever the overlay shows. displayStatusMessage keeps at most one pending one-shot
 * timer. Each call invalidates the previous timer and schedules a new one whose block holds only
 * the text, re-registers the style if the overlay lost it, and then shows the text.
 */
#include "app/Utilities/QMStatusBarHelper.h"

#include "app/Categories/UIKitExtensions.h"
#include "platform/core/check.h"
#include "platform/core/dispatch.h"
#include "platform/ui/application.h"
#include "platform/ui/status_bar_message.h"

using namespace platform;

QMStatusBarHelper& QMStatusBarHelper::sharedHelper() {
  // A function-local static is built once on the first call and held until exit, which is what
  // lets the constructor's observers capture this.
  static const std::shared_ptr<QMStatusBarHelper> helper = std::make_shared<QMStatusBarHelper>();
  return *helper;
}

// Static so the timer block, which captures only the text and not the helper, can call it again.
void QMStatusBarHelper::registerStyle() {
  StatusBarMessageStyle style;
  style.font = Font::boldSystemFontOfSize(13);
  style.textColor = Color::blackColor();
  style.barColor = colorWithHexValue(0xF8F8F8);
  style.animation = StatusBarMessageAnimation::Fade;
  StatusBarMessage::shared().registerStyle(kQMStatusNotifyStyle, style);
}

QMStatusBarHelper::QMStatusBarHelper() {
  registerStyle();
  auto& center = NotificationCenter::defaultCenter();
  // The helper lives for the process: its observers may capture it.
  background_ = center.addObserver(kApplicationDidEnterBackgroundNotification, nullptr, DispatchQueue::mainQueue(),
                                   [this](const Notification&) { appWillResignActive(); });
  resignActive_ = center.addObserver(kApplicationWillResignActiveNotification, nullptr, DispatchQueue::mainQueue(),
                                     [this](const Notification&) { appWillResignActive(); });
  becomeActive_ = center.addObserver(kApplicationDidBecomeActiveNotification, nullptr, DispatchQueue::mainQueue(),
                                     [this](const Notification&) { appDidBecomeActive(); });
}

QMStatusBarHelper::~QMStatusBarHelper() {
  if (statusBarDisplayBlock_) statusBarDisplayBlock_->invalidate();
}

void QMStatusBarHelper::displayStatusMessage(const std::string& text) {
  assertOnMain();
  if (statusBarDisplayBlock_) statusBarDisplayBlock_->invalidate();
  // Swapping the timer here is why only the last call in a burst shows.
  statusBarDisplayBlock_ = Timer::scheduled(kQMStatusMessageDelay, false, [text](Timer&) {
    if (!StatusBarMessage::shared().style(kQMStatusNotifyStyle)) registerStyle();
    StatusBarMessage::shared().showWithStatus(text, kQMStatusNotifyStyle, kQMStatusMessageDuration);
  });
}

void QMStatusBarHelper::appWillResignActive() { StatusBarMessage::shared().dismiss(); }
