/*
 * Builds the debugging screen that shows the stored server environment type, switches it, and
 * clears local user data. loadView creates the three buttons. viewDidLoad must come after it
 * because it uses them: it attaches their actions through weak bindings and writes the environment
 * title. Each sheet's handler turns the tapped index into an action and, when something changes,
 * ends in QMEnvConfig::logoutAndExit. kTypeNames and QMEnvTypeName share one 0–2 index, which is
 * both the stored type and the order of the sheet's choices.
 */
#include "app/ViewController/QMEnvConfigViewController.h"

#include "platform/core/weak_ptr.h"
#include "platform/text/format.h"
#include "platform/ui/action_sheet.h"
#include "platform/ui/bars.h"
#include "platform/ui/storyboard.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "service/Core/QMDataBase/QMDBManager.h"

using namespace platform;

namespace {

// Index i names environment type i. onClickedEnvButton lists the sheet's choices in this same
// order, which lets its handler turn a button index back into a type.
constexpr const char* kTypeNames[] = {"线上", "日常", "预发"};

// Wraps a member call in a ControlAction bound through a std::weak_ptr, so the bar item or button
// holding the action keeps no strong reference to the screen. The name travels with the action.
template <typename F>
ControlAction screenAction(const std::shared_ptr<QMEnvConfigViewController>& screen, std::string name, F f) {
  return ControlAction{std::move(name), bindWeak(std::weak_ptr<QMEnvConfigViewController>(screen), f)};
}

}  // namespace

void QMRegisterEnvConfigStoryboard() {
  // One scene whose factory makes a new controller each time the storyboard instantiates it.
  Storyboard::Definition definition;
  definition.scenes["QMEnvConfigViewController"] =
      Storyboard::Scene{[] { return std::make_shared<QMEnvConfigViewController>(); }, {}};
  Storyboard::registerStoryboard(kQMEnvConfigStoryboardName, std::move(definition));
}

std::string QMEnvTypeName(std::int64_t type) {
  // The range check guards the array index: 1 gives the second name, while 3 or -1 give "Error".
  return type >= 0 && type <= 2 ? kTypeNames[type] : "Error";
}

QMEnvConfigViewController::QMEnvConfigViewController() = default;

std::shared_ptr<QMEnvConfigViewController> QMEnvConfigViewController::self() {
  // shared_from_this yields the base's pointer type, so it is cast down. This needs the controller
  // to already be owned by a shared_ptr, which rules out calling it from the constructor.
  return std::static_pointer_cast<QMEnvConfigViewController>(shared_from_this());
}

void QMEnvConfigViewController::loadView() {
  auto root = std::make_shared<View>(Rect::make(0, 0, 320, 480));
  root->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
  root->setBackgroundColor(Color::whiteColor());
  // Captures root by reference and adds each 280×44 button at x 20. The rows are 64 points apart
  // (100, 164, 228). The environment button gets its title later, in setupEnvButton.
  auto button = [&](double y) {
    auto b = std::make_shared<Button>(Rect::make(20, y, 280, 44), ButtonType::System);
    b->setAutoresizingMask(kViewAutoresizingFlexibleWidth);
    root->addSubview(b);
    return b;
  };
  envButton_ = button(100);
  clearButton_ = button(164);
  clearButton_->setTitle(std::string("清空数据"), kControlStateNormal);
  closeButton_ = button(228);
  closeButton_->setTitle(std::string("关闭"), kControlStateNormal);
  setView(root);
}

void QMEnvConfigViewController::viewDidLoad() {
  QMBaseViewController::viewDidLoad();
  setTitle("调试");
  // One strong pointer is taken here only to make the weak bindings below.
  auto me = self();
  auto cancel = std::make_shared<BarButtonItem>(
      "Cancel", BarButtonItemStyle::Plain,
      screenAction(me, "onClickedCloseItem:", [](QMEnvConfigViewController& s) { s.onClickedCloseItem(); }));
  navigationItem().setRightBarButtonItem(cancel);
  envButton_->addTarget(
      screenAction(me, "onClickedEnvButton:", [](QMEnvConfigViewController& s) { s.onClickedEnvButton(); }),
      kControlEventTouchUpInside);
  clearButton_->addTarget(
      screenAction(me, "clickClearData:", [](QMEnvConfigViewController& s) { s.clickClearData(); }),
      kControlEventTouchUpInside);
  closeButton_->addTarget(
      screenAction(me, "onClickedCloseButton:", [](QMEnvConfigViewController& s) { s.onClickedCloseButton(); }),
      kControlEventTouchUpInside);
  // Must run after loadView has created envButton_.
  setupEnvButton();
}

void QMEnvConfigViewController::setupEnvButton() {
  // Reads the current type on each call, so calling it again refreshes the title.
  envButton_->setTitle(stringWithFormat("当前环境：%@", QMEnvTypeName(QMEnvConfig::defaultConfig()->envType())),
                       kControlStateNormal);
}

void QMEnvConfigViewController::onClickedCloseItem() { dismissViewControllerAnimated(true); }

void QMEnvConfigViewController::onClickedCloseButton() { dismissViewControllerAnimated(true); }

void QMEnvConfigViewController::onClickedEnvButton() {
  auto sheet = ActionSheet::create("请选择要切换的环境,环境变化后APP将退出，请重新打开！", {}, std::string("取消"),
                                   std::nullopt, {kTypeNames[0], kTypeNames[1], kTypeNames[2]});
  // The handler captures nothing, so the shown sheet never refers back to the screen.
  sheet->setClickedHandler([](ActionSheet& shown, long index) {
    if (index == shown.cancelButtonIndex()) return;
    // Subtracting firstOtherButtonIndex makes the result independent of where the cancel button
    // sits. The second choice always gives 1.
    const std::int64_t type = index - shown.firstOtherButtonIndex();
    // Choosing the current type, or an index outside 0–2, returns without storing or exiting.
    if (type < 0 || type > 2 || type == QMEnvConfig::defaultConfig()->envType()) return;
    // The type is stored before the exit so that the next launch reads the new one.
    QMEnvConfig::switchToConfigByType(type);
    QMEnvConfig::logoutAndExit();
  });
  sheet->showInView(*view());
}

void QMEnvConfigViewController::clickClearData() {
  auto sheet = ActionSheet::create("", {}, std::string("取消"), std::string("清空"));
  sheet->setClickedHandler([](ActionSheet& shown, long index) {
    // Only the destructive button acts. Cancel and any other index return.
    if (index != shown.destructiveButtonIndex()) return;
    // The database is closed and cleared before the exit, so nothing reopens it.
    QMDBManager::closeAndClearDatabase();
    QMEnvConfig::logoutAndExit();
  });
  sheet->showInView(*view());
}
