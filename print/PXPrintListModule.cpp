/*
 * Forwards the print list calls to the shared print photo service and builds the two print
 * screens, so the module itself holds no state. Each call reaches the service or a new screen
 * directly; nothing here caches or orders calls.
 */
#include "print/PXPrintListModule.h"

#include "print/PXPhotoAnimationViewController.h"
#include "print/PXPrintPhotoService.h"
#include "print/PXPrintPhotoViewController.h"

using namespace platform;

bool PXPrintListModule::isPhotoIDSaved(const std::string& printId) {
  return PXPrintPhotoService::sharedInstance().isPhotoIDSaved(printId);
}

void PXPrintListModule::addPhotosToPrint(const std::vector<std::string>& printIds) {
  PXPrintPhotoService::sharedInstance().addPhotoIDsToPrint(printIds);
}

void PXPrintListModule::showPrintListButtonAndRefreshBadge(bool refreshBadge) {
  PXPrintPhotoService::sharedInstance().showPrintListButtonAndRefreshBadge(refreshBadge);
}

std::shared_ptr<ViewController> PXPrintListModule::animationControllerWithImage(ImagePtr image,
                                                                                std::function<void()> completion) {
  // The completion goes with the screen and runs once its fly animation ends; the caller still has
  // to add the returned view to a window.
  auto controller = std::make_shared<PXPhotoAnimationViewController>(std::move(image), std::move(completion));
  controller->view();  // loads it: the photo sits centred
  controller->startAnimations();
  return controller;
}

void PXPrintListModule::cancelFailedPayedOrderInCache() {
  PXPrintPhotoService::sharedInstance().cancelFailedPayedOrderInCache();
}

std::shared_ptr<ViewController> PXPrintListModule::printControllerWithPhotos(
    const std::vector<std::shared_ptr<PXPhoto>>& photos) {
  // A new screen on every call, so two requests never share one.
  return std::make_shared<PXPrintPhotoViewController>(photos);
}
