/*
 * Sends the tracker's synchronous POSTs. post builds a body through body, which uses multipartBody
 * for kind 1 and formBody for kind 2. postBody then sets the kind's content type, the time limit
 * and gzip acceptance, and hands the request to the platform HTTP client.
 */
#include "tracking/MiniTracker/QKMCHttpHelper.h"

#include "platform/http/http_client.h"
#include "tracking/MiniTracker/QKMCUtils.h"

namespace {

void append(platform::Bytes& body, std::string_view text) { body.insert(body.end(), text.begin(), text.end()); }

platform::Bytes formBody(const platform::Dict& dict) {
  std::string text;
  for (const auto& [key, value] : dict) {
    // Only text values are written, and only the value is escaped, never the key; for example
    // {"a":"1","b":"2"} gives "a=1&b=2" in key order.
    if (!value.isText()) continue;
    if (!text.empty()) text += '&';
    text += key + "=" + QKMCUtils::encodeURL(value.text());
  }
  return platform::Bytes(text.begin(), text.end());
}

}  // namespace

std::optional<platform::Bytes> QKMCHttpHelper::post(int kind, const std::optional<std::string>& url,
                                                    const platform::Dict& dict) {
  return postBody(kind, url, body(kind, dict), kTimeoutSeconds);
}

std::optional<platform::Bytes> QKMCHttpHelper::postBody(int kind, const std::optional<std::string>& url,
                                                        platform::Bytes body, double timeoutSeconds) {
  // Without a URL nothing is sent and nothing comes back.
  if (!url) return std::nullopt;
  platform::URLRequest request(*url, "POST");
  request.timeoutInterval = timeoutSeconds;
  request.setValue("gzip", "Accept-Encoding");
  // This boundary must match the one multipartBody writes; both take it from kBoundary.
  if (kind == 1) {
    request.setValue(std::string("multipart/form-data; boundary=") + kBoundary, "Content-Type");
  } else if (kind == 2) {
    request.setValue("application/x-www-form-urlencoded", "Content-Type");
  }
  request.body = std::move(body);
  return platform::HTTPClient::sendSynchronousRequest(request);
}

platform::Bytes QKMCHttpHelper::multipartBody(const platform::Dict& dict, bool closeEachPart) {
  const std::string boundary = kBoundary;
  platform::Bytes body;
  for (const auto& [key, value] : dict) {
    if (!value.isBytes()) continue;
    append(body, "\r\n--" + boundary + "\r\n");
    append(body, "Content-Disposition: form-data; name=\"" + key + "\"; filename=\"" + key + "\"\r\n");
    append(body, "Content-Type: application/octet-stream\r\n\r\n");
    body.insert(body.end(), value.bytes().begin(), value.bytes().end());
    // With closeEachPart the closing delimiter follows every part instead of appearing once after
    // the last.
    if (closeEachPart) append(body, "\r\n--" + boundary + "--\r\n");
  }
  if (!closeEachPart) append(body, "\r\n--" + boundary + "--\r\n");
  return body;
}

platform::Bytes QKMCHttpHelper::body(int kind, const platform::Dict& dict) {
  // An empty dictionary gives an empty body even for kind 1, so not even a closing delimiter is
  // sent.
  if (dict.empty()) return {};
  if (kind == 1) return multipartBody(dict, false);
  if (kind == 2) return formBody(dict);
  return {};
}
