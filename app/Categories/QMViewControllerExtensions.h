// Extensions of the platform's view controllers, navigation controllers and
// bar items that every screen uses, whatever class it derives from:
//
//   - the loading and empty states (QMLoading): views found again in the
//     screen's view tree by fixed tags (loading 33139, empty 33138). A load
//     that starts with `qm_showLoadingView` shows its loading view only when
//     it lasts longer than 0.33 s: the show step runs later on the main queue
//     as a cancellable timer that the screen keeps. A new delayed show while
//     one is pending replaces it (the pending one is cancelled, so one view
//     at most comes of it), and `qm_hideLoadingView` cancels what is pending
//     and removes every loading view of the screen. The show step holds the
//     screen weakly and shows nothing once the screen is gone.
//     `qm_showEmptyView` adds one empty view to the parent it is given and
//     afterwards updates that view in place;
//   - the progress overlay's shortcuts (QMExtension), each through
//     QMProgressController: `showLoadingTip` shows a progress message,
//     `hideLoadingTip` dismisses; `showErrorMsg` and `showFinishMsg` turn an
//     overlay on screen into the error (success) result in place, else show
//     that result; `showMsg` shows a success message (its seconds are not
//     used). A screen that answers these itself (the base screens) is a
//     QMProgressShortcuts: for it `showErrorMsg`, `showFinishMsg` and
//     `hideLoadingTip` call its own versions instead;
//   - the standard bar buttons (NavigationItem): menu, back, cancel and blank
//     spacers, with their actions (`leftDrawerButtonPress` records
//     data-collection event 3000 and opens the side menu; `doBack` dismisses
//     the root of a presented navigation and pops a pushed screen);
//   - bar and tab items; the back-swipe switch of a navigation controller
//     (InteractivePop); child controllers (ContainerController); hiding and
//     showing the tab bar (Tabbar); view sizes (ViewSize).
//
// The bar-button actions hold the screen weakly; a tap after the screen is
// gone does nothing.
// Threads: main thread only. Ownership: the loading and empty views live in
// the view tree only; the pending show step is kept per screen until it runs
// or is replaced or cancelled.
// Failure: an operation whose target is missing (no loading or empty view, no
// recognizer, a nil or already present child, no tab bar) does nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/image/image.h"
#include "platform/ui/bars.h"
#include "platform/ui/view_controller.h"

namespace platform {
class NavigationController;
}

inline constexpr std::int64_t kQMLoadingViewTag = 33139;
inline constexpr std::int64_t kQMEmptyViewTag = 33138;
// How long a load may last before its loading view shows.
inline constexpr double kQMLoadingViewDelay = 0.33;

// QMLoading.
platform::View* qm_loadingView(platform::ViewController& controller);
void qm_showLoadingViewWithDelay(platform::ViewController& controller, bool delay);
void qm_showLoadingView(platform::ViewController& controller);
void qm_hideLoadingView(platform::ViewController& controller);
platform::View* qm_emptyView(platform::ViewController& controller);
void qm_hideEmptyView(platform::ViewController& controller);
// Adds the empty view (tag 33138, background "F8F8F8", the screen view's
// bounds, its image centred unscaled) to `parent` when the screen's view holds
// none; in every case sets its image and info text.
void qm_showEmptyView(platform::ViewController& controller, const std::optional<std::string>& text,
                      platform::ImagePtr image, platform::View& parent);

// QMExtension. A screen with its own versions of three of the shortcuts
// derives from this too; the free functions below defer to them.
class QMProgressShortcuts {
 public:
  virtual ~QMProgressShortcuts() = default;
  virtual void showErrorMsg(const std::string& message) = 0;
  virtual void showFinishMsg(const std::string& message) = 0;
  virtual void hideLoadingTip() = 0;
};
void showLoadingTip(platform::ViewController& controller, const std::string& message);
void hideLoadingTip(platform::ViewController& controller);
void showErrorMsg(platform::ViewController& controller, const std::string& message);
void showFinishMsg(platform::ViewController& controller, const std::string& message);
void showMsg(platform::ViewController& controller, const std::string& message, double seconds);

// NavigationItem.
void addDrawerMenuButton(platform::ViewController& controller);
void addBackButton(platform::ViewController& controller);
void addCancelButton(platform::ViewController& controller);
void addLeftFixSpaceButton(platform::ViewController& controller);
void addRightFixSpaceButton(platform::ViewController& controller);
void leftDrawerButtonPress(platform::ViewController& controller);
void doBack(platform::ViewController& controller);
void onClickedCancelButton(platform::ViewController& controller);

// Bar and tab items (plain style; the image is looked up by name).
std::shared_ptr<platform::BarButtonItem> qm_barButtonItemWithImage(const std::string& imageName,
                                                                   platform::ControlAction action);
// The pressed image is not used.
std::shared_ptr<platform::BarButtonItem> qm_barButtonItemWithImage(const std::string& imageName,
                                                                   const std::string& pressedImageName,
                                                                   platform::ControlAction action);
std::shared_ptr<platform::BarButtonItem> qm_barButtonItemWithTitle(const std::string& title,
                                                                   platform::ControlAction action);
platform::TabBarItem itemWithTitle(const std::string& title, const std::string& imageName,
                                   const std::string& selectedImageName);

// InteractivePop.
bool hasInteractivePopGestureRecognizer(platform::NavigationController& navigation);
bool isInteractivePoping(platform::NavigationController& navigation);
bool isInteractivePopGestureRecognizerEnabled(platform::NavigationController& navigation);
void setInteractivePopGestureRecognizerEnabled(platform::NavigationController& navigation, bool enabled);

// ContainerController.
void addChildController(platform::ViewController& parent, const std::shared_ptr<platform::ViewController>& child,
                        const platform::Rect& frame, platform::View* view);
void addChildController(platform::ViewController& parent, const std::shared_ptr<platform::ViewController>& child,
                        platform::View* view);
void removeChildController(platform::ViewController& parent, const std::shared_ptr<platform::ViewController>& child);

// Tabbar: for screens inside a tab-bar controller.
void hideTabBar(platform::ViewController& controller);
void showTabBar(platform::ViewController& controller);

// ViewSize (each loads the view if needed).
platform::Size viewSize(platform::ViewController& controller);
platform::Rect viewFrame(platform::ViewController& controller);
platform::Rect viewBounds(platform::ViewController& controller);
double viewWidth(platform::ViewController& controller);
double viewHeight(platform::ViewController& controller);
