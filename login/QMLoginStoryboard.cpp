#include "login/QMLoginStoryboard.h"

#include "login/Merge/QMMergeScenes.h"

#include "platform/ui/label.h"
#include "platform/ui/storyboard.h"

void QMGuideViewController::viewDidLoad() {
  platform::ViewController::viewDidLoad();
  auto line = std::make_shared<platform::Label>(platform::Rect{0, 200, view()->bounds().size.width, 40});
  line->setText("欢迎使用");
  view()->addSubview(line);
}

void QMRegisterLoginStoryboard() {
  platform::Storyboard::Definition definition;
  definition.initialScene = kQMGuideViewControllerIdentifier;
  definition.scenes[kQMGuideViewControllerIdentifier] = platform::Storyboard::Scene{
      [] { return std::make_shared<QMGuideViewController>(); }, {}};
  QMAddMergeScenes(definition);
  platform::Storyboard::registerStoryboard(kQMLoginStoryboardName, std::move(definition));
}
