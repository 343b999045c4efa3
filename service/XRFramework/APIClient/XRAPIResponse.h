// XRAPIResponse: the answer to one request of the API client (XRAPIClient.h):
// the request item, the transport's outcome, the status, headers and body,
// and the body read as JSON.
//
// Threads: a response is filled by the client before any callback sees it;
// after that it may be read from any thread (`json()` is guarded).
// Ownership: shared (`XRAPIResponsePtr`); it holds its request item.
// Failure: a body that is not JSON reads as null.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/core/error.h"
#include "platform/core/value.h"
#include "platform/http/url_request.h"

class XRAPIRequestItem;

// The answer to one request.
class XRAPIResponse {
 public:
  std::shared_ptr<XRAPIRequestItem> requestItem;
  // The transport reported no error.
  bool success = false;
  std::int64_t statusCode = 0;
  platform::HeaderMap headers;
  platform::Bytes data;  // the body; empty when there is none
  std::string string;    // the body as text
  // Not filled by this layer.
  platform::Value object;
  // The transport's error, or one set later by a subclass client.
  platform::OptionalError error;

  // The body as JSON: the value the transport parsed for a successful answer
  // (setJSON); for any other answer, the body parsed (fragments allowed) on
  // first read. Null without a body, and null (logged "Parse JSON failed
  // ...") when it is not JSON, in which case a later read tries again.
  const platform::Value& json() const;
  // Keeps `json` as the body's JSON, so that it is never parsed again.
  void setJSON(platform::Value json);
  // The value under "ERRNO" of json().
  platform::Value ERRNO() const;

 private:
  mutable std::mutex jsonMu_;
  mutable std::optional<platform::Value> json_;
};

using XRAPIResponsePtr = std::shared_ptr<XRAPIResponse>;
