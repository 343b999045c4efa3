// Window: the root of a tree of views shown on the screen, and the registry
// of windows (the key window and the visible windows in order).
//
// A window starts hidden and fills the main screen unless given a frame;
// `makeKeyAndVisible` shows it and makes it the key window. Windows stack by
// `windowLevel` (normal, status bar, alert), and among equal levels the one
// shown last is in front. Only visible windows are laid out at the end of a
// main-loop turn and take touches. A window that fills the screen follows it
// when the interface orientation turns (screen.h).
//
// `sendEvent` delivers a touch event to the window's views and gesture
// recognisers (gesture_recognizer.h): a touch that begins is hit-tested in the
// window and keeps the view it hit for its whole life.
//
// The root view controller (`setRootViewController`): its view goes into the
// window beneath everything else, filling it (flexible width and height), and
// the window's status bar appearance source answers from it (the controller
// that fills the window, view_controller.h). On a visible window the old
// root's view leaves and the new one's enters, with the appearance calls in
// the order of the "window root set" row of docs/ARCHITECTURE.md: the new
// root's view loads, the old root gets viewWillDisappear and the new one
// viewWillAppear, the old view leaves and the old root gets
// viewDidDisappear, the new view enters, and viewDidAppear follows the layout
// pass on a later main-loop turn. Showing a window makes its root and the
// controllers presented over it appear the same way; hiding it makes them
// disappear at once. The window's next responder is the application.
//
// Threads: main thread only. Ownership: windows are made with
// std::make_shared and kept by their owner (the application delegate); the
// registry holds plain pointers, removed when a window is destroyed. A window
// owns its root view controller.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/view.h"

namespace platform {

class Event;
class StatusBarAppearanceSource;
class ViewController;

inline constexpr double kWindowLevelNormal = 0;
inline constexpr double kWindowLevelStatusBar = 1000;
inline constexpr double kWindowLevelAlert = 2000;

class Window : public View {
 public:
  // A window as large as the main screen.
  Window();
  explicit Window(const Rect& frame);
  ~Window() override;

  void makeKeyAndVisible();
  void makeKeyWindow();
  bool isKeyWindow() const { return keyWindow() == this; }
  double windowLevel() const { return level_; }
  void setWindowLevel(double level) { level_ = level; }

  void sendEvent(const Event& event);

  const std::shared_ptr<ViewController>& rootViewController() const { return root_; }
  void setRootViewController(std::shared_ptr<ViewController> controller);
  Responder* nextResponder() const override;

  std::shared_ptr<StatusBarAppearanceSource> statusBarAppearanceSource() const { return appearance_.lock(); }
  void setStatusBarAppearanceSource(std::weak_ptr<StatusBarAppearanceSource> source);

  static Window* keyWindow();
  // The visible windows, back to front.
  static std::vector<Window*> windows();
  // Every window, shown or not, in order of making.
  static std::vector<Window*> allWindows();

 protected:
  void hiddenDidChange() override;

 private:
  double level_ = kWindowLevelNormal;
  std::uint64_t shownOrder_ = 0;
  std::weak_ptr<StatusBarAppearanceSource> appearance_;
  std::shared_ptr<ViewController> root_;
  std::shared_ptr<StatusBarAppearanceSource> rootAppearance_;  // answers from the root, once there is one
};

}  // namespace platform
