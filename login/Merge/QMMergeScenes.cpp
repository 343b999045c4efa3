/*
 * Registers the merge and registration scenes into a storyboard definition and points the welcome
 * scene's three segues at navigation-wrapped scenes. It also keeps a process-wide slot for a login
 * manager that replaces the shared one. A plain scene makes a new controller each time it is
 * instantiated. A navigation scene looks up its root by identifier in the login storyboard at
 * instantiation time, so QMAddMergeScenes must already have run on the definition that storyboard
 * uses. QMMergeLoginManager reads the slot atomically and falls back to the shared manager when
 * the slot holds nullptr.
 */
#include "login/Merge/QMMergeScenes.h"

#include <atomic>

#include "login/Merge/QMMergeFromPlimboViewController.h"
#include "login/Merge/QMMergeLoginViewController.h"
#include "login/QMLoginStoryboard.h"
#include "login/Register/QMVerdixRegisterViewController.h"
#include "platform/ui/navigation_controller.h"

using platform::Storyboard;

namespace {

// Atomic, so a test can install or clear a manager from any thread while screens read it. The slot
// only points and never owns or deletes.
std::atomic<QMLoginManager*> installedManager{nullptr};

// The factory runs on every instantiation, so each presentation gets its own T. The segue map is
// copied into the scene as given.
template <typename T>
Storyboard::Scene sceneOf(std::map<std::string, Storyboard::Segue> segues = {}) {
  return Storyboard::Scene{[] { return std::make_shared<T>(); }, std::move(segues)};
}

// A navigation screen whose root is a new controller of the scene.
Storyboard::Scene navigationOf(std::string rootScene) {
  // rootScene is captured by value so the identifier outlives this call. The root lookup runs each
  // time the navigation scene is instantiated, not at registration.
  return Storyboard::Scene{[rootScene]() -> std::shared_ptr<platform::ViewController> {
                             auto root = Storyboard::storyboardWithName(kQMLoginStoryboardName)
                                             ->instantiateViewControllerWithIdentifier(rootScene);
                             return std::make_shared<platform::NavigationController>(root);
                           },
                           {}};
}

}  // namespace

void QMAddMergeScenes(Storyboard::Definition& definition) {
  auto& scenes = definition.scenes;
  scenes["QMMergeFromPlimboViewController"] =
      sceneOf<QMMergeFromPlimboViewController>({{kQMSeguePlimboLogin, {"QMPlimboLoginViewController", {}}}});
  scenes["QMPlimboLoginViewController"] = sceneOf<QMPlimboLoginViewController>();
  scenes[kQMMergeFromPlimboNavIdentifier] = navigationOf("QMMergeFromPlimboViewController");
  scenes["QMMergeToVerdixViewController"] =
      sceneOf<QMMergeToVerdixViewController>({{kQMSegueVerdixLogin, {"QMVerdixLoginViewController", {}}},
                                              {kSegueRegister, {"QMVerdixRegisterViewController", {}}}});
  scenes["QMVerdixLoginViewController"] = sceneOf<QMVerdixLoginViewController>();
  scenes[kQMMergeToVerdixNavIdentifier] = navigationOf("QMMergeToVerdixViewController");
  scenes["QMVerdixRegisterViewController"] = sceneOf<QMVerdixRegisterViewController>();
  scenes[kQMVerdixRegisterNavIdentifier] = navigationOf("QMVerdixRegisterViewController");
  // operator[] creates the welcome scene's entry if it is missing. Segues under other names are
  // kept, and these three names are overwritten.
  auto& welcome = scenes[kQMGuideViewControllerIdentifier].segues;
  welcome[kSegueRegister] = {kQMVerdixRegisterNavIdentifier, {}};
  welcome[kSegueMergeToVerdix] = {kQMMergeToVerdixNavIdentifier, {}};
  welcome[kSegueMergeFromPlimbo] = {kQMMergeFromPlimboNavIdentifier, {}};
  QMRegisterMemberInfoNib();
}

QMLoginManager& QMMergeLoginManager() {
  if (QMLoginManager* manager = installedManager.load()) return *manager;
  return QMLoginManager::sharedInstance();
}

void QMSetMergeLoginManager(QMLoginManager* manager) { installedManager.store(manager); }
