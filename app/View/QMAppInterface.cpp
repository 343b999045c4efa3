#include "app/View/QMAppInterface.h"

#include "app/View/QMActivityView.h"
#include "app/View/QMProgressController.h"
#include "platform/text/resources.h"
#include "platform/ui/font.h"
#include "platform/ui/storyboard.h"

using namespace platform;

namespace {

// The progress panel: 205 by 100, dark; the icon and the spinner above the
// centre, the message label below them.
std::vector<std::shared_ptr<Responder>> progressViewNib(Responder*) {
  auto panel = std::make_shared<QMProgressView>(Rect::make(0, 0, 205, 100));
  panel->setBackgroundColor(Color::white(0, 0.8));
  auto icon = std::make_shared<ImageView>(Rect::make(83, 14, 39, 39));
  auto spinner = std::make_shared<ActivityIndicatorView>(ActivityIndicatorViewStyle::WhiteLarge);
  spinner->setCenter(icon->center());
  auto label = std::make_shared<Label>(Rect::make(10, 64, 185, 24));
  label->setFont(Font::systemFontOfSize(15));
  label->setTextColor(Color::whiteColor());
  label->setTextAlignment(TextAlignment::Center);
  label->setAdjustsFontSizeToFitWidth(true);
  panel->addSubview(icon);
  panel->addSubview(spinner);
  panel->addSubview(label);
  panel->setOutlets(icon, spinner, label);
  panel->initialize();
  return {panel};
}

}  // namespace

void QMRegisterAppInterface() {
  Resources::registerFolder("app");
  Nib::registerNib("QMProgressView", progressViewNib);
  Nib::registerNib(kQMActivityViewNibName, QMActivityViewNib);
}
