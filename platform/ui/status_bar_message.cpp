/*
 * Shows one line of text in its own window over the status bar, using styles registered by name;
 * the window takes no touches. showWithStatus builds the window and label on first use and applies
 * the style. It starts an entry animation only when nothing is showing. dismiss runs the matching
 * exit animation and hides the window when it ends. Every show, dismissal and reset bumps a
 * generation counter, and each timer and animation completion captures that counter, so stale ones
 * do nothing.
 */
#include "platform/ui/status_bar_message.h"

#include "platform/core/check.h"
#include "platform/core/main_loop.h"
#include "platform/ui/label.h"
#include "platform/ui/screen.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/window.h"

namespace platform {

namespace {
// Uses the screen's width whether or not the status bar is hidden.
Rect barFrame() { return Rect{{0, 0}, {Screen::main().bounds().size.width, kStatusBarHeight}}; }
// Where a moving bar's label waits, just above the screen.
Rect raisedFrame() { return Rect{{0, -kStatusBarHeight}, {Screen::main().bounds().size.width, kStatusBarHeight}}; }
}  // namespace

StatusBarMessage& StatusBarMessage::shared() {
  static StatusBarMessage message;
  return message;
}

void StatusBarMessage::registerStyle(const std::string& name, StatusBarMessageStyle style) {
  assertOnMain();
  styles_[name] = std::move(style);
}

const StatusBarMessageStyle* StatusBarMessage::style(const std::string& name) const {
  auto it = styles_.find(name);
  // Points into the map; reset clears it, and registering the same name again overwrites what it
  // points to.
  return it == styles_.end() ? nullptr : &it->second;
}

// Empty after a dismissal, even though the label still holds the old text.
std::string StatusBarMessage::text() const { return showing_ && label_ ? label_->text() : std::string(); }

void StatusBarMessage::makeWindow() {
  if (window_) return;
  window_ = std::make_shared<Window>(barFrame());
  window_->setWindowLevel(kWindowLevelStatusBar);
  window_->setUserInteractionEnabled(false);
  // Clipping hides the label while it sits in raisedFrame, above the window's bounds.
  window_->setClipsToBounds(true);
  label_ = std::make_shared<Label>(Rect{{0, 0}, barFrame().size});
  label_->setTextAlignment(TextAlignment::Center);
  label_->setAutoresizingMask(kViewAutoresizingFlexibleWidth);
  window_->addSubview(label_);
}

bool StatusBarMessage::showWithStatus(const std::string& text, const std::string& styleName, double seconds) {
  assertOnMain();
  const StatusBarMessageStyle* chosen = style(styleName);
  // Returns before the generation changes, so a text already shown keeps its timer.
  if (!chosen) return false;
  makeWindow();
  const std::uint64_t generation = ++generation_;
  shownAnimation_ = chosen->animation;
  window_->setFrame(barFrame());
  label_->setText(text);
  label_->setFont(chosen->font);
  label_->setTextColor(chosen->textColor);
  label_->setBackgroundColor(chosen->barColor);
  const bool wasShowing = showing_;
  showing_ = true;
  window_->setHidden(false);
  // wasShowing is also false while a dismissal is still animating, because showing_ is already
  // false then; the entry animation restarts from the raised or transparent start.
  if (chosen->animation == StatusBarMessageAnimation::Move && !wasShowing) {
    label_->setFrame(raisedFrame());
    label_->setAlpha(1);
    View::animateWithDuration(kStatusBarMessageAnimationDuration, [this] { label_->setFrame(Rect{{0, 0}, barFrame().size}); });
  } else if (chosen->animation == StatusBarMessageAnimation::Fade && !wasShowing) {
    label_->setFrame(Rect{{0, 0}, barFrame().size});
    label_->setAlpha(0);
    View::animateWithDuration(kStatusBarMessageAnimationDuration, [this] { label_->setAlpha(1); });
  } else {
    // A text that replaces a shown one takes its place at once.
    label_->setFrame(Rect{{0, 0}, barFrame().size});
    label_->setAlpha(1);
  }
  if (seconds > 0) {
    // E.g. show A for 2.8 s (generation 1), then B at 2.0 s (generation 2): A's timer at 2.8 s
    // sees 2 and does nothing, and B's fires at 4.8 s.
    MainLoop::shared().postAfter(seconds, [this, generation] {
      if (generation == generation_) dismiss(true);
    });
  }
  return true;
}

void StatusBarMessage::dismiss(bool animated) {
  assertOnMain();
  // Bumped even when nothing is showing, which still cancels any pending timer.
  const std::uint64_t generation = ++generation_;
  if (!showing_) return;
  showing_ = false;
  // shownAnimation_ is the style of the last show, so a text leaves the way it came in.
  if (!animated || shownAnimation_ == StatusBarMessageAnimation::None) {
    hideWindow();
    return;
  }
  auto finish = [this, generation](bool) {
    if (generation == generation_) hideWindow();
  };
  if (shownAnimation_ == StatusBarMessageAnimation::Move) {
    View::animateWithDuration(kStatusBarMessageAnimationDuration, [this] { label_->setFrame(raisedFrame()); }, finish);
  } else {
    View::animateWithDuration(kStatusBarMessageAnimationDuration, [this] { label_->setAlpha(0); }, finish);
  }
}

void StatusBarMessage::hideWindow() {
  if (window_) window_->setHidden(true);
}

void StatusBarMessage::reset() {
  ++generation_;
  styles_.clear();
  showing_ = false;
  shownAnimation_ = StatusBarMessageAnimation::None;
  label_.reset();
  window_.reset();
}

}  // namespace platform
