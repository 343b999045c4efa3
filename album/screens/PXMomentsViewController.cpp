#include "album/screens/PXMomentsViewController.h"

#include "app/Navigation/QMBaseNav.h"
#include "platform/ui/storyboard.h"
#include "platform/ui/tab_bar_controller.h"

using namespace platform;

PXMomentsViewController::PXMomentsViewController() {
  setTitle("时光");
  qm_observe(QMMenuDidSelectedPhotoRowNotification, [this](const Notification&) { ++selections_; });
}

void QMRegisterAlbumScreensInterface() {
  Storyboard::Definition definition;
  definition.initialScene = kPXPixoryTabBarIdentifier;
  definition.scenes[kPXPixoryTabBarIdentifier] = Storyboard::Scene{
      [] {
        auto albums = std::make_shared<QMBaseViewController>();
        albums->setTitle("相册");
        auto tabs = std::make_shared<TabBarController>();
        tabs->setViewControllers({std::make_shared<QMPictureNav>(std::make_shared<PXMomentsViewController>()),
                                  std::make_shared<QMPictureNav>(albums)});
        return tabs;
      },
      {}};
  Storyboard::registerStoryboard(kPXPixoryStoryboardName, std::move(definition));
}
