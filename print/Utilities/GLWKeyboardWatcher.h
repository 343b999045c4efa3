// GLWKeyboardWatcher: how a kit screen hears the on-screen keyboard. A
// screen starts it with a handler per keyboard notification it cares about
// (will show, did show, will hide, did hide); each handler gets the
// notification's user info. The watcher stops hearing when it is stopped,
// started again or destroyed, so a screen that keeps it as a member hears
// nothing once it is gone. Handlers that reach the screen are bound weakly
// (`platform::bindWeak`), so the watcher never keeps its screen alive.
//
// The helpers the screens share around it:
// - `endFrameSize`: the keyboard's size at the end of its move, from the
//   user info's end frame; on a tablet the frame is first converted from
//   the application's first window into the screen's view. Nothing when
//   the user info holds no frame.
// - `defaultSize`: the keyboard a screen reckons with before the first
//   notification: 375 x 305 on the 375-point phone, 414 x 337 on the
//   414-point phone, 320 x 260 elsewhere.
// - `setBottomInsets`: the scroll view's content and scroll-indicator
//   insets become top 0, left 0, bottom `height`, right 0 (0 clears them).
//
// Threads: main thread (the notifications are posted there). Ownership: the
// watcher owns its observations and handlers. Failure: none; a
// notification without a frame gives no size.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "platform/core/notification_center.h"
#include "platform/core/value.h"
#include "platform/core/weak_ptr.h"
#include "platform/ui/geometry.h"

namespace platform {
class ScrollView;
class View;
}  // namespace platform

class GLWKeyboardWatcher {
 public:
  using Handler = std::function<void(const platform::Value& userInfo)>;
  struct Handlers {
    Handler willShow, didShow, willHide, didHide;
  };

  GLWKeyboardWatcher() = default;
  GLWKeyboardWatcher(const GLWKeyboardWatcher&) = delete;
  GLWKeyboardWatcher& operator=(const GLWKeyboardWatcher&) = delete;

  // Hears the notifications that have a handler (a second start replaces
  // the first).
  void start(Handlers handlers);
  void stop() { observations_.clear(); }
  bool isWatching() const { return !observations_.empty(); }

  static std::optional<platform::Size> endFrameSize(const platform::Value& userInfo, const platform::View& view);
  static platform::Size defaultSize();
  static void setBottomInsets(platform::ScrollView& scrollView, double height);

 private:
  std::vector<platform::Observation> observations_;
};
