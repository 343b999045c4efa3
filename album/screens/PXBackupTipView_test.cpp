// The backup banner over the signed-in user's backup manager (a real engine
// and database), its switches changed on a worker thread; and the first-sync
// cover's texts.
#include "album/screens/PXBackupTipView.h"

#include <gtest/gtest.h>

#include <thread>

#include "album/model/Sync/test_support.h"
#include "album/screens/PXSyncProgressView.h"
#include "app/Categories/UIKitExtensions.h"
#include "app/Utilities/QMStatusBarHelper.h"
#include "platform/core/check.h"
#include "platform/ui/status_bar_message.h"
#include "platform/ui/ui_driver.h"
#include "platform/ui/window.h"
#include "session/QMAlbumModule.h"
#include "transfer/Services/QMUploadManager/QMUploadTask.h"

namespace {

// Records each delegate call as a short string. The hide delay keeps three characters of
// `std::to_string`: 1.8 becomes "1.800000", kept as "1.8", and 0 becomes "0.0".
struct Recorder : PXBackupTipViewDelegate {
  std::vector<std::string> calls;
  void backupTipViewActionButtonClicked(PXBackupTipView&, platform::Control&) override { calls.push_back("action"); }
  void backupTipViewShowTipViewWithAnimated(PXBackupTipView&, bool animated) override {
    calls.push_back(std::string("show ") + (animated ? "animated" : "at once"));
  }
  void backupTipViewHideTipViewWithAnimated(PXBackupTipView&, bool animated, double delay) override {
    calls.push_back(std::string("hide ") + (animated ? "animated" : "at once") + " " + std::to_string(delay).substr(0, 3));
  }
};

class PXBackupTipViewTest : public scantest::ScanTest {
 protected:
  void SetUp() override {
    ScanTest::SetUp();
    ui_ = std::make_unique<platform::UiDriver>();
  }
  // The banner is dropped first, so its observations end before the UI driver and the scan
  // fixture's manager and database are torn down.
  void TearDown() override {
    tip_.reset();
    ui_.reset();
    ScanTest::TearDown();
  }

  // The banner over the current manager, in the window.
  PXBackupTipView& makeTip() {
    tip_ = PXBackupTipView::create(platform::Rect::make(0, 0, 320, 40), recorder_);
    ui_->window().addSubview(tip_);
    ui_->settle();
    return *tip_;
  }
  // `count` camera-roll backup tasks not yet completed, and no others.
  static void setWaiting(int count) {
    // Clears every backup-source task before saving `count` new ones, so the manager's waiting
    // count equals `count` exactly. Each task gets a distinct id in its local path.
    QMUploadTask::executeUpdate("DELETE FROM $T WHERE taskSource = ?", {QMUploadTaskSourceBackup});
    for (int i = 0; i < count; ++i) {
      auto task = QMUploadTask::create();
      task->taskSource = QMUploadTaskSourceBackup;
      task->localPath = "assets-library://asset/asset.JPG?id=W" + std::to_string(i) + "&ext=JPG";
      ASSERT_TRUE(task->save());
    }
  }
  // Sets the switches from a worker thread while the main loop runs.
  void setSwitchesOnWorker(bool autoBackup, bool wifi, bool plugged, bool withoutCharging) {
    // The worker's switch changes reach the banner through a synchronous dispatch onto the main
    // queue. The main loop must therefore keep running here, or the worker would wait forever and
    // `join` would never return.
    std::atomic<bool> done{false};
    std::thread worker([&] {
      manager_->autoBackupEnabledProperty().set(autoBackup);
      manager_->wifiNetworkAvaliableProperty().set(wifi);
      manager_->batteryPluggedProperty().set(plugged);
      manager_->enableBackupWithoutChargingProperty().set(withoutCharging);
      done = true;
    });
    EXPECT_TRUE(loop().runUntil([&] { return done.load(); }, 10));
    worker.join();
    // Lets the spin set by `toggleBackupingAnimation`'s later main-queue turn take effect before
    // checking.
    ui_->settle();
  }
  static std::string shownStatus() {
    auto& bar = platform::StatusBarMessage::shared();
    return bar.isShowing() ? bar.text() : "";
  }

  std::unique_ptr<platform::UiDriver> ui_;
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
  std::shared_ptr<PXBackupTipView> tip_;
};

TEST_F(PXBackupTipViewTest, TheModeIsTheFirstMatchOfTheSwitchesAndTheWaitingCount) {
  struct Case {
    bool autoBackup, wifi, plugged, withoutCharging;
    int waiting;
    PXBackupTipMode mode;
    const char* text;
    const char* icon;
  };
  // Each row lists switches, waiting count and the expected result. Row 5 (not plugged, but backup
  // without charging allowed, 0 waiting) is `Finished`. Row 6 repeats row 5's switches with 2
  // waiting and expects `BackingUp`, so it relies on setting the same switches again to re-derive
  // the mode from the new count.
  const Case cases[] = {
      {false, true, true, true, 3, PXBackupTipMode::Disabled, "启用WiFi自动备份，省流量，更省心！", "disable"},
      {true, false, true, true, 3, PXBackupTipMode::WaitingForWiFi, "等待WiFi备份...", "wifi"},
      {true, true, false, false, 3, PXBackupTipMode::WaitingForPower, "等待连接电源备份...", "charge"},
      {true, true, true, false, 12, PXBackupTipMode::BackingUp, "正在备份照片（还剩12张）", "ing"},
      {true, true, false, true, 0, PXBackupTipMode::Finished, "所有照片备份完毕！", "finish"},
      {true, true, false, true, 2, PXBackupTipMode::BackingUp, "正在备份照片（还剩2张）", "ing"},
      {false, false, false, false, 0, PXBackupTipMode::Disabled, "启用WiFi自动备份，省流量，更省心！", "disable"},
  };
  // A banner built without `create` has no `setup` run, so its mode is still `None`.
  EXPECT_EQ(PXBackupTipView(platform::Rect::make(0, 0, 320, 40)).mode(), PXBackupTipMode::None) << "before set-up";
  auto& tip = makeTip();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    setWaiting(c.waiting);
    setSwitchesOnWorker(c.autoBackup, c.wifi, c.plugged, c.withoutCharging);
    EXPECT_EQ(tip.mode(), c.mode);
    EXPECT_EQ(tip.tipLabel()->text(), c.text);
    ASSERT_TRUE(tip.tipIconView()->image());
    EXPECT_EQ(tip.tipIconView()->image()->name(), std::string("icon_backupStatus_") + c.icon);
    const bool off = c.mode == PXBackupTipMode::Disabled;
    EXPECT_EQ(tip.backgroundColor(), colorWithHexValue(off ? 0xFFB65B : 0xF9F7F4));
    EXPECT_EQ(tip.tipLabel()->textColor(), off ? platform::Color::whiteColor() : colorWithHexValue(0x888888));
    EXPECT_EQ(tip.tipContorl()->isEnabled(), off);
    // The spin is applied on a later main-queue turn, so time is advanced slightly before checking
    // for attached animations.
    ui_->advance(0.01);
    EXPECT_EQ(tip.tipIconView()->layer().attachedAnimations().empty(), c.mode != PXBackupTipMode::BackingUp)
        << "the icon spins only while backing up";
  }
  // The last row leaves the banner in `Disabled`, so the window dump must contain that mode's
  // text.
  EXPECT_NE(ui_->dump().find("启用WiFi自动备份"), std::string::npos) << ui_->dump();
}

TEST_F(PXBackupTipViewTest, WithoutAManagerTheBannerAsksToBeSwitchedOnAndOnlyThatModeTakesATap) {
  // With no current manager, `decideMode` gives `Disabled`, and the first `applyMode` asks the
  // delegate to show without animation.
  QMBackupManager::setCurrent(nullptr);
  auto& tip = makeTip();
  EXPECT_EQ(tip.mode(), PXBackupTipMode::Disabled);
  EXPECT_EQ(recorder_->calls, (std::vector<std::string>{"show at once"}));
  ui_->tap(*tip.tipContorl());
  EXPECT_EQ(recorder_->calls.back(), "action");

  // Switched off by the timeline (selection mode): no tap arrives.
  tip.setEnabled(false);
  // The test expects the driver to refuse a tap on a disabled control by throwing.
  EXPECT_THROW(ui_->tap(*tip.tipContorl()), platform::UiDriverError);
  // In another mode a tap does nothing; the same mode again changes nothing.
  tip.setEnabled(true);
  tip.setMode(PXBackupTipMode::WaitingForWiFi);
  recorder_->calls.clear();
  tip.setMode(PXBackupTipMode::WaitingForWiFi);
  EXPECT_TRUE(recorder_->calls.empty());
  // Firing the action directly bypasses the control's enabled state; nothing is recorded only
  // because the mode is not `Disabled`.
  tip.tipContorl()->sendActionsForControlEvents(platform::kControlEventTouchUpInside);
  EXPECT_TRUE(recorder_->calls.empty());
}

TEST_F(PXBackupTipViewTest, FinishingFromBackingUpShowsTheStatusMessageAndHidesAfterTheDelay) {
  // Two tasks wait before the banner is made, so turning all switches on yields `BackingUp` with
  // "2" in the text.
  setWaiting(2);
  auto& tip = makeTip();
  setSwitchesOnWorker(true, true, true, true);
  ASSERT_EQ(tip.mode(), PXBackupTipMode::BackingUp);
  recorder_->calls.clear();

  // An upload with one left: only the count changes.
  setWaiting(1);
  // One task left: `photoUploaded` only rewrites the count, so no delegate call is expected.
  platform::NotificationCenter::defaultCenter().post(kBackupManagerLocalPhotoUploaded);
  ui_->settle();
  EXPECT_EQ(tip.tipLabel()->text(), "正在备份照片（还剩1张）");
  EXPECT_EQ(tip.mode(), PXBackupTipMode::BackingUp);
  EXPECT_TRUE(recorder_->calls.empty());

  // The last one: finished, the status bar, the hide animated after 1.8 s.
  setWaiting(0);
  // Zero left: the change from `BackingUp` to `Finished` asks for a hide animated after 1.8,
  // recorded as "hide animated 1.8". The status message appears only after
  // `kQMStatusMessageDelay`.
  platform::NotificationCenter::defaultCenter().post(kBackupManagerLocalPhotoUploaded);
  ui_->settle();
  EXPECT_EQ(tip.mode(), PXBackupTipMode::Finished);
  EXPECT_EQ(recorder_->calls, (std::vector<std::string>{"hide animated 1.8"}));
  ui_->advance(kQMStatusMessageDelay);
  EXPECT_EQ(shownStatus(), kPXBackupFinishedStatusMessage);

  // Reaching it from another mode hides at once, without the message.
  ui_->advance(kQMStatusMessageDuration + 1);
  ASSERT_EQ(shownStatus(), "");
  tip.setMode(PXBackupTipMode::WaitingForWiFi);
  recorder_->calls.clear();
  // `Finished` reached from `WaitingForWiFi` asks for an immediate hide with delay 0 and shows no
  // status message.
  tip.setMode(PXBackupTipMode::Finished);
  EXPECT_EQ(recorder_->calls, (std::vector<std::string>{"hide at once 0.0"}));
  ui_->advance(kQMStatusMessageDelay + 0.1);
  EXPECT_EQ(shownStatus(), "");

  // Back in the foreground the spin is set again by the mode.
  setWaiting(4);
  // The switches are still all on, so four waiting tasks re-derive `BackingUp`.
  tip.backupMngValueChanged();
  ui_->settle();
  ASSERT_EQ(tip.mode(), PXBackupTipMode::BackingUp);
  // The spin is removed by hand so that only the became-active notification can bring it back.
  tip.tipIconView()->layer().removeAllAnimations();
  platform::NotificationCenter::defaultCenter().post(platform::kApplicationDidBecomeActiveNotification);
  ui_->settle();
  EXPECT_FALSE(tip.tipIconView()->layer().attachedAnimations().empty());
}

TEST_F(PXBackupTipViewTest, TheFirstSyncCoverReadsTheTruncatedPercentage) {
  QMRegisterAlbumCoverNibs();
  auto cover = PXSyncProgressView::instanceFromXib();
  ASSERT_TRUE(cover);
  EXPECT_EQ(cover->detailTextLabel->text(), "正在整理照片 0%");
  EXPECT_EQ(cover->progressView->progressTintColor(), colorWithHexValue(0x00ACFF));
  EXPECT_EQ(cover->progressView->trackTintColor(), platform::Color::whiteColor());
  EXPECT_EQ(cover->textLabel->textColor(), colorWithHexValue(0x666666));
  EXPECT_FALSE(cover->imageView->layer().attachedAnimations().empty()) << "the picture spins";
  // 0.999 is expected as 99% while 1.0 gives 100%, so the cover's percentage is truncated, not
  // rounded.
  const std::pair<float, const char*> cases[] = {
      {0.5f, "正在整理照片 50%"}, {0.999f, "正在整理照片 99%"}, {1.0f, "正在整理照片 100%"}};
  for (const auto& [progress, text] : cases) {
    cover->setProgress(progress);
    EXPECT_EQ(cover->detailTextLabel->text(), text);
    EXPECT_FLOAT_EQ(cover->progress(), progress);
    EXPECT_DOUBLE_EQ(cover->progressView->progress(), progress);
  }
  ui_->window().addSubview(cover);
  cover->dismiss();
  // After the dismiss duration has passed, the cover is expected to have left the window.
  ui_->advance(kPXCoverDismissDuration);
  EXPECT_FALSE(cover->superview());

  auto guide = PXAuthorityGuideView::authorityGuideView();
  ASSERT_TRUE(guide);
  EXPECT_EQ(guide->backgroundColor(), colorWithHexValue(0xF2EFEC));
  EXPECT_EQ(guide->thirdStepLabel->textColor(), colorWithHexValue(0x666666));
}

}  // namespace
