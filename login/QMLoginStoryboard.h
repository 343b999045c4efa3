// QMRegisterLoginStoryboard: the storyboard "LoginStoryboard" as far as the
// root container uses it until the welcome screen is built: one scene,
// "QMGuideViewController", a plain screen of the class QMGuideViewController
// whose view shows the line "欢迎使用" (welcome). The welcome screen registers the storyboard
// again with its own scenes, which replaces this one. The merge and
// registration scenes join it (login/Merge/QMMergeScenes.h).
//
// Threads: main thread only. Failure: none; registering again replaces.
#pragma once

#include "platform/ui/view_controller.h"

inline constexpr const char* kQMLoginStoryboardName = "LoginStoryboard";
inline constexpr const char* kQMGuideViewControllerIdentifier = "QMGuideViewController";

class QMGuideViewController : public platform::ViewController {
 public:
  void viewDidLoad() override;
};

void QMRegisterLoginStoryboard();
