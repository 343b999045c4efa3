/*
 * Builds the aid request URL and sends it, either blocking or through a connection whose callbacks
 * gather the answer. It then scans the answer text for a new aid and stores it. Both paths share
 * `makeRequest`, `postUrl` and `aidFromJson`. The asynchronous path keeps the old aid, the app
 * name and the gathered text in members from `postRestAsync` until `didFinishLoading` or
 * `didFailWithError`. Results go to AidStorage, and on the asynchronous path also to the delegate
 * through `report`.
 */
#include "tracking/DeviceId/AidRequester.h"

#include <algorithm>

#include "platform/core/log.h"
#include "platform/http/http_client.h"
#include "platform/text/percent_encoding.h"
#include "tracking/Common/QKTrackerSettings.h"
#include "tracking/DeviceId/AidStorage.h"

namespace {

constexpr platform::LogCategory kLog{"qkdid"};
// Seconds, copied into the request's `timeoutInterval`.
constexpr double kSynchronousTimeout = 5;
constexpr double kAsynchronousTimeout = 30;

// The text after `marker` in `text` up to the next ","; none when the marker
// or the "," is missing.
std::optional<std::string> fieldAfter(const std::string& text, const std::string& marker) {
  const std::size_t at = text.find(marker);
  if (at == std::string::npos) return std::nullopt;
  const std::size_t start = at + marker.size();
  // Example: in "isError:false,status:200," the marker "status:" gives "200". If the same text
  // ends "status:200" with no ",", the answer is none, so the last field of the scanned part never
  // matches.
  const std::size_t comma = text.find(',', start);
  if (comma == std::string::npos) return std::nullopt;
  return text.substr(start, comma - start);
}

// Both paths send the same POST with the same fixed form body; only the URL and the time limit
// differ.
platform::URLRequest makeRequest(const std::string& url, double timeout) {
  platform::URLRequest request(url, "POST");
  const std::string body = "type=focus-c";
  request.body = platform::Bytes(body.begin(), body.end());
  request.timeoutInterval = timeout;
  return request;
}

}  // namespace

std::string AidRequester::postUrl(const std::string& appName, const std::string& token, const std::string& qkdid,
                                  const std::string& oldAid) {
  // An unset setting gives no value, and the empty URL that follows tells both callers not to
  // send.
  std::optional<std::string> base = QKRequiredTrackerSetting(kQKSettingAidServer, "no aid can be requested");
  if (!base) return {};
  if (!base->ends_with('/')) *base += '/';
  const auto& query = platform::PercentEscapeSet::queryValue();
  return *base + platform::percentEscape(appName, platform::PercentEscapeSet::pathSegment()) +
         "/get_aid/?auth%5Btoken%5D=" + platform::percentEscape(token, query) +
         "&type=qkdid&id=" + platform::percentEscape(qkdid, query) + "&aid=" + platform::percentEscape(oldAid, query);
}

bool AidRequester::isContainStr(const std::string& text, const std::string& part) {
  // An empty `part` gives false here, although `find("")` would match at 0.
  return !text.empty() && !part.empty() && text.find(part) != std::string::npos;
}

std::string AidRequester::aidFromJson(const std::string& answer, const std::string& oldAid) {
  std::string text = answer;
  // Quotes are removed so that keys and values compare bare. For example,
  // {"isError":false,"status":200,"data":{"aid":"X1","action":"new"}} becomes
  // {isError:false,status:200,data:{aid:X1,action:new}}.
  text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
  platform::logDebug(kLog, "jsonData:" + text);
  const std::size_t dataAt = text.find("data:{");
  // With no "data:{", `substr(0, npos)` keeps the whole text. In the example the result is
  // "{isError:false,status:200,".
  const std::string response = text.substr(0, dataAt);
  platform::logDebug(kLog, "rspInfo:" + response);
  const std::optional<std::string> isError = fieldAfter(response, "isError:");
  const std::optional<std::string> status = fieldAfter(response, "status:");

  std::string aid = oldAid;
  // A missing flag is an empty optional, which equals neither "true" nor "false", so the old aid
  // is kept.
  if (isError == "true") {
    if (status == "404" || status == "401") aid.clear();
  } else if (isError == "false" && dataAt != std::string::npos) {
    // The offset 6 skips "data:{", which leaves "aid:X1,action:new}}" in the example.
    const std::string data = text.substr(dataAt + 6);
    const std::size_t actionAt = data.find("action");
    // In the example this is "action:new}}", so the "new" test below passes.
    const std::string action = actionAt == std::string::npos ? std::string() : data.substr(actionAt);
    if (isContainStr(action, "new") || isContainStr(action, "changed")) {
      const std::size_t comma = data.find(',');
      const std::string first = comma == std::string::npos ? std::string() : data.substr(0, comma);
      // The first field is "aid:X1", which gives "X1". A bare "aid:" has size 4 and keeps the old
      // aid.
      if (first.starts_with("aid:") && first.size() > 4) aid = first.substr(4);
    }
    platform::logDebug(kLog, "dataInfo:" + data + "; action:" + action);
  }
  platform::logDebug(kLog, "aid:" + aid);
  return aid;
}

std::string AidRequester::postRest(const std::string& appName, const std::string& token, const std::string& qkdid,
                                   const std::string& oldAid) {
  std::optional<platform::Bytes> answer;
  // An empty URL sends nothing, and `answer` stays empty.
  if (const std::string url = postUrl(appName, token, qkdid, oldAid); !url.empty()) {
    answer = platform::HTTPClient::sendSynchronousRequest(makeRequest(url, kSynchronousTimeout));
  }
  const std::string text = answer ? std::string(answer->begin(), answer->end()) : std::string();
  platform::logDebug(kLog, "answer: " + text);
  // Without an answer the old aid is kept. It is still stored below, so its stored time is renewed
  // even when nothing came.
  const std::string aid = answer ? aidFromJson(text, oldAid) : oldAid;
  AidStorage::setAid(aid, appName);
  return aid;
}

void AidRequester::postRestAsync(const std::string& appName, const std::string& token, const std::string& qkdid,
                                 const std::string& oldAid, std::weak_ptr<AidProtocolDelegate> delegate) {
  // These members are set before connecting because the callbacks read them.
  mAidDelegate_ = std::move(delegate);
  mOldAid_ = oldAid;
  mAppName_ = appName;
  // Cleared so that text from an earlier exchange on this object does not prefix the new answer.
  answer_.clear();
  const std::string url = postUrl(appName, token, qkdid, oldAid);
  // `shared_from_this` requires that this requester is already owned by a `std::shared_ptr`. The
  // connection receives that shared owner as its delegate.
  const bool started =
      !url.empty() && platform::URLConnection::connectionWithRequest(makeRequest(url, kAsynchronousTimeout),
                                                                     shared_from_this()) != nullptr;
  report(started ? kAidEventStarted : kAidEventNoConnection, mOldAid_);
}

void AidRequester::didReceiveData(platform::URLConnection&, const platform::Bytes& data) {
  const std::string piece(data.begin(), data.end());
  platform::logDebug(kLog, "didReceiveData: " + piece);
  // Pieces are appended in arrival order. Scanning waits for the end because a field can be split
  // across two pieces.
  answer_ += piece;
}

void AidRequester::didFinishLoading(platform::URLConnection&) {
  const std::string aid = aidFromJson(answer_, mOldAid_);
  // The scanned aid is stored before the delegate hears 1001.
  AidStorage::setAid(aid, mAppName_);
  report(kAidEventAvailable, aid);
}

void AidRequester::didFailWithError(platform::URLConnection&, const platform::Error& error) {
  platform::logDebug(kLog, "didFailWithError: " + error.localizedDescription());
  // Nothing is stored, so the stored aid and its time stay as they were.
  report(kAidEventFailed, mOldAid_);
}

void AidRequester::report(std::int64_t code, const std::string& aid) const {
  // If the delegate has been destroyed, `lock` yields null and the event is dropped.
  if (const auto delegate = mAidDelegate_.lock()) delegate->onAidEventChanged(code, aid);
}
