// PXMenuAccountView: the head of the side menu: the avatar, the user's name
// and three buttons (scan, messages with the count of things waiting,
// settings). It keeps the name and the count up to date by itself and hands
// every tap to its delegate, which decides what to open.
//
// `instance` loads the nib "PXMenuAccountView" (registered by
// `QMRegisterMenuInterface`; its first top-level object is the view, 325 x
// 125) and runs `initialize`:
//   1. the view and its direct subviews get a clear background;
//   2. for the view's life, through QMObservers, the view held weakly:
//      "ShareFolderListDidChangedNotificationKey" and
//      "UnreadEventsCountDidChangedNotificationKey" refresh the count,
//      "UserNameDidChangedNotificationKey" shows the user record's name;
//   3. the name shows (empty without one);
//   4. the count is refreshed.
// The count is the user record's unread in-app events plus its pending
// share-folder invitations, put on the messages button with `setBadgeNumber`
// (0 removes the badge). `refreshMessageTipCount` works on the main thread:
// at once there, else posted to the main queue.
// The button actions ("onClickedAvatarBtn:", "onClickedQrcodeBtn:",
// "onClickedMessageBtn:", "onClickedSetBtn:") call the delegate's operation
// with the view and the button; the delegate's operations do nothing unless
// it overrides them.
//
// Threads: `refreshMessageTipCount` from any thread; everything else on the
// main thread. Ownership: the view tree owns the outlets (held weakly here);
// the delegate is weak. Failure: none.
#pragma once

#include <memory>
#include <vector>

#include "app/Categories/QMObservers.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/view.h"

inline constexpr const char* kPXMenuAccountViewNibName = "PXMenuAccountView";

class PXMenuAccountView;

class PXMenuAccountViewDelegate {
 public:
  virtual ~PXMenuAccountViewDelegate() = default;
  virtual void menuAccountViewOnClickedAvatar(PXMenuAccountView& view, platform::Button& button) {}
  virtual void menuAccountViewOnClickedQrcodeBtn(PXMenuAccountView& view, platform::Button& button) {}
  virtual void menuAccountViewOnClickedMessageBtn(PXMenuAccountView& view, platform::Button& button) {}
  virtual void menuAccountViewOnClickedSetBtn(PXMenuAccountView& view, platform::Button& button) {}
};

// Registers the side menu's nibs.
void QMRegisterMenuInterface();

class PXMenuAccountView : public platform::View, public QMObservers {
 public:
  static std::shared_ptr<PXMenuAccountView> instance();
  PXMenuAccountView();

  std::shared_ptr<PXMenuAccountViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<PXMenuAccountViewDelegate> delegate) { delegate_ = std::move(delegate); }
  std::shared_ptr<platform::ImageView> avatarImageView() const { return avatarImageView_.lock(); }
  std::shared_ptr<platform::Label> nameTextLabel() const { return nameTextLabel_.lock(); }
  std::shared_ptr<platform::Button> avatarButton() const { return avatarButton_.lock(); }
  std::shared_ptr<platform::Button> qrcodeButton() const { return qrcodeButton_.lock(); }
  std::shared_ptr<platform::Button> messageButton() const { return messageButton_.lock(); }
  std::shared_ptr<platform::Button> setButton() const { return setButton_.lock(); }

  void initialize();
  void refreshMessageTipCount();

  void onClickedAvatarBtn(platform::Button& button);
  void onClickedQrcodeBtn(platform::Button& button);
  void onClickedMessageBtn(platform::Button& button);
  void onClickedSetBtn(platform::Button& button);

 private:
  friend void QMRegisterMenuInterface();
  static std::vector<std::shared_ptr<platform::Responder>> nibContents(platform::Responder* owner);
  void showUserName();

  std::weak_ptr<PXMenuAccountViewDelegate> delegate_;
  std::weak_ptr<platform::ImageView> avatarImageView_;
  std::weak_ptr<platform::Label> nameTextLabel_;
  std::weak_ptr<platform::Button> avatarButton_;
  std::weak_ptr<platform::Button> qrcodeButton_;
  std::weak_ptr<platform::Button> messageButton_;
  std::weak_ptr<platform::Button> setButton_;
};
