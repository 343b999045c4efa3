// StatusBarMessage: the ready-made view that shows a one-line text in a bar
// over the status bar for a while, in one of its named styles.
//
// Styles are kept by name (`registerStyle`): a font, a text colour, a bar
// colour and the animation of showing and dismissing (none, a move down from
// above the screen and back up, or a fade in and out). A style registered
// again replaces the earlier one.
//
// `showWithStatus(text, style, seconds)` shows the text, centred, in a
// window of its own at `kWindowLevelStatusBar` whose frame is the status
// bar's (the screen's width by kStatusBarHeight at the top, also while the
// status bar is hidden), coloured by the style. It replaces any text shown
// and cancels that text's timer; after `seconds` of the platform clock
// (virtual in tests) the text is dismissed, animated. A style that is not
// registered shows nothing and answers false. `seconds` of 0 or less keeps
// the text until it is dismissed or replaced.
//
// `dismiss(animated)` cancels the timer; not animated (or with a style
// without animation) the window is hidden at once; animated, the bar moves
// up or fades out over kStatusBarMessageAnimationDuration and the window is
// hidden at the end unless a new text came meanwhile. Showing animates the
// other way over the same time; the text is on screen (`isShowing`) from
// the call on.
//
// The bar's window takes no touches (touches reach what lies beneath it).
// The driver (ui_driver.h) puts the view back to its first state between
// tests (`reset`): no styles, nothing shown.
//
// Threads: main thread only. Ownership: one process-wide view owns its
// window and label. Failure: an unknown style answers false, nothing else
// fails.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/ui/color.h"
#include "platform/ui/font.h"

namespace platform {

class Label;
class Window;

inline constexpr double kStatusBarMessageAnimationDuration = 0.25;

enum class StatusBarMessageAnimation { None = 0, Move = 1, Fade = 2 };

struct StatusBarMessageStyle {
  Font font = Font::systemFontOfSize(12);
  Color textColor = Color::blackColor();
  Color barColor = Color::whiteColor();
  StatusBarMessageAnimation animation = StatusBarMessageAnimation::None;
};

class StatusBarMessage {
 public:
  static StatusBarMessage& shared();
  StatusBarMessage(const StatusBarMessage&) = delete;
  StatusBarMessage& operator=(const StatusBarMessage&) = delete;

  void registerStyle(const std::string& name, StatusBarMessageStyle style);
  const StatusBarMessageStyle* style(const std::string& name) const;

  bool showWithStatus(const std::string& text, const std::string& styleName, double seconds);
  void dismiss(bool animated = true);

  bool isShowing() const { return showing_; }
  // The text shown, or "" when none.
  std::string text() const;
  // The bar's window (nullptr before the first text) and its label.
  Window* window() const { return window_.get(); }
  Label* label() const { return label_.get(); }

  // No styles, nothing shown, the window gone (tests).
  void reset();

 private:
  StatusBarMessage() = default;
  void makeWindow();
  void hideWindow();

  std::map<std::string, StatusBarMessageStyle> styles_;
  StatusBarMessageAnimation shownAnimation_ = StatusBarMessageAnimation::None;
  std::shared_ptr<Window> window_;
  std::shared_ptr<Label> label_;
  // Each show or dismissal starts a new generation: a timer or an animation
  // end of an older one changes nothing.
  std::uint64_t generation_ = 0;
  bool showing_ = false;
};

}  // namespace platform
