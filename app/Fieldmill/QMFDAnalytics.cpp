/*
 * Turns application notifications into events of the shared FDAnalytics tracker. The constructor
 * registers one block observer per notification name on the main queue. It keeps each Observation
 * in `observations_`, so the observers last exactly as long as the instance. Each block first
 * checks the result object carried in the notification, with errorNumberIsZero or isResultOK, and
 * tracks nothing when FDAnalytics has no shared instance. sharedAnalytics makes one instance on
 * first use.
 */
#include "app/Fieldmill/QMFDAnalytics.h"

#include "app/Categories/FoundationExtensions.h"
#include "app/Fieldmill/QMUsageTracker.h"
#include "platform/core/dispatch.h"
#include "service/Core/Protocol/QMNotification.h"
#include "service/Fieldmill/FDAnalytics.h"
#include "service/Models/QMUserInfo.h"

namespace {

// The result's error number text is "0".
bool errorNumberIsZero(const platform::Notification& notification) {
  // A missing result object and a result without an error number both fail. Only the text "0"
  // passes, so "20001" does too.
  auto result = QMNotification::fromUserInfo(notification.userInfo);
  return result && result->errNo == "0";
}

// Runs `track` with the shared tracker when there is one.
template <typename F>
void withTracker(F track) {
  if (auto analytics = FDAnalytics::sharedInstance()) track(*analytics);
}

void trackWhenOK(unsigned long event, std::optional<platform::Dict> properties,
                 const platform::Notification& notification) {
  // A failing result stops here, before the tracker is even looked up.
  if (!isResultOK(notification)) return;
  withTracker([&](FDAnalytics& analytics) { analytics.trackEvent(event, properties); });
}

}  // namespace

void trackEvent(FDAnalytics& analytics, unsigned long event, unsigned long page) {
  // The page is written as a value, so page 3000 is recorded as P300 = V3000.
  analytics.trackEvent(event, platform::Dict{{StringFromQMFDKey(kQMFDPageKey), StringFromQMFDValue(page)}});
}

QMFDAnalytics& QMFDAnalytics::sharedAnalytics() {
  // A function-local static is built once, on the first call; the language makes that first
  // construction thread-safe.
  static QMFDAnalytics shared;
  return shared;
}

QMFDAnalytics::QMFDAnalytics() { registerAnalyticObservers(); }

void QMFDAnalytics::observerName(std::string name, platform::NotificationBlock block) {
  observations_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
      std::move(name), nullptr, platform::DispatchQueue::mainQueue(), std::move(block)));
}

void QMFDAnalytics::registerAnalyticObservers() {
  observerName(kNotifiActivateSite, [](const platform::Notification& n) {
    if (!errorNumberIsZero(n)) return;
    const QMUserInfo& user = QMUserInfo::getInstance();
    withTracker([&](FDAnalytics& analytics) {
      analytics.identifyWithUserId(user.userID());
      analytics.trackEvent(3019);
    });
    // The usage tracker is updated outside withTracker, so it learns the account even when no
    // FDAnalytics instance exists.
    if (auto tracker = QMUsageTracker::shared()) tracker->updateUserAccount(user.userName(), user.userID());
  });
  observerName(kQMNotifyLogout, [](const platform::Notification&) {
    withTracker([](FDAnalytics& analytics) {
      analytics.identifyWithUserId("0");
      analytics.trackEvent(3020);
    });
  });
  observerName(kNotifiAddAlbumFinish, [](const platform::Notification& n) {
    if (errorNumberIsZero(n)) withTracker([](FDAnalytics& analytics) { analytics.trackEvent(3059); });
  });
  // Builds the P301 property. Each share observer captures its own copy when it is registered.
  const auto sharedTo = [](unsigned long where) {
    return platform::Dict{{StringFromQMFDKey(301), StringFromQMFDValue(where)}};
  };
  observerName(kQMNotificationShareAlbumTVFinished,
               [properties = sharedTo(3018)](const platform::Notification& n) { trackWhenOK(3065, properties, n); });
  observerName(kQMNotificationShareAlbumFinished,
               [properties = sharedTo(3019)](const platform::Notification& n) { trackWhenOK(3065, properties, n); });
  observerName(kQMNotificationBindTVFinished,
               [](const platform::Notification& n) { trackWhenOK(3079, std::nullopt, n); });
  observerName(kQMNotificationUnbindTVFinished,
               [](const platform::Notification& n) { trackWhenOK(3080, std::nullopt, n); });
}
