/*
 * Shows a web preview of a photo share and, on "next", passes the model to the share box.
 * setShareModel derives the preview address, and loadPreview sends that address to the web view
 * once per model, either at once when the screen is already in a window or at the next
 * viewWillAppear. handleOpenURLResponse closes the screen after a successful share.
 */
#include "share/PXSharePreviewViewController.h"

#include "album/screens/PXPictureListViewController.h"
#include "app/Categories/QMViewControllerExtensions.h"
#include "app/View/ViewUtil.h"
#include "platform/core/check.h"
#include "platform/core/weak_ptr.h"
#include "platform/ui/navigation_controller.h"

using namespace platform;

PXSharePreviewViewController::PXSharePreviewViewController() : WebViewScreen("") {}

void PXSharePreviewViewController::setShareModel(std::shared_ptr<PXShareModel> model) {
  shareModel_ = std::move(model);
  // A new model clears the old address and the loaded flag, so its page loads even if the previous
  // model's page already did.
  previewURL_.reset();
  previewLoaded_ = false;
  if (shareModel_ && !shareModel_->shareKey().empty())
    previewURL_ = photoShareURLForKey(shareModel_->shareKey()) + "?preview=1";
  // Off screen, the load waits for viewWillAppear.
  if (isViewLoaded() && view()->window()) loadPreview();
}

void PXSharePreviewViewController::viewDidLoad() {
  WebViewScreen::viewDidLoad();
  loadComponents();
}

void PXSharePreviewViewController::viewWillAppear(bool animated) {
  WebViewScreen::viewWillAppear(animated);
  loadPreview();
}

void PXSharePreviewViewController::loadPreview() {
  // The flag keeps each return to the screen from reloading the page; a model without a key leaves
  // no address, so nothing loads.
  if (previewLoaded_ || !previewURL_) return;
  previewLoaded_ = true;
  URLRequest request;
  request.url = *previewURL_;
  webView().loadRequest(std::move(request));
}

void PXSharePreviewViewController::loadComponents() {
  setTitle("分享预览");
  navigationItem().setLeftBarButtonItem(qm_barButtonItemWithImage(
      "icon_navbar_cancel",
      ControlAction{"onClickedCancelButton:", bindWeak(weakFrom(this), &PXSharePreviewViewController::onClickedCancelButton)}));
  navigationItem().setRightBarButtonItem(qm_barButtonItemWithTitle(
      "下一步",
      ControlAction{"onClickedShareButton:", bindWeak(weakFrom(this), &PXSharePreviewViewController::onClickedShareButton)}));
}

void PXSharePreviewViewController::onClickedCancelButton() {
  auto* navigation = navigationController();
  // Popping applies only when this screen is the pushed top of a stack of two or more; otherwise
  // the shared cancel handler decides.
  if (navigation && navigation->viewControllers().size() > 1 && navigation->topViewController() == this) {
    navigation->popViewControllerAnimated(true);
    return;
  }
  ::onClickedCancelButton(*this);
}

void PXSharePreviewViewController::onClickedShareButton() {
  assertOnMain();
  if (!shareModel_) return;
  ViewUtil::sharedInstance()->shareModel(
      QMShareRequest{shareModel_->shareKey(), static_cast<int>(shareModel_->sourceType()), shareModel_->previewImage()},
      *this);
}

void PXSharePreviewViewController::handleOpenURLResponse(const QMOpenURLResponse& response) {
  if (response.responseCode() != 0) return;
  auto* navigation = navigationController();
  if (!navigation || navigation->viewControllers().size() <= 1) return;
  // Holds this screen alive across its own pop, since the navigation stack may hold its last
  // owner.
  auto keep = shared_from_this();
  navigation->popViewControllerAnimated(true);
  const auto& stack = navigation->viewControllers();
  if (stack.empty()) return;
  // After the pop, the stack's last entry is the screen that was beneath this one.
  if (auto* grid = dynamic_cast<PXPictureListViewController*>(stack.back().get())) grid->doCancelEdit(false);
}
