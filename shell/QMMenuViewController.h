// QMMenuViewController: the side menu, as far as the root container uses it
// until the menu itself is built: a plain screen showing the line "菜单"
// (menu), whose
// `defaultContentViewController` is the navigation controller of the main
// screens (a QMBaseNav holding the file browser at the root folder "/"),
// made on first use and kept by the menu.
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
