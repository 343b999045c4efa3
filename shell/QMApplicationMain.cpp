/*
 * Performs the application's start. Every subsystem registers its interface files and resources,
 * the album module is installed, and a new AppDelegate becomes the shared application's delegate
 * before launching finishes. `QMApplicationMain` runs this launch and then blocks in the main
 * loop.
 */
#include "shell/QMApplicationMain.h"

#include <memory>

#include "app/View/QMAppInterface.h"
#include "album/model/PXAlbumModule.h"
#include "album/screens/PXMomentsViewController.h"
#include "browser/QMFolderViewController.h"
#include "contacts/QMAddressBookViewController.h"
#include "login/QMLoginStoryboard.h"
#include "login/View/QMGuideViews.h"
#include "platform/core/main_loop.h"
#include "platform/text/resources.h"
#include "platform/ui/application.h"
#include "print/PXMyPrintViewController.h"
#include "scan/kit/ferrikSingleTon.h"
#include "share/QMShareInterface.h"
#include "shell/AppDelegate.h"
#include "shell/PXAccountInfoView.h"
#include "shell/PXMenuAccountView.h"
#include "shell/QMSetPasswordViewController.h"

void QMRegisterApplicationInterfaces() {
  QMRegisterAppInterface();
  QMRegisterLoginInterface();
  QMRegisterLoginStoryboard();
  QMRegisterBrowserInterface();
  QMRegisterAlbumScreensInterface();
  QMRegisterContactsInterface();
  QMRegisterMenuInterface();
  QMRegisterSettingStoryboard();
  QMRegisterPrintStoryboard();
  QMRegisterAccountInfoViewNib();
  QMRegisterScanInterface();
  QMRegisterShareInterface();
  platform::Resources::registerFolder("shell");
}

std::shared_ptr<AppDelegate> QMLaunchApplication() {
  // Registering first means any interface file or resource the delegate's launch steps ask for is
  // already known.
  QMRegisterApplicationInterfaces();
  PXAlbumModule::install();
  auto delegate = std::make_shared<AppDelegate>();
  auto& application = platform::Application::shared();
  application.setDelegate(delegate);
  application.finishLaunching();
  return delegate;
}

int QMApplicationMain(int, char**) {
  // The returned delegate is not kept here. Arguments are ignored, and the exit status is always 0
  // whatever the loop's run ends with.
  QMLaunchApplication();
  platform::MainLoop::shared().run();
  return 0;
}
