#include "shell/QMApplicationMain.h"

#include <memory>

#include "app/View/QMAppInterface.h"
#include "album/screens/PXMomentsViewController.h"
#include "browser/QMFolderViewController.h"
#include "contacts/QMAddressBookViewController.h"
#include "login/QMLoginStoryboard.h"
#include "login/View/QMGuideViews.h"
#include "platform/text/resources.h"
#include "platform/ui/application.h"
#include "print/PXMyPrintViewController.h"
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
  platform::Resources::registerFolder("shell");
}

int QMApplicationMain(int, char**) {
  QMRegisterApplicationInterfaces();
  return platform::applicationMain(std::make_shared<AppDelegate>());
}
