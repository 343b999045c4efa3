#include "login/QMLoginStoryboard.h"

#include "login/QMGuideViewController.h"
#include "login/QMLoginStandInScenes.h"
#include "platform/ui/storyboard.h"

void QMRegisterLoginStoryboard() {
  platform::Storyboard::Definition definition;
  definition.initialScene = kQMGuideViewControllerIdentifier;
  definition.scenes[kQMGuideViewControllerIdentifier] = platform::Storyboard::Scene{
      [] { return std::make_shared<QMGuideViewController>(); }, {}};
  QMRegisterLoginStandInScenes(definition);
  platform::Storyboard::registerStoryboard(kQMLoginStoryboardName, std::move(definition));
}
