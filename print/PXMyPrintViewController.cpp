#include "print/PXMyPrintViewController.h"

#include "platform/ui/storyboard.h"
#include "print/PXPrintListModule.h"

void QMRegisterPrintStoryboard() {
  platform::Storyboard::registerStoryboard(
      kPXPrintStoryboardName,
      {{}, {{"PXMyPrintViewController", {[] { return std::make_shared<PXMyPrintViewController>(); }, {}}}}});
  QMPrintModule::install(std::make_shared<PXPrintListModule>());
}
