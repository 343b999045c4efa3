#include "platform/ui/window.h"

#include <algorithm>

#include "platform/core/check.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/screen.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/touch.h"

namespace platform {

namespace {
struct Registry {
  std::vector<Window*> all;
  Window* key = nullptr;
  std::uint64_t lastShown = 0;
};

Registry& registry() {
  static Registry* r = new Registry();  // lives for the whole process
  return *r;
}
}  // namespace

Window::Window() : Window(Screen::main().bounds()) {}

Window::Window(const Rect& frame) : View(frame) {
  layer().setHidden(true);
  registry().all.push_back(this);
}

Window::~Window() {
  Registry& r = registry();
  std::erase(r.all, this);
  if (r.key == this) r.key = nullptr;
}

void Window::makeKeyAndVisible() {
  setHidden(false);
  makeKeyWindow();
}

void Window::makeKeyWindow() {
  assertOnMain();
  if (registry().key == this) return;
  registry().key = this;
  StatusBar::shared().setNeedsAppearanceUpdate();
}

void Window::hiddenDidChange() {
  if (!isHidden()) {
    shownOrder_ = ++registry().lastShown;
    setNeedsLayout();
  } else if (registry().key == this) {
    registry().key = nullptr;
  }
}

void Window::setStatusBarAppearanceSource(std::weak_ptr<StatusBarAppearanceSource> source) {
  assertOnMain();
  appearance_ = std::move(source);
  if (isKeyWindow()) StatusBar::shared().setNeedsAppearanceUpdate();
}

Window* Window::keyWindow() { return registry().key; }

std::vector<Window*> Window::allWindows() { return registry().all; }

std::vector<Window*> Window::windows() {
  std::vector<Window*> shown;
  for (Window* w : registry().all) {
    if (!w->isHidden()) shown.push_back(w);
  }
  std::stable_sort(shown.begin(), shown.end(), [](const Window* a, const Window* b) {
    return a->level_ != b->level_ ? a->level_ < b->level_ : a->shownOrder_ < b->shownOrder_;
  });
  return shown;
}

void Window::sendEvent(const Event& event) {
  assertOnMain();
  auto keep = shared_from_this();
  GestureEnvironment& gestures = GestureEnvironment::shared();
  for (const auto& touch : event.allTouches()) {
    if (touch->window() != this || touch->phase() != TouchPhase::Began) continue;
    View* hit = hitTest(touch->locationInView(nullptr), &event);
    if (hit) touch->view_ = hit->weak_from_this();
    gestures.attach(touch, hit);
  }
  gestures.deliver(event);
  for (const auto& touch : event.allTouches()) {
    if (touch->window() != this || touch->cancelledForView_) continue;
    auto view = touch->view_.lock();
    if (!view) continue;
    const TouchList one{touch};
    if (touch->cancelForView_) {
      touch->cancelledForView_ = true;
      view->touchesCancelled(one, &event);
      continue;
    }
    switch (touch->phase()) {
      case TouchPhase::Began: view->touchesBegan(one, &event); break;
      case TouchPhase::Moved: view->touchesMoved(one, &event); break;
      case TouchPhase::Ended: view->touchesEnded(one, &event); break;
      case TouchPhase::Cancelled: view->touchesCancelled(one, &event); break;
      case TouchPhase::Stationary: break;
    }
  }
  gestures.cleanup();
}

}  // namespace platform
