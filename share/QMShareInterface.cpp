/*
 * Registers the sharing side of the app. The share nibs and resources, the preview scene added to
 * the album storyboard, the invitation storyboard, the share dispatch and a sharing module are all
 * registered here. Each module override forwards to a free share function, the progress panel, the
 * TV manager or the invitation screen. Callers reach the module through QMSharingModule only after
 * QMRegisterShareInterface has run.
 */
#include "share/QMShareInterface.h"

#include <memory>

#include "album/screens/PXPixoryStoryboard.h"
#include "album/screens/PXMomentsViewController.h"
#include "app/Startup/QMSharingModule.h"
#include "platform/text/resources.h"
#include "platform/ui/navigation_controller.h"
#include "share/PXProgressLoadingView.h"
#include "share/PXShareDispatch.h"
#include "share/PXShareModel.h"
#include "share/PXSharePreviewViewController.h"
#include "share/PXShareSelectionView.h"
#include "share/QMShareFolderViewController.h"
#include "share/TVViewController/QMTVBindedListViewController.h"
#include "share/TVModule/QMTVManager.h"
#include "share/UIViewController+ModeShare.h"

using namespace platform;

namespace {

// Each completion wrapper calls the caller's completion only when one was given, so an empty
// callback is accepted.
class PXSharingModule : public QMSharingModule {
 public:
  void shareObject(ViewController& controller, const QMShareObject& object, int sourceType, int assetSize) override {
    ::shareObject(controller, object, sourceType, assetSize);
  }
  std::shared_ptr<View> progressLoadingViewForDownload(const std::shared_ptr<QMFile>& file,
                                                       DownloadCompletion completion) override {
    return PXProgressLoadingView::instanceForDownloadWithFile(
        file, [completion = std::move(completion)](PXProgressLoadingView& view, bool success, bool cancelled,
                                                   const std::shared_ptr<QMDownloadTask>& task) {
          if (completion) completion(view, success, cancelled, task);
        });
  }
  // Sets file and path on the top screen before presenting. If the scene is not a navigation
  // controller, or its top is not the invitation, nothing is presented.
  void shareFolder(ViewController& controller, const std::shared_ptr<QMFile>& file, const std::string& path) override {
    auto nav = QMBaseViewController::initNavFromStoryboard<QMShareFolderViewController>();
    auto navigation = std::dynamic_pointer_cast<NavigationController>(nav);
    auto* screen = navigation ? dynamic_cast<QMShareFolderViewController*>(navigation->topViewController()) : nullptr;
    if (!screen) return;
    screen->setFile(file);
    screen->setPath(path);
    controller.presentViewController(nav, true);
  }
  std::string photoShareURLForKey(const std::string& shareKey) override { return ::photoShareURLForKey(shareKey); }
  std::shared_ptr<ViewController> tvBindedListForAlbum(const std::shared_ptr<QMAlbum>& album) override {
    return QMTVBindedListViewController::initWithAlbum(album);
  }
  void unBindTV(const std::shared_ptr<QMTV>& tv, TVCompletion completion) override {
    QMTVManager::sharedInstance()->unBindTV(
        tv, [completion = std::move(completion)](bool success, const OptionalError& error) {
          if (completion) completion(success, error);
        });
  }
  void renameTV(const std::shared_ptr<QMTV>& tv, const std::string& newName, TVCompletion completion) override {
    QMTVManager::sharedInstance()->renameTV(
        tv, newName, [completion = std::move(completion)](bool success, const OptionalError& error) {
          if (completion) completion(success, error);
        });
  }
};

}  // namespace

void QMRegisterShareInterface() {
  Resources::registerFolder("share");
  PXRegisterProgressLoadingViewNib();
  PXRegisterShareSelectionViewNib();
  // The preview scene is added to a copy of the album definition, and its factory makes a new
  // preview each time the scene is instantiated.
  auto definition = PXPixoryStoryboardDefinition();
  definition.scenes[kPXSharePreviewViewControllerIdentifier] =
      Storyboard::Scene{[] { return std::make_shared<PXSharePreviewViewController>(); }, {}};
  PXRegisterPixoryStoryboard(std::move(definition));
  QMRegisterShareFolderStoryboard();
  // The dispatch and the module are installed after every storyboard and nib their screens are
  // made from has been registered.
  QMShareBox::install(std::make_shared<PXShareDispatch>());
  QMSharingModule::install(std::make_shared<PXSharingModule>());
}
