// PXSharePreviewViewController: the page of a photo share as the people it
// goes to will see it, before the share box opens: the ready-made web view
// screen loading "<the photo share link of the key>?preview=1", titled
// "分享预览", with the cancel button on the left ("icon_navbar_cancel": it
// leaves the preview, popping it when it was pushed, else dismissing the
// presented screen) and "下一步" on the right, which opens the share box for
// the model over this screen (ViewUtil `shareModel`).
//
// It takes the share result that the application's URL routing hands to the
// top screen (QMOpenURLResponsable): for code 0, when its navigation stack
// holds more than one screen, it pops itself and, when the screen beneath is
// an album grid (PXPictureListViewController), sends it `doCancelEdit(false)`.
// Any other code: nothing.
//
// The scene "PXSharePreviewViewController" of the storyboard "Pixory" makes
// it (`QMRegisterShareInterface`).
//
// Threads: main thread only. Ownership: the screen holds its model. Failure:
// load failures are the web screen's; a model without key loads nothing.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/Startup/QMOpenURLResponse.h"
#include "platform/ui/web_view_screen.h"
#include "share/PXShareModel.h"

inline constexpr const char* kPXSharePreviewViewControllerIdentifier = "PXSharePreviewViewController";

class PXSharePreviewViewController : public platform::WebViewScreen, public QMOpenURLResponsable {
 public:
  PXSharePreviewViewController();

  const std::shared_ptr<PXShareModel>& shareModel() const { return shareModel_; }
  void setShareModel(std::shared_ptr<PXShareModel> model);
  // The page address: the key's photo share link with "?preview=1".
  const std::optional<std::string>& previewURL() const { return previewURL_; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void loadComponents();
  void onClickedShareButton();
  void onClickedCancelButton();
  void handleOpenURLResponse(const QMOpenURLResponse& response) override;

 private:
  void loadPreview();

  std::shared_ptr<PXShareModel> shareModel_;
  std::optional<std::string> previewURL_;
  bool previewLoaded_ = false;
};
