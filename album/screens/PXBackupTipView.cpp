/*
 * Turns the backup manager's state into one of five banner modes and shows each mode as label
 * text, icon, colours and whether a tap is taken. `setup` builds the label, a 20-point icon pinned
 * to the right, and a control over the whole bounds. It then subscribes, through weak pointers, to
 * four manager switches and three notifications, and derives the first mode. Every mode change
 * goes through `setMode`, which moves to the main thread when needed, then into `applyMode`.
 * `applyMode` skips repeats, updates the visuals, tells the delegate to show or hide, records
 * `mode_` and resets the icon spin.
 */
#include "album/screens/PXBackupTipView.h"

#include "album/model/Sync/QMMomentScanRunner.h"
#include "album/screens/PXAlbumKitResources.h"
#include "app/Categories/UIKitExtensions.h"
#include "app/Utilities/QMStatusBarHelper.h"
#include "platform/core/check.h"
#include "platform/core/dispatch.h"
#include "platform/image/named_images.h"
#include "platform/text/format.h"
#include "platform/ui/application.h"
#include "platform/ui/font.h"
#include "platform/ui/layout_constraint.h"
#include "session/QMAlbumModule.h"

using namespace platform;

namespace {

// `None` has no suffix and yields the empty string, so its icon name is just the
// "icon_backupStatus_" prefix.
const char* suffixOf(PXBackupTipMode mode) {
  switch (mode) {
    case PXBackupTipMode::Disabled: return "disable";
    case PXBackupTipMode::BackingUp: return "ing";
    case PXBackupTipMode::Finished: return "finish";
    case PXBackupTipMode::WaitingForWiFi: return "wifi";
    case PXBackupTipMode::WaitingForPower: return "charge";
    case PXBackupTipMode::None: break;
  }
  return "";
}

// The manager's count is narrowed to 32 bits for the `%d` format; a null manager reads as 0
// waiting.
std::int32_t waitingCount(const std::shared_ptr<QMBackupManager>& manager) {
  return manager ? static_cast<std::int32_t>(manager->getWaitingUploadPictureCount()) : 0;
}

std::string backingUpText(std::int32_t waiting) { return stringWithFormat("正在备份照片（还剩%d张）", waiting); }

}  // namespace

// `setup` calls `shared_from_this`, which needs the object already owned by a `shared_ptr`, so it
// cannot run inside the constructor and runs here right after `make_shared`.
std::shared_ptr<PXBackupTipView> PXBackupTipView::create(const Rect& frame,
                                                         std::weak_ptr<PXBackupTipViewDelegate> delegate) {
  auto view = std::make_shared<PXBackupTipView>(frame);
  view->setup(std::move(delegate));
  return view;
}

// Only the frame is set here; `mode_` stays `None` and no subviews exist until `setup` runs.
PXBackupTipView::PXBackupTipView(const Rect& frame) { setFrame(frame); }

void PXBackupTipView::setup(std::weak_ptr<PXBackupTipViewDelegate> delegate) {
  registerAlbumScreensResources();
  delegate_ = std::move(delegate);
  // Starting from `None` guarantees the first `applyMode` call is never skipped as a repeat,
  // because `decideMode` never returns `None`.
  mode_ = PXBackupTipMode::None;
  const Rect b = bounds();
  // The label starts 10 points in and leaves 20 points of margin plus 60 for the icon area; for a
  // 320-wide banner it is 240 wide and spans the full height.
  tipLabel_ = std::make_shared<Label>(Rect::make(10, 0, b.width() - 20 - 60, b.height()));
  tipLabel_->setFont(Font::systemFontOfSize(13));
  tipLabel_->setBackgroundColor(Color::clearColor());
  addSubview(tipLabel_);

  tipIconView_ = std::make_shared<ImageView>(Rect::make(0, 0, 20, 20));
  tipIconView_->setTranslatesAutoresizingMaskIntoConstraints(false);
  addSubview(tipIconView_);
  // The icon is 20 wide, 18 points from the right edge, vertically centred on the label, and 20
  // high through its own constraint below.
  addConstraints(LayoutConstraint::constraintsWithVisualFormat("H:[_tipIconView(20)]-18-|", {}, {},
                                                               {{"_tipIconView", tipIconView_}}));
  addConstraint(LayoutConstraint::constraintWithItem(tipIconView_, LayoutAttribute::CenterY, LayoutRelation::Equal,
                                                     tipLabel_, LayoutAttribute::CenterY, 1, 0));
  tipIconView_->addConstraints(LayoutConstraint::constraintsWithVisualFormat("V:[_tipIconView(20)]", {}, {},
                                                                             {{"_tipIconView", tipIconView_}}));

  // The control covers the whole bounds and is added after the label and icon, so it sits on top
  // and receives every tap on the banner.
  tipContorl_ = std::make_shared<Control>(b);
  // Closures held by the control and the observers capture only a weak pointer, so they do not
  // keep the banner alive; each checks that the banner still exists before use.
  std::weak_ptr<PXBackupTipView> weak = std::static_pointer_cast<PXBackupTipView>(shared_from_this());
  tipContorl_->addTarget(ControlAction{"_onTipControlClicked:",
                                       [weak] {
                                         if (auto self = weak.lock()) self->onTipControlClicked(*self->tipContorl_);
                                       }},
                         kControlEventTouchUpInside);
  addSubview(tipContorl_);

  // The manager is taken once here; a manager made current later is not observed by this banner.
  manager_ = QMBackupManager::current();
  if (manager_) {
    // The old and new values are ignored, because `decideMode` rereads all four switches and the
    // waiting count anyway.
    auto changed = [weak](const bool&, const bool&) {
      // Announced on the thread that changed the switch.
      DispatchQueue::main().sync([weak] {
        if (auto self = weak.lock()) self->backupMngValueChanged();
      });
    };
    switchTokens_.push_back(manager_->autoBackupEnabledProperty().observe(changed));
    switchTokens_.push_back(manager_->batteryPluggedProperty().observe(changed));
    switchTokens_.push_back(manager_->wifiNetworkAvaliableProperty().observe(changed));
    switchTokens_.push_back(manager_->enableBackupWithoutChargingProperty().observe(changed));
  }
  qm_observe(kBackupManagerLocalPhotoUploaded, [weak](const Notification&) {
    if (auto self = weak.lock()) self->photoUploaded();
  });
  qm_observe(QMNewPhotosScanedNotificationKey, [weak](const Notification&) {
    if (auto self = weak.lock()) self->backupMngValueChanged();
  });
  qm_observe(kApplicationDidBecomeActiveNotification, [weak](const Notification&) {
    if (auto self = weak.lock()) self->toggleBackupingAnimation();
  });
  // Derives the initial mode, which also makes the first show or hide request to the delegate.
  backupMngValueChanged();
}

// Reads as false before `setup` has created the control.
bool PXBackupTipView::enabled() const { return tipContorl_ && tipContorl_->isEnabled(); }

void PXBackupTipView::setEnabled(bool enabled) {
  if (tipContorl_) tipContorl_->setEnabled(enabled);
}

// The checks run in priority order and the first match wins. For example, backup on, Wi-Fi up, not
// plugged in, backup without charging allowed and 2 photos waiting gives `BackingUp`.
PXBackupTipMode PXBackupTipView::decideMode(const std::shared_ptr<QMBackupManager>& manager) {
  if (!manager || !manager->autoBackupEnabled()) return PXBackupTipMode::Disabled;
  if (!manager->wifiNetworkAvaliable()) return PXBackupTipMode::WaitingForWiFi;
  if (!manager->batteryPlugged() && !manager->enableBackupWithoutCharging()) return PXBackupTipMode::WaitingForPower;
  if (manager->getWaitingUploadPictureCount() != 0) return PXBackupTipMode::BackingUp;
  return PXBackupTipMode::Finished;
}

void PXBackupTipView::backupMngValueChanged() { setMode(decideMode(manager_)); }

// A nonzero count rewrites only the label, so `mode_` and the delegate are untouched. A count of
// zero goes through `setMode`, so reaching `Finished` from `BackingUp` still triggers the status
// message and the animated hide.
void PXBackupTipView::photoUploaded() {
  const std::int32_t waiting = waitingCount(manager_);
  if (waiting != 0)
    tipLabel_->setText(backingUpText(waiting));
  else
    setMode(PXBackupTipMode::Finished);
}

// On the main thread the mode is applied at once. From any other thread the caller blocks until
// the main queue has applied it.
void PXBackupTipView::setMode(PXBackupTipMode mode) {
  if (onMainSequence()) {
    applyMode(mode);
    return;
  }
  std::weak_ptr<PXBackupTipView> weak = std::static_pointer_cast<PXBackupTipView>(shared_from_this());
  DispatchQueue::main().sync([weak, mode] {
    if (auto self = weak.lock()) self->applyMode(mode);
  });
}

void PXBackupTipView::applyMode(PXBackupTipMode mode) {
  // Repeats are dropped, so the delegate hears only real changes. This also means the `BackingUp`
  // count text is not refreshed here; `photoUploaded` does that.
  if (mode == mode_) return;
  switch (mode) {
    case PXBackupTipMode::Disabled: tipLabel_->setText("启用WiFi自动备份，省流量，更省心！"); break;
    case PXBackupTipMode::BackingUp: tipLabel_->setText(backingUpText(waitingCount(manager_))); break;
    case PXBackupTipMode::Finished: tipLabel_->setText("所有照片备份完毕！"); break;
    case PXBackupTipMode::WaitingForWiFi: tipLabel_->setText("等待WiFi备份..."); break;
    case PXBackupTipMode::WaitingForPower: tipLabel_->setText("等待连接电源备份..."); break;
    case PXBackupTipMode::None: tipLabel_->setText(""); break;
  }
  // Only `Disabled` enables the control and uses the highlighted colours; every other mode, `None`
  // included, disables it.
  if (mode == PXBackupTipMode::Disabled) {
    tipContorl_->setEnabled(true);
    setBackgroundColor(colorWithHexValue(0xFFB65B));
    tipLabel_->setTextColor(Color::whiteColor());
  } else {
    tipContorl_->setEnabled(false);
    setBackgroundColor(colorWithHexValue(0xF9F7F4));
    tipLabel_->setTextColor(colorWithHexValue(0x888888));
  }
  tipIconView_->setImage(imageNamed(std::string("icon_backupStatus_") + suffixOf(mode)));
  // The weak delegate is locked once; every delegate call below is skipped if it is gone.
  auto delegate = this->delegate();
  if (mode == PXBackupTipMode::Finished) {
    // `mode_` still holds the previous mode at this point. That is what separates finishing from
    // `BackingUp` (message plus a hide animated after `kPXBackupTipHideDelay`) from reaching
    // `Finished` any other way (immediate hide).
    if (mode_ == PXBackupTipMode::BackingUp) {
      QMStatusBarHelper::sharedHelper().displayStatusMessage(kPXBackupFinishedStatusMessage);
      if (delegate) delegate->backupTipViewHideTipViewWithAnimated(*this, true, kPXBackupTipHideDelay);
    } else if (delegate) {
      delegate->backupTipViewHideTipViewWithAnimated(*this, false, 0);
    }
  } else if (delegate) {
    delegate->backupTipViewShowTipViewWithAnimated(*this, false);
  }
  // Assigned only after the delegate calls, because the check above needs the old mode. The spin
  // below reads the new one.
  mode_ = mode;
  toggleBackupingAnimation();
}

void PXBackupTipView::toggleBackupingAnimation() {
  // Existing animations are removed at once, but the spin decision is made on a later main-queue
  // turn and reads `mode_` as it is then.
  tipIconView_->layer().removeAllAnimations();
  std::weak_ptr<PXBackupTipView> weak = std::static_pointer_cast<PXBackupTipView>(shared_from_this());
  DispatchQueue::main().async([weak] {
    auto self = weak.lock();
    if (!self) return;
    if (self->mode_ == PXBackupTipMode::BackingUp)
      qm_rotate(*self->tipIconView_);
    else
      qm_stop(*self->tipIconView_);
  });
}

void PXBackupTipView::onTipControlClicked(Control& sender) {
  // `sendActionsForControlEvents` can fire the action even when the control is disabled, so this
  // mode check is the actual gate on the delegate call.
  if (mode_ != PXBackupTipMode::Disabled) return;
  if (auto delegate = this->delegate()) delegate->backupTipViewActionButtonClicked(*this, sender);
}
