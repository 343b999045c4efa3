/*
 * Tests the registry through UiDriver. The dump ends with one "alerts:" line per modal item, back
 * to front, and driver.alert() acts on the item in front. Once a button tap dismisses the sheet,
 * the alert under it is in front again. Calls for a missing button, a title that no button has, or
 * a text field that does not exist throw UiDriverError.
 */
#include "platform/ui/modal_registry.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/ui/action_sheet.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/ui_driver.h"

namespace platform {
namespace {

TEST(ModalRegistry, TheDumpEndsWithAnAlertsLinePerItemBackToFront) {
  UiDriver driver;
  driver.window().addSubview(std::make_shared<View>(Rect::make(10, 20, 100, 40)));
  // Title, message, no delegate, no cancel button and one other button, which becomes index 0.
  auto alert = AlertView::create("登录错误", "请输入密码", {}, std::nullopt, {"好的"});
  alert->setTag(10005);
  alert->show();
  // With a cancel and a destructive title, the dump lists the destructive button at index 0 and
  // the cancel button at 1.
  auto sheet = ActionSheet::create("你输入的账号尚未注册", {}, std::string("取消"), std::string("注册"));
  sheet->showInView(driver.window());
  driver.settle();
  EXPECT_EQ(driver.dump(),
            "Window {{0, 0}, {375, 667}} key\n"
            "  View {{10, 20}, {100, 40}}\n"
            "alerts: alert tag=10005 title=\"登录错误\" buttons=[0 \"好的\"] message=\"请输入密码\"\n"
            "alerts: sheet title=\"你输入的账号尚未注册\" buttons=[0 \"注册\" destructive, 1 \"取消\" cancel] "
            "from view Window {{0, 0}, {375, 667}}\n");
  EXPECT_EQ(driver.alert().title(), "你输入的账号尚未注册");
  EXPECT_EQ(driver.alert().tag(), 0);
  // Tapping the sheet's button removes it, so the alert shown before it, with tag 10005, is in
  // front again.
  driver.alert().tap("注册");
  EXPECT_EQ(driver.alert().tag(), 10005);
  EXPECT_EQ(driver.alert().message(), "请输入密码");
}

TEST(ModalRegistry, AFirstOtherButtonThatIsOffShowsOnTheDumpLine) {
  class Never : public AlertViewDelegate {
    // Disabling the first other button adds first-other-disabled to the dump line.
    bool alertViewShouldEnableFirstOtherButton(AlertView&) override { return false; }
  };
  UiDriver driver;
  auto delegate = std::make_shared<Never>();
  auto alert = AlertView::create("t", "", delegate, std::string("取消"), {"确定"});
  alert->show();
  EXPECT_NE(driver.dump().find("buttons=[0 \"取消\" cancel, 1 \"确定\"] first-other-disabled\n"), std::string::npos);
  // There is no button at index 5.
  EXPECT_THROW(driver.alert().tap(5), UiDriverError);
  EXPECT_THROW(driver.alert().tap("没有"), UiDriverError);
  EXPECT_THROW(driver.alert().type("x"), UiDriverError);  // no field
}

}  // namespace
}  // namespace platform
