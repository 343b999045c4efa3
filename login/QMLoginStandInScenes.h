// Stand-ins of the screens that the welcome screen's segues lead to, until
// those screens are built: the registration screen ("segueRegister") and the
// two merge screens ("segueMergeFromPlimbo", "segueMergeToVerdix"). Each
// carries only the values and callbacks that the welcome screen hands it
// before it appears, and shows its class name. `QMRegisterLoginStandInScenes`
// adds their navigation scenes and the three segues of the scene
// "QMGuideViewController" to the storyboard definition being registered.
//
// Threads: main thread only. Ownership: plain screens; their callbacks hold
// the welcome screen weakly (the welcome screen makes them so).
// Failure: none.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "app/ViewController/QMBaseViewController.h"
#include "login/loginModel/QMLoginResult.h"
#include "platform/ui/storyboard.h"

class QMVerdixRegisterViewController : public QMBaseViewController {
 public:
  void viewDidLoad() override;
  // Closes the registration and leaves the sign-in form open.
  std::function<void()> gotoLoginCallback;
};

class QMMergeToVerdixViewController : public QMBaseViewController {
 public:
  void viewDidLoad() override;
  OptionalText qmSoranoId;
  OptionalText userId;
  OptionalText sessionId;
  OptionalText accessToken;
  OptionalText refreshToken;
  std::function<void(const std::shared_ptr<QMLoginResult>&)> mergeSucessCallback;
};

class QMMergeFromPlimboViewController : public QMBaseViewController {
 public:
  void viewDidLoad() override;
  OptionalText vdSoranoId;
  OptionalText userId;
  OptionalText sessionId;
  std::vector<QMAccountMemberInfo> memberList;
  OptionalText accessToken;
  OptionalText refreshToken;
  std::function<void()> skipMergeCallback;
  std::function<void(const std::shared_ptr<QMLoginResult>&)> mergeFromPlimboSucessCallback;
};

void QMRegisterLoginStandInScenes(platform::Storyboard::Definition& definition);
