#include "tracking/Tracker/QKHttpHelper.h"

#include "tracking/MiniTracker/QKMCHttpHelper.h"

namespace {

void append(platform::Bytes& body, std::string_view text) { body.insert(body.end(), text.begin(), text.end()); }

platform::Bytes multipartBody(const platform::Dict& dict) {
  const std::string boundary = QKHttpHelper::kBoundary;
  platform::Bytes body;
  for (const auto& [key, value] : dict) {
    if (!value.isBytes()) continue;
    append(body, "\r\n--" + boundary + "\r\n");
    append(body, "Content-Disposition: form-data; name=\"" + key + "\"; filename=\"" + key + "\"\r\n");
    append(body, "Content-Type: application/octet-stream\r\n\r\n");
    body.insert(body.end(), value.bytes().begin(), value.bytes().end());
    append(body, "\r\n--" + boundary + "--\r\n");
  }
  return body;
}

}  // namespace

std::optional<platform::Bytes> QKHttpHelper::post(int kind, const std::optional<std::string>& url,
                                                  const platform::Dict& dict) {
  return QKMCHttpHelper::postBody(kind, url, body(kind, dict), kTimeoutSeconds);
}

platform::Bytes QKHttpHelper::body(int kind, const platform::Dict& dict) {
  if (dict.empty()) return {};
  if (kind == 1) return multipartBody(dict);
  if (kind == 2) return QKMCHttpHelper::body(2, dict);
  return {};
}
