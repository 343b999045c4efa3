// RefreshControl: the pull-to-refresh control of a scroll view.
//
// Added to a scroll view (as a subview, or as a table view controller's
// `refreshControl`), it takes the frame {0, -kRefreshControlHeight, the
// scroll view's width, kRefreshControlHeight} (flexible width), above the
// content; code may move it afterwards, and the scroll view leaves it where
// it is put. While a person drags the scroll view, an offset pulled
// kRefreshControlPullDistance points or more past the top of its range
// (minimumContentOffset) begins refreshing and sends value changed, once:
// not again while it refreshes, nor again in the same drag.
// `beginRefreshing` and `endRefreshing` set the state from code and send
// nothing. The attributed title and the tint are kept (nothing is drawn);
// the tint's class-wide default comes from `RefreshControl::appearance()`
// (appearance.h). `displayedText` answers the title's text; a dump shows
// "refreshing".
//
// Threads: main thread only. Ownership: the control observes its scroll view
// while it is a subview of it. Failure: none; outside a scroll view it never
// begins refreshing by itself.
#pragma once

#include <optional>

#include "platform/ui/attributed_string.h"
#include "platform/ui/color.h"
#include "platform/ui/control.h"

namespace platform {

inline constexpr double kRefreshControlPullDistance = 60;
inline constexpr double kRefreshControlHeight = 60;

class RefreshControl : public Control {
 public:
  // The class-wide defaults (appearance.h).
  class AppearanceProxy {
   public:
    void setTintColor(const Color& color);
  };
  static AppearanceProxy appearance() { return {}; }

  RefreshControl();

  bool isRefreshing() const { return refreshing_; }
  void beginRefreshing() { refreshing_ = true; }
  void endRefreshing() { refreshing_ = false; }
  const std::optional<AttributedString>& attributedTitle() const { return title_; }
  void setAttributedTitle(std::optional<AttributedString> title) { title_ = std::move(title); }
  const std::optional<Color>& tintColor() const { return tint_; }
  void setTintColor(std::optional<Color> color) { tint_ = color; }

  std::string displayedText() const override { return title_ ? title_->string() : std::string(); }
  void dumpFacts(std::vector<std::string>& facts) const override;
  void didMoveToSuperview() override;

 private:
  void scrolled(View& scrollView);

  bool refreshing_ = false;
  bool pulledInThisDrag_ = false;
  std::optional<AttributedString> title_;
  std::optional<Color> tint_;
  KeyValueObservation offset_;
};

}  // namespace platform
