/*
 * Tests the toolbar through a UI driver fixture: each button set's contents and order, layout on
 * several screen sizes, delivery of taps to a recording delegate, enabled states, badges, the fade
 * in and out, and the bar built from items. A final test checks that the QMCX tool and navigation
 * bars forward their buttons to a delegate. The fixture is the only strong owner of each delegate
 * and gives bars weak pointers, so resetting the fixture's pointer detaches the delegate.
 */
#include "browser/PXToolbar.h"
#include "browser/preview/QMCXBars.h"

#include <gtest/gtest.h>

#include "browser/test_support.h"
#include "platform/text/resources.h"
#include "platform/ui/durations.h"
#include "platform/ui/screen.h"

namespace {

using namespace browsertest;

// One recorded tap: the operation the bar reported and the tag of the sending button.
struct Tap {
  int operation;
  std::int64_t tag;
};

class Recorder : public PXToobarDelegate {
 public:
  // Appends each callback in arrival order, so tests can check both the count and the sequence.
  void toolbarOnClickedButtonWithOperation(PXToolbar&, int operation, PXToolbarButton& sender) override {
    taps.push_back({operation, sender.tag()});
  }
  std::vector<Tap> taps;
};

class PXToolbarTest : public BrowserFixture {
 protected:
  // Builds a bar of the given type and frames it at y 400, using the given width or the screen's
  // when width is zero or less. It then adds the bar to the window and lets the driver settle so
  // layout has run.
  std::shared_ptr<PXToolbar> show(unsigned type, double width = 0) {
    auto bar = PXToolbar::instanceWithType(type, recorder_);
    const double w = width > 0 ? width : platform::Screen::main().bounds().size.width;
    bar->setFrame(platform::Rect::make(0, 400, w, kToolbarDefaultHeight));
    ui_->window().addSubview(bar);
    ui_->settle();
    return bar;
  }
  // Collects toolbar-button tags in subview order; buttons are added after the background in set
  // order, so this matches the left-to-right order.
  static std::vector<std::int64_t> tags(PXToolbar& bar) {
    std::vector<std::int64_t> out;
    for (const auto& v : bar.subviews())
      if (dynamic_cast<PXToolbarButton*>(v.get())) out.push_back(v->tag());
    return out;
  }
  // The only strong owner of the recorder; bars hold it weakly.
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
};

TEST_F(PXToolbarTest, EachButtonSetShowsItsOperationsInOrder) {
  // Expected tags for each type index, each being 1000 plus the operation number.
  const std::vector<std::vector<std::int64_t>> sets = {
      {},
      {1000, 1001, 1005, 1006},
      {1000, 1005, 1006},
      {1000, 1002, 1004, 1006},
      {1004, 1006},
      {1000, 1002, 1006},
      {1000, 1001, 1002, 1005, 1006},
      {1000, 1001, 1002, 1005, 1007},
      {1003, 1006},
  };
  for (unsigned type = 0; type < sets.size(); ++type) {
    auto bar = PXToolbar::instanceWithType(type, recorder_);
    EXPECT_EQ(tags(*bar), sets[type]) << "type " << type;
  }
  // Type 9 is outside the table, so btnsForType answers nullopt and the bar holds only its
  // background.
  auto unknown = PXToolbar::instanceWithType(9, recorder_);
  EXPECT_FALSE(unknown->btnsForType(9));
  EXPECT_TRUE(tags(*unknown).empty());
  EXPECT_EQ(unknown->subviews().size(), 1u);  // the background only

  // Icons and titles; two pairs of operations share an icon.
  auto bar = PXToolbar::instanceWithType(6, recorder_);
  // Reads the name of an operation's normal-state image, making the button if it does not exist
  // yet.
  auto nameOf = [&](int op) { return *bar->btnForOperation(op)->imageForState(platform::kControlStateNormal)->name(); };
  EXPECT_EQ(nameOf(2), "icon_toobar_download");
  EXPECT_EQ(nameOf(3), "icon_toobar_download");
  EXPECT_EQ(nameOf(0), "icon_toolbar_share");
  EXPECT_EQ(nameOf(4), "icon_toolbar_share");
  EXPECT_EQ(bar->btnForOperation(6)->titleForState(platform::kControlStateNormal), platform::localizedString("delete"));
  // Checks that the title came from the string table rather than being the key echoed back.
  EXPECT_NE(platform::localizedString("delete"), "delete");  // the table holds it
  EXPECT_EQ(bar->btnForOperation(7)->titleForState(platform::kControlStateNormal), platform::localizedString("more"));
  // Operations 8 and −1 lie outside 0 to 7 and answer no button.
  EXPECT_FALSE(bar->btnForOperation(8));
  EXPECT_FALSE(bar->btnForOperation(-1));
}

TEST_F(PXToolbarTest, ButtonsTakeAShareOfTheMainScreensWidth) {
  for (const auto* profile : {&platform::ScreenProfile::phone320x568, &platform::ScreenProfile::phone375x667,
                              &platform::ScreenProfile::phone414x736}) {
    // Each profile rebuilds the driver, so the main screen reports that profile's width.
    ui_.reset();
    windowDelegate_.reset();
    ui_ = std::make_unique<platform::UiDriver>(*profile);
    windowDelegate_ = std::make_unique<ScopedWindowDelegate>(*ui_);
    const double w = profile->portraitSize.width;
    // A bar narrower than the screen still lays its buttons out by the screen.
    auto bar = show(6, 200);
    auto share = bar->btnForOperation(0);
    auto del = bar->btnForOperation(6);
    // With w = 320, each of the five buttons is 64 wide and delete starts at 256.
    EXPECT_EQ(share->frame(), platform::Rect::make(0, 0, w / 5, 50)) << w;
    EXPECT_EQ(del->frame(), platform::Rect::make(4 * w / 5, 0, w / 5, 50)) << w;
    // The background follows the bar's own 200-point width instead.
    EXPECT_EQ(bar->bgImageView().frame(), platform::Rect::make(0, 0, 200, 50));
    // The icon three points from the top, the title at 36.
    EXPECT_EQ(share->imageView().frame(), platform::Rect::make((w / 5 - 30) / 2, 3, 30, 30)) << w;
    EXPECT_EQ(share->titleLabel().frame(), platform::Rect::make(0, 36, w / 5, 11)) << w;
  }
}

TEST_F(PXToolbarTest, TapsReachTheDelegateWithTheOperationUnlessDisabled) {
  auto bar = show(3);
  // Type 3 holds operations 0, 2, 4 and 6, so both 4 and 6 are on the bar.
  ui_->tap(*bar->btnForOperation(4));
  ui_->tap(*bar->btnForOperation(6));
  ASSERT_EQ(recorder_->taps.size(), 2u);
  EXPECT_EQ(recorder_->taps[0].operation, 4);
  EXPECT_EQ(recorder_->taps[0].tag, 1004);
  EXPECT_EQ(recorder_->taps[1].operation, 6);

  bar->setOperationEnabled(4, false);
  bar->setOperationEnabled(9, false);  // no such operation: nothing changes
  ui_->settle();
  EXPECT_FALSE(bar->btnForOperation(4)->isEnabled());
  EXPECT_TRUE(bar->btnForOperation(6)->isEnabled());
  // The driver refuses to tap a disabled button and throws.
  EXPECT_THROW(ui_->tap(*bar->btnForOperation(4)), platform::UiDriverError);
  // Disabling the whole bar disables each button already made, and re-enabling it restores taps.
  bar->setEnabled(false);
  EXPECT_FALSE(bar->enabled());
  EXPECT_FALSE(bar->btnForOperation(0)->isEnabled());
  bar->setEnabled(true);
  ui_->tap(*bar->btnForOperation(0));
  EXPECT_EQ(recorder_->taps.size(), 3u);

  // Without a delegate a tap does nothing.
  recorder_.reset();
  // The bar's weak delegate has expired, so this tap must complete without reaching any delegate.
  ui_->tap(*bar->btnForOperation(0));
}

TEST_F(PXToolbarTest, ABadgeShowsOnItsButtonAndTheBarFadesInAndOut) {
  // Type 2 shows operations 0, 5 and 6, so print is the middle of three buttons.
  auto bar = PXToolbar::instanceWithType(2, recorder_);
  bar->setFrame(platform::Rect::make(0, 0, 375, kToolbarDefaultHeight));
  EXPECT_FALSE(bar->btnForOperation(5)->hasBadgeView());
  bar->setBadgeAtIndex(5);
  // Operation 8 is out of range and must leave every button unchanged.
  bar->setBadgeAtIndex(8);  // nothing
  auto host = std::make_shared<platform::View>(platform::Rect::make(0, 0, 375, 600));
  ui_->window().addSubview(host);
  bar->showFromView(*host);
  ui_->settle();
  // The 600-high host puts the 50-high bar's top at 550.
  EXPECT_EQ(bar->frame(), platform::Rect::make(0, 550, 375, 50));
  EXPECT_EQ(bar->alpha(), 1);
  auto& badge = bar->btnForOperation(5)->badgeView();
  EXPECT_FALSE(badge.isHidden());
  // Each of the three buttons is 375/3 = 125 wide, which puts the badge at 62.5 + 15 = 77.5.
  const double w = 375.0 / 3;
  EXPECT_EQ(badge.frame(), platform::Rect::make(w / 2 + 15, 5, 5, 5));
  EXPECT_FALSE(bar->btnForOperation(0)->hasBadgeView());

  bar->dismiss();
  ui_->settle();
  EXPECT_EQ(bar->alpha(), 0);
  EXPECT_TRUE(bar->superview() != nullptr);  // still there while it fades
  // Only after the fade's full duration has the completion removed the bar.
  ui_->advance(platform::kNavigationBarHideShowDuration);
  EXPECT_EQ(bar->superview(), nullptr);
}

TEST_F(PXToolbarTest, ABarOfItemsTagsItsButtonsByPlace) {
  auto bar = PXToolbar::instanceWithItems({{"icon_toolbar_share", "一"}, {"icon_toolbar_delete", "二"}}, recorder_);
  ui_->window().addSubview(bar);
  ui_->settle();
  // The bar sizes itself to the fixture screen's 375-point width and the 50-point default height.
  EXPECT_EQ(bar->frame(), platform::Rect::make(0, 0, 375, 50));
  EXPECT_EQ(tags(*bar), (std::vector<std::int64_t>{1000, 1001}));
  // Finds the second item button by its positional tag and taps it.
  ui_->tap(*ui_->withTag(1001).front());
  EXPECT_TRUE(recorder_->taps.empty());  // their taps do nothing
}

}  // namespace

namespace {

// Records each QMCX delegate callback under a short name.
class CXRecorder : public QMCXToolBarDelegate {
 public:
  void cxShareBtnClicked() override { taps.push_back("share"); }
  void cxDownloadBtnClicked() override { taps.push_back("download"); }
  void cxCameraBtnClicked() override { taps.push_back("camera"); }
  void cxOpenBtnClicked() override { taps.push_back("open"); }
  void cxDeleteBtnClicked() override { taps.push_back("delete"); }
  std::vector<std::string> taps;
};

TEST_F(PXToolbarTest, TheNibBarsForwardTheirButtonsToTheDelegate) {
  auto recorder = std::make_shared<CXRecorder>();
  auto bar = QMCXToolBar::getInstanceDelegate(recorder);
  ASSERT_TRUE(bar);
  ui_->window().addSubview(bar);
  ui_->settle();
  // Taps buttons 0 to 4 in turn; the expected list fixes which callback each index reaches.
  for (int i = 0; i < 5; ++i) ui_->tap(bar->button(i));
  EXPECT_EQ(recorder->taps, (std::vector<std::string>{"share", "download", "camera", "open", "delete"}));
  auto nav = QMCXNavBar::getInstanceDelegate(recorder);
  ASSERT_TRUE(nav);
  // The navigation bar must show the named background image and hold the recorder as its delegate.
  EXPECT_EQ(*nav->backgroundImageView().image()->name(), "topbar_white");
  EXPECT_EQ(nav->delegate(), recorder);
}

}  // namespace
