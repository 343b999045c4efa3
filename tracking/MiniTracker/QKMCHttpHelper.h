// QKMCHttpHelper: the mini tracker's synchronous POST to the collection
// server.
//
// Body kinds, the dictionary's keys taken in ascending order:
//   1, multipart: "Content-Type: multipart/form-data; boundary=--iphone_BOUNDARY--";
//      for each key whose value is bytes "\r\n--<boundary>\r\n",
//      "Content-Disposition: form-data; name=\"<key>\"; filename=\"<key>\"\r\n",
//      "Content-Type: application/octet-stream\r\n\r\n" and the bytes; then
//      "\r\n--<boundary>--\r\n". Other values are left out.
//   2, form: "Content-Type: application/x-www-form-urlencoded"; "key=value"
//      for each text value (the value escaped by QKMCUtils::encodeURL, the
//      key not), joined by "&". Other values are left out.
//   any other kind: no content type.
// An empty dictionary sends no body. Every request has a 35-second time
// limit and "Accept-Encoding: gzip" (a gzip answer arrives decoded); over
// https the server's certificate is verified.
//
// Threads: any; it blocks the calling thread for the whole exchange.
// Failure: no URL, or no answer (no connection, time-out), gives nothing.
// The status is not looked at: any answer's body is handed back.
#pragma once

#include <optional>
#include <string>

#include "platform/core/value.h"

class QKMCHttpHelper {
 public:
  static constexpr const char* kBoundary = "--iphone_BOUNDARY--";
  static constexpr double kTimeoutSeconds = 35;

  static std::optional<platform::Bytes> post(int kind, const std::optional<std::string>& url,
                                             const platform::Dict& dict);
  // The body `post` sends for the kind and the dictionary.
  static platform::Bytes body(int kind, const platform::Dict& dict);
  // The multipart body: one closing line after the parts, or (the usage
  // tracker's) one after each part.
  static platform::Bytes multipartBody(const platform::Dict& dict, bool closeEachPart);
  // Posts a body made for the kind, with the kind's content type, the time
  // limit given and "Accept-Encoding: gzip" (the usage tracker's POST too).
  static std::optional<platform::Bytes> postBody(int kind, const std::optional<std::string>& url,
                                                 platform::Bytes body, double timeoutSeconds);
};
