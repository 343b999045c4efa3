// QMMessageViewController: the messages screen, presented by the side menu
// inside a navigation controller. Its navigation bar's title view is a
// two-segment control: "我的消息" shows the share-folder invitations
// (QMNotiViewController), "热门活动" the in-app events
// (QMEventsViewController). Each list is made on first use and kept until
// the screen goes; the lists are not child screens: only their views are
// swapped in the screen's view (64 points below its top on system 7 and
// later). Only the list shown at load hears `viewWillAppear`; switching
// segments later only swaps the views. The left bar item
// ("icon_navbar_cancel") dismisses the screen.
//
// `selectedIndex` (0 at first) is the segment shown at load: 0 the
// invitations, any other value the events.
//
// Threads: main thread only. Ownership: the screen owns both lists; the
// events list holds the screen weakly as its container.
// Failure: none.
#pragma once

#include <memory>

#include "platform/ui/segmented_control.h"
#include "platform/ui/view_controller.h"

class QMNotiViewController;
class QMEventsViewController;

class QMMessageViewController : public platform::ViewController {
 public:
  QMMessageViewController() = default;

  long selectedIndex() const { return selectedIndex_; }
  void setSelectedIndex(long index) { selectedIndex_ = index; }

  const std::shared_ptr<platform::SegmentedControl>& segmentedControl() const { return segmentedControl_; }
  const std::shared_ptr<QMNotiViewController>& notifyController();
  const std::shared_ptr<QMEventsViewController>& eventsController();
  // The lists made so far (nullptr before first use).
  const std::shared_ptr<QMNotiViewController>& notifyControllerIfMade() const { return notify_; }
  const std::shared_ptr<QMEventsViewController>& eventsControllerIfMade() const { return events_; }

  void loadView() override;
  void viewDidLoad() override;
  void viewDidLayoutSubviews() override;
  void segmentedValueDidChange();
  void updateViewWithSelectedSegmentedIndex();
  void leftItemSelector();

 private:
  void show(platform::ViewController& shown, platform::ViewController* hidden);

  long selectedIndex_ = 0;
  std::shared_ptr<platform::SegmentedControl> segmentedControl_;
  std::shared_ptr<QMNotiViewController> notify_;
  std::shared_ptr<QMEventsViewController> events_;
};
