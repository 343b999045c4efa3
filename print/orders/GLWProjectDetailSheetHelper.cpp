/*
 * Fetches the print product's detail sheet for the kit and answers the task's callbacks by
 * selector name. initializeProjectSpec starts a GLWProjectSpecTask with this helper as its
 * delegate; the success and failure selectors are routed to projectSpecSucceededWithData and
 * projectSpecFailedWithError. A stored detail sheet that does not pass the picture checks, and any
 * failed request, ends in ui_initializationFailed's alert. The shared GLWWidgetController supplies
 * the project, the auth and the image data, and keeps the fetched detail sheet.
 */
#include "print/orders/GLWProjectDetailSheetHelper.h"

#include "platform/core/log.h"
#include "print/GLWWidgetController.h"
#include "print/Networking/GLWOAuth2.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/orders/GLWImageUtilities.h"
#include "print/orders/GLWProjectBase.h"
#include "print/orders/GLWProjectDetailSheet.h"

namespace {
constexpr platform::LogCategory kLog{"print-kit"};
}

void GLWProjectSpecHelper::initializeProjectSpec() {
  auto& controller = GLWWidgetController::sharedController();
  if (controller.projectSpec()) return;
  const auto& project = controller.project();
  // With no client project the task is still started, asking for merchandise id -1.
  const std::int64_t mrchId = project ? project->getMrchId() : -1;
  std::make_shared<GLWProjectSpecTask>(controller.auth(), mrchId, shared_from_this())->start();
}

bool GLWProjectSpecHelper::respondsTo(std::string_view selector) const {
  return selector == kGLWProjectSpecSucceeded || selector == kGLWProjectSpecFailed || selector == kGLWTaskDidStopped;
}

void GLWProjectSpecHelper::performWithObject(std::string_view selector, const platform::Value& object) {
  if (selector != kGLWProjectSpecSucceeded) return;
  // A success object that yields no GLWProjectSpec is handled as a failed request with the
  // unexpected-reply error.
  if (auto spec = object.object<GLWProjectSpec>())
    projectSpecSucceededWithData(spec);
  else
    projectSpecFailedWithError(platform::Error(kGLWPublisherAuthDomain, kGLWErrorUnexpectedReply));
}

void GLWProjectSpecHelper::performWithError(std::string_view selector, const platform::Error& error) {
  if (selector == kGLWProjectSpecFailed) projectSpecFailedWithError(error);
}

void GLWProjectSpecHelper::perform(std::string_view selector) {
  if (selector == kGLWTaskDidStopped) taskDidStopped();
}

void GLWProjectSpecHelper::projectSpecSucceededWithData(const std::shared_ptr<GLWProjectSpec>& spec) {
  auto& controller = GLWWidgetController::sharedController();
  // The detail sheet is stored before the picture is checked, so a rejected picture still leaves
  // it in the controller and a later initializeProjectSpec returns early without fetching again.
  controller.setProjectSpec(spec);
  auto surface = spec ? spec->firstSurfaceCategory() : nullptr;
  const auto& project = controller.project();
  const auto& data = controller.getImageData();
  // usable stays false when the surface category, the project or the image data is missing, so any
  // missing part shows the image alert.
  bool usable = false;
  if (surface && project && data) {
    const bool fits = GLWImageUtilities::canUseImageData(*data, surface.get(), project->getMrchId());
    const bool turned = GLWImageUtilities::isRotationValidForProduct(*project, *surface, *data);
    usable = fits && turned;
  }
  if (!usable) ui_initializationFailed(platform::Error(kGLWPublisherAuthDomain, kGLWErrorImageNotUsable));
}

void GLWProjectSpecHelper::projectSpecFailedWithError(const platform::Error& error) { ui_initializationFailed(error); }

void GLWProjectSpecHelper::ui_initializationFailed(const platform::Error& error) {
  platform::logWarning(kLog, "print kit initialisation failed: " + error.localizedDescription());
  // Only kGLWErrorImageNotUsable gets the image text; every other code gets the generic retry
  // text.
  const std::string message = error.code == kGLWErrorImageNotUsable
                                  ? "Your image cannot be used!"
                                  : "Initialization failed. Please try again later.";
  GLWUIUtils::showModalAlertWithTitle(GLWUIUtils::text("Error Initializing"), GLWUIUtils::text(message),
                                      GLWUIUtils::text("Close"), std::nullopt, weak_from_this());
}
