#include "print/GLWWidget.h"

#include "platform/core/check.h"
#include "print/GLWWidgetController.h"

namespace {

std::vector<GLWWidget::Record>& records() {
  static auto* kept = new std::vector<GLWWidget::Record>();  // lives for the process
  return *kept;
}

}  // namespace

void GLWWidget::parse(const platform::URL& url, platform::Application& application) {
  platform::assertOnMain();
  const std::string host = url.host().value_or("");
  const HandOver kind = host == "safepay"      ? HandOver::PaymentResult
                        : host == "platformapi" ? HandOver::AuthorisationResult
                                                : HandOver::Ignored;
  records().push_back({url.absoluteString(), kind});
  GLWWidgetController::sharedController().parse(url, application);
}

std::vector<GLWWidget::Record> GLWWidget::handedOver() { return records(); }

void GLWWidget::resetHandedOver() { records().clear(); }
