// QMEnvConfigViewController: the debugging screen of the server
// environment, scene "QMEnvConfigViewController" of the storyboard
// "QMEnvConfig" (`QMRegisterEnvConfigStoryboard`). Nothing in the
// application opens it.
//
// Title "调试"; the right item "Cancel" (`onClickedCloseItem`) and the close
// button (`onClickedCloseButton`) dismiss the screen, animated. The
// environment button reads "当前环境：" and the name of the current type of
// `QMEnvConfig::defaultConfig` ("线上", "日常", "预发", else "Error"); it
// offers the sheet "请选择要切换的环境,环境变化后APP将退出，请重新打开！" ("线上",
// "日常", "预发", "取消"): another type than the current one is stored
// (`switchToConfigByType`) and the application signs out and exits
// (`QMEnvConfig::logoutAndExit`, 0.3 s later through the application's
// exit). The clearing button offers a sheet with the destructive "清空":
// the per-user database is closed and the "u_" folders deleted
// (`QMDBManager::closeAndClearDatabase`), then the same exit.
//
// Threads: main thread only. Ownership: the sheets' handlers hold the
// screen weakly. Failure: none of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/ViewController/QMBaseViewController.h"
#include "platform/ui/button.h"

inline constexpr const char* kQMEnvConfigStoryboardName = "QMEnvConfig";

void QMRegisterEnvConfigStoryboard();
// The screen's name of an environment type.
std::string QMEnvTypeName(std::int64_t type);

class QMEnvConfigViewController : public QMBaseViewController {
 public:
  static std::optional<std::string> storyboardName() { return std::string(kQMEnvConfigStoryboardName); }

  QMEnvConfigViewController();

  platform::Button* envButton() const { return envButton_.get(); }
  platform::Button* closeButton() const { return closeButton_.get(); }
  platform::Button* clearButton() const { return clearButton_.get(); }

  void loadView() override;
  void viewDidLoad() override;
  void setupEnvButton();

  void onClickedCloseItem();
  void onClickedCloseButton();
  void onClickedEnvButton();
  void clickClearData();

 private:
  std::shared_ptr<QMEnvConfigViewController> self();

  std::shared_ptr<platform::Button> envButton_;
  std::shared_ptr<platform::Button> closeButton_;
  std::shared_ptr<platform::Button> clearButton_;
};
