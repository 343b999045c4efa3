#include "login/QMLoginStandInScenes.h"

#include "login/QMLoginStoryboard.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"

using namespace platform;

namespace {

// Adds a label 40 points high that spans the view's full width at y = 200, using the bounds as
// they are when this is called.
void showName(ViewController& screen, const std::string& name) {
  auto line = std::make_shared<Label>(Rect::make(0, 200, screen.view()->bounds().width(), 40));
  line->setText(name);
  screen.view()->addSubview(line);
}

// The factory builds a fresh T as the root of a new NavigationController each time the scene is
// made; the empty braces give the scene no segues of its own.
template <typename T>
Storyboard::Scene navigationScene() {
  return Storyboard::Scene{[] { return std::make_shared<NavigationController>(std::make_shared<T>()); }, {}};
}

}  // namespace

void QMVerdixRegisterViewController::viewDidLoad() {
  QMBaseViewController::viewDidLoad();
  showName(*this, "QMVerdixRegisterViewController");
}

void QMMergeToVerdixViewController::viewDidLoad() {
  QMBaseViewController::viewDidLoad();
  showName(*this, "QMMergeToVerdixViewController");
}

void QMMergeFromPlimboViewController::viewDidLoad() {
  QMBaseViewController::viewDidLoad();
  showName(*this, "QMMergeFromPlimboViewController");
}

void QMRegisterLoginStandInScenes(Storyboard::Definition& definition) {
  definition.scenes["QMVerdixRegisterNavigationController"] = navigationScene<QMVerdixRegisterViewController>();
  definition.scenes["QMMergeToVerdixNavigationController"] = navigationScene<QMMergeToVerdixViewController>();
  definition.scenes["QMMergeFromPlimboNavigationController"] = navigationScene<QMMergeFromPlimboViewController>();
  // QMRegisterLoginStoryboard stores the guide scene before calling here, so these segues are
  // added to that scene and are not replaced by it.
  auto& segues = definition.scenes[kQMGuideViewControllerIdentifier].segues;
  segues["segueRegister"] = {"QMVerdixRegisterNavigationController", {}};
  segues["segueMergeToVerdix"] = {"QMMergeToVerdixNavigationController", {}};
  segues["segueMergeFromPlimbo"] = {"QMMergeFromPlimboNavigationController", {}};
}
