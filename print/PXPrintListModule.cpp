#include "print/PXPrintListModule.h"

#include <algorithm>

#include "platform/ui/image_view.h"
#include "platform/ui/view_controller.h"

using namespace platform;

namespace {

// The screen whose view flies the image away, then calls its completion.
class PXPhotoAnimationViewController : public ViewController {
 public:
  PXPhotoAnimationViewController(ImagePtr image, std::function<void()> completion)
      : image_(std::move(image)), completion_(std::move(completion)) {}

  void loadView() override {
    auto view = std::make_shared<ImageView>(image_);
    view->setUserInteractionEnabled(false);
    setView(view);
  }
  // Starts when the view enters a window.
  void start() {
    auto view = this->view();
    View::animateWithDuration(
        kPXPrintFlyDuration, [view] { view->setAlpha(0); },
        [view, completion = std::move(completion_)](bool) {
          view->removeFromSuperview();
          if (completion) completion();
        });
  }

 private:
  ImagePtr image_;
  std::function<void()> completion_;
};

}  // namespace

bool PXPrintListModule::isPhotoIDSaved(const std::string& printId) {
  return std::find(ids_.begin(), ids_.end(), printId) != ids_.end();
}

void PXPrintListModule::addPhotosToPrint(const std::vector<std::string>& printIds) {
  for (const auto& id : printIds)
    if (!isPhotoIDSaved(id)) ids_.push_back(id);
}

void PXPrintListModule::showPrintListButtonAndRefreshBadge(bool refreshBadge) {
  buttonRequests_.push_back(refreshBadge);
}

std::shared_ptr<ViewController> PXPrintListModule::animationControllerWithImage(ImagePtr image,
                                                                                std::function<void()> completion) {
  auto controller = std::make_shared<PXPhotoAnimationViewController>(std::move(image), std::move(completion));
  controller->start();
  return controller;
}

std::shared_ptr<ViewController> PXPrintListModule::printControllerWithPhotos(
    const std::vector<std::shared_ptr<PXPhoto>>& photos) {
  printedPhotos_.push_back(photos);
  auto controller = std::make_shared<ViewController>();
  controller->setTitle("冲印");
  return controller;
}
