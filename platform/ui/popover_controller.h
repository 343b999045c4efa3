// PopoverController: the tablet's popover as a model: a content view
// controller shown in a box that points at a rectangle of a view or at a bar
// button item, with a content size, a background colour and a delegate.
//
// Presenting (`presentPopoverFromRect`, `presentPopoverFromBarButtonItem`)
// is for tablets only: on a phone it raises platform::Exception
// (kInvalidArgumentException), as the platform does. It records where the
// popover points from and the permitted arrow directions, chooses the first
// permitted direction whose box fits the screen (up, down, left, right;
// else the first permitted), and puts the content controller's view in a
// window of its own at kWindowLevelPopover (above the normal level), sized
// to the content size and placed by the arrow: the content controller is the
// window's root, so it hears the appearance calls, and the driver reaches
// its controls. The popover enters the modal registry (modal_registry.h) in
// front. A bar button item is found on screen by its item view; one that is
// not on screen anchors at the top centre.
//
// Leaving: `dismissPopoverAnimated` takes the popover away and tells the
// delegate nothing. A tap outside (`tapOutside`, the UI driver's
// `alert().tapOutside()`) asks the delegate's
// `popoverControllerShouldDismissPopover` (yes without a delegate); on yes
// the popover leaves and the delegate hears
// `popoverControllerDidDismissPopover`.
//
// The dump's "alerts:" line reads
//   popover content=InfoController size={460, 920} from bar-button-item "i" arrows=up permitted=up
//
// Threads: main thread only (checked). Ownership: the popover keeps its
// content controller; its window, while shown, keeps the controller's view;
// the registry holds a shown popover; the delegate is held weakly.
// Failure: presenting on a phone raises; a tap outside a popover that is not
// shown answers false.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/image/color.h"
#include "platform/image/geometry.h"
#include "platform/ui/modal_registry.h"

namespace platform {

class BarButtonItem;
class PopoverController;
class View;
class ViewController;
class Window;

inline constexpr double kWindowLevelPopover = 1;

using PopoverArrowDirection = unsigned;
inline constexpr PopoverArrowDirection kPopoverArrowDirectionUp = 1u << 0;
inline constexpr PopoverArrowDirection kPopoverArrowDirectionDown = 1u << 1;
inline constexpr PopoverArrowDirection kPopoverArrowDirectionLeft = 1u << 2;
inline constexpr PopoverArrowDirection kPopoverArrowDirectionRight = 1u << 3;
inline constexpr PopoverArrowDirection kPopoverArrowDirectionAny = 0xFu;

// "up", "up,left" ... for dumps.
std::string describeArrowDirections(PopoverArrowDirection directions);

class PopoverControllerDelegate {
 public:
  virtual ~PopoverControllerDelegate() = default;
  virtual bool popoverControllerShouldDismissPopover(PopoverController& popover) { return true; }
  virtual void popoverControllerDidDismissPopover(PopoverController& popover) {}
};

class PopoverController : public ModalItem {
 public:
  static std::shared_ptr<PopoverController> create(std::shared_ptr<ViewController> content);
  ~PopoverController() override;

  const std::shared_ptr<ViewController>& contentViewController() const { return content_; }
  Size popoverContentSize() const { return size_; }
  void setPopoverContentSize(Size size, bool animated = false);
  const std::optional<Color>& backgroundColor() const { return background_; }
  void setBackgroundColor(std::optional<Color> color) { background_ = std::move(color); }
  std::shared_ptr<PopoverControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<PopoverControllerDelegate> delegate) { delegate_ = std::move(delegate); }

  void presentPopoverFromRect(const Rect& rect, const View& view, PopoverArrowDirection permitted, bool animated);
  void presentPopoverFromBarButtonItem(const BarButtonItem& item, PopoverArrowDirection permitted, bool animated);
  void dismissPopoverAnimated(bool animated);
  bool isPopoverVisible() const { return isInModalRegistry(); }
  bool tapOutside();

  const std::string& shownFrom() const { return from_; }
  PopoverArrowDirection permittedArrowDirections() const { return permitted_; }
  // The direction chosen at presenting; 0 before.
  PopoverArrowDirection popoverArrowDirection() const { return arrow_; }
  // The window that holds the content while the popover shows, or nullptr.
  Window* window() const { return window_.get(); }

  std::string modalKind() const override { return "popover"; }
  std::string modalDescription() const override;
  bool modalTapOutside() override { return tapOutside(); }
  void modalWasReset() override { takeAway(); }

 private:
  PopoverController() = default;
  void present(std::string from, Rect anchorInScreen, PopoverArrowDirection permitted);
  void takeAway();

  std::shared_ptr<ViewController> content_;
  Size size_{320, 480};
  std::optional<Color> background_;
  std::weak_ptr<PopoverControllerDelegate> delegate_;
  std::string from_;
  PopoverArrowDirection permitted_ = 0;
  PopoverArrowDirection arrow_ = 0;
  std::shared_ptr<Window> window_;
};

}  // namespace platform
