/*
 * Builds the body for the kind, then posts it with the fixed ten-second limit.
 */
#include "tracking/Tracker/QKHttpHelper.h"

#include "tracking/MiniTracker/QKMCHttpHelper.h"

std::optional<platform::Bytes> QKHttpHelper::post(int kind, const std::optional<std::string>& url,
                                                  const platform::Dict& dict) {
  return QKMCHttpHelper::postBody(kind, url, body(kind, dict), kTimeoutSeconds);
}

platform::Bytes QKHttpHelper::body(int kind, const platform::Dict& dict) {
  // An empty dictionary gives no body, whatever the kind.
  if (dict.empty()) return {};
  if (kind == 1) return QKMCHttpHelper::multipartBody(dict, true);
  if (kind == 2) return QKMCHttpHelper::body(2, dict);
  return {};
}
