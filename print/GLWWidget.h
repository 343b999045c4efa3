// GLWWidget: the print kit's entry object, as far as the application's URL
// routing uses it until the print kit is built. `GLWWidget()` is an entry
// without credentials, enough for handing a URL over; `parse(url,
// application)` hands the URL to the kit's shared controller, which takes a
// URL with the host "safepay" as a payment result for the payment service's
// client and one with the host "platformapi" as an authorisation result, and
// ignores any other (GLWWidgetController `parse`: the payment client decodes
// the result, the controller checks it and lets the processing order
// confirm or fail). Each URL is also recorded with what it was taken for
// (`handedOver`).
//
// Threads: main thread only. Ownership: the records live for the process
// (`resetHandedOver` empties them for tests). Failure: none; a URL of no
// known host is recorded as ignored.
#pragma once

#include <string>
#include <vector>

#include "platform/text/url.h"

namespace platform {
class Application;
}

class GLWWidget {
 public:
  enum class HandOver { PaymentResult, AuthorisationResult, Ignored };
  struct Record {
    std::string url;
    HandOver kind;
    friend bool operator==(const Record&, const Record&) = default;
  };

  GLWWidget() = default;
  void parse(const platform::URL& url, platform::Application& application);

  // What the shared controller was handed, oldest first.
  static std::vector<Record> handedOver();
  static void resetHandedOver();
};
