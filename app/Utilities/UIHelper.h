// UIHelper: small decisions and view chores that many screens share.
//
//   - `confirmDownloadInHandler(handler, fileSize)` decides before a
//     download, in this order: 2,147,483,647 bytes or more: the too-large
//     alert (any button: code 2); more than 10,485,759 bytes and the free
//     space of the file system of the application's home folder (the file
//     seam; unknown counts as none) not larger than the size: the no-space
//     alert (any button: code 2); no network (`CommonUtil::isConnected`):
//     the progress overlay's failure "网络不可用哦~" and code 1 at once;
//     Wi-Fi, or a size from 1 to 511,999 bytes: code 0 at once; else the
//     cellular alert ("取消" code 2, "继续" code 0). It answers the alert it
//     showed, or nullptr. The handler gets (the alert or nullptr, the code)
//     exactly once. Without a size (0) the same rule runs; a size of 0 never
//     counts as small.
//   - `presentAlertViewForServerError(error)`: for "NSURLErrorDomain" and the
//     album service's "QMPicHttpError" it schedules a "网络故障" alert 0.3 s
//     later (a QMAutodismissAlertView with one button "确定"; the message is
//     the no-network text, or for the album service's codes above 0
//     `QMNotification::errorMessageWithCode`), cancelling one scheduled and
//     not yet shown, and answers true; any other domain answers false and
//     shows nothing. So a burst of failures shows one alert, for the last.
//     From any thread: the work moves to the main loop, which the call waits
//     for.
//   - `addBackgroundViewForTableView` puts a grey (0xDDDDDD) view of
//     (0, -500, screen width, 500), tag 1688999, at the back of the table
//     and the refresh view, tag 1688888, just above it;
//     `removeBackgroundViewForTableView` removes both; `fixPullRefreshFrame`
//     sets the refresh view to (0, -200, the scroll view's width, 200).
//   - `qm_showInView(sheet, view, sender[, handler])`: on a tablet with a
//     sender, the sheet is shown from the sender's bounds in the view's
//     coordinates; otherwise in the view. The handler hears the tapped index.
//   - `fixSwipeCellGesture(cell, controller)`: the cell's swipe waits for
//     the failure of the side-menu container's pan (the root view controller
//     of the application delegate's window, when it is a
//     VelourViewController) and, when the controller's navigation
//     controller `hasInteractivePopGestureRecognizer`, of its interactive pop
//     recogniser; a missing recogniser is skipped.
//   - `PXImage(name)` is `imageNamed(name)`; `QMBlueColor()` is 0x009CFF.
//
// QMAutodismissAlertView: an alert that dismisses itself (as a tap on its
// button 0) when the application is about to resign active.
//
// Threads: main thread only, except `presentAlertViewForServerError` (any
// thread). Ownership: UIHelper keeps the one pending server-error timer for
// the whole run. Failure: none; see each rule above.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/error.h"
#include "platform/core/notification_center.h"
#include "platform/image/image.h"
#include "platform/ui/action_sheet.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/swipeable_table_view_cell.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view_controller.h"

inline constexpr std::int64_t kPullRefreshBackgroundTag = 1688999;
inline constexpr std::int64_t kPullRefreshControlTag = 1688888;
inline constexpr double kServerErrorAlertDelay = 0.3;
inline constexpr std::int64_t kDownloadSizeLimit = 2147483647;
inline constexpr std::int64_t kDownloadSpaceCheckSize = 10485759;
inline constexpr std::int64_t kDownloadSmallSize = 512000;
inline constexpr const char* kPicHttpErrorDomain = "QMPicHttpError";

enum QMDownloadDecision : int { QMDownloadGoAhead = 0, QMDownloadNoNetwork = 1, QMDownloadRefused = 2 };

class QMAutodismissAlertView : public std::enable_shared_from_this<QMAutodismissAlertView> {
 public:
  // The auto-dismissing form of `alert`; the alert keeps it for as long as
  // the alert lives.
  static std::shared_ptr<QMAutodismissAlertView> create(const std::shared_ptr<platform::AlertView>& alert);
  std::shared_ptr<platform::AlertView> alert() const { return alert_.lock(); }
  // Shows the alert; dismisses it when the application will resign active.
  void showWithAutoDismiss();
  // Dismisses as if button 0 was tapped, animated.
  void dismiss();

 private:
  QMAutodismissAlertView() = default;
  std::weak_ptr<platform::AlertView> alert_;
  platform::Observation resign_;
};

class UIHelper {
 public:
  using DownloadHandler = std::function<void(std::shared_ptr<platform::AlertView> alert, int decision)>;

  static std::shared_ptr<platform::AlertView> confirmDownloadInHandler(DownloadHandler handler,
                                                                       std::int64_t fileSize = 0);
  static bool presentAlertViewForServerError(const platform::Error& error);
  static void addBackgroundViewForTableView(platform::TableView& table, std::shared_ptr<platform::View> refresh);
  static void removeBackgroundViewForTableView(platform::TableView& table);
  static void fixSwipeCellGesture(platform::SwipeableTableViewCell& cell, platform::ViewController& controller);
};

using ActionSheetHandler = std::function<void(platform::ActionSheet& sheet, long buttonIndex)>;
void qm_showInView(platform::ActionSheet& sheet, const platform::View& view, const platform::View* sender);
void qm_showInView(platform::ActionSheet& sheet, const platform::View& view, const platform::View* sender,
                   ActionSheetHandler handler);

platform::ImagePtr PXImage(std::string_view name);
platform::Color QMBlueColor();
void fixPullRefreshFrame(platform::ScrollView& scrollView, platform::View& refresh);
