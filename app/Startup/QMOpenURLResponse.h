// QMOpenURLResponse: a share client's answer as one response code, which the
// application's URL routing hands to the screen that started the share: 0
// the share succeeded, 1 it did not (`responseWithCode`, `responseCode`).
// QMOpenURLResponsable: what such a screen implements to hear it
// (`handleOpenURLResponse`); the routing reaches only the top screen of the
// photo tabs' selected navigation controller (shell/QMOpenURLHandler.h).
// QMMomentsSelecting: what the routing asks of the moments screen, the first
// screen of the photo tabs' first tab: whether it is in its selecting mode,
// and to enter it.
//
// Threads: main thread only. Ownership: a response is a plain value.
// Failure: none.
#pragma once

#include <cstdint>

class QMOpenURLResponse {
 public:
  static QMOpenURLResponse responseWithCode(std::int32_t code) {
    QMOpenURLResponse response;
    response.responseCode_ = code;
    return response;
  }
  std::int32_t responseCode() const { return responseCode_; }

 private:
  std::int32_t responseCode_ = 0;
};

class QMOpenURLResponsable {
 public:
  virtual ~QMOpenURLResponsable() = default;
  virtual void handleOpenURLResponse(const QMOpenURLResponse& response) = 0;
};

class QMMomentsSelecting {
 public:
  virtual ~QMMomentsSelecting() = default;
  virtual bool isSelectingMode() const = 0;
  virtual void enterSelectingModeAndReciveDataReloadEvent() = 0;
};
