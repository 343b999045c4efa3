#include "app/View/QMAfterLoginGuideView.h"

#include "platform/core/weak_ptr.h"

using namespace platform;

std::shared_ptr<QMAfterLoginGuideView> QMAfterLoginGuideView::instanceWithDelegate(
    std::weak_ptr<QMAfterLoginGuideViewDelegate> delegate) {
  auto view = std::make_shared<QMAfterLoginGuideView>();
  view->delegate_ = std::move(delegate);
  view->setFrame(Rect{0, 0, 320, 480});
  const std::weak_ptr<QMAfterLoginGuideView> weak = view;
  auto make = [&](const char* title, const char* name, bool confirm, double y) {
    auto button = std::make_shared<Button>(Rect{20, y, 280, 44});
    button->setTitle(std::string(title), kControlStateNormal);
    button->addTarget(ControlAction{name, bindWeak(weak, &QMAfterLoginGuideView::clicked, confirm)},
                      kControlEventTouchUpInside);
    button->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleTopMargin);
    view->addSubview(button);
    return button;
  };
  view->confirm_ = make("开启自动备份", "onClickedConfirmBtn:", true, 360);
  view->cancel_ = make("暂不开启", "onClickedCancelBtn:", false, 412);
  return view;
}

void QMAfterLoginGuideView::clicked(bool confirm) {
  auto delegate = delegate_.lock();
  if (!delegate) return;
  if (confirm) {
    delegate->shareGuideViewOnClickedConfirmBtn(*this, *confirm_);
  } else {
    delegate->shareGuideViewOnClickedCancelBtn(*this, *cancel_);
  }
}
