// The glue between application notifications and the data-collection
// tracker (FDAnalytics):
//
//   - `trackEvent(analytics, event, page)` (trackEvent:inPage:) records the
//     numbered event with the one property P300 = V<page>, on the caller's
//     thread (the tracker queues it on its own queue);
//   - QMFDAnalytics turns these notifications, each carrying the older
//     layer's result object under "notifi_key", into events of the shared
//     tracker:
//
//   notification                                condition          effect
//   "notifi_activate_site"                      error number "0"   identify the user id; E3019; the
//                                                                  usage tracker learns the account
//   "qmNotifyLogout"                            none               identify "0"; E3020
//   "notifi_add_album_finish"                   error number "0"   E3059
//   "QM_NOTIFICATION_SHARE_ALBUM_TV_FINISHED"   result OK          E3065 with P301 = V3018
//   "QM_NOTIFICATION_SHARE_ALBUM_FINISHED"      result OK          E3065 with P301 = V3019
//   "QM_NOTIFICATION_BIND_TV_FINISHED"          result OK          E3079
//   "QM_NOTIFICATION_UNBIND_TV_FINISHED"        result OK          E3080
//
// "error number "0"" needs the result's error number text to be "0"; "result
// OK" also takes a result without an error number. A notification whose
// condition fails tracks nothing; so does one when no shared tracker exists.
// Nothing in the application makes the shared instance.
//
// Threads: the observers run on the main queue; `trackEvent` on any thread.
// Ownership: an instance holds its observers; they end with it (the shared
// one lives for the run).
// Failure: none.
#pragma once

#include <string>
#include <vector>

#include "platform/core/notification_center.h"

class FDAnalytics;

inline constexpr const char* kQMNotifyLogout = "qmNotifyLogout";
inline constexpr const char* kNotifiAddAlbumFinish = "notifi_add_album_finish";
inline constexpr const char* kQMNotificationShareAlbumTVFinished = "QM_NOTIFICATION_SHARE_ALBUM_TV_FINISHED";
inline constexpr const char* kQMNotificationShareAlbumFinished = "QM_NOTIFICATION_SHARE_ALBUM_FINISHED";
inline constexpr const char* kQMNotificationBindTVFinished = "QM_NOTIFICATION_BIND_TV_FINISHED";
inline constexpr const char* kQMNotificationUnbindTVFinished = "QM_NOTIFICATION_UNBIND_TV_FINISHED";

// The page property's key number (P300).
inline constexpr unsigned long kQMFDPageKey = 300;

void trackEvent(FDAnalytics& analytics, unsigned long event, unsigned long page);

class QMFDAnalytics {
 public:
  static QMFDAnalytics& sharedAnalytics();
  // Registers the observers of the table above.
  QMFDAnalytics();
  QMFDAnalytics(const QMFDAnalytics&) = delete;
  QMFDAnalytics& operator=(const QMFDAnalytics&) = delete;

  void registerAnalyticObservers();
  // A block observer of `name`, any sender, on the main queue.
  void observerName(std::string name, platform::NotificationBlock block);

 private:
  std::vector<platform::Observation> observations_;
};
