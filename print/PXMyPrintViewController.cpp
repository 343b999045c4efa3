#include "print/PXMyPrintViewController.h"

#include "platform/ui/storyboard.h"

void QMRegisterPrintStoryboard() {
  platform::Storyboard::registerStoryboard(
      kPXPrintStoryboardName,
      {{}, {{"PXMyPrintViewController", {[] { return std::make_shared<PXMyPrintViewController>(); }, {}}}}});
}
