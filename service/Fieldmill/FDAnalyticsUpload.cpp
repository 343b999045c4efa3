// Upload in signed batches, the flush timer, the application's life cycle and
// the "wifi" property.
#include <algorithm>
#include <cmath>

#include "platform/core/clock.h"
#include "platform/core/log.h"
#include "platform/core/main_loop.h"
#include "platform/core/weak_ptr.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/json.h"
#include "platform/http/http_client.h"
#include "platform/text/format.h"
#include "platform/text/string_ops.h"
#include "platform/text/utf16.h"
#include "service/Core/Common/CommonUtil.h"
#include "service/Fieldmill/FDAnalytics.h"

namespace {

constexpr platform::LogCategory kLog{"fieldmill"};

// NSData's description: "<0a0b0c0d 0e>".
std::string bytesDescription(const platform::Bytes& bytes) {
  // The text opens with "<" and each byte is appended in turn before the closing ">" is added.
  std::string out = "<";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // A space goes before every fourth byte except the first, so the bytes 0a 0b 0c 0d ff give
    // "<0a0b0c0d ff>".
    if (i > 0 && i % 4 == 0) out += ' ';
    // Each byte becomes exactly two lowercase hex digits, so a zero byte gives "00".
    out += platform::stringWithFormat("%02x", bytes[i]);
  }
  return out + ">";
}

}  // namespace

// --- upload ---

void FDAnalytics::flush() {
  // The drain runs on serialQueue_ rather than on the caller's thread, and it reaches the tracker
  // through the weak reference made by weakFrom(this).
  serialQueue_->async(platform::bindWeak(platform::weakFrom(this),
                                         [](FDAnalytics& self) { self.flushQueue(self.eventsQueue_, "/track"); }));
}

// Sends the queue from its front, one blocking request per batch, until the queue is empty or a
// batch is not taken. With the batch size of 50 the tests use, 120 records go out as 50, 50 and
// 20.
void FDAnalytics::flushQueue(platform::List& queue, const std::string& endpoint) {
  while (!queue.empty()) {
    const std::size_t count = std::min(queue.size(), kFDAnalyticsBatchSize);
    // The batch is a copy, and the queue is left unchanged until the service has accepted the
    // batch.
    const platform::List batch(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(count));
    // The timestamp is the clock rounded to whole seconds: a clock of 1700000000.25 gives
    // t=1700000000.
    const auto t = static_cast<std::int64_t>(std::llround(platform::Clock::now()));
    const std::string data = encodeAPIData(batch);
    // The body is not percent-encoded. The signature covers the same t and data text that is sent.
    const std::string body = platform::stringWithFormat("t=%ld&data=%@&sign=%@", t, data, signBatch(t, data));
    const platform::URLRequest request = apiRequestWithEndpoint(endpoint, body);

    // The indicator is on only around the send and is turned off before the outcome is checked, so
    // no return path leaves it on.
    updateNetworkActivityIndicator(true);
    std::shared_ptr<const platform::HTTPURLResponse> response;
    platform::OptionalError error;
    // The call blocks serialQueue_, so anything queued behind it, such as the archive after a
    // background flush, waits for the answer.
    platform::HTTPClient::sendSynchronousRequest(request, &response, &error);
    updateNetworkActivityIndicator(false);

    // A batch the service did not take stays at the front of the queue, with
    // everything behind it, for the next flush.
    if (error) {
      platform::logError(
          kLog, platform::stringWithFormat("%@ network failure: %@", description(), error->localizedDescription()));
      return;
    }
    // A missing response counts as status 0, which falls outside 200 to 299 and stops the flush.
    const long status = response ? response->statusCode : 0;
    if (status < 200 || status > 299) {
      platform::logError(kLog, platform::stringWithFormat("%@ batch not accepted: status %ld", description(), status));
      return;
    }
    // Only an accepted batch is removed. The loop then takes the next batch from the new front of
    // the queue.
    queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(count));
  }
}

// With a security box, the box signs t followed by data and the result is lowercased. Without a
// box, the signature is CommonUtil's MD5 of t, data and appSecret_ joined in that order.
std::string FDAnalytics::signBatch(std::int64_t t, const std::string& data) const {
  if (securityBox_) {
    const std::optional<std::string> sign =
        securityBox_->getSignForParams({platform::stringWithFormat("%ld%@", t, data), std::nullopt});
    // A box without a key signs nothing: the field stays empty.
    return sign ? platform::lowercaseString(*sign) : std::string();
  }
  const std::string text = platform::stringWithFormat("%ld%@%@", t, data, appSecret_);
  return CommonUtil::getMd5Str(std::string_view(text));
}

platform::URLRequest FDAnalytics::apiRequestWithEndpoint(const std::string& endpoint, const std::string& body) const {
  // The address is serverURL() with the endpoint appended, for example serverURL() followed by
  // "/track".
  platform::URLRequest request(serverURL() + endpoint, "POST");
  request.setValue("gzip", "Accept-Encoding");
  request.body.assign(body.begin(), body.end());
  return request;
}

// Turns the batch into JSON-safe values, serializes them and returns the JSON as base64. If
// serialization fails, it logs and returns an empty string, which flushQueue still posts as the
// data field.
std::string FDAnalytics::encodeAPIData(const platform::List& batch) const {
  platform::OptionalError error;
  const std::optional<platform::Bytes> json = platform::JSONSerialization::dataWithJSONObject(
      JSONSerializableObjectForObject(platform::Value(batch)), 0, &error);
  if (!json) {
    platform::logError(kLog, platform::stringWithFormat("%@ error encoding api data: %@", description(),
                                                        error ? error->localizedDescription() : ""));
    return "";
  }
  return platform::base64Encode(*json);
}

// Returns the value unchanged when JSON can hold it, and rebuilds lists and dicts element by
// element. Dates become whole-second strings without a warning. Other kinds become text, and a
// warning is logged naming the kind and the text used.
platform::Value FDAnalytics::JSONSerializableObjectForObject(const platform::Value& value) const {
  using Kind = platform::Value::Kind;
  std::string coerced;
  const char* kind = nullptr;
  switch (value.kind()) {
    case Kind::Null:
    case Kind::Bool:
    case Kind::Integer:
      return value;
    case Kind::Real:
      if (std::isfinite(value.doubleValue())) return value;
      kind = "non-finite number";
      // NaN and the infinities are sent as their string form.
      coerced = value.stringValue();
      break;
    case Kind::Text:
      if (platform::isValidUTF8(value.text())) return value;
      kind = "text that is not UTF-8";
      // A round trip through UTF-16 rewrites invalid bytes, so "a\xFF" comes back as "a" followed
      // by U+FFFD. If the conversion yields nothing, the result is an empty string.
      coerced = platform::fromUTF16(platform::toUTF16(value.text())).value_or("");
      break;
    case Kind::Date:
      // The seconds are rounded by "%.0f": 1400000000.6 gives "1400000001" and 2.2 gives "2".
      return platform::stringWithFormat("%.0f", value.date().seconds);
    case Kind::List: {
      platform::List out;
      out.reserve(value.list().size());
      for (const platform::Value& v : value.list()) out.push_back(JSONSerializableObjectForObject(v));
      return out;
    }
    case Kind::Dict: {
      platform::Dict out;
      // Keys are kept as they are; only the values are converted.
      for (const auto& [key, v] : value.dict()) out.emplace(key, JSONSerializableObjectForObject(v));
      return out;
    }
    case Kind::Bytes:
      kind = "bytes";
      coerced = bytesDescription(value.bytes());
      break;
    case Kind::Object:
      kind = "object";
      // The placeholder text stands for any object value.
      coerced = "<object>";
      break;
  }
  // Only the coercing cases reach this point, because every other case has already returned.
  platform::logWarning(kLog, platform::stringWithFormat(
                                 "%@ warning: property values should be valid json types. got: %@. coercing to: %@",
                                 description(), kind, coerced));
  return coerced;
}

// --- timer ---

void FDAnalytics::startFlushTimer() {
  // stopFlushTimer's work is posted ahead of this block, so any old timer is invalidated before a
  // new one is scheduled.
  stopFlushTimer();
  platform::MainLoop::shared().post(platform::bindWeak(platform::weakFrom(this), [](FDAnalytics& self) {
    // timer_ is read and written only on the main thread, here and in stopFlushTimer.
    platform::assertOnMain();
    const unsigned long interval = self.flushInterval();
    // An interval of 0 leaves no timer running, because the stop above has already taken effect.
    if (interval == 0) return;
    // The timer repeats every interval seconds. Each firing calls flush(), which moves the upload
    // onto serialQueue_.
    self.timer_ = platform::Timer::scheduled(
        static_cast<double>(interval), true,
        platform::bindWeak(platform::weakFrom(&self), [](FDAnalytics& tracker, platform::Timer&) { tracker.flush(); }));
  }));
}

void FDAnalytics::stopFlushTimer() {
  platform::MainLoop::shared().post(platform::bindWeak(platform::weakFrom(this), [](FDAnalytics& self) {
    platform::assertOnMain();
    // exchange clears timer_ and hands back the old timer to invalidate; when there is no timer,
    // nothing else happens.
    if (auto timer = std::exchange(self.timer_, nullptr)) timer->invalidate();
  }));
}

void FDAnalytics::updateNetworkActivityIndicator(bool on) const {
  // Nothing is shown unless showNetworkActivityIndicator() is on.
  if (showNetworkActivityIndicator()) platform::Application::shared().setNetworkActivityIndicatorVisible(on);
}

// --- life cycle ---

void FDAnalytics::applicationDidBecomeActive() {
  // The start is written while the settings are locked and is what applicationWillResignActive
  // reads back.
  settings_.lock()->sessionStartAt = platform::Date{platform::Clock::now()};
  startFlushTimer();
}

void FDAnalytics::applicationWillResignActive() {
  stopFlushTimer();
  // A session has a start only once the application became active.
  const std::optional<platform::Date> start = sessionStartAt();
  if (!start) return;
  // The length is in whole seconds: a session that started at kStart and resigned 90 seconds later
  // records "90".
  track("session",
        platform::Dict{{"start", *start},
                       {"length", platform::stringWithFormat("%.0f", platform::Clock::now() - start->seconds)}});
}

void FDAnalytics::applicationDidEnterBackground() {
  auto weak = platform::weakFrom(this);
  const platform::BackgroundTaskIdentifier task = platform::Application::shared().beginBackgroundTask(
      platform::bindWeak(weak, [](FDAnalytics& self) { self.endBackgroundTask(); }));
  // Only one background task id is held at a time: a previous task that is still open is ended
  // here.
  if (const auto previous = taskId_.exchange(task); previous != platform::kBackgroundTaskInvalid) {
    platform::Application::shared().endBackgroundTask(previous);
  }
  // The flush is queued on serialQueue_ before the archive, so the archive stores whatever the
  // upload left in the queue.
  if (flushOnBackground()) flush();
  serialQueue_->async(platform::bindWeak(weak, [](FDAnalytics& self) {
    self.archive();
    // The task is ended after the archive, unless the expiration handler has already ended it.
    self.endBackgroundTask();
  }));
}

void FDAnalytics::applicationWillEnterForeground() {
  serialQueue_->async(platform::bindWeak(platform::weakFrom(this), [](FDAnalytics& self) {
    // If the background block or the expiration handler has already ended the task, there is
    // nothing to undo.
    if (self.taskId_.load() == platform::kBackgroundTaskInvalid) return;
    self.endBackgroundTask();
    // This turns the indicator off in case the background work was cut short while the indicator
    // was on.
    self.updateNetworkActivityIndicator(false);
  }));
}

void FDAnalytics::applicationWillTerminate() {
  serialQueue_->async(platform::bindWeak(platform::weakFrom(this), &FDAnalytics::archive));
}

void FDAnalytics::endBackgroundTask() {
  // exchange makes ending the task happen once: whichever of the expiration handler, the
  // background block or this call runs first ends it, and the others find kBackgroundTaskInvalid.
  const auto task = taskId_.exchange(platform::kBackgroundTaskInvalid);
  if (task != platform::kBackgroundTaskInvalid) platform::Application::shared().endBackgroundTask(task);
}

void FDAnalytics::reachabilityChanged(std::int64_t status) {
  serialQueue_->async(platform::bindWeak(platform::weakFrom(this), [status](FDAnalytics& self) {
    // The property is true only for ReachableViaWiFi. Every other status, including WWAN, sets
    // false.
    self.automaticProperties_["wifi"] = status == static_cast<std::int64_t>(platform::NetworkStatus::ReachableViaWiFi);
  }));
}
