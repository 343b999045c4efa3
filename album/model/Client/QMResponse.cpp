#include "album/model/Client/QMResponse.h"

std::shared_ptr<QMResponse> QMResponse::createWithXRResponse(const XRAPIResponsePtr& response) {
  auto r = std::make_shared<QMResponse>();
  if (!response) {
    r->qmError = platform::Error(kQMPicHttpErrorDomain, 0);
    return r;
  }
  const platform::Value& json = response->json();
  r->responseData = json["DATA"];
  r->httpError = response->error;
  // An answer without "ERRNO" (no body) is no answer, even where the
  // transport let an empty body pass: "QMPicHttpError" 0.
  if (!json.find("ERRNO")) {
    r->qmError = platform::Error(kQMPicHttpErrorDomain, 0);
  } else if (const std::int64_t code = json["ERRNO"].intValue(); code != 0) {
    r->qmError = platform::Error(kQMPicHttpErrorDomain, code);
  }
  return r;
}

