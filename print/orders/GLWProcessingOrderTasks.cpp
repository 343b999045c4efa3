/*
 * Stores processing order records in the signed-in user's app data, and reads and deletes them. On
 * saving, GLWProcessingRecordForService strips credentials and card fields from a record. The
 * record is then written as JSON and cut by GLWSegmentRecordText into segments of at most
 * kGLWSegmentUnits UTF-16 units. GLWProcessingRecordMembers lays these out as one count member
 * plus one member per segment, all sent in one PUT. GLWRecordsFromAppData reverses this for the
 * GET: it rejoins each order's segments, parses them with a repair pass for escaped text, and adds
 * the count as segmentedNumber, which the delete task needs to name every member. The file also
 * has text helpers for notifications, a delegate that clears a cancelled order from user defaults,
 * and a delivery-date estimate.
 */
#include "print/orders/GLWProcessingOrderTasks.h"

#include <algorithm>

#include "platform/core/clock.h"
#include "platform/core/log.h"
#include "platform/foundation/json.h"
#include "platform/foundation/user_defaults.h"
#include "platform/text/date_format.h"
#include "platform/text/locale.h"
#include "platform/text/percent_encoding.h"
#include "platform/text/utf16.h"
#include "print/GLWWidgetController.h"
#include "print/Networking/GLWJson.h"

using platform::Dict;
using platform::List;
using platform::OptionalError;
using platform::Value;

namespace {

constexpr platform::LogCategory kLog{"print-kit"};
// A count member beyond this cannot be a record of ours (3 MB of text).
constexpr std::int64_t kMaxSegments = 1000;

// Throwing from the constructors means a task is never built without auth; the message names the
// initialiser the caller should use.
void requireAuth(const std::shared_ptr<GLWAuthentication>& auth, const char* initialiser) {
  if (!auth) throw GLWException("GLWException", std::string("Please use ") + initialiser);
}

// `text` with each occurrence of `from`, left to right and not overlapping,
// replaced by `to`: one pass that writes the text once (a replacement in
// place would move the rest of the text at each occurrence).
std::string replacedAll(const std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  // Example: "aXbXc" with X replaced by YY gives "aYYbYYc". Searching resumes after each match, so
  // replaced text is never rescanned.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, start)) {
    out.append(text, start, at - start);
    out.append(to);
    start = at + from.size();
  }
  // Copies the tail after the last match, or the whole text when nothing matched.
  out.append(text, start, std::string::npos);
  return out;
}

std::optional<Dict> parseRecord(const std::string& text) {
  auto parsed = platform::JSONSerialization::JSONObjectWithString(text);
  // A well-formed text is parsed once, untouched; the repairs run only when that fails or gives a
  // non-dictionary.
  if (parsed && parsed->isDict()) return parsed->dict();
  // Escapes that older clients left in stored texts, in this order (a later
  // one sees what an earlier one made).
  static constexpr std::pair<std::string_view, std::string_view> kRepairs[] = {
      {"{\\\"", "{\""},    {"\\\":", "\":"},      {":\\\"", ":\""},        {"\\\",", "\","},
      {",\\\"", ",\""},    {"\\\"}", "\"}"},      {"\\\\\\\"", "\\\""}, {"\\\\\\/", "\\/"},
  };
  std::string repaired = text;
  // Each repair runs over the whole text before the next one starts.
  for (const auto& [from, to] : kRepairs) repaired = replacedAll(repaired, from, to);
  parsed = platform::JSONSerialization::JSONObjectWithString(repaired);
  // A text that still fails yields nothing, and the caller drops the record.
  if (parsed && parsed->isDict()) return parsed->dict();
  return std::nullopt;
}

}  // namespace

std::string GLWOrderNumber(const std::string& orderId) {
  // Example: "P_1_42_1" gives "42" and "A_B_C" gives "C"; an id with fewer than two underscores is
  // returned whole.
  const auto first = orderId.find('_');
  const auto second = first == std::string::npos ? std::string::npos : orderId.find('_', first + 1);
  if (second == std::string::npos) return orderId;
  const auto third = orderId.find('_', second + 1);
  return orderId.substr(second + 1, third == std::string::npos ? std::string::npos : third - second - 1);
}

std::string GLWFillFormat(const std::string& format, const std::vector<std::string>& texts) {
  std::string out;
  std::size_t used = 0;
  // A printf-style fill in which every conversion takes the next text: "Order %@ done" with {"42"}
  // gives "Order 42 done".
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out += format[i];
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < format.size() && std::string_view("0123456789.-+ #lhq").find(format[j]) != std::string_view::npos) ++j;
    if (j < format.size() && std::string_view("@dfsiu").find(format[j]) != std::string_view::npos) {
      // A conversion with no text left writes nothing but still counts; surplus texts are ignored.
      if (used < texts.size()) out += texts[used];
      ++used;
      i = j;
    } else {
      // An unknown conversion keeps its "%", and the characters after it are then copied as plain
      // text.
      out += format[i];
    }
  }
  return out;
}

Dict GLWProcessingRecordForService(const Dict& record) {
  // Works on a copy, so the caller's record keeps its secrets.
  Dict out = record;
  if (auto auth = out.find("kGLWProcessingOrderAuth"); auth != out.end() && auth->second.isDict()) {
    Dict json = auth->second.dict();
    if (auto oauth = json.find("oAuth2"); oauth != json.end() && oauth->second.isDict()) {
      // Only the oAuth2 dictionary loses these keys; the auth member's other entries are kept.
      Dict kept = oauth->second.dict();
      for (const char* secret : {"clientSecret", "loginSettings", "access_token", "refresh_token",
                                 kGLWProcessingOrderTokensRef})
        kept.erase(secret);
      oauth->second = Value(std::move(kept));
    }
    auth->second = Value(std::move(json));
  }
  if (auto infos = out.find("paymentInfo"); infos != out.end() && infos->second.isList()) {
    List cleaned;
    for (const Value& info : infos->second.list()) {
      // Payment entries that are not dictionaries are dropped.
      if (!info.isDict()) continue;
      Dict d = info.dict();
      for (const char* field : {"cardNumber", "cvv2", "expiration", "issueDate", "issueNumber", "cardHolderName"})
        d.erase(field);
      cleaned.push_back(Value(std::move(d)));
    }
    infos->second = Value(std::move(cleaned));
  }
  return out;
}

std::vector<std::string> GLWSegmentRecordText(const std::string& text) {
  // Segments are measured in UTF-16 units, matching the utf16Length check made when reading.
  const std::u16string units = platform::toUTF16(text);
  std::vector<std::string> segments;
  std::size_t at = 0;
  while (at < units.size()) {
    std::size_t length = std::min(kGLWSegmentUnits, units.size() - at);
    // Never end between a high and a low surrogate.
    if (at + length < units.size() && length > 1) {
      const char16_t last = units[at + length - 1];
      // Example: if the limit falls right after a high surrogate, this segment gives up that unit
      // and the next one starts with the whole pair.
      if (last >= 0xD800 && last <= 0xDBFF) --length;
    }
    segments.push_back(platform::fromUTF16(std::u16string_view(units).substr(at, length)).value_or(""));
    // Empty text yields no segments at all.
    at += length;
  }
  return segments;
}

Dict GLWProcessingRecordMembers(const std::string& orderId, const std::vector<std::string>& segments) {
  Dict members;
  // The count member is orderId plus kGLWSegmentedNumberSuffix. Segment members are orderId,
  // kGLWSegmentInfix and an index from 0, so 3 segments give indexes 0, 1 and 2.
  members[orderId + kGLWSegmentedNumberSuffix] = Value(static_cast<std::int64_t>(segments.size()));
  for (std::size_t i = 0; i < segments.size(); ++i)
    members[orderId + kGLWSegmentInfix + std::to_string(i)] = Value(segments[i]);
  return members;
}

List GLWRecordsFromAppData(const Value& appData) {
  List records;
  if (!appData.isDict()) return records;
  const Dict& members = appData.dict();
  const std::string suffix = kGLWSegmentedNumberSuffix;
  for (const auto& [name, count] : members) {
    // A name equal to the suffix alone would give an empty order id, so it is skipped.
    if (name.size() <= suffix.size() || !name.ends_with(suffix)) continue;
    const std::string orderId = name.substr(0, name.size() - suffix.size());
    std::int64_t n = 0;
    if (count.isNumber()) n = count.intValue();
    else if (count.isText()) n = std::atoll(count.text().c_str());
    // Requiring 1 to kMaxSegments keeps a bad count from driving a huge lookup loop.
    if (n < 1 || n > kMaxSegments) {
      logWarning(kLog, "processing record of " + orderId + " dropped: a count of " + count.stringValue());
      continue;
    }
    std::string joined;
    const char* broken = nullptr;
    // Segments are joined in index order; the first problem stops the loop and drops the whole
    // record.
    for (std::int64_t i = 0; i < n && !broken; ++i) {
      auto segment = members.find(orderId + kGLWSegmentInfix + std::to_string(i));
      if (segment == members.end() || !segment->second.isText())
        broken = "a segment is missing";
      // A segment is written with at most kGLWSegmentUnits units: a longer
      // one is not ours, and is not read.
      else if (platform::utf16Length(segment->second.text()) > kGLWSegmentUnits)
        broken = "a segment is longer than a record's segment";
      else
        joined += segment->second.text();
    }
    if (broken) {
      logWarning(kLog, "processing record of " + orderId + " dropped: " + broken);
      continue;
    }
    auto record = parseRecord(joined);
    // The rejoined record must be a dictionary with a text orderId.
    if (!record || !record->count("orderId") || !record->at("orderId").isText()) {
      logWarning(kLog, "processing record of " + orderId + " dropped: not a readable order record");
      continue;
    }
    (*record)["segmentedNumber"] = Value(n);
    records.push_back(Value(std::move(*record)));
  }
  // Records are sorted newest orderPlacedDate first. The sort is stable, so records with equal
  // dates keep the order in which members were visited.
  std::stable_sort(records.begin(), records.end(), [](const Value& a, const Value& b) {
    return a["orderPlacedDate"].doubleValue() > b["orderPlacedDate"].doubleValue();
  });
  return records;
}

// ---- save ----

GLWSaveProcessingOrderTask::GLWSaveProcessingOrderTask(std::shared_ptr<GLWAuthentication> auth, Dict order,
                                                       std::shared_ptr<GLWTaskDelegate> delegate)
    : GLWPublisherTask(std::move(auth), std::move(delegate)), orderDict_(std::move(order)) {
  // auth_ is checked rather than auth, since the parameter was moved into the base before this
  // body runs.
  requireAuth(auth_, "initWithAuth:order:delegate:");
  successSel_ = kGLWSaveProcessingOrderSucceeded;
  failedSel_ = kGLWSaveProcessingOrderFailed;
}

std::optional<platform::URLRequest> GLWSaveProcessingOrderTask::createURLRequest() {
  if (!validateUserLoggedIn()) return std::nullopt;
  OptionalError writeError;
  // Secrets are stripped before segmenting, so the segment count is that of the stored text.
  auto text = GLWJson::dataWithJSONObject(Value(GLWProcessingRecordForService(orderDict_)), &writeError);
  if (!text) {
    setError(writeError);
    return std::nullopt;
  }
  const auto segments = GLWSegmentRecordText(std::string(text->begin(), text->end()));
  segmentedNumber_ = static_cast<std::int32_t>(segments.size());
  // The delegate learns the segment count before the order id is checked, so it hears it even when
  // the request is then refused.
  if (delegate() && delegate()->respondsTo(kGLWSetSegmentedNumber))
    delegate()->performWithIntegers(kGLWSetSegmentedNumber, segmentedNumber_, 0, 0);
  const auto orderId = orderDict_.find("orderId");
  const bool hasId = orderId != orderDict_.end() && orderId->second.isText() && !orderId->second.text().empty();
  if (!hasId) {
    // No request goes out without an id, since every member name is built from it.
    setError(GLWPublisherError(31, Value(Dict{{"errorDescription", Value("a record without order id")}})));
    return std::nullopt;
  }
  auto body = GLWJson::dataWithJSONObject(
      Value(GLWProcessingRecordMembers(orderId->second.text(), segments)), &writeError);
  if (!body) {
    setError(writeError);
    return std::nullopt;
  }
  auto url = restURL(kGLWAppDataPath);
  if (!url) return std::nullopt;
  platform::URLRequest request(*url, "PUT");
  request.setValue("application/json", "Content-Type");
  request.body = std::move(*body);
  // The request is signed last, after method, header and body are set.
  auth_->oAuth1AuthorizeRequest(request);
  return request;
}

// The service's reply is passed through as the success object.
std::optional<Value> GLWSaveProcessingOrderTask::responseFromJSON(const Value& json, OptionalError*) { return json; }

// ---- read ----

GLWGetProcessingOrdersTask::GLWGetProcessingOrdersTask(std::shared_ptr<GLWAuthentication> auth,
                                                       std::shared_ptr<GLWTaskDelegate> delegate)
    : GLWPublisherTask(std::move(auth), std::move(delegate)) {
  requireAuth(auth_, "initWithAuth:delegate:");
  successSel_ = kGLWGetProcessingOrdersSucceeded;
  failedSel_ = kGLWGetProcessingOrdersFailed;
}

std::optional<platform::URLRequest> GLWGetProcessingOrdersTask::createURLRequest() {
  if (!validateUserLoggedIn()) return std::nullopt;
  auto url = restURL(kGLWAppDataPath);
  if (!url) return std::nullopt;
  platform::URLRequest request(*url, "GET");
  auth_->oAuth1AuthorizeRequest(request);
  return request;
}

std::optional<Value> GLWGetProcessingOrdersTask::responseFromJSON(const Value& json, OptionalError*) {
  // The success object is the sorted record list, which is empty when the reply is not a
  // dictionary.
  return Value(GLWRecordsFromAppData(json));
}

// ---- delete ----

GLWDeleteProcessingOrderTask::GLWDeleteProcessingOrderTask(std::shared_ptr<GLWAuthentication> auth,
                                                           std::string orderId, std::int32_t segmentedNumber,
                                                           std::shared_ptr<GLWTaskDelegate> delegate)
    : GLWPublisherTask(std::move(auth), std::move(delegate)),
      orderId_(std::move(orderId)),
      segmentedNumber_(segmentedNumber) {
  requireAuth(auth_, "initWithAuth:orderId:segmentedNumber:delegate:");
  successSel_ = kGLWDeleteProcessingOrderSucceeded;
  failedSel_ = kGLWDeleteProcessingOrderFailed;
}

std::string GLWDeleteProcessingOrderTask::fields() const {
  std::string out = orderId_ + kGLWSegmentedNumberSuffix;
  // Example: with 2 segments the list is the count member, then segments 0 and 1, comma separated;
  // with 0 segments it is only the count member.
  for (std::int32_t i = 0; i < segmentedNumber_; ++i) out += "," + orderId_ + kGLWSegmentInfix + std::to_string(i);
  return out;
}

std::optional<platform::URLRequest> GLWDeleteProcessingOrderTask::createURLRequest() {
  if (!validateUserLoggedIn()) return std::nullopt;
  if (orderId_.empty()) {
    setError(GLWPublisherError(31, Value(Dict{{"errorDescription", Value("no order id")}})));
    return std::nullopt;
  }
  auto url = restURL(kGLWAppDataPath);
  if (!url) return std::nullopt;
  // The list travels in the query as one fields value, escaped as a query value with the comma
  // added to the set.
  const auto escape = platform::PercentEscapeSet::queryValue().adding(",");
  platform::URLRequest request(*url + "?fields=" + platform::percentEscape(fields(), escape), "DELETE");
  auth_->oAuth1AuthorizeRequest(request);
  return request;
}

// Delete replies carry nothing the caller uses; success passes an empty value.
std::optional<Value> GLWDeleteProcessingOrderTask::responseFromJSON(const Value&, OptionalError*) { return Value(); }

// ---- voided cached orders ----

bool GLWCancelOrdersInCacheDelegate::respondsTo(std::string_view s) const {
  return s == kGLWSaveOrderSucceeded || s == kGLWSaveOrderFailed;
}
void GLWCancelOrdersInCacheDelegate::performWithObject(std::string_view s, const Value&) {
  if (s == kGLWSaveOrderSucceeded) saveOrderSucceededWithData();
}
void GLWCancelOrdersInCacheDelegate::performWithError(std::string_view s, const platform::Error&) {
  if (s == kGLWSaveOrderFailed) saveOrderFailedWithError();
}

void GLWCancelOrdersInCacheDelegate::saveOrderSucceededWithData() {
  auto& defaults = platform::UserDefaults::standard();
  const Value stored = defaults.objectForKey(kGLWProcessingCoinloOrdersKey);
  List list = stored.isList() ? stored.list() : List{};
  // Only the first entry with this orderId is removed; entries without a text orderId never match.
  auto found = std::find_if(list.begin(), list.end(), [&](const Value& entry) {
    const Value* id = entry.find("orderId");
    return id && id->isText() && id->text() == orderId;
  });
  if (found != list.end()) list.erase(found);
  // The list is written back even when nothing was removed, and synchronize flushes it.
  defaults.setObject(kGLWProcessingCoinloOrdersKey, Value(std::move(list)));
  defaults.synchronize();
  auto& kit = GLWWidgetController::sharedController();
  // The notification fills the short number from GLWOrderNumber into the localised sentence's %@.
  GLWWidgetController::postLocalNotification(
      GLWFillFormat(kit.localizedString("Order %@ cancelled successfully! Costs will be returned to your coinlo account!"),
                    {GLWOrderNumber(orderId)}),
      "");
}

void GLWCancelOrdersInCacheDelegate::saveOrderFailedWithError() {
  auto& kit = GLWWidgetController::sharedController();
  GLWWidgetController::postLocalNotification(
      GLWFillFormat(kit.localizedString("Order %@ cancelled unsuccessfully!"), {GLWOrderNumber(orderId)}), "");
}

// ---- estimated delivery ----

int GLWShipmentReceiveWrapper::daysForShippingType(const std::string& code) {
  if (code == "ASD") return 4;
  if (code == "AOE") return 3;
  if (code == "UIN") return 16;
  if (code == "UFC") return 7;
  // Any other code gets 9 days.
  return 9;
}

std::string GLWShipmentReceiveWrapper::getEstimatedDeliveryDateStrForShippingType(const std::string& code) {
  const std::string locale = platform::Locale::currentIdentifier();
  // Uses the locale's own arrangement of month, day and year, falling back to the template itself.
  const std::string pattern = platform::dateFormatFromTemplate("MM/dd/yyyy", locale).value_or("MM/dd/yyyy");
  const platform::DateFormatter format(pattern, locale);
  // Days become seconds from now: "UFC" gives 7 days, so 604800 seconds are added before
  // formatting.
  return format.stringFromDate(platform::Date{platform::Clock::now() + daysForShippingType(code) * 86400.0});
}
