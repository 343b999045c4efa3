// QMRegisterLoginStoryboard: the storyboard "LoginStoryboard": the scene
// "QMGuideViewController" (the welcome screen, QMGuideViewController.h, also
// the initial scene) with its segues and the scenes they lead to.
//
// Threads: main thread only. Failure: none; registering again replaces.
#pragma once

#include "login/QMGuideViewController.h"  // the class of the scene

inline constexpr const char* kQMLoginStoryboardName = "LoginStoryboard";
inline constexpr const char* kQMGuideViewControllerIdentifier = "QMGuideViewController";

void QMRegisterLoginStoryboard();
