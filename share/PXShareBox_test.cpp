/*
 * Checks the share sheet against simulated installed share clients and screen sizes. It covers
 * which targets appear and in what order, the sheet's height and cancel bar for each row count,
 * the codes that taps deliver, and the button grid at two screen widths. Each case resets the
 * clients and rebuilds the window delegate so that the box finds a fresh window.
 */
#include <gtest/gtest.h>

#include "app/View/test_support.h"
#include "platform/outside/messaging_app.h"
#include "platform/outside/share_client.h"
#include "platform/ui/durations.h"
#include "platform/ui/layer.h"
#include "share/CVApiSDK/CVApiSDK.h"
#include "share/PXShareBox.h"

using namespace platform;

namespace {

// Aggregate order matters: {true} sets only weChat, and {false, true, true} sets QQ and Weibo.
struct Installed {
  bool weChat = false, qq = false, weibo = false, messaging = false;
};

// Resets every client and the application before marking the chosen ones installed, so flags from
// an earlier case do not carry over.
void install(const Installed& apps) {
  ShareClient::resetAll();
  MessagingApp::shared().reset();
  Application::shared().reset();
  if (apps.weChat) ShareClient::weChat().setAppInstalled(true);
  if (apps.qq) ShareClient::qq().setAppInstalled(true);
  if (apps.weibo) ShareClient::weibo().setAppInstalled(true);
  if (apps.messaging) MessagingApp::shared().setInstalled(true);
}

std::vector<std::string> titles(const PXShareBox& box) {
  std::vector<std::string> out;
  for (const auto& b : box.buttons()) out.push_back(b->titleForState(kControlStateNormal).value_or(""));
  return out;
}

std::vector<std::int64_t> codes(const PXShareBox& box) {
  std::vector<std::int64_t> out;
  for (const auto& b : box.buttons()) out.push_back(b->tag());
  return out;
}

class PXShareBoxTest : public ::testing::Test {
 protected:
  // The default is a 375 × 667 screen, which the height checks rely on.
  explicit PXShareBoxTest(const ScreenProfile& profile = ScreenProfile::phone375x667) : ui(profile) {}
  ~PXShareBoxTest() override {
    ShareClient::resetAll();
    MessagingApp::shared().reset();
  }
  // The window delegate is dropped before the application reset in install and made again
  // afterwards, so a box shown in this case attaches to the new delegate's window.
  void reinstall(const Installed& apps) {
    windowDelegate.reset();
    install(apps);
    windowDelegate = std::make_unique<ScopedWindowDelegate>(ui);
  }
  // Shows with link targets on, so code 10 is always present, and settles layout before returning.
  std::shared_ptr<PXShareBox> show(bool tv) {
    auto box = PXShareBox::defautInstanceContainsTV(tv, [this](std::int64_t code) { taps.push_back(code); });
    box->showInController(nullptr);
    ui.settle();
    return box;
  }

  UiDriver ui;
  std::unique_ptr<ScopedWindowDelegate> windowDelegate = std::make_unique<ScopedWindowDelegate>(ui);
  std::vector<std::int64_t> taps;
};

}  // namespace

TEST_F(PXShareBoxTest, TargetsByInstalledAppInTheTablesOrder) {
  struct Case {
    const char* what;
    Installed apps;
    bool tv;
    std::vector<std::int64_t> codes;
  } cases[] = {
      {"nothing installed", {}, false, {8, 9, 10}},
      {"nothing installed, TV", {}, true, {8, 9, 0, 10}},
      {"WeChat", {true}, false, {1, 2, 8, 9, 10}},
      {"QQ and Weibo", {false, true, true}, false, {3, 5, 8, 9, 10}},
      {"messaging app", {false, false, false, true}, false, {6, 7, 8, 9, 10}},
      {"everything, TV", {true, true, true, true}, true, {1, 2, 3, 5, 6, 7, 8, 9, 0, 10}},
  };
  for (const Case& c : cases) {
    reinstall(c.apps);
    // The box is not shown; only the button tags are read, and they follow the table order.
    auto box = PXShareBox::defautInstanceContainsTV(c.tv, nullptr);
    EXPECT_EQ(codes(*box), c.codes) << c.what;
  }
  // Every client is still installed from the last case, and TV is on, so all ten titles appear.
  auto box = PXShareBox::defautInstanceContainsTV(true, nullptr);
  EXPECT_EQ(titles(*box), (std::vector<std::string>{"微信好友", "微信朋友圈", "QQ空间", "新浪微博", "柯凡好友",
                                                    "柯凡动态", "短信", "邮件", "分享到电视", "复制分享链接"}));
}

TEST_F(PXShareBoxTest, HeightsByRowsAndTheMaskWithTheCancelBar) {
  struct Case {
    Installed apps;
    bool tv;
    std::size_t targets;
    double height;
  } cases[] = {
      {{}, false, 3, 175},
      {{}, true, 4, 175},
      {{true}, false, 5, 275},
      {{true, true, true, true}, true, 10, 375},
  };
  // Heights follow rows: 3 and 4 targets fit one row (175), 5 need two (275) and 10 need three
  // (375). The box sits at the bottom, at y = 667 − height.
  for (const Case& c : cases) {
    reinstall(c.apps);
    auto box = show(c.tv);
    ASSERT_EQ(box->buttons().size(), c.targets);
    EXPECT_EQ(box->frame(), Rect::make(0, 667 - c.height, 375, c.height)) << c.targets;
    auto* mask = ui.window().viewWithTag(kPXShareBoxMaskTag);
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->frame(), ui.window().bounds());
    EXPECT_EQ(box->superview(), mask);
    // The cancel bar and the gray line above it.
    auto* cancel = box->viewWithTag(kPXShareBoxCancelTag);
    ASSERT_TRUE(cancel);
    // The cancel bar fills the box's last 50 points: with a height of 175 it starts at y = 125.
    EXPECT_EQ(cancel->frame(), Rect::make(0, c.height - 50, 375, 50));
    // Each case shows a new box while the previous case's mask may still be in the window; exactly
    // one mask must remain.
    EXPECT_EQ(ui.withTag(kPXShareBoxMaskTag).size(), 1u) << "a second box removes the first";
  }
  std::string dump = ui.dump();
  EXPECT_NE(dump.find("复制分享链接"), std::string::npos) << dump;
}

TEST_F(PXShareBoxTest, TapsReachTheHandlerWithTheirCodes) {
  reinstall({true});
  auto box = show(true);
  // Fading in: alpha 0 to 1 over 0.25 s.
  EXPECT_EQ(box->alpha(), 1);
  ui.advance(kPXShareBoxFadeInDuration);
  ui.tap(ui.oneWithText("微信朋友圈"));
  ui.tap(ui.oneWithText("分享到电视"));
  ui.tap(ui.oneWithText("取消"));
  // (100, 100) lies above the sheet, which is at most 375 high at the bottom of 667, so the tap
  // hits the mask and sends its tag.
  ui.tap(ui.window(), Point{100, 100});  // the dim area above the box
  EXPECT_EQ(taps, (std::vector<std::int64_t>{2, 0, -1, 7829913}));

  // After the test's reference is dropped, the mask is the only owner; dismiss removes it, so the
  // weak pointer expires.
  std::weak_ptr<PXShareBox> weak = box;
  box.reset();
  ASSERT_FALSE(weak.expired()) << "the mask holds the box while shown";
  weak.lock()->dismiss();
  EXPECT_TRUE(weak.expired());
  EXPECT_TRUE(ui.withTag(kPXShareBoxMaskTag).empty());
}

namespace {

class PXShareBoxLayoutTest : public PXShareBoxTest, public ::testing::WithParamInterface<int> {
 protected:
  // The parameter picks a 320 × 568 or a 414 × 736 screen, and the width sets w.
  PXShareBoxLayoutTest()
      : PXShareBoxTest(GetParam() == 320 ? ScreenProfile::phone320x568 : ScreenProfile::phone414x736) {}
};

}  // namespace

TEST_P(PXShareBoxLayoutTest, ButtonCentresByPosition) {
  reinstall({true, true, true, true});
  auto box = show(true);
  // ceil(320 / 4) = 80, and ceil(414 / 4) = ceil(103.5) = 104.
  const double w = GetParam() == 320 ? 80 : 104;  // ceil(width / 4)
  const Point expected[] = {
      {w / 2, 50},          {w * 1.5, 50},  {w * 2.5, 50},  {w * 3.5, 50},
      {w / 2, 150},         {w * 1.5, 150}, {w * 2.5, 150}, {w * 3.5, 150},
      {w / 2, 250},         {w * 1.5, 250},
  };
  ASSERT_EQ(box->buttons().size(), 10u);
  for (std::size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(box->buttons()[i]->center(), expected[i]) << i;
    EXPECT_EQ(box->buttons()[i]->bounds().size, (Size{w, 100})) << i;
  }
  // The icon and the title inside a target.
  auto& first = *box->buttons()[0];
  EXPECT_EQ(first.imageRectForContentRect(first.bounds()), Rect::make((w - 55) / 2, 25, 55, 55));
  // The title's y is the 100-point height minus 12, which is 88.
  EXPECT_EQ(first.titleRectForContentRect(first.bounds()), Rect::make(0, 88, w, 12));
}

INSTANTIATE_TEST_SUITE_P(Widths, PXShareBoxLayoutTest, ::testing::Values(320, 414));
