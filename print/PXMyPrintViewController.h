// PXMyPrintViewController: the my-prints screen, as far as the account
// screen uses it until the print kit is built: a plain base screen titled
// "我的冲印", the scene "PXMyPrintViewController" of the storyboard
// "PXPrintStoryboard" (registered by `QMRegisterPrintStoryboard`), so the
// account screen makes it with `initControllerFromStoryboard`.
//
// Threads: main thread only. Ownership: none. Failure: none.
#pragma once

#include <optional>
#include <string>

#include "app/ViewController/QMBaseViewController.h"

inline constexpr const char* kPXPrintStoryboardName = "PXPrintStoryboard";
inline constexpr const char* kPXMyPrintTitle = "我的冲印";

// Registers "PXPrintStoryboard" with the my-prints scene, and installs the
// print list the screens below reach (PXPrintListModule.h).
void QMRegisterPrintStoryboard();

class PXMyPrintViewController : public QMBaseViewController {
 public:
  PXMyPrintViewController() { setTitle(kPXMyPrintTitle); }
  static std::optional<std::string> storyboardName() { return std::string(kPXPrintStoryboardName); }
};
