// QMSideDrawerController: the least model of a side-drawer controller that
// the drawer switches need: a view controller with the mask of the gestures
// that may open its drawer. Nothing in the application shows one; the side
// menu lives in VelourViewController.
//
// `enableDrawer` sets the open-drawer gesture mask to kQMDrawerOpenGestureMask
// (30: the pan on the navigation bar, on the centre view, the bezel pan and
// the custom gesture); `disableDrawer` sets it to 0.
//
// Threads: main thread only. Ownership: none. Failure: none.
#pragma once

#include <cstdint>

#include "platform/ui/view_controller.h"

inline constexpr std::uint32_t kQMDrawerOpenGestureMask = 30;

class QMSideDrawerController : public platform::ViewController {
 public:
  std::uint32_t openDrawerGestureModeMask() const { return openMask_; }
  void setOpenDrawerGestureModeMask(std::uint32_t mask) { openMask_ = mask; }

 private:
  std::uint32_t openMask_ = 0;
};

void enableDrawer(QMSideDrawerController& controller);
void disableDrawer(QMSideDrawerController& controller);
