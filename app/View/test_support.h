// Test support of the overlays: an application delegate whose window is the
// UI driver's, installed for a test's life, and the application's interface
// resources registered.
//
// Threads: the test's (main) thread. Ownership: the fixture installs and
// removes the delegate. Failure: none.
#pragma once

#include <memory>

#include "app/View/QMAppInterface.h"
#include "platform/ui/application.h"
#include "platform/ui/ui_driver.h"
#include "platform/ui/window.h"

class WindowDelegate : public platform::ApplicationDelegate {
 public:
  explicit WindowDelegate(std::shared_ptr<platform::Window> window) : window_(std::move(window)) {}
  std::shared_ptr<platform::Window> window() override { return window_; }

 private:
  std::shared_ptr<platform::Window> window_;
};

// Installs a WindowDelegate over `ui`'s window; removes it again.
class ScopedWindowDelegate {
 public:
  explicit ScopedWindowDelegate(platform::UiDriver& ui) {
    QMRegisterAppInterface();
    auto window = std::static_pointer_cast<platform::Window>(ui.window().shared_from_this());
    platform::Application::shared().setDelegate(std::make_shared<WindowDelegate>(window));
  }
  ~ScopedWindowDelegate() { platform::Application::shared().setDelegate(nullptr); }
  ScopedWindowDelegate(const ScopedWindowDelegate&) = delete;
  ScopedWindowDelegate& operator=(const ScopedWindowDelegate&) = delete;
};
