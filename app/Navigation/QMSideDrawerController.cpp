/*
 * Sets a drawer controller's open-gesture mask to kQMDrawerOpenGestureMask or to zero.
 */
#include "app/Navigation/QMSideDrawerController.h"

void enableDrawer(QMSideDrawerController& controller) {
  controller.setOpenDrawerGestureModeMask(kQMDrawerOpenGestureMask);
}

void disableDrawer(QMSideDrawerController& controller) { controller.setOpenDrawerGestureModeMask(0); }
