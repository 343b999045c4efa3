#include "login/QMLoginStoryboard.h"

#include "login/Merge/QMMergeScenes.h"
#include "login/QMGuideViewController.h"
#include "platform/ui/storyboard.h"

void QMRegisterLoginStoryboard() {
  platform::Storyboard::Definition definition;
  definition.initialScene = kQMGuideViewControllerIdentifier;
  definition.scenes[kQMGuideViewControllerIdentifier] = platform::Storyboard::Scene{
      [] { return std::make_shared<QMGuideViewController>(); }, {}};
  QMAddMergeScenes(definition);
  platform::Storyboard::registerStoryboard(kQMLoginStoryboardName, std::move(definition));
}
