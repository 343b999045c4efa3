/*
 * Builds the signed request URLs for the upload, configuration and AB-test endpoints. Each sign
 * method picks its own extra query and the data to sign. generateFullUrl then joins the globals'
 * app key, channel, device fields, SDK version, current seconds and those extras into one text,
 * hashes it, has the installed request authenticator sign the hash, and appends the common
 * parameters. Every method returns nothing when the base URL is missing.
 */
#include "tracking/MiniTracker/QKMCUrlWrapper.h"

#include "tracking/MiniTracker/QKMCGlobalVariables.h"
#include "tracking/MiniTracker/QKMCLogger.h"
#include "tracking/MiniTracker/QKMCUtils.h"

namespace {

// Logs the caller's tag and returns true when there is no base URL, so each sign method can return
// early.
bool missing(const QKMCUrlWrapper::Url& url, const char* tag) {
  if (url) return false;
  QKMCLogger::e(1, tag, "pUrl is null!");
  return true;
}

// The globals' debug id, made from the long-login nick when there is none yet.
std::optional<std::string> debugId() {
  auto& globals = QKMCGlobalVariables::getInstance();
  if (auto id = globals.mDebugId.get()) return id;
  const auto nick = globals.mLongNick.get();
  // With no nick yet, the configuration URL carries an empty dd value and signs with an empty id.
  if (!nick || nick->empty()) return std::nullopt;
  const auto digest = QKMCUtils::md5ForData(platform::Bytes(nick->begin(), nick->end()));
  const auto id = digest ? QKMCUtils::NSData2Base64(*digest) : std::nullopt;
  // Stored back into the globals, so the hash is computed once and later calls return the stored
  // id.
  if (id) globals.mDebugId.set(id);
  return id;
}

}  // namespace

QKMCUrlWrapper::Url QKMCUrlWrapper::signUploadUrl(const Url& url, const platform::Dict&, const platform::Dict& data) {
  if (missing(url, "signUploadUrl:")) return std::nullopt;
  std::optional<std::string> query;
  if (const auto assist = QKMCGlobalVariables::getInstance().mAssistDebugId.get()) {
    query = "dk=" + QKMCUtils::encodeURL(*assist);
  }
  std::string signData;
  for (const auto& [name, bytes] : data) {  // a Dict keeps its names in ascending order
    // Each part adds its name, then the MD5 text of its bytes: parts a and b give "a", a's hash,
    // "b", b's hash; a failed hash adds only the name.
    signData += name + QKMCUtils::md5StrForData(bytes.bytes()).value_or("");
  }
  return generateFullUrl(url, query, std::nullopt, signData);
}

QKMCUrlWrapper::Url QKMCUrlWrapper::signConfUrl(const Url& url, const platform::Dict&, const platform::Dict& data) {
  if (missing(url, "signConfUrl:")) return std::nullopt;
  const std::optional<std::string> id = debugId();
  std::optional<std::string> signData;
  // Only a non-empty text "cf" entry is hashed into the signature; otherwise no sign data is
  // added.
  if (const auto cf = data.find("cf"); cf != data.end() && cf->second.isText() && !cf->second.text().empty()) {
    signData = QKMCUtils::md5StrForNSString(cf->second.text());
  }
  return generateFullUrl(url, "dd=" + QKMCUtils::encodeURL(id.value_or("")), id.value_or(""), signData);
}

QKMCUrlWrapper::Url QKMCUrlWrapper::signAbtestUrl(const Url& url, const platform::Dict& query, const platform::Dict&) {
  if (missing(url, "signAbtestUrl:")) return std::nullopt;
  // With no query at all the URL is built without extras; a query without a non-empty logid yields
  // no URL.
  if (query.empty()) return generateFullUrl(url, std::nullopt, std::nullopt, std::nullopt);
  const auto logId = query.find("logid");
  const std::string id = logId == query.end() ? std::string() : logId->second.stringValue();
  if (id.empty()) return std::nullopt;
  return generateFullUrl(url, "logid=" + id, id, std::nullopt);
}

QKMCUrlWrapper::Url QKMCUrlWrapper::generateFullUrl(const Url& url, const std::optional<std::string>& urlQuery,
                                                    const std::optional<std::string>& signQuery,
                                                    const std::optional<std::string>& signData) {
  if (!url) return std::nullopt;
  auto& globals = QKMCGlobalVariables::getInstance();
  const std::string appKey = globals.mAppKey.get().value_or("");
  const std::string channel = globals.mChannel.get().value_or("");
  const std::string sdkVersion = globals.mSDKVersion.get().value_or("");
  const QKMCDeviceInfo::Fields device = globals.mDeviceInfo->fields();
  const std::string seconds = std::to_string(QKMCUtils::timestamp());
  const auto auth = globals.mRequestAuth.get();
  // "1" only when the installed authenticator is a QKSecuritySDKRequestAuthentication; the value
  // is both signed and sent.
  const std::string is = std::dynamic_pointer_cast<QKSecuritySDKRequestAuthentication>(auth) ? "1" : "0";

  // Joined without separators in this fixed order; the same seconds and is values also go into the
  // query, so the sent values are the signed ones.
  const std::string text = appKey + channel + device.mAppVersion + device.mOsName + sdkVersion + device.mQkdid +
                           seconds + "3.0" + is + signQuery.value_or("") + signData.value_or("");
  std::string sign;
  // Without an authenticator, or when it returns no sign, s is sent empty.
  if (auth) sign = auth->getSign(QKMCUtils::md5StrForNSString(text)).value_or("");

  std::string full = *url + "?";
  if (urlQuery) full += *urlQuery + "&";
  // ak, sv and t are appended as they stand while the other values go through encodeURL; u is
  // always empty.
  full += "ak=" + appKey + "&av=" + QKMCUtils::encodeURL(device.mAppVersion) + "&c=" + QKMCUtils::encodeURL(channel) +
          "&v=" + QKMCUtils::encodeURL("3.0") + "&s=" + QKMCUtils::encodeURL(sign) +
          "&d=" + QKMCUtils::encodeURL(device.mQkdid) + "&sv=" + sdkVersion +
          "&p=" + QKMCUtils::encodeURL(device.mOsName) + "&t=" + seconds + "&u=&is=" + is;
  return full;
}
