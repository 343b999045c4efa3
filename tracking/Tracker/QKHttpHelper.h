// QKHttpHelper: the usage tracker's synchronous POST to its collection
// server (configuration fetches, package uploads).
//
// Body kinds, the dictionary's keys taken in ascending order; an empty
// dictionary sends no body:
//   1, multipart: "Content-Type: multipart/form-data; boundary=--iphone_BOUNDARY--";
//      for each key whose value is bytes "\r\n--<boundary>\r\n",
//      "Content-Disposition: form-data; name=\"<key>\"; filename=\"<key>\"\r\n",
//      "Content-Type: application/octet-stream\r\n\r\n", the bytes and the
//      closing line "\r\n--<boundary>--\r\n" (each part carries its own);
//      other values are left out.
//   2, form: "Content-Type: application/x-www-form-urlencoded"; the mini
//      tracker's form body (QKMCHttpHelper::body): "key=value" for each text
//      value, the value escaped, the key not, joined by "&".
//   any other kind: no content type and no body.
// Every request has a 10-second time limit and "Accept-Encoding: gzip" (a
// gzip answer arrives decoded).
//
// Threads: any but the main thread; it blocks the caller for the exchange.
// Failure: no URL, or no answer (no connection, time-out), gives nothing.
// The status is not looked at: any answer's body is handed back.
#pragma once

#include <optional>
#include <string>

#include "platform/core/value.h"
#include "tracking/MiniTracker/QKMCHttpHelper.h"

class QKHttpHelper {
 public:
  static constexpr const char* kBoundary = QKMCHttpHelper::kBoundary;
  static constexpr double kTimeoutSeconds = 10;

  static std::optional<platform::Bytes> post(int kind, const std::optional<std::string>& url,
                                             const platform::Dict& dict);
  // The body `post` sends for the kind and the dictionary.
  static platform::Bytes body(int kind, const platform::Dict& dict);
};
