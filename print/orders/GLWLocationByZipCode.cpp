/*
 * Looks up the place for a postal code. The task builds a GET request from the configured
 * endpoint. The fetched bytes arrive in finished, which parses them as JSON and passes them to
 * responseFromJSON, and that calls locationFromJSON. The outcome is reported through
 * LocationTaskAdapter to a weakly held delegate. The two selector names set in the constructor are
 * the only ones the adapter answers, which routes success to locationSucceededWithData and failure
 * to locationFailedWithError.
 */
#include "print/orders/GLWLocationByZipCode.h"

#include "platform/text/percent_encoding.h"
#include "platform/text/string_ops.h"
#include "platform/text/url.h"
#include "print/Networking/GLWJson.h"
#include "print/Networking/GLWProtocolBodyHelper.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/recipients/GLWContactUtils.h"
#include "service/Core/Env/QMEnvConfig.h"

using platform::OptionalError;
using platform::Value;

namespace {

// Hands the task's two operations to the lookup's delegate while it lives.
class LocationTaskAdapter : public GLWTaskDelegate {
 public:
  explicit LocationTaskAdapter(std::weak_ptr<GLWLocationByZipCodeTaskDelegate> delegate)
      : delegate_(std::move(delegate)) {}
  // The selector name is not looked at after this check; any object delivered goes to the success
  // call.
  bool respondsTo(std::string_view s) const override { return s == kGLWLocationSucceeded || s == kGLWLocationFailed; }
  void performWithObject(std::string_view, const Value& object) override {
    // The delivered value is unwrapped by locationIn, so an empty value reaches the delegate as
    // nullptr.
    if (auto d = delegate_.lock()) d->locationSucceededWithData(GLWLocationByZipCodeTask::locationIn(object));
  }
  void performWithError(std::string_view, const platform::Error& error) override {
    if (auto d = delegate_.lock()) d->locationFailedWithError(error);
  }

 private:
  std::weak_ptr<GLWLocationByZipCodeTaskDelegate> delegate_;
};

// A missing key or a non-text value gives none. Callers assign the result directly, so such a
// component clears a field set by an earlier one.
std::optional<std::string> textAt(const Value& object, const char* key) {
  const Value* v = object.find(key);
  if (!v || !v->isText()) return std::nullopt;
  return v->text();
}

}  // namespace

std::shared_ptr<GLWLocationByZipCode> GLWLocationByZipCode::locationFromJSON(const Value& json, OptionalError*) {
  if (!json.isDict()) return nullptr;
  const Value* status = json.find("status");
  if (!status || !status->isText() || status->text() != "OK") return nullptr;
  // A single candidate is reused across all results, so a field a later result lacks keeps the
  // value an earlier result gave it.
  auto candidate = std::make_shared<GLWLocationByZipCode>();
  std::shared_ptr<GLWLocationByZipCode> first;
  const bool international = GLWContactUtils::isInternationalShippingAvailable();
  const std::string home = GLWUIUtils::getCountryCode();
  const Value* results = json.find("results");
  const platform::List none;
  const platform::List& list = results && results->isList() ? results->list() : none;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Value* components = list[i].find("address_components");
    if (components && components->isList()) {
      for (const Value& component : components->list()) {
        const Value* types = component.find("types");
        // Only the first entry of "types" decides the field; a component whose list is missing,
        // empty or starts with non-text is skipped.
        if (!types || !types->isList() || types->list().empty() || !types->list().front().isText()) continue;
        const std::string& type = types->list().front().text();
        if (type == "locality" || type == "neighborhood") {
          candidate->city = textAt(component, "long_name");
        } else if (type == "administrative_area_level_1") {
          candidate->state = textAt(component, "short_name");
        } else if (type == "country") {
          candidate->countryCode = textAt(component, "short_name");
          candidate->countryName = textAt(component, "long_name");
        }
      }
    }
    // The rename happens before the home check, so a GB result matches a home code of "UK".
    if (candidate->countryCode && platform::caseInsensitiveCompare(*candidate->countryCode, "GB") == 0)
      candidate->countryCode = "UK";
    // Snapshot of the first result as read, after the rename, kept as the fallback answer.
    if (i == 0) first = std::make_shared<GLWLocationByZipCode>(*candidate);
    // With international shipping the first result is always accepted. Otherwise, example: home US
    // with results {Toronto, ON, CA} then {NY, US}: the first is rejected, the second sets state
    // NY and the country US, and keeps city Toronto.
    if (international ||
        (candidate->countryCode && platform::caseInsensitiveCompare(*candidate->countryCode, home) == 0))
      return candidate;
  }
  // Reached only when no result was accepted: every field becomes an empty string.
  candidate->city = candidate->state = candidate->countryCode = candidate->countryName = std::string();
  // With international shipping this is reachable only with no results, since the first result
  // would have been accepted.
  if (international) return candidate;
  // With no results at all, a place with every field absent is returned rather than nullptr.
  return first ? first : std::make_shared<GLWLocationByZipCode>();
}

GLWLocationByZipCodeTask::GLWLocationByZipCodeTask(std::string zipcode,
                                                   std::weak_ptr<GLWLocationByZipCodeTaskDelegate> delegate)
    : GLWPublisherTask(nullptr, std::make_shared<LocationTaskAdapter>(std::move(delegate))),
      zipcode_(std::move(zipcode)) {
  // These selector names must match what LocationTaskAdapter::respondsTo accepts for the reports
  // to reach the delegate.
  successSel_ = kGLWLocationSucceeded;
  failedSel_ = kGLWLocationFailed;
}

std::optional<std::string> GLWLocationByZipCodeTask::lookupURL(const std::string& zipcode) {
  const Value setting = QMEnvConfig::defaultConfig()->currentEnvValueForKey(kGLWGeocodingEndpointSetting);
  if (!setting.isText()) return std::nullopt;
  auto site = platform::URL::parse(setting.text());
  // Rejects a setting without a scheme or a non-empty host; the setting's path and query are
  // dropped, keeping scheme, host and port.
  if (!site || site->scheme().empty() || !site->host() || site->host()->empty()) return std::nullopt;
  std::string base = site->scheme() + "://" + *site->host();
  if (site->port()) base += ":" + std::to_string(*site->port());
  // Example: "A&B #1+2" becomes "A%26B%20%231%2B2", so the whole code arrives as the single
  // address value.
  return base + kGLWGeocodingPath + "?address=" +
         platform::percentEscape(zipcode, platform::PercentEscapeSet::queryValue()) + "&sensor=true";
}

std::shared_ptr<GLWLocationByZipCode> GLWLocationByZipCodeTask::locationIn(const Value& data) {
  return data.object<GLWLocationByZipCode>();
}

std::optional<platform::URLRequest> GLWLocationByZipCodeTask::createURLRequest() {
  auto url = lookupURL(zipcode_);
  // Returning none leaves the task without a request; the tests expect the delegate then to hear
  // an error with code kGLWErrorNoRequest.
  if (!url) return std::nullopt;
  return platform::URLRequest(*url, "GET");
}

std::optional<Value> GLWLocationByZipCodeTask::responseFromJSON(const Value& json, OptionalError* error) {
  auto place = GLWLocationByZipCode::locationFromJSON(json, error);
  // An unusable reply becomes an empty value rather than none, so the task still reports success
  // and the delegate receives nullptr.
  if (!place) return Value();
  return Value::object(place);
}

void GLWLocationByZipCodeTask::finished(const platform::Bytes& data, const OptionalError& fetchError) {
  // Clears the result and the error left by any earlier finish before deciding the outcome.
  setJsonData(Value());
  setError(std::nullopt);
  if (fetchError) {
    // A failure with no body reports the transport error as is; with a body the error is read from
    // it.
    setError(data.empty() ? *fetchError
                          : GLWProtocolBodyHelper::instance().errorFromErrorResponse(data, *fetchError, errorContext_));
    reportFailure();
    return;
  }
  OptionalError parseError;
  auto reply = GLWJson::JSONObjectWithData(data, &parseError);
  if (parseError) {
    setError(parseError);
    reportFailure();
    return;
  }
  // A reply that parsed to nothing still reaches reportSuccess with the empty result set above.
  if (reply) {
    OptionalError readError;
    auto place = responseFromJSON(*reply, &readError);
    if (readError) {
      setError(readError);
      reportFailure();
      return;
    }
    if (place) setJsonData(*place);
  }
  reportSuccess();
}
