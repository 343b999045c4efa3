// QMApplicationShellRecorder: a test double of the application's top that
// writes each call it receives ("showMainView", "showLoginView",
// "logoutCurrentUser") into its journal and answers a container the test
// gives. Install it with QMApplicationShell::install.
//
// Threads: main thread only. Ownership: the double holds the container.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/Startup/QMApplicationShell.h"

class QMApplicationShellRecorder : public QMApplicationShell {
 public:
  std::shared_ptr<platform::ViewController> drawerController() override { return container; }
  void showMainView() override { calls.push_back("showMainView"); }
  void showLoginView() override { calls.push_back("showLoginView"); }
  void logoutCurrentUser() override { calls.push_back("logoutCurrentUser"); }

  std::shared_ptr<platform::ViewController> container;
  std::vector<std::string> calls;
};
