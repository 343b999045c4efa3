#include "print/PXMyPrintViewController.h"

#include "platform/text/resources.h"
#include "platform/ui/storyboard.h"
#include "print/PXPrintListModule.h"
#include "print/recipients/GLWKitContactListController.h"

void QMRegisterPrintStoryboard() {
  // The print kit's resources: its language bundles ("Localizable_glwlib").
  platform::Resources::registerFolder("print");
  platform::Storyboard::registerStoryboard(
      kPXPrintStoryboardName,
      {{}, {{"PXMyPrintViewController", {[] { return std::make_shared<PXMyPrintViewController>(); }, {}}}}});
  GLWRegisterRecipientNibs();
  QMPrintModule::install(std::make_shared<PXPrintListModule>());
}
