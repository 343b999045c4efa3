/*
 * Shows a content controller as a popover. `present` tries the box of each permitted arrow
 * direction against the screen bounds, then makes a window at the popover level with the content
 * controller as root, and adds the popover to the modal registry; `takeAway` undoes both steps.
 * The two public presenting calls turn their anchor into screen coordinates (a view's rect, or a
 * bar button item found among the windows) and build the "from" text for the dump. A tap outside
 * asks the delegate first; dismissPopoverAnimated and a registry reset do not. Whether the popover
 * is visible is read from the registry, not from the window.
 */
#include "platform/ui/popover_controller.h"

#include <algorithm>
#include <functional>

#include "platform/core/check.h"
#include "platform/foundation/device.h"
#include "platform/ui/action_sheet.h"
#include "platform/ui/bars.h"
#include "platform/ui/exception.h"
#include "platform/ui/screen.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

namespace platform {

namespace {

// The box of the content for an arrow pointing at `anchor`, kept on the screen.
Rect boxFor(PopoverArrowDirection arrow, const Rect& anchor, Size size, const Rect& screen) {
  // The upper bound is max(0, screen − size), so std::clamp never gets a low bound above its high
  // one; a box wider than the screen pins to 0. For a 768-wide screen and a 320-wide box, x stays
  // within [0, 448].
  const auto clampX = [&](double x) { return std::clamp(x, 0.0, std::max(0.0, screen.size.width - size.width)); };
  const auto clampY = [&](double y) { return std::clamp(y, 0.0, std::max(0.0, screen.size.height - size.height)); };
  switch (arrow) {
    case kPopoverArrowDirectionUp:
      // Only the axis across the arrow is clamped; along the arrow the box may run off screen,
      // which `fits` then rejects.
      return Rect::make(clampX(anchor.midX() - size.width / 2), anchor.maxY(), size.width, size.height);
    case kPopoverArrowDirectionDown:
      return Rect::make(clampX(anchor.midX() - size.width / 2), anchor.minY() - size.height, size.width, size.height);
    case kPopoverArrowDirectionLeft:
      return Rect::make(anchor.maxX(), clampY(anchor.midY() - size.height / 2), size.width, size.height);
    // Right, and any other value, places the box to the left of the anchor.
    default:
      return Rect::make(anchor.minX() - size.width, clampY(anchor.midY() - size.height / 2), size.width, size.height);
  }
}

// The box must lie wholly within the screen; edges that touch count as inside.
bool fits(const Rect& box, const Rect& screen) {
  return box.minX() >= screen.minX() && box.minY() >= screen.minY() && box.maxX() <= screen.maxX() &&
         box.maxY() <= screen.maxY();
}

// The order of this list is the order of preference when choosing an arrow, and it pairs index by
// index with kNames.
constexpr PopoverArrowDirection kDirections[] = {kPopoverArrowDirectionUp, kPopoverArrowDirectionDown,
                                                 kPopoverArrowDirectionLeft, kPopoverArrowDirectionRight};

// The item's view on screen, found among the visible windows.
const View* itemViewOnScreen(const BarButtonItem& item) {
  const View* found = nullptr;
  // A std::function lets the lambda call itself. Once `found` is set, every later call returns at
  // once.
  std::function<void(const View&)> walk = [&](const View& v) {
    if (found) return;
    // An item view matches by the identity of its item, not by its title.
    if (auto* iv = dynamic_cast<const BarButtonItemView*>(&v); iv && iv->item().get() == &item) found = iv;
    // An item with a custom view is found as that view itself.
    if (item.customView().get() == &v) found = &v;
    for (const auto& s : v.subviews()) walk(*s);
  };
  // Windows are walked in the order Window::windows gives, and the first match wins.
  for (Window* w : Window::windows()) walk(*w);
  return found;
}

}  // namespace

std::string describeArrowDirections(PopoverArrowDirection directions) {
  static constexpr const char* kNames[] = {"up", "down", "left", "right"};
  std::string out;
  for (std::size_t i = 0; i < 4; ++i) {
    // For example, up | left = 5 gives "up,left", and 0 gives "none".
    if (!(directions & kDirections[i])) continue;
    if (!out.empty()) out += ",";
    out += kNames[i];
  }
  return out.empty() ? "none" : out;
}

std::shared_ptr<PopoverController> PopoverController::create(std::shared_ptr<ViewController> content) {
  // The constructor is private, so every popover is shared-owned, as shared_from_this in present
  // and takeAway needs.
  std::shared_ptr<PopoverController> popover(new PopoverController());
  popover->content_ = std::move(content);
  return popover;
}

PopoverController::~PopoverController() {
  // A popover destroyed while shown still hides its window.
  if (window_) window_->setHidden(true);
}

void PopoverController::setPopoverContentSize(Size size, bool) {
  assertOnMain();
  size_ = size;
  // While shown, only the window's size changes; the origin is kept, not placed again from the
  // arrow.
  if (window_) {
    Rect frame = window_->frame();
    frame.size = size;
    window_->setFrame(frame);
  }
}

void PopoverController::presentPopoverFromRect(const Rect& rect, const View& view, PopoverArrowDirection permitted,
                                               bool) {
  assertOnMain();
  // Converting to nullptr gives the anchor in the window's base coordinates, which are used here
  // as screen coordinates.
  present("rect " + toString(rect) + " in " + modalAnchorDescription(view), view.convertRectToView(rect, nullptr),
          permitted);
}

void PopoverController::presentPopoverFromBarButtonItem(const BarButtonItem& item, PopoverArrowDirection permitted,
                                                        bool) {
  assertOnMain();
  const View* shown = itemViewOnScreen(item);
  const Rect screen = Screen::main().bounds();
  const Rect anchor =
      shown ? shown->convertRectToView(shown->bounds(), nullptr) : Rect::make(screen.midX(), 0, 0, 0);
  present("bar-button-item " + modalQuoted(item.title().empty() ? item.imageName() : item.title()), anchor, permitted);
}

void PopoverController::present(std::string from, Rect anchor, PopoverArrowDirection permitted) {
  // Both checks come before any state changes, so a failing present leaves the popover as it was.
  if (Device::current().userInterfaceIdiom() != UserInterfaceIdiom::Pad) {
    throw Exception(kInvalidArgumentException, "a popover is presented only on a tablet");
  }
  if (!content_) throw Exception(kInvalidArgumentException, "a popover needs a content view controller");
  // Presenting again while shown takes the old window away first.
  if (isPopoverVisible()) takeAway();
  from_ = std::move(from);
  permitted_ = permitted;
  const Rect screen = Screen::main().bounds();
  // Reset so that an arrow from an earlier present is not kept.
  arrow_ = 0;
  for (PopoverArrowDirection d : kDirections) {
    if ((permitted & d) && fits(boxFor(d, anchor, size_, screen), screen)) {
      arrow_ = d;
      break;
    }
  }
  // When no permitted box fits, the first permitted direction is used even if its box runs off
  // screen.
  if (arrow_ == 0) {
    for (PopoverArrowDirection d : kDirections) {
      if (permitted & d) {
        arrow_ = d;
        break;
      }
    }
  }
  // A permitted mask with none of the four bits falls back to up.
  if (arrow_ == 0) arrow_ = kPopoverArrowDirectionUp;
  window_ = std::make_shared<Window>(boxFor(arrow_, anchor, size_, screen));
  window_->setWindowLevel(kWindowLevelPopover);
  if (background_) window_->setBackgroundColor(*background_);
  window_->setRootViewController(content_);
  window_->setHidden(false);
  // Entering the registry is what makes isPopoverVisible true.
  ModalRegistry::add(shared_from_this());
}

void PopoverController::dismissPopoverAnimated(bool) {
  assertOnMain();
  if (isPopoverVisible()) takeAway();
}

bool PopoverController::tapOutside() {
  assertOnMain();
  if (!isPopoverVisible()) return false;
  // Keeps the popover alive across the delegate calls and the registry removal, which may drop the
  // last other owner.
  auto keep = shared_from_this();
  // If the delegate refuses, the popover stays but the answer is still true: a popover was shown
  // when the tap came.
  if (auto d = delegate(); d && !d->popoverControllerShouldDismissPopover(*this)) return true;
  takeAway();
  // The delegate is read again after takeAway rather than reusing the earlier pointer.
  if (auto d = delegate()) d->popoverControllerDidDismissPopover(*this);
  return true;
}

void PopoverController::takeAway() {
  auto keep = shared_from_this();
  // The popover leaves the registry before the window check, so it leaves even when it has no
  // window.
  ModalRegistry::remove(this);
  if (!window_) return;
  window_->setHidden(true);
  // Clearing the root takes the content controller's view out of the window before the window is
  // released.
  window_->setRootViewController(nullptr);
  window_.reset();
}

std::string PopoverController::modalDescription() const {
  // typeid of the dereferenced pointer gives the dynamic class of the content controller.
  std::string s = "content=" + (content_ ? classNameOf(typeid(*content_)) : std::string("none"));
  s += " size=" + toString(size_);
  if (!from_.empty()) s += " from " + from_;
  s += " arrows=" + describeArrowDirections(arrow_) + " permitted=" + describeArrowDirections(permitted_);
  return s;
}

}  // namespace platform
