/*
 * Hosts the two message lists under a two-segment title control and shows one at a time by adding
 * its view, without adopting it as a child controller. Each list is created on first demand. The
 * events list gets this screen as a weakly held container, so it can push onto the same navigation
 * controller. viewDidLoad applies selectedIndex_, shows the matching list and sends it
 * viewWillAppear by hand; later switches only swap the views.
 */
#include "app/Message/QMMessageViewController.h"

#include <cstdlib>

#include "app/Categories/QMViewControllerExtensions.h"
#include "app/Message/QMEventsViewController.h"
#include "app/Message/QMNotiViewController.h"
#include "platform/foundation/device.h"
#include "platform/ui/bars.h"

using namespace platform;

const std::shared_ptr<QMNotiViewController>& QMMessageViewController::notifyController() {
  if (!notify_) notify_ = std::make_shared<QMNotiViewController>();
  return notify_;
}

const std::shared_ptr<QMEventsViewController>& QMMessageViewController::eventsController() {
  if (!events_) {
    events_ = std::make_shared<QMEventsViewController>();
    // Held weakly so the list does not keep its container alive, while the screen owns the list
    // through events_.
    events_->setContainerController(weak_from_this());
  }
  return events_;
}

void QMMessageViewController::loadView() {
  ViewController::loadView();
  view()->setBackgroundColor(Color::whiteColor());
  // Segment 0 shows notifyController's list and segment 1 the events list;
  // updateViewWithSelectedSegmentedIndex reads the index to choose.
  segmentedControl_ = std::make_shared<SegmentedControl>(std::vector<std::string>{"我的消息", "热门活动"});
  segmentedControl_->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
  // Captured weakly because the screen owns the control through its title view.
  std::weak_ptr<ViewController> weak = weak_from_this();
  segmentedControl_->addTarget(ControlAction{"segmentedValueDidChange:",
                                             [weak] {
                                               if (auto self = weak.lock())
                                                 static_cast<QMMessageViewController&>(*self).segmentedValueDidChange();
                                             }},
                               kControlEventValueChanged);
  navigationItem().setTitleView(segmentedControl_);
}

void QMMessageViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  // Any selectedIndex_ other than 0 selects the events segment.
  segmentedControl_->setSelectedSegmentIndex(selectedIndex_ == 0 ? 0 : 1);
  updateViewWithSelectedSegmentedIndex();
  // Only the initial list gets viewWillAppear here; segment switches go through show() without it.
  if (selectedIndex_ == 0)
    notifyController()->viewWillAppear(false);
  else
    eventsController()->viewWillAppear(false);
  std::weak_ptr<ViewController> weak = weak_from_this();
  navigationItem().setLeftBarButtonItem(qm_barButtonItemWithImage(
      "icon_navbar_cancel", ControlAction{"leftItemSelector", [weak] {
                                            if (auto self = weak.lock())
                                              static_cast<QMMessageViewController&>(*self).leftItemSelector();
                                          }}));
}

void QMMessageViewController::viewDidLayoutSubviews() {
  ViewController::viewDidLayoutSubviews();
  const Point origin = segmentedControl_->frame().origin;
  // Keeps the origin the navigation bar gave and only resizes: a 375-wide view gives 255 by 28.
  segmentedControl_->setFrame(Rect{origin, Size{view()->bounds().size.width - 120, 28}});
}

void QMMessageViewController::segmentedValueDidChange() { updateViewWithSelectedSegmentedIndex(); }

void QMMessageViewController::show(ViewController& shown, ViewController* hidden) {
  // Removes the other list's view only if it was loaded and is attached; a list never made arrives
  // as null.
  if (hidden && hidden->isViewLoaded() && hidden->view()->superview()) hidden->view()->removeFromSuperview();
  Rect frame = view()->bounds();
  // From system version 7, a 667-tall view gives a frame at y 64 that is 603 high.
  if (std::strtod(Device::current().systemVersion().c_str(), nullptr) >= 7.0) {
    frame.origin.y += 64;
    frame.size.height -= 64;
  }
  shown.view()->setFrame(frame);
  view()->addSubview(shown.view());
}

void QMMessageViewController::updateViewWithSelectedSegmentedIndex() {
  // The other list is passed raw, possibly null, so it is not built just to be hidden.
  if (segmentedControl_->selectedSegmentIndex() == 0)
    show(*notifyController(), events_.get());
  else
    show(*eventsController(), notify_.get());
}

// Dismisses this screen with animation and no completion.
void QMMessageViewController::leftItemSelector() { dismissViewControllerAnimated(true, nullptr); }
