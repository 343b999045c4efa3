/*
 * Builds the side menu's account header in code, registers it as a nib, and keeps its name label
 * and message badge in step with the shared user record. `nibContents` creates the view tree and
 * stores weak outlets. `instance` loads that tree and then calls `initialize`, which subscribes to
 * the three notifications and fills the name and count once. `refreshMessageTipCount` always moves
 * itself onto the main thread before touching the badge. Each button's touch-up calls a member
 * that forwards to the weak delegate, if there is one.
 */
#include "shell/PXMenuAccountView.h"

#include "app/Categories/UIKitExtensions.h"
#include "app/Utilities/UIHelper.h"
#include "platform/core/dispatch.h"
#include "platform/core/main_loop.h"
#include "platform/core/weak_ptr.h"
#include "platform/ui/storyboard.h"
#include "service/Models/QMUserInfo.h"

using namespace platform;

namespace {

// Adds a button to `view` whose touch-up runs `action` on the view, passing the button. Both are
// captured weakly, so the stored action never extends the life of either. A tap that arrives after
// either one is destroyed is ignored.
std::shared_ptr<Button> makeButton(const std::shared_ptr<PXMenuAccountView>& view, const Rect& frame,
                                   const char* image, const char* actionName,
                                   void (PXMenuAccountView::*action)(Button&)) {
  auto button = std::make_shared<Button>(frame);
  // A null image leaves the button blank; the avatar button relies on this to stay an invisible
  // tap area over the avatar.
  if (image) button->setImage(PXImage(image), kControlStateNormal);
  std::weak_ptr<PXMenuAccountView> weakView = view;
  std::weak_ptr<Button> weakButton = button;
  button->addTarget(ControlAction{actionName,
                                  [weakView, weakButton, action] {
                                    auto v = weakView.lock();
                                    auto b = weakButton.lock();
                                    if (v && b) ((*v).*action)(*b);
                                  }},
                    kControlEventTouchUpInside);
  view->addSubview(button);
  return button;
}

}  // namespace

// The owner is ignored. Exactly one top-level object, the view, is returned, so the loader's front
// element is the view.
std::vector<std::shared_ptr<Responder>> PXMenuAccountView::nibContents(Responder*) {
  auto view = std::make_shared<PXMenuAccountView>();
  // Worked layout for the 325-wide view: avatar 15–65, name 75–195, then buttons at 200, 240 and
  // 280, each 30 wide, so the last one ends at 310 and leaves the same 15 margin as the avatar.
  view->setFrame(Rect{0, 0, 325, 125});
  view->setAutoresizingMask(kViewAutoresizingFlexibleWidth);
  auto avatar = std::make_shared<ImageView>(Rect{15, 40, 50, 50});
  avatar->setImage(PXImage("icon_menu_avatar"));
  view->addSubview(avatar);
  // The name takes the room between the avatar and the buttons, which keep
  // to the right edge on every menu width.
  auto name = std::make_shared<Label>(Rect{75, 52, 120, 26});
  name->setAutoresizingMask(kViewAutoresizingFlexibleWidth);
  name->setTextColor(Color::whiteColor());
  view->addSubview(name);
  // The avatar button has the same frame as the avatar image and is added after it, so it sits on
  // top and takes the avatar's taps.
  auto avatarButton = makeButton(view, Rect{15, 40, 50, 50}, nullptr, "onClickedAvatarBtn:",
                                 &PXMenuAccountView::onClickedAvatarBtn);
  auto qrcode = makeButton(view, Rect{200, 50, 30, 30}, "icon_menu_qrcode", "onClickedQrcodeBtn:",
                           &PXMenuAccountView::onClickedQrcodeBtn);
  auto message = makeButton(view, Rect{240, 50, 30, 30}, "icon_menu_message", "onClickedMessageBtn:",
                            &PXMenuAccountView::onClickedMessageBtn);
  auto set = makeButton(view, Rect{280, 50, 30, 30}, "icon_menu_set", "onClickedSetBtn:",
                        &PXMenuAccountView::onClickedSetBtn);
  for (const auto& button : {qrcode, message, set}) button->setAutoresizingMask(kViewAutoresizingFlexibleLeftMargin);
  // Outlets are weak; the subview tree keeps these objects alive.
  view->avatarImageView_ = avatar;
  view->nameTextLabel_ = name;
  view->avatarButton_ = avatarButton;
  view->qrcodeButton_ = qrcode;
  view->messageButton_ = message;
  view->setButton_ = set;
  return {view};
}

// `instance` depends on this registration having run first.
void QMRegisterMenuInterface() { Nib::registerNib(kPXMenuAccountViewNibName, &PXMenuAccountView::nibContents); }

PXMenuAccountView::PXMenuAccountView() : View(Rect{}) {}

std::shared_ptr<PXMenuAccountView> PXMenuAccountView::instance() {
  auto objects = Nib::loadNibNamed(kPXMenuAccountViewNibName, nullptr);
  // An empty load, or a first object of another type, yields null, and `initialize` is then
  // skipped.
  auto view = objects.empty() ? nullptr : std::dynamic_pointer_cast<PXMenuAccountView>(objects.front());
  if (view) view->initialize();
  return view;
}

void PXMenuAccountView::initialize() {
  setBackgroundColor(Color::clearColor());
  for (const auto& sub : subviews()) sub->setBackgroundColor(Color::clearColor());
  // `shared_from_this` needs the view to be owned by a shared_ptr, which is why this runs after
  // loading and not in the constructor.
  std::weak_ptr<PXMenuAccountView> weak = std::static_pointer_cast<PXMenuAccountView>(shared_from_this());
  auto refresh = [weak](const Notification&) {
    if (auto view = weak.lock()) view->refreshMessageTipCount();
  };
  // Both list changes share one handler, because the badge sums both sources.
  qm_observe(kShareFolderListDidChangedNotification, refresh);
  qm_observe(kUnreadEventsCountDidChangedNotification, refresh);
  qm_observe(kUserNameDidChangedNotification, [weak](const Notification&) {
    if (auto view = weak.lock()) view->showUserName();
  });
  // Shows the current values at once instead of waiting for the first notification.
  showUserName();
  refreshMessageTipCount();
}

void PXMenuAccountView::showUserName() {
  // If the label is already gone, nothing is shown.
  if (auto label = nameTextLabel()) label->setText(QMUserInfo::getInstance().userName());
}

void PXMenuAccountView::refreshMessageTipCount() {
  // Off the main thread, the call re-posts itself to the main queue through a weak pointer. If the
  // view dies before the post runs, nothing happens.
  if (!isMainThread()) {
    std::weak_ptr<PXMenuAccountView> weak = std::static_pointer_cast<PXMenuAccountView>(shared_from_this());
    DispatchQueue::mainQueue()->async([weak] {
      if (auto view = weak.lock()) view->refreshMessageTipCount();
    });
    return;
  }
  QMUserInfo& user = QMUserInfo::getInstance();
  // Example: 2 unread events and 1 share folder give a badge of 3. The sum is cast to 64 bits only
  // after it has been added.
  const auto count = static_cast<std::int64_t>(user.unreadEventsCount() + user.shareFolderList().size());
  if (auto button = messageButton()) setBadgeNumber(*button, count);
}

// Without a delegate the tap does nothing; the other three handlers behave the same way.
void PXMenuAccountView::onClickedAvatarBtn(Button& button) {
  if (auto d = delegate()) d->menuAccountViewOnClickedAvatar(*this, button);
}

void PXMenuAccountView::onClickedQrcodeBtn(Button& button) {
  if (auto d = delegate()) d->menuAccountViewOnClickedQrcodeBtn(*this, button);
}

void PXMenuAccountView::onClickedMessageBtn(Button& button) {
  if (auto d = delegate()) d->menuAccountViewOnClickedMessageBtn(*this, button);
}

void PXMenuAccountView::onClickedSetBtn(Button& button) {
  if (auto d = delegate()) d->menuAccountViewOnClickedSetBtn(*this, button);
}
