// Creation, identity, records, the queue and the archive files.
#include "service/Fieldmill/FDAnalytics.h"

#include <sys/utsname.h>

#include <cmath>
#include <mutex>

#include "platform/core/clock.h"
#include "platform/core/log.h"
#include "platform/core/random.h"
#include "platform/core/weak_ptr.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/device.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/telephony.h"
#include "platform/foundation/user_defaults.h"
#include "platform/text/format.h"
#include "platform/text/utf16.h"
#include "service/Core/Common/CommonUtil.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "service/XRFramework/Utilities/XRDevice.h"

namespace {

// Category of every log line written in this file.
constexpr platform::LogCategory kLog{"fieldmill"};

// This build's data-collection server; a deployment sets "fdanalytics".
constexpr const char* kDefaultServerURL = "https://fd.plimbo.com";

// Used when reading archived ids, so a stored number, null or dictionary never becomes an id.
std::optional<std::string> textOf(const platform::Value& v) {
  if (v.isText()) return v.text();
  return std::nullopt;
}

// The hardware model identifier ("hw.machine").
std::string machineModel() {
  // Zero-initialised; when uname fails the model is the empty string rather than unset bytes.
  struct utsname u {};
  return ::uname(&u) == 0 ? std::string(u.machine) : std::string();
}

// Each of the two once flags belongs to one creator, so each creator's initialiser runs at most
// once; both creators write the same tracker slot.
struct SharedSlot {
  platform::Guarded<FDAnalytics::Ptr> tracker;
  std::once_flag withBox;
  std::once_flag withKey;
};

SharedSlot& shared() {
  // Never freed, so no static destructor runs for the slot at process exit.
  static SharedSlot* slot = new SharedSlot();  // lives for the whole process
  return *slot;
}

}  // namespace

// Key 7 gives "P7"; value 12 gives "V12".
std::string StringFromQMFDKey(unsigned long key) { return platform::stringWithFormat("P%lu", key); }
std::string StringFromQMFDValue(unsigned long value) { return platform::stringWithFormat("V%lu", value); }

// --- creation ---

FDAnalytics::Ptr FDAnalytics::sharedInstanceWithSecurityBox(std::shared_ptr<XRSecurityBox> box) {
  SharedSlot& s = shared();
  // Concurrent first callers wait inside call_once until the tracker exists; later calls skip the
  // lambda, ignore `box` and return whatever the slot holds.
  std::call_once(s.withBox, [&] { s.tracker.set(initWithAppKey(std::nullopt, std::nullopt, std::move(box))); });
  return s.tracker.get();
}

FDAnalytics::Ptr FDAnalytics::sharedInstaceWithAppKey(const std::string& appKey, const std::string& appSecret) {
  SharedSlot& s = shared();
  // initWithAppKey may throw FDAnalyticsInvalidArgument; call_once then leaves the flag unset and
  // the exception reaches the caller, so a later call with another key tries again.
  std::call_once(s.withKey, [&] { s.tracker.set(initWithAppKey(appKey, appSecret)); });
  return s.tracker.get();
}

FDAnalytics::Ptr FDAnalytics::sharedInstance() {
  // Only reads the slot and never creates, so it returns null until one of the creators above has
  // run.
  Ptr tracker = shared().tracker.get();
  if (!tracker) platform::logWarning(kLog, "FDAnalytics warning sharedInstance called before sharedInstanceWithToken:");
  return tracker;
}

FDAnalytics::Ptr FDAnalytics::initWithAppKey(std::optional<std::string> appKey, std::optional<std::string> appSecret,
                                             std::shared_ptr<XRSecurityBox> securityBox) {
  // A box supplies the key and does the signing, so any given secret is dropped and the key is not
  // checked.
  if (securityBox) {
    appKey = securityBox->appKey();
    appSecret.reset();
  } else if (!appKey || platform::utf16Length(*appKey) != 32 || !CommonUtil::isSafePathComponent(*appKey) ||
             !appSecret || platform::utf16Length(*appSecret) != 128) {
    // Reached when the key is missing, is not 32 UTF-16 units long, or is not a single path
    // component (it names the archive files), or when the secret is missing or is not 128 units
    // long. Only the key goes into the user info.
    platform::Value userInfo = platform::Dict{};
    if (appKey) userInfo["app_key"] = *appKey;
    throw FDAnalyticsInvalidArgument(std::move(userInfo));
  }
  // The constructor is private, hence `new` rather than make_shared; start runs once the shared
  // pointer owns the tracker, before it is returned.
  Ptr tracker(new FDAnalytics(std::move(appKey), std::move(appSecret), std::move(securityBox)));
  tracker->start();
  return tracker;
}

FDAnalytics::FDAnalytics(std::optional<std::string> appKey, std::optional<std::string> appSecret,
                         std::shared_ptr<XRSecurityBox> box)
    : appKey_(std::move(appKey)),
      appSecret_(std::move(appSecret)),
      securityBox_(std::move(box)),
      serialQueue_(platform::DispatchQueue::serial("com.fdanalytics.serialQueue")) {
  // The settings guard is held through the environment lookup and the device-id read; no other
  // thread has the tracker yet.
  auto settings = settings_.lock();
  const platform::Value url = QMEnvConfig::defaultConfig()->currentEnvValueForKey("fdanalytics");
  // An environment value that is not text, or is empty, falls back to the built-in URL.
  settings->serverURL = url.isText() && !url.text().empty() ? url.text() : kDefaultServerURL;
  // Read from the user defaults; the first call ever creates an id and stores it there (see
  // defaultDeviceId).
  settings->deviceId = defaultDeviceId();
}

void FDAnalytics::start() {
  // Synchronous, so the automatic properties are filled before start returns and before any
  // handler registered below can run.
  serialQueue_->sync([this] { collectAutomaticProperties(); });
  auto weak = platform::weakFrom(this);
  auto& center = platform::NotificationCenter::defaultCenter();
  // Each handler is bound weakly, so a notification that arrives after the tracker is gone calls
  // nothing. The tokens kept in observations_ hold the registrations until the destructor clears
  // them.
  auto observe = [&](const char* name, const void* object, void (FDAnalytics::*handler)()) {
    observations_.push_back(center.addObserver(
        name, object, nullptr,
        platform::bindWeak(weak, [handler](FDAnalytics& self, const platform::Notification&) { (self.*handler)(); })));
  };
  // The network status becomes "wifi".
  XRDevice::currentDevice();  // the device's network watch runs from here on
  // Any sender is accepted (object null); the status is read as an integer from the notification's
  // user info.
  observations_.push_back(
      center.addObserver(XRDeviceNetworkStatusNotification, nullptr, nullptr,
                         platform::bindWeak(weak, [](FDAnalytics& self, const platform::Notification& n) {
                           self.reachabilityChanged(n.userInfo[XRDeviceNetworkStatusKey].intValue());
                         })));
  // The radio is read once now and again on every radio-change notification, each time on the
  // serial queue, because refreshTelephonyRadio writes automaticProperties_ and asserts it runs on
  // that queue.
  if (CommonUtil::isIOS7()) {
    serialQueue_->async(platform::bindWeak(weak, &FDAnalytics::refreshTelephonyRadio));
    observations_.push_back(center.addObserver(
        platform::kRadioAccessTechnologyDidChangeNotification, nullptr, nullptr,
        platform::bindWeak(weak, [](FDAnalytics& self, const platform::Notification&) {
          // The notification may arrive on any thread, so the handler only hops to the serial
          // queue; the new weak handle keeps the queued work from holding the tracker.
          self.serialQueue_->async(platform::bindWeak(platform::weakFrom(&self), &FDAnalytics::refreshTelephonyRadio));
        })));
  }
  // Life-cycle notifications are matched only when the shared application object sends them.
  const void* app = &platform::Application::shared();
  observe(platform::kApplicationDidBecomeActiveNotification, app, &FDAnalytics::applicationDidBecomeActive);
  observe(platform::kApplicationWillResignActiveNotification, app, &FDAnalytics::applicationWillResignActive);
  observe(platform::kApplicationDidEnterBackgroundNotification, app, &FDAnalytics::applicationDidEnterBackground);
  observe(platform::kApplicationWillEnterForegroundNotification, app, &FDAnalytics::applicationWillEnterForeground);
  observe(platform::kApplicationWillTerminateNotification, app, &FDAnalytics::applicationWillTerminate);
  // Archived records and identity load after the observers are registered and before start
  // returns; each file is deleted as it is read.
  serialQueue_->sync([this] {
    unarchiveEvents();
    unarchiveProperties();
  });
}

FDAnalytics::~FDAnalytics() {
  // Observers are dropped first, then the timer is stopped and any open background task is ended.
  observations_.clear();
  if (timer_) timer_->invalidate();
  // exchange takes the id and stores the invalid marker in one step, so with other code that
  // exchanges taskId_ the task is ended at most once.
  const auto task = taskId_.exchange(platform::kBackgroundTaskInvalid);
  if (task != platform::kBackgroundTaskInvalid) platform::Application::shared().endBackgroundTask(task);
}

void FDAnalytics::collectAutomaticProperties() {
  // Runs once, from start; every record begins as a copy of this dictionary.
  platform::assertOnQueue(*serialQueue_);
  auto& device = platform::Device::current();
  auto& bundle = platform::Bundle::main();
  platform::Dict& p = automaticProperties_;
  p["fda_lib"] = "ios";
  p["lib_version"] = "0.1";
  // Both version keys come from the bundle's info dictionary; a key absent there is left out of
  // the record rather than stored as null.
  for (const auto& [key, infoKey] :
       {std::pair{"app_version", "CFBundleVersion"}, std::pair{"app_short_version", "CFBundleShortVersionString"}}) {
    const platform::Value v = bundle.objectForInfoDictionaryKey(infoKey);
    if (!v.isNull()) p[key] = v;
  }
  p["manufacturer"] = "Apple";
  p["os"] = device.systemName();
  p["os_version"] = device.systemVersion();
  p["model"] = machineModel();
  // Stored as whole integers; a fractional size is truncated, e.g. 812.5 becomes 812.
  p["screen_height"] = static_cast<std::int64_t>(device.screenHeight());
  p["screen_width"] = static_cast<std::int64_t>(device.screenWidth());
  const std::optional<std::string> carrier = platform::TelephonyNetworkInfo::shared().carrierName();
  // Set only when the carrier is known and non-empty, and never refreshed after start.
  if (carrier && !carrier->empty()) p["carrier"] = *carrier;
}

void FDAnalytics::refreshTelephonyRadio() {
  platform::assertOnQueue(*serialQueue_);
  // With no current technology the value is "None"; a technology name that starts with the
  // platform prefix is stored without that prefix.
  std::string radio = platform::TelephonyNetworkInfo::shared().currentRadioAccessTechnology().value_or("None");
  const std::string_view prefix = platform::kRadioAccessTechnologyPrefix;
  if (radio.starts_with(prefix)) radio.erase(0, prefix.size());
  automaticProperties_["radio"] = std::move(radio);
}

std::string FDAnalytics::defaultDeviceId() {
  auto& defaults = platform::UserDefaults::standard();
  const platform::Value stored = defaults.objectForKey(kFDAnalyticsFallbackUUIDKey);
  // A stored non-empty id always wins. Otherwise the identifier for vendor, or else a random UUID,
  // is written back, so every later call (reset, unarchiving without an id) returns that same
  // value.
  if (stored.isText() && !stored.text().empty()) return stored.text();
  std::string id;
  if (auto vendor = platform::Device::current().identifierForVendor()) {
    id = *vendor;
  } else {
    platform::logError(kLog, "FDAnalytics error getting device identifier: falling back to uuid");
    id = platform::Random::UUIDString();
  }
  defaults.setString(kFDAnalyticsFallbackUUIDKey, id);
  defaults.synchronize();
  return id;
}

std::string FDAnalytics::description() const {
  // The address is printed as hex from the pointer value; the app key is formatted from the
  // optional.
  return platform::stringWithFormat("<FDAnalytics: 0x%llx %@>", reinterpret_cast<std::uintptr_t>(this), appKey_);
}

// --- identity and settings ---

void FDAnalytics::identifyWithUserId(const std::optional<std::string>& userId) {
  // Checked on the caller's thread, so a blank id never reaches the queue.
  if (!userId || userId->empty()) {
    platform::logError(kLog, platform::stringWithFormat("%@ error blank userID: %@", description(), userId));
    return;
  }
  // The id is copied into the closure; the change is applied on the serial queue, after the work
  // queued before it.
  serialQueue_->async(platform::bindWeak(platform::weakFrom(this), [id = *userId](FDAnalytics& self) {
    self.settings_.lock()->userId = id;
    // In the background the identity is written at once; in the foreground it waits for the next
    // archive.
    if (inBackground()) self.archiveProperties();
  }));
}

void FDAnalytics::reset() {
  serialQueue_->async(platform::bindWeak(platform::weakFrom(this), [](FDAnalytics& self) {
    // Computed before the settings lock is taken; it returns the id already stored in the user
    // defaults, so the device id stays the same across resets.
    const std::string deviceId = defaultDeviceId();
    self.settings_.with([&](Settings& s) {
      s.deviceId = deviceId;
      s.userId.reset();
      s.superProperties.clear();
    });
    // Unsent records are dropped, then both archives are rewritten so that a relaunch does not
    // restore the old queue or user.
    self.eventsQueue_.clear();
    self.archive();
  }));
}

void FDAnalytics::setChannel(std::optional<std::string> channel) { settings_.lock()->channel = std::move(channel); }
void FDAnalytics::setPlatform(std::optional<std::string> platform) { settings_.lock()->platform = std::move(platform); }
void FDAnalytics::setSuperProperties(platform::Dict properties) {
  settings_.lock()->superProperties = std::move(properties);
}
std::optional<std::string> FDAnalytics::channel() const { return settings_.lock()->channel; }
std::optional<std::string> FDAnalytics::platform() const { return settings_.lock()->platform; }
platform::Dict FDAnalytics::superProperties() const { return settings_.lock()->superProperties; }
std::string FDAnalytics::serverURL() const { return settings_.lock()->serverURL; }
void FDAnalytics::setServerURL(std::string url) { settings_.lock()->serverURL = std::move(url); }
std::string FDAnalytics::deviceId() const { return settings_.lock()->deviceId; }
std::optional<std::string> FDAnalytics::userId() const { return settings_.lock()->userId; }
std::optional<platform::Date> FDAnalytics::sessionStartAt() const { return settings_.lock()->sessionStartAt; }
bool FDAnalytics::showNetworkActivityIndicator() const { return settings_.lock()->showNetworkActivityIndicator; }
void FDAnalytics::setShowNetworkActivityIndicator(bool show) { settings_.lock()->showNetworkActivityIndicator = show; }
bool FDAnalytics::flushOnBackground() const { return settings_.lock()->flushOnBackground; }
void FDAnalytics::setFlushOnBackground(bool flush) { settings_.lock()->flushOnBackground = flush; }
unsigned long FDAnalytics::flushInterval() const { return settings_.lock()->flushInterval; }

void FDAnalytics::setFlushInterval(unsigned long seconds) {
  // Written before the restart so that startFlushTimer reads the new interval.
  settings_.lock()->flushInterval = seconds;
  startFlushTimer();
}

bool FDAnalytics::inBackground() {
  // An inactive application does not count; only the Background state does.
  return platform::Application::shared().applicationState() == platform::ApplicationState::Background;
}

// --- recording ---

void FDAnalytics::track(const std::string& event, std::optional<platform::Dict> properties) {
  // Taken on the caller's thread, so a record keeps the moment of the call however long it waits
  // in the queue; 12.3456 seconds rounds to 12346 ms.
  const auto time = static_cast<std::int64_t>(std::llround(platform::Clock::now() * 1000.0));
  serialQueue_->async(
      platform::bindWeak(platform::weakFrom(this), &FDAnalytics::recordEvent, event, time, std::move(properties)));
}

void FDAnalytics::trackEvent(unsigned long event, std::optional<platform::Dict> properties) {
  track(platform::stringWithFormat("E%lu", event), std::move(properties));
}

void FDAnalytics::recordEvent(const std::string& event, std::int64_t time,
                              const std::optional<platform::Dict>& properties) {
  platform::assertOnQueue(*serialQueue_);
  // A snapshot, so the settings lock is not held while the record is built.
  const Settings s = settings_.get();
  // Automatic properties go in first, so any key set after them can overwrite them.
  platform::Dict record = automaticProperties_;
  auto setOrRemove = [&record](const char* key, const std::optional<std::string>& value) {
    if (value) {
      record[key] = *value;
    } else {
      record.erase(key);
    }
  };
  if (appKey_) record["app_key"] = *appKey_;
  record["time"] = time;
  setOrRemove("user_id", s.userId);
  // Always present: the device-id string converts to a filled optional.
  setOrRemove("device_id", s.deviceId);
  // Super properties may replace any key set above, including "time" or "user_id". The keys after
  // this loop ("properties", "channel_id", "platform_id", "event") override them, or remove them
  // when unset.
  for (const auto& [key, value] : s.superProperties) record[key] = value;
  if (properties) record["properties"] = *properties;
  setOrRemove("channel_id", s.channel);
  setOrRemove("platform_id", s.platform);
  // "event" is written last, so no super or automatic property of that name ever survives.
  setOrRemove("event", event);
  eventsQueue_.push_back(std::move(record));
  // Each push adds at most one record over the limit, so dropping the oldest one keeps the newest
  // 500; the 501st record evicts the first.
  if (eventsQueue_.size() > kFDAnalyticsQueueLimit) eventsQueue_.erase(eventsQueue_.begin());
  // In the background each record is saved at once, rewriting the whole queue file.
  if (inBackground()) archiveEvents();
}

platform::List FDAnalytics::eventsQueue() const {
  platform::List copy;
  // sync waits for the work queued before it, so the copy includes every earlier track call made
  // from this thread.
  serialQueue_->sync([&] { copy = eventsQueue_; });
  return copy;
}

platform::Dict FDAnalytics::automaticProperties() const {
  platform::Dict copy;
  serialQueue_->sync([&] { copy = automaticProperties_; });
  return copy;
}

// --- archive files ---

std::string FDAnalytics::eventsFilePath() const {
  // The app key is part of the file name, so trackers with different keys keep separate files.
  return platform::Paths::join(platform::Paths::library(),
                               platform::stringWithFormat("FDAnalytics-%@-%@.plist", appKey_, "events"));
}

std::string FDAnalytics::propertiesFilePath() const {
  return platform::Paths::join(platform::Paths::library(),
                               platform::stringWithFormat("FDAnalytics-%@-%@.plist", appKey_, "properties"));
}

void FDAnalytics::archive() {
  // Events first, then identity; a failure of one is logged and the other is still written.
  archiveEvents();
  archiveProperties();
}

void FDAnalytics::archiveEvents() {
  platform::assertOnQueue(*serialQueue_);
  platform::OptionalError error;
  // Makes the Library folder when it is missing; when that fails, the write is skipped and logged
  // without an error text.
  if (!platform::Paths::ensureFolder(platform::Paths::library()) ||
      !platform::KeyedArchiver::archiveRootObject(platform::Value(eventsQueue_), eventsFilePath(), &error)) {
    platform::logError(kLog, description() + " unable to archive events data" +
                                 (error ? ": " + error->localizedDescription() : std::string()));
  }
}

void FDAnalytics::archiveProperties() {
  platform::assertOnQueue(*serialQueue_);
  const Settings s = settings_.get();
  // Only the device and user ids are archived; channel, platform and super properties are not kept
  // across launches.
  platform::Dict properties{{"deviceId", s.deviceId}};
  if (s.userId) properties["userId"] = *s.userId;
  platform::OptionalError error;
  if (!platform::Paths::ensureFolder(platform::Paths::library()) ||
      !platform::KeyedArchiver::archiveRootObject(platform::Value(std::move(properties)), propertiesFilePath(),
                                                  &error)) {
    platform::logError(kLog, description() + " unable to archive properties data" +
                                 (error ? ": " + error->localizedDescription() : std::string()));
  }
}

// The root object of an archive file, which is then removed; none when the
// file is missing or damaged (logged).
std::optional<platform::Value> FDAnalytics::unarchiveFile(const std::string& path, const char* kind) {
  platform::FileSystem& fs = platform::fileSystem();
  if (!fs.exists(path)) return std::nullopt;
  platform::OptionalError error;
  std::optional<platform::Value> root = platform::KeyedUnarchiver::unarchiveObjectWithFile(path, &error);
  // A file that exists but cannot be decoded is still removed below, so a damaged archive is
  // logged once and then gone.
  if (!root) {
    platform::logError(kLog, platform::stringWithFormat("%@ unable to unarchive %@ data at %@ - %@", description(),
                                                        kind, path, error ? error->localizedDescription() : ""));
  }
  // The file is removed after a good read too, so a second tracker with the same key cannot load
  // the same records; the same error slot is reused for the removal.
  if (!fs.remove(path, &error)) {
    platform::logError(
        kLog, platform::stringWithFormat("%@ unable to remove archived %@ file at %@ - %@", description(), kind, path,
                                         error ? error->localizedDescription() : ""));
  }
  // Nothing when decoding failed, even when the removal succeeded.
  return root;
}

void FDAnalytics::unarchiveEvents() {
  platform::assertOnQueue(*serialQueue_);
  const std::optional<platform::Value> root = unarchiveFile(eventsFilePath(), "events");
  if (!root) return;
  if (!root->isList()) {
    platform::logError(kLog, description() + " archived events data is not a list of records");
    return;
  }
  // The archive replaces the whole queue; entries that are not dictionaries are skipped without a
  // log line.
  eventsQueue_.clear();
  for (const platform::Value& record : root->list()) {
    if (record.isDict()) eventsQueue_.push_back(record);
  }
  // The file on disk may hold more than the limit; the oldest records are cut, e.g. 520 records
  // keep the last 500.
  if (eventsQueue_.size() > kFDAnalyticsQueueLimit) {
    eventsQueue_.erase(eventsQueue_.begin(), eventsQueue_.end() - static_cast<std::ptrdiff_t>(kFDAnalyticsQueueLimit));
  }
}

void FDAnalytics::unarchiveProperties() {
  platform::assertOnQueue(*serialQueue_);
  const std::optional<platform::Value> root = unarchiveFile(propertiesFilePath(), "properties");
  if (!root) return;
  if (!root->isDict()) {
    platform::logError(kLog, description() + " archived properties data is not a dictionary");
    return;
  }
  const std::optional<std::string> deviceId = textOf((*root)["deviceId"]);
  // A missing or non-text deviceId falls back to the stored default id, which is computed before
  // the lock is taken, as in reset.
  const std::string fallback = deviceId ? std::string() : defaultDeviceId();
  settings_.with([&](Settings& s) {
    s.deviceId = deviceId ? *deviceId : fallback;
    // Set even when the archive has no user id, which leaves the tracker with no user.
    s.userId = textOf((*root)["userId"]);
  });
}
