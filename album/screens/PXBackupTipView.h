// PXBackupTipView: the automatic-backup banner, a strip 40 points high that
// the timeline puts in its header slot. It decides its mode itself from the
// signed-in user's backup manager (QMBackupManager::current() at set-up),
// first match winning: backup switched off 1, Wi-Fi not reachable 4,
// battery neither charging nor full and backup without charging not allowed
// 5, photos waiting 2, else 3. Without a manager every read answers false or
// 0, so the banner shows mode 1.
//
//   mode  text                                  icon suffix  ground    text
//   1     "启用WiFi自动备份，省流量，更省心！"      disable      0xFFB65B  white (tap enabled)
//   2     "正在备份照片（还剩%d张）"                ing          0xF9F7F4  0x888888
//   3     "所有照片备份完毕！"                      finish       0xF9F7F4  0x888888
//   4     "等待WiFi备份..."                        wifi         0xF9F7F4  0x888888
//   5     "等待连接电源备份..."                     charge       0xF9F7F4  0x888888
//
// The icon is "icon_backupStatus_<suffix>". `setMode(M)` does nothing for
// the current mode; otherwise it applies M and tells the delegate: mode 3
// reached from 2 shows the status-bar message "照片已备份完毕!" and asks to
// hide animated after 1.8 s; 3 from elsewhere asks to hide at once (false,
// 0); any other mode asks to show (false). The icon spins (`qm_rotate`) only
// in mode 2 (`toggleBackupingAnimation`). A tap reaches the delegate only in
// mode 1 and while `enabled`.
//
// Changes: the four switches of the manager (announced on any thread; the
// banner moves them to the main thread synchronously, so the thread that
// changed a switch waits for the main loop), "QMNewPhotosScanedNotificationKey"
// (the mode again), "kBackupManagerLocalPhotoUploaded" (the count in the
// text, or mode 3 when none waits) and the application becoming active (the
// spin again).
//
// Threads: main thread, except the switch announcements (above).
// Ownership: the delegate is held weakly; the banner owns its subviews, its
// observations (ended when it goes) and holds the manager it observes.
// Failure: none.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "album/model/Backup/QMBackupManager.h"
#include "app/Categories/QMObservers.h"
#include "platform/ui/control.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/view.h"

enum class PXBackupTipMode : std::uint64_t {
  None = 0,
  Disabled = 1,
  BackingUp = 2,
  Finished = 3,
  WaitingForWiFi = 4,
  WaitingForPower = 5,
};

inline constexpr double kPXBackupTipHeight = 40;
inline constexpr double kPXBackupTipHideDelay = 1.8;
inline constexpr const char* kPXBackupFinishedStatusMessage = "照片已备份完毕!";

class PXBackupTipView;

class PXBackupTipViewDelegate {
 public:
  virtual ~PXBackupTipViewDelegate() = default;
  virtual void backupTipViewActionButtonClicked(PXBackupTipView& view, platform::Control& sender) = 0;
  virtual void backupTipViewShowTipViewWithAnimated(PXBackupTipView& view, bool animated) = 0;
  virtual void backupTipViewHideTipViewWithAnimated(PXBackupTipView& view, bool animated, double delay) = 0;
};

class PXBackupTipView : public platform::View, public QMObservers {
 public:
  // initWithFrame:andDelegate:. Made with make_shared; `setup` runs on the
  // first use of the shared form (the factory below does it).
  static std::shared_ptr<PXBackupTipView> create(const platform::Rect& frame,
                                                 std::weak_ptr<PXBackupTipViewDelegate> delegate);
  explicit PXBackupTipView(const platform::Rect& frame);

  PXBackupTipMode mode() const { return mode_; }
  void setMode(PXBackupTipMode mode);
  bool enabled() const;
  void setEnabled(bool enabled);
  void backupMngValueChanged();
  void toggleBackupingAnimation();

  const std::shared_ptr<platform::Label>& tipLabel() const { return tipLabel_; }
  const std::shared_ptr<platform::ImageView>& tipIconView() const { return tipIconView_; }
  const std::shared_ptr<platform::Control>& tipContorl() const { return tipContorl_; }
  // The mode the manager's state gives now.
  static PXBackupTipMode decideMode(const std::shared_ptr<QMBackupManager>& manager);

 private:
  void setup(std::weak_ptr<PXBackupTipViewDelegate> delegate);
  void applyMode(PXBackupTipMode mode);
  void photoUploaded();
  void onTipControlClicked(platform::Control& sender);
  std::shared_ptr<PXBackupTipViewDelegate> delegate() const { return delegate_.lock(); }

  std::weak_ptr<PXBackupTipViewDelegate> delegate_;
  PXBackupTipMode mode_ = PXBackupTipMode::None;
  std::shared_ptr<platform::Label> tipLabel_;
  std::shared_ptr<platform::ImageView> tipIconView_;
  std::shared_ptr<platform::Control> tipContorl_;
  std::shared_ptr<QMBackupManager> manager_;
  std::vector<platform::Observable<bool>::Token> switchTokens_;
};
