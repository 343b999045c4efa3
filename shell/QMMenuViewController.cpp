#include "shell/QMMenuViewController.h"

#include "platform/ui/label.h"

namespace {

// The file browser's place until it is built.
class QMFilesPlaceholderViewController : public platform::ViewController {};

}  // namespace

QMMenuViewController::QMMenuViewController() { setTitle("菜单"); }

const std::shared_ptr<platform::NavigationController>& QMMenuViewController::defaultContentViewController() {
  if (!defaultContent_) {
    auto files = std::make_shared<QMFilesPlaceholderViewController>();
    files->setTitle("文件");
    defaultContent_ = std::make_shared<platform::NavigationController>(files);
  }
  return defaultContent_;
}

void QMMenuViewController::viewDidLoad() {
  platform::ViewController::viewDidLoad();
  auto line = std::make_shared<platform::Label>(platform::Rect{20, 100, 200, 40});
  line->setText("菜单");
  view()->addSubview(line);
}
