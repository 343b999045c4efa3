// QMResponse: one reply of the photo service, made from the gateway client's
// answer (service/RPC/QMRPCClient.h), and `QMPageResponse`, a reply that holds
// one page of a list.
//
// A reply keeps the answer's "DATA" (`responseData`: dictionary, list, text or
// null), the error the gateway client attached (`httpError`: a transport
// error, or the gateway's server error of QMRPCServerErrorDomain with the
// service's code and message) and the photo service's own error (`qmError`:
// domain "QMPicHttpError", code the integer value of "ERRNO", present when
// that is not 0, and with code 0 when the answer has no "ERRNO" at all, as
// an empty body: no answer arrived). `error()` is `httpError`, else `qmError`; a reply
// succeeded (`isSuccessed`) exactly when it has no error.
//
// The raw success test of code that reads the gateway's answer itself is
// `QMPictureClient::isResultOK` (QMPictureClient.h).
//
// Threads: a reply is a plain value, made on the main queue and handed on;
// once handed on it is only read.
// Failure: an answer that is missing or has no JSON body gives a reply without
// data that failed ("QMPicHttpError" 0, or the transport's error).
#pragma once

#include <cstdint>
#include <memory>

#include "platform/core/error.h"
#include "platform/core/value.h"
#include "service/XRFramework/APIClient/XRAPIResponse.h"

// The photo service's error domain.
inline constexpr const char* kQMPicHttpErrorDomain = "QMPicHttpError";

class QMResponse {
 public:
  virtual ~QMResponse() = default;

  platform::Value responseData;
  platform::OptionalError httpError;
  platform::OptionalError qmError;

  platform::OptionalError error() const { return httpError ? httpError : qmError; }
  bool isSuccessed() const { return !error(); }

  // The reply of the gateway client's answer.
  static std::shared_ptr<QMResponse> createWithXRResponse(const XRAPIResponsePtr& response);
  // A new reply of class T with the other's data and errors (T = QMPageResponse
  // turns a plain reply into a page).
  template <typename T = QMResponse>
  static std::shared_ptr<T> responseWith(const QMResponse& other) {
    auto r = std::make_shared<T>();
    r->responseData = other.responseData;
    r->qmError = other.qmError;
    r->httpError = other.httpError;
    return r;
  }
  // A new reply of class T whose `qmError` is the error and nothing else is set.
  template <typename T = QMResponse>
  static std::shared_ptr<T> responseWithError(platform::Error error) {
    auto r = std::make_shared<T>();
    r->qmError = std::move(error);
    return r;
  }
};

class QMPageResponse : public QMResponse {
 public:
  double lastTime = 0;  // no action fills it
  std::uint64_t offset = 0;
  std::uint64_t totalSize = 0;
  platform::List currentPageArray;

  // `offset` plus the rows of this page.
  std::uint64_t nextPageOffset() const { return offset + currentPageArray.size(); }
  // Rows on this page and more after them.
  bool hasMore() const { return !currentPageArray.empty() && nextPageOffset() < totalSize; }
};
