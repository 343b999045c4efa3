// QMAfterLoginGuideView: the backup guide shown once after the first
// sign-in, as far as the root container uses it until the guide itself is
// built: made by `instanceWithDelegate`, it holds a confirm button
// ("开启自动备份") and a cancel button ("暂不开启"), and hands each tap to its
// delegate with the button tapped. It changes no setting itself.
//
// Threads: main thread only. Ownership: the delegate is weak; the buttons'
// actions hold the view weakly. Failure: none.
#pragma once

#include <memory>

#include "platform/ui/button.h"
#include "platform/ui/view.h"

class QMAfterLoginGuideView;

// Every operation optional.
class QMAfterLoginGuideViewDelegate {
 public:
  virtual ~QMAfterLoginGuideViewDelegate() = default;
  virtual void shareGuideViewOnClickedConfirmBtn(QMAfterLoginGuideView& view, platform::Button& button) {}
  virtual void shareGuideViewOnClickedCancelBtn(QMAfterLoginGuideView& view, platform::Button& button) {}
};

class QMAfterLoginGuideView : public platform::View {
 public:
  static std::shared_ptr<QMAfterLoginGuideView> instanceWithDelegate(
      std::weak_ptr<QMAfterLoginGuideViewDelegate> delegate);

  std::shared_ptr<QMAfterLoginGuideViewDelegate> delegate() const { return delegate_.lock(); }
  const std::shared_ptr<platform::Button>& confirmButton() const { return confirm_; }
  const std::shared_ptr<platform::Button>& cancelButton() const { return cancel_; }

 private:
  void clicked(bool confirm);

  std::weak_ptr<QMAfterLoginGuideViewDelegate> delegate_;
  std::shared_ptr<platform::Button> confirm_;
  std::shared_ptr<platform::Button> cancel_;
};
