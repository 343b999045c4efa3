#include "platform/ui/alert_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/ui_driver.h"

namespace platform {
namespace {

class RecordingDelegate : public AlertViewDelegate {
 public:
  void alertViewClickedButtonAtIndex(AlertView& alert, long index) override {
    heard.push_back("clicked " + std::to_string(index) + " visible=" + (alert.isVisible() ? "yes" : "no"));
  }
  void alertViewDidDismissWithButtonIndex(AlertView&, long index) override {
    heard.push_back("dismissed " + std::to_string(index));
  }
  std::vector<std::string> heard;
};

TEST(AlertView, ButtonsAreNumberedCancelFirst) {
  UiDriver driver;
  struct Case {
    std::optional<std::string> cancel;
    std::vector<std::string> others;
    long count, cancelIndex, firstOther;
    std::string second;
  };
  const Case cases[] = {
      {"知道了", {"马上升级"}, 2, 0, 1, "马上升级"},
      {std::nullopt, {"确定"}, 1, -1, 0, ""},
      {"取消", {}, 1, 0, -1, ""},
      {"取消", {"a", "b"}, 3, 0, 1, "a"},
      {std::nullopt, {}, 0, -1, -1, ""},
  };
  for (const auto& c : cases) {
    auto alert = AlertView::create("t", "m", {}, c.cancel, c.others);
    EXPECT_EQ(alert->numberOfButtons(), c.count);
    EXPECT_EQ(alert->cancelButtonIndex(), c.cancelIndex);
    EXPECT_EQ(alert->firstOtherButtonIndex(), c.firstOther);
    EXPECT_EQ(alert->buttonTitleAtIndex(1), c.second);
    EXPECT_EQ(alert->buttonTitleAtIndex(-1), "");
  }
}

TEST(AlertView, TapTellsTheDelegateThenDismissesAfterTheAnimation) {
  UiDriver driver;
  auto delegate = std::make_shared<RecordingDelegate>();
  std::vector<std::string> handlers;
  {
    auto alert = AlertView::create("检测到新版本", "message", delegate, std::string("知道了"), {"马上升级"});
    alert->setClickedHandler([&](AlertView&, long i) { handlers.push_back("clicked " + std::to_string(i)); });
    alert->setDismissHandler([&](AlertView&, long i) { handlers.push_back("dismissed " + std::to_string(i)); });
    alert->show();
    alert->show();  // once on screen
  }                 // the screen keeps the alert
  ASSERT_EQ(AlertView::visibleAlerts().size(), 1u);
  auto alert = AlertView::visibleAlerts().front();
  EXPECT_EQ(alert->title(), "检测到新版本");
  EXPECT_FALSE(alert->tapButtonAtIndex(2));  // no such button

  EXPECT_TRUE(alert->tapButtonAtIndex(1));
  EXPECT_EQ(delegate->heard, std::vector<std::string>{"clicked 1 visible=yes"});
  EXPECT_TRUE(AlertView::visibleAlerts().empty());
  EXPECT_FALSE(alert->tapButtonAtIndex(0));  // gone from the screen
  driver.advance(kAlertAnimationDuration / 2);
  EXPECT_EQ(delegate->heard.size(), 1u);
  driver.advance(kAlertAnimationDuration / 2);
  EXPECT_EQ(delegate->heard, (std::vector<std::string>{"clicked 1 visible=yes", "dismissed 1"}));
  EXPECT_EQ(handlers, (std::vector<std::string>{"clicked 1", "dismissed 1"}));
}

TEST(AlertView, ProgramDismissalSkipsTheClickAndAGoneDelegateHearsNothing) {
  UiDriver driver;
  auto delegate = std::make_shared<RecordingDelegate>();
  auto first = AlertView::create("first", "", delegate, std::string("OK"));
  auto second = AlertView::create("second", "", delegate, std::string("OK"));
  first->show();
  second->show();
  EXPECT_EQ(AlertView::visibleAlerts(), (std::vector<std::shared_ptr<AlertView>>{first, second}));

  first->dismissWithClickedButtonIndex(0);
  driver.advance(kAlertAnimationDuration);
  EXPECT_EQ(delegate->heard, std::vector<std::string>{"dismissed 0"});

  delegate.reset();
  EXPECT_TRUE(second->tapButtonAtIndex(0));
  driver.advance(kAlertAnimationDuration);
  EXPECT_TRUE(AlertView::visibleAlerts().empty());
}

TEST(AlertView, ADriverStartsWithNoAlertOnScreen) {
  {
    UiDriver driver;
    AlertView::create("left over", "", {}, std::string("OK"))->show();
  }
  UiDriver driver;
  EXPECT_TRUE(AlertView::visibleAlerts().empty());
}

}  // namespace
}  // namespace platform
