// FDAnalytics: the data-collection tracker. Screens record numbered usage
// events; the tracker keeps them as self-contained records in a bounded queue
// and posts them, in signed batches, to the data-collection service's
// "/track".
//
// Creation: the application makes one shared tracker at launch with its
// security box (`sharedInstanceWithSecurityBox`), sets platform "3", channel
// "30001" and user "0"; the session service identifies the signed-in user
// after every sign-in; signing out calls `flush` and then `reset`. Every
// other caller reaches it through `sharedInstance`. The server's base URL is
// the deployment setting "fdanalytics" of the environment table (one value
// per environment), else this build's own.
//
// Records: a record (a Dict) holds, a later entry replacing an earlier one of
// the same key: the automatic device properties; "app_key" (when there is
// one); "time" (whole milliseconds since 1970 at the call); "user_id";
// "device_id"; the super properties; "properties" (the caller's, when given);
// "channel_id"; "platform_id"; "event". A missing user, device, channel,
// platform or event removes the entry of that key. The queue keeps the newest
// 500 records. Numbered events are named "E<n>" (`trackEvent`), numbered
// property keys and values "P<n>" and "V<n>" (`StringFromQMFDKey`,
// `StringFromQMFDValue`).
//
// Upload (`flush`): the queue goes out oldest first in batches of at most 50,
// one POST "<serverURL>/track" each with the header "Accept-Encoding: gzip"
// and the raw body "t=<seconds>&data=<Base64 of the batch's JSON>&sign=<32
// lower-case hex digits>" (nothing percent-encoded); the signature is the
// security box's over [t followed by data, a null marker], or, for a tracker
// made from a key and a secret, the MD5 of t, data and the secret. A batch
// leaves the queue only when the service accepted it (a 2xx status): on a
// transport failure or any other status the flush stops, and that batch and
// the records behind it stay at the front of the queue, oldest first (within
// the 500-record bound), for the next flush. JSON has no dates: a date inside
// properties travels as the text of its whole seconds; bytes, objects,
// non-finite numbers and text that is not UTF-8 travel as description texts,
// with a warning logged.
//
// Life cycle: becoming active starts a repeating flush timer (`flushInterval`,
// 60 seconds; 0: none) on the main loop, resigning active stops it and
// records the "session" event (properties "start", the date of becoming
// active, and "length", its whole seconds until now, as text). Entering the
// background opens a background task, flushes (`flushOnBackground`), then
// archives what is left and ends the task; returning to the foreground ends
// the task if it is still open; termination archives. The automatic
// property "wifi" follows the network status (XRDevice.h): true when the
// network is reached over Wi-Fi; "radio" follows the phone's radio access
// technology.
//
// Archives: "FDAnalytics-<app key>-events.plist" (the queue) and
// "FDAnalytics-<app key>-properties.plist" ({"deviceId", "userId"}) in the
// Library folder, keyed archives written whole or not at all (a crash while
// writing leaves the previous file). They are written while the application
// is in the background (a record, an identify), at a reset, after the flush
// of entering the background and at termination, and read and removed when a
// tracker is made. A damaged file is logged and removed; it gives nothing.
// The device id is kept in the user defaults under
// "FDAnalytics-fallback-uuid" (the identifier for vendor, else a random UUID).
//
// Threads: every public call from any thread. The queue, the identity and the
// automatic properties change only on the tracker's serial queue
// "com.fdanalytics.serialQueue": the calls queue their work there and return
// at once, in order; an upload holds the queue until its last batch is
// answered, so records, identifies and resets made meanwhile follow it. The
// timer lives on the main loop. Life-cycle handlers run where the
// application's notifications are delivered (the main thread).
// Ownership: trackers are shared (`std::shared_ptr`); the shared tracker lives
// for the whole process. Work queued by a tracker holds it weakly; a tracker
// that goes stops observing and ends an open background task.
// Failure: reported by log lines only (category "fieldmill"), each naming the
// tracker as "<FDAnalytics: address app key>". A tracker made without a box
// from a key that is not 32 characters (or not a plain name) or a secret that
// is not 128 characters raises `FDAnalyticsInvalidArgument`.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/dispatch.h"
#include "platform/core/guarded.h"
#include "platform/core/notification_center.h"
#include "platform/core/timer.h"
#include "platform/core/value.h"
#include "platform/ui/application.h"
#include "platform/http/url_request.h"
#include "platform/ui/exception.h"
#include "service/Fieldmill/XRSecurityBox.h"

inline constexpr const char* kFDAnalyticsFallbackUUIDKey = "FDAnalytics-fallback-uuid";
inline constexpr std::size_t kFDAnalyticsQueueLimit = 500;
inline constexpr std::size_t kFDAnalyticsBatchSize = 50;

// Creation from a bad key or secret. The user info holds the key under
// "app_key" (the secret is left out of it).
class FDAnalyticsInvalidArgument : public platform::Exception {
 public:
  explicit FDAnalyticsInvalidArgument(platform::Value userInfo)
      : platform::Exception(platform::kInvalidArgumentException, "app key and secret invalid"),
        userInfo_(std::move(userInfo)) {}
  const platform::Value& userInfo() const { return userInfo_; }

 private:
  platform::Value userInfo_;
};

// "P<key>" and "V<value>": the application's numbered property keys and values.
std::string StringFromQMFDKey(unsigned long key);
std::string StringFromQMFDValue(unsigned long value);

class FDAnalytics : public std::enable_shared_from_this<FDAnalytics> {
 public:
  using Ptr = std::shared_ptr<FDAnalytics>;

  // --- creation ---
  // The shared tracker, made with the box by the first call; later calls
  // answer it and ignore their argument.
  static Ptr sharedInstanceWithSecurityBox(std::shared_ptr<XRSecurityBox> box);
  // The shared tracker made from a key and a secret (its own run-once guard,
  // the same slot). Raises as `initWithAppKey`.
  static Ptr sharedInstaceWithAppKey(const std::string& appKey, const std::string& appSecret);
  // The shared tracker; none (and a warning) before one was made.
  static Ptr sharedInstance();
  // A tracker of its own (tests, and the creators above). With a box the key
  // and secret are not used; without one they must be valid (see above).
  static Ptr initWithAppKey(std::optional<std::string> appKey, std::optional<std::string> appSecret,
                            std::shared_ptr<XRSecurityBox> securityBox = nullptr);
  ~FDAnalytics();
  FDAnalytics(const FDAnalytics&) = delete;
  FDAnalytics& operator=(const FDAnalytics&) = delete;

  // --- identity and settings ---
  // A missing or empty id is logged and changes nothing.
  void identifyWithUserId(const std::optional<std::string>& userId);
  // Device id back to the stored one, no user, no super properties, an empty
  // queue (records not sent are dropped); both archives written.
  void reset();
  void setChannel(std::optional<std::string> channel);
  void setPlatform(std::optional<std::string> platform);
  void setSuperProperties(platform::Dict properties);
  std::optional<std::string> channel() const;
  std::optional<std::string> platform() const;
  platform::Dict superProperties() const;
  std::string serverURL() const;
  void setServerURL(std::string url);
  std::string deviceId() const;
  std::optional<std::string> userId() const;
  std::optional<platform::Date> sessionStartAt() const;
  bool showNetworkActivityIndicator() const;
  void setShowNetworkActivityIndicator(bool show);
  bool flushOnBackground() const;
  void setFlushOnBackground(bool flush);
  // Whole seconds; setting restarts the timer at once (0 stops it).
  unsigned long flushInterval() const;
  void setFlushInterval(unsigned long seconds);
  const std::optional<std::string>& appKey() const { return appKey_; }
  const std::shared_ptr<XRSecurityBox>& securityBox() const { return securityBox_; }
  const platform::DispatchQueuePtr& serialQueue() const { return serialQueue_; }
  // "<FDAnalytics: 0x... app key>".
  std::string description() const;

  // --- recording ---
  // Takes the time and a copy of the properties now; queues the record.
  void track(const std::string& event, std::optional<platform::Dict> properties = std::nullopt);
  void beginPageView(const std::string& page) { track(page); }
  void endPageView(const std::string&) {}
  // The application's numbered events: `track` with the name "E<n>".
  void trackEvent(unsigned long event, std::optional<platform::Dict> properties = std::nullopt);

  // --- upload ---
  // Queues an upload of the records the queue holds when it starts.
  void flush();
  // Posts `queue` in batches to `endpoint` until it is empty or a batch is
  // not accepted; a batch accepted leaves the front of `queue`. Blocks the
  // calling queue until the last batch is answered.
  void flushQueue(platform::List& queue, const std::string& endpoint);
  void startFlushTimer();
  void stopFlushTimer();
  void updateNetworkActivityIndicator(bool on) const;
  platform::URLRequest apiRequestWithEndpoint(const std::string& endpoint, const std::string& body) const;
  // Base64 of the batch's compact JSON; "" (and a log line) when it cannot be made.
  std::string encodeAPIData(const platform::List& batch) const;
  // The JSON form of a record value (see above).
  platform::Value JSONSerializableObjectForObject(const platform::Value& value) const;

  // --- life cycle (observed from creation) ---
  void applicationDidBecomeActive();
  void applicationWillResignActive();
  void applicationDidEnterBackground();
  void applicationWillEnterForeground();
  void applicationWillTerminate();
  // A network status of XRDevice.h (2: Wi-Fi).
  void reachabilityChanged(std::int64_t status);
  // The application is in the background (not merely inactive).
  static bool inBackground();

  // --- state, read on the serial queue (waits for the work queued before) ---
  platform::List eventsQueue() const;
  platform::Dict automaticProperties() const;
  std::string eventsFilePath() const;
  std::string propertiesFilePath() const;

 private:
  struct Settings {
    std::string serverURL;
    std::optional<std::string> channel;
    std::optional<std::string> platform;
    std::string deviceId;
    std::optional<std::string> userId;
    platform::Dict superProperties;
    std::optional<platform::Date> sessionStartAt;
    bool showNetworkActivityIndicator = true;
    bool flushOnBackground = true;
    unsigned long flushInterval = 60;
  };

  FDAnalytics(std::optional<std::string> appKey, std::optional<std::string> appSecret,
              std::shared_ptr<XRSecurityBox> box);
  void start();
  void collectAutomaticProperties();
  static std::string defaultDeviceId();

  // On the serial queue.
  void recordEvent(const std::string& event, std::int64_t time, const std::optional<platform::Dict>& properties);
  void refreshTelephonyRadio();
  void archive();
  void archiveEvents();
  void archiveProperties();
  void unarchiveEvents();
  void unarchiveProperties();
  std::optional<platform::Value> unarchiveFile(const std::string& path, const char* kind);
  std::string signBatch(std::int64_t t, const std::string& data) const;
  // Ends the background task when it is still open.
  void endBackgroundTask();

  const std::optional<std::string> appKey_;
  const std::optional<std::string> appSecret_;
  const std::shared_ptr<XRSecurityBox> securityBox_;
  const platform::DispatchQueuePtr serialQueue_;
  platform::Guarded<Settings> settings_;
  std::atomic<platform::BackgroundTaskIdentifier> taskId_{platform::kBackgroundTaskInvalid};
  // On the serial queue.
  platform::List eventsQueue_;
  platform::Dict automaticProperties_;
  // On the main loop.
  platform::TimerPtr timer_;
  std::vector<platform::Observation> observations_;
};
