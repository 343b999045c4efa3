// QMMenuViewController: the side menu, as far as the root container uses it
// until the menu itself is built: a plain screen showing the line "菜单"
// (menu), whose
// `defaultContentViewController` is the navigation controller of the main
// screens, made on first use and kept by the menu. Until the file browser
// exists, that navigation controller holds a placeholder screen titled
// "文件" (files).
//
// Threads: main thread only. Ownership: the menu owns its default content.
// Failure: none.
#pragma once

#include <memory>

#include "platform/ui/navigation_controller.h"
#include "platform/ui/view_controller.h"

class QMMenuViewController : public platform::ViewController {
 public:
  QMMenuViewController();
  const std::shared_ptr<platform::NavigationController>& defaultContentViewController();
  void viewDidLoad() override;

 private:
  std::shared_ptr<platform::NavigationController> defaultContent_;
};
