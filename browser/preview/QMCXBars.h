// QMCXToolBar and QMCXNavBar: two bars of the preview's nibs that no screen
// makes: a tool bar (nib "QMBrowserToolBarView") with share, store, save,
// open and delete buttons, each forwarding its tap to the delegate
// (`cxShareBtnClicked`, `cxDownloadBtnClicked`, `cxCameraBtnClicked`,
// `cxOpenBtnClicked`, `cxDeleteBtnClicked`), and a navigation bar (nib
// "QMBrowserNavBarView") with a title label over the background image
// "topbar_white". Each is made by `getInstanceDelegate` from its nib
// (registered by `QMRegisterCXBarNibs`, which `QMRegisterBrowserInterface`
// calls) with its delegate.
//
// Threads: main thread only. Ownership: the delegates are held weakly.
// Failure: none; a tap without a delegate does nothing.
#pragma once

#include <memory>

#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/view.h"

inline constexpr const char* kQMBrowserToolBarViewNib = "QMBrowserToolBarView";
inline constexpr const char* kQMBrowserNavBarViewNib = "QMBrowserNavBarView";

void QMRegisterCXBarNibs();

class QMCXToolBarDelegate {
 public:
  virtual ~QMCXToolBarDelegate() = default;
  virtual void cxShareBtnClicked() {}
  virtual void cxDownloadBtnClicked() {}
  virtual void cxCameraBtnClicked() {}
  virtual void cxOpenBtnClicked() {}
  virtual void cxDeleteBtnClicked() {}
};

class QMCXToolBar : public platform::View {
 public:
  static std::shared_ptr<QMCXToolBar> getInstanceDelegate(std::weak_ptr<QMCXToolBarDelegate> delegate);

  explicit QMCXToolBar(const platform::Rect& frame);
  std::shared_ptr<QMCXToolBarDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<QMCXToolBarDelegate> delegate) { delegate_ = std::move(delegate); }
  // The buttons: share, store, save, open, delete.
  platform::Button& button(int index) const { return *buttons_[index]; }

  void cxShare();
  void cxDownload();
  void cxCamera();
  void cxOpen();
  void cxDelete();

 private:
  std::weak_ptr<QMCXToolBarDelegate> delegate_;
  std::shared_ptr<platform::Button> buttons_[5];
};

class QMCXNavBar : public platform::View {
 public:
  static std::shared_ptr<QMCXNavBar> getInstanceDelegate(std::weak_ptr<void> delegate);

  explicit QMCXNavBar(const platform::Rect& frame);
  platform::Label& titleLabel() const { return *title_; }
  platform::ImageView& backgroundImageView() const { return *background_; }
  std::shared_ptr<void> delegate() const { return delegate_.lock(); }

 private:
  std::weak_ptr<void> delegate_;
  std::shared_ptr<platform::Label> title_;
  std::shared_ptr<platform::ImageView> background_;
};
