/*
 * Two placeholder views. QMLoadingView is built in code as a white view holding an 80-point-high
 * container, with a running spinner over a one-line centred caption. QMEmptyView is taken from its
 * nib, and its caption is coloured grey. The loading view's two factories differ only in the
 * caption, and showOnlyInfo drops the spinner permanently, leaving only the text.
 */
#include "app/View/QMLoadingView.h"

#include "app/View/PXActivityIndicatorView.h"
#include "app/Categories/UIKitExtensions.h"
#include "platform/ui/font.h"
#include "platform/ui/storyboard.h"

using namespace platform;

QMLoadingView::QMLoadingView(const Rect& frame) : View(frame) { initialize(); }

void QMLoadingView::initialize() {
  setBackgroundColor(Color::whiteColor());
  containerView_ = std::make_shared<View>(Rect::make(0, 0, 320, 80));
  containerView_->setBackgroundColor(Color::clearColor());
  addSubview(containerView_);

  indicator_ = std::make_shared<PXActivityIndicatorView>();
  // The spinner is centred horizontally in the container, with y at half its own height, so its
  // top edge touches the container's top.
  indicator_->setCenter({containerView_->bounds().width() / 2, indicator_->bounds().height() / 2});
  // Started at once: the spinner runs from construction until showOnlyInfo removes it.
  indicator_->startAnimating();
  containerView_->addSubview(indicator_);

  // The caption fills the container's last 20 points, from y 60 to y 80.
  textLabel_ = std::make_shared<Label>(Rect::make(0, 60, 320, 20));
  textLabel_->setTextAlignment(TextAlignment::Center);
  textLabel_->setTextColor(colorWithHexValue(0x333333));
  textLabel_->setFont(Font::systemFontOfSize(12));
  containerView_->addSubview(textLabel_);
}

std::shared_ptr<QMLoadingView> QMLoadingView::getInstanceWithInfo(const std::string& info) {
  auto view = std::make_shared<QMLoadingView>();
  view->textLabel_->setText(info);
  return view;
}

std::shared_ptr<QMLoadingView> QMLoadingView::getInstance() { return getInstanceWithInfo("请稍后..."); }

// Removing the spinner is one-way: no method here brings it back. A later call with no spinner
// only changes the text.
void QMLoadingView::showOnlyInfo(const std::string& info) {
  if (indicator_) {
    indicator_->removeFromSuperview();
    indicator_.reset();
  }
  textLabel_->setText(info);
}

// The container keeps its 320-by-80 size; only its centre moves, 20 points above the view's
// middle.
void QMLoadingView::layoutSubviews() {
  View::layoutSubviews();
  // The view's centre as placed in its parent: with the parent's bounds as
  // its frame, the middle of the view.
  containerView_->setCenter({center().x, center().y - 20});
}

QMEmptyView::QMEmptyView(const Rect& frame) : View(frame) {}

void QMEmptyView::setOutlets(const std::shared_ptr<Label>& infoLabel, const std::shared_ptr<ImageView>& imageView) {
  infoLabel_ = infoLabel;
  imageView_ = imageView;
}

// Loads a fresh QMEmptyView from the nib, and returns null when the nib yields nothing or its
// first object is not a QMEmptyView. An empty optional leaves the nib's label text as it is, while
// an empty string clears it.
std::shared_ptr<QMEmptyView> QMEmptyView::getInstanceWithInfo(const std::optional<std::string>& info) {
  auto objects = Nib::loadNibNamed(kQMEmptyViewNibName, nullptr);
  auto view = objects.empty() ? nullptr : std::dynamic_pointer_cast<QMEmptyView>(objects.front());
  if (!view) return nullptr;
  // A view without its label outlet is returned unchanged.
  if (auto* label = view->infoLabel()) {
    label->setTextColor(colorWithHexString("#666666"));
    if (info) label->setText(*info);
  }
  return view;
}
