// The scenes of the merge and registration screens in the storyboard
// "LoginStoryboard", and the login manager they call.
//
// `QMAddMergeScenes(definition)` adds to the login storyboard's definition:
//   - "QMMergeFromPlimboViewController" (the merge candidates) with its segue
//     "seguePlimboLogin" to "QMPlimboLoginViewController" (pushed), and
//     "QMMergeFromPlimboNavigationController", a navigation screen with it as
//     root;
//   - "QMMergeToVerdixViewController" (the bind screen) with its segues
//     "segueVerdixLogin" to "QMVerdixLoginViewController" and
//     "segueRegister" to "QMVerdixRegisterViewController" (both pushed), and
//     "QMMergeToVerdixNavigationController" with it as root;
//   - "QMVerdixRegisterViewController" and "QMVerdixRegisterNavigationController"
//     with it as root.
// The welcome screen's registering call invokes it; its segues
// "segueMergeFromPlimbo", "segueMergeToVerdix" and "segueRegister" (their
// names: QMGuideViewController.h, also the bind screen's "segueRegister")
// lead to the three navigation scenes (PresentSegue).
//
// `QMMergeLoginManager()` is the manager the forms and the registration
// screen call: `QMLoginManager::sharedInstance()` unless a test installed
// another with `QMSetMergeLoginManager` (nullptr puts the shared one back).
//
// Threads: registration on the main thread; the manager slot from any thread.
// Ownership: an installed manager is the installer's and must outlive its use.
// Failure: none.
#pragma once

#include "login/QMLoginManager.h"
#include "platform/ui/storyboard.h"

inline constexpr const char* kQMMergeFromPlimboNavIdentifier = "QMMergeFromPlimboNavigationController";
inline constexpr const char* kQMMergeToVerdixNavIdentifier = "QMMergeToVerdixNavigationController";
inline constexpr const char* kQMVerdixRegisterNavIdentifier = "QMVerdixRegisterNavigationController";
inline constexpr const char* kQMSeguePlimboLogin = "seguePlimboLogin";
inline constexpr const char* kQMSegueVerdixLogin = "segueVerdixLogin";

void QMAddMergeScenes(platform::Storyboard::Definition& definition);

QMLoginManager& QMMergeLoginManager();
void QMSetMergeLoginManager(QMLoginManager* manager);
