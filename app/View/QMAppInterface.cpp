/*
 * Builds the interface objects that the app's nib names stand for, and registers them all in one
 * call. Three local builders make the progress panel, the empty state and the list-row button in
 * code. QMRegisterAppInterface registers the "app" resource folder, binds those builders and the
 * activity view's builder to their nib names, then hands over to the guide, notification-cell and
 * environment-config registrations. Each builder ignores the owner responder it is given and
 * returns its view as the single top-level object, so a loader taking the first or the last object
 * gets the same view.
 */
#include "app/View/QMAppInterface.h"

#include "app/Message/QMNotificationCell.h"
#include "app/View/QMActivityView.h"
#include "app/View/QMAfterLoginGuideView.h"
#include "app/View/QMLoadingView.h"
#include "app/View/QMProgressController.h"
#include "app/View/QMWidgets.h"
#include "app/ViewController/QMEnvConfigViewController.h"
#include "platform/text/resources.h"
#include "platform/ui/font.h"
#include "platform/ui/storyboard.h"

using namespace platform;

namespace {

// The progress panel: 205 by 100, dark; the icon and the spinner above the
// centre, the message label below them.
std::vector<std::shared_ptr<Responder>> progressViewNib(Responder*) {
  // The panel's frame sets the coordinates of the children below. The icon at x 83, 39 wide, is
  // centred horizontally because 83 + 39 / 2 = 102.5, which is half of 205.
  auto panel = std::make_shared<QMProgressView>(Rect::make(0, 0, 205, 100));
  panel->setBackgroundColor(Color::white(0, 0.8));
  auto icon = std::make_shared<ImageView>(Rect::make(83, 14, 39, 39));
  auto spinner = std::make_shared<ActivityIndicatorView>(ActivityIndicatorViewStyle::WhiteLarge);
  // The spinner takes the icon's centre, (102.5, 33.5), so the two overlap; the spinner is added
  // after the icon and so draws above it.
  spinner->setCenter(icon->center());
  auto label = std::make_shared<Label>(Rect::make(10, 64, 185, 24));
  label->setFont(Font::systemFontOfSize(15));
  label->setTextColor(Color::whiteColor());
  label->setTextAlignment(TextAlignment::Center);
  label->setAdjustsFontSizeToFitWidth(true);
  panel->addSubview(icon);
  panel->addSubview(spinner);
  panel->addSubview(label);
  // The outlets are handed over only after all three subviews are added, and initialize runs last,
  // so it finds both the hierarchy and the outlets in place.
  panel->setOutlets(icon, spinner, label);
  panel->initialize();
  return {panel};
}

// The empty state, 320 by 300: the picture in the upper part, the text below
// it; both grow with the view's width.
std::vector<std::shared_ptr<Responder>> emptyViewNib(Responder*) {
  auto view = std::make_shared<QMEmptyView>(Rect::make(0, 0, 320, 300));
  auto image = std::make_shared<ImageView>(Rect::make(0, 60, 320, 140));
  image->setContentMode(ContentMode::Center);
  // Flexible width with both flexible margins keeps the picture spanning the view as it widens,
  // while ContentMode::Center keeps the image unscaled in the middle.
  image->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleLeftMargin |
                             kViewAutoresizingFlexibleRightMargin);
  auto label = std::make_shared<Label>(Rect::make(20, 210, 280, 40));
  label->setFont(Font::systemFontOfSize(14));
  label->setTextAlignment(TextAlignment::Center);
  label->setNumberOfLines(2);
  label->setAutoresizingMask(kViewAutoresizingFlexibleWidth);
  view->addSubview(image);
  view->addSubview(label);
  // The order is label first, image second, which is the order QMEmptyView::setOutlets takes them
  // in.
  view->setOutlets(label, image);
  return {view};
}

// A 320 by 44 row button with its title at the left.
std::vector<std::shared_ptr<Responder>> listButtonNib(Responder*) {
  auto button = std::make_shared<QMListButton>(Rect::make(0, 0, 320, 44));
  button->setTitleColor(Color::white(0.2), kControlStateNormal);
  return {button};
}

}  // namespace

void QMRegisterAppInterface() {
  // Registering the folder makes the "app" resources reachable by name. The nibs below only store
  // builders, which run when a nib is loaded, so no view is built by this call.
  Resources::registerFolder("app");
  Nib::registerNib("QMProgressView", progressViewNib);
  // The activity view's builder comes from QMActivityView.h rather than from this file.
  Nib::registerNib(kQMActivityViewNibName, QMActivityViewNib);
  Nib::registerNib(kQMEmptyViewNibName, emptyViewNib);
  Nib::registerNib(kQMListButtonNibName, listButtonNib);
  // The remaining registrations are delegated to the files that build those views.
  QMRegisterGuideNibs();
  QMRegisterNotificationCellNib();
  QMRegisterEnvConfigStoryboard();
}
