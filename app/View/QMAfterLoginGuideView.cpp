/*
 * Builds the post-sign-in guide panel from its nib, keeps the nib's outlets and forwards the two
 * button taps to a weakly held delegate. `instanceWithDelegate` takes the nib's last top-level
 * object, sets the delegate and styles the view through `loadComponents`. `setOutlets` stores the
 * outlets and wires the buttons; because it calls `shared_from_this`, it needs a view already
 * owned by a shared pointer.
 */
#include "app/View/QMAfterLoginGuideView.h"

#include "app/Categories/UIKitExtensions.h"
#include "platform/core/weak_ptr.h"
#include "platform/foundation/device.h"
#include "platform/ui/screen.h"
#include "platform/ui/storyboard.h"

using namespace platform;

std::shared_ptr<QMAfterLoginGuideView> QMAfterLoginGuideView::instanceWithDelegate(
    std::weak_ptr<QMAfterLoginGuideViewDelegate> delegate) {
  auto objects = Nib::loadNibNamed(kQMAfterLoginGuideViewNibName, nullptr);
  // An empty nib, or a last object of another type, gives null instead of a view.
  auto view = objects.empty() ? nullptr : std::dynamic_pointer_cast<QMAfterLoginGuideView>(objects.back());
  if (!view) return nullptr;
  view->delegate_ = std::move(delegate);
  view->loadComponents();
  return view;
}

void QMAfterLoginGuideView::setOutlets(Outlets outlets) {
  titleLabel_ = std::move(outlets.titleLabel);
  imageView_ = std::move(outlets.imageView);
  textLabel_ = std::move(outlets.textLabel);
  detailTextLabel_ = std::move(outlets.detailTextLabel);
  confirm_ = std::move(outlets.confirmButton);
  cancel_ = std::move(outlets.cancelButton);
  titleTop_ = std::move(outlets.titleLabelTopConstraint);
  // The buttons are the view's own subviews, so their actions bind the view weakly; a strong
  // binding would keep the view alive through its own buttons.
  const std::weak_ptr<QMAfterLoginGuideView> weak =
      std::static_pointer_cast<QMAfterLoginGuideView>(shared_from_this());
  if (confirm_)
    confirm_->addTarget(ControlAction{"onClickedConfirmBtn:", bindWeak(weak, &QMAfterLoginGuideView::onClickedConfirmBtn)},
                        kControlEventTouchUpInside);
  if (cancel_)
    cancel_->addTarget(ControlAction{"onClickedCancelBtn:", bindWeak(weak, &QMAfterLoginGuideView::onClickedCancelBtn)},
                       kControlEventTouchUpInside);
}

void QMAfterLoginGuideView::loadComponents() {
  const Color grey = colorWithHexValue(0x666666);
  for (const auto& label : {titleLabel_, textLabel_, detailTextLabel_})
    if (label) label->setTextColor(grey);
  if (cancel_) cancel_->setTitleColor(grey, kControlStateNormal);
  const bool phone = Device::current().userInterfaceIdiom() == UserInterfaceIdiom::Phone;
  // The rule applies only on a phone whose screen is 480 points high, and only when the title
  // label exists.
  if (phone && Screen::main().bounds().size.height == 480 && titleLabel_) {
    // The nib's top constraint is removed first so that two top constraints on the title do not
    // conflict.
    if (titleTop_) removeConstraint(titleTop_.get());
    auto pinned = LayoutConstraint::constraintsWithVisualFormat("V:|-20-[titleLabel]", {}, {},
                                                                 {{"titleLabel", titleLabel_}});
    addConstraints(pinned);
    // Clearing the stored constraint stops `titleLabelTopConstraint()` from returning the
    // constraint that was removed.
    titleTop_ = nullptr;  // the nib's constraint is gone
  }
}

void QMAfterLoginGuideView::onClickedConfirmBtn() {
  // The action exists only when `confirm_` was set, so dereferencing it here is backed by that
  // check. A delegate that has gone turns the tap into nothing.
  if (auto delegate = delegate_.lock()) delegate->shareGuideViewOnClickedConfirmBtn(*this, *confirm_);
}

void QMAfterLoginGuideView::onClickedCancelBtn() {
  if (auto delegate = delegate_.lock()) delegate->shareGuideViewOnClickedCancelBtn(*this, *cancel_);
}
