#include "shell/QMMenuViewController.h"

#include "app/Navigation/QMBaseNav.h"
#include "browser/QMFolderViewController.h"
#include "platform/ui/label.h"

QMMenuViewController::QMMenuViewController() { setTitle("菜单"); }

const std::shared_ptr<platform::NavigationController>& QMMenuViewController::defaultContentViewController() {
  if (!defaultContent_) {
    auto files = QMBaseViewController::initControllerFromStoryboard<QMFolderViewController>();
    files->setCurrentFile(QMFile::rootFile());
    files->setCurrentPath("/");
    defaultContent_ = std::make_shared<QMBaseNav>(files);
  }
  return defaultContent_;
}

void QMMenuViewController::viewDidLoad() {
  platform::ViewController::viewDidLoad();
  auto line = std::make_shared<platform::Label>(platform::Rect{20, 100, 200, 40});
  line->setText("菜单");
  view()->addSubview(line);
}
