#include "browser/QMFileUploadViewController.h"

#include <memory>

#include "platform/core/check.h"
#include "platform/ui/navigation_controller.h"

using namespace platform;

void QMAddFileUploadScenes(Storyboard::Definition& definition) {
  definition.scenes[kQMFileUploadNavIdentifier] = Storyboard::Scene{
      [] { return std::make_shared<NavigationController>(std::make_shared<QMFileUploadViewController>()); }, {}};
}

void QMFileUploadViewController::setFileURL(const URL& url) {
  assertOnMain();
  fileURL_ = url;
  setTitle(url.lastPathComponent());
}
