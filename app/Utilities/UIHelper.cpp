/*
 * Makes shared UI decisions: the download go-ahead, server-error alerts, pull-to-refresh
 * background views, swipe-gesture ordering and small image and colour helpers. A download decision
 * either answers the handler at once or shows an alert whose completion answers it through a
 * one-shot wrapper. A server error is mapped to a message on the caller's thread. Then, on the
 * main loop, the timer in one process-wide slot is replaced, so a burst within the delay yields
 * one alert. That alert is wrapped in QMAutodismissAlertView, which the alert keeps alive and
 * which dismisses it on resign-active.
 */
#include "app/Utilities/UIHelper.h"

#include "app/Categories/QMViewControllerExtensions.h"
#include "app/Categories/UIKitExtensions.h"
#include "app/VelourViewController/VelourViewController.h"
#include "app/View/QMProgressController.h"
#include "platform/core/check.h"
#include "platform/core/log.h"
#include "platform/core/main_loop.h"
#include "platform/core/timer.h"
#include "platform/core/url_error.h"
#include "platform/foundation/device.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/paths.h"
#include "platform/image/named_images.h"
#include "platform/ui/application.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"
#include "service/Core/Common/CommonUtil.h"
#include "service/Core/Protocol/QMNotification.h"

using namespace platform;

namespace {

constexpr LogCategory kLog{"ui"};
constexpr const char* kNoNetworkText = "当前没有网络连接，请确认网络没有问题后重试";
constexpr const char* kAutodismissKey = "QMAutodismissAlertView";

// The pending server-error alert, kept for the whole run (main loop only).
std::shared_ptr<Timer>& pendingServerErrorAlert() {
  // Allocated with new and never deleted, so the slot is never destroyed, even at exit.
  static auto* timer = new std::shared_ptr<Timer>();
  return *timer;
}

// An alert whose every button answers `decision` (the cellular alert's
// "继续" answers go-ahead); the handler runs once.
std::shared_ptr<AlertView> showDecisionAlert(std::string title, std::string message,
                                             std::optional<std::string> cancel, std::vector<std::string> others,
                                             UIHelper::DownloadHandler handler, bool otherGoesAhead) {
  auto alert = AlertView::create(std::move(title), std::move(message), {}, std::move(cancel), std::move(others));
  // Shared so the completion can empty it; the handler then runs at most once, even when a late
  // cancel follows a tap.
  auto once = std::make_shared<UIHelper::DownloadHandler>(std::move(handler));
  const long cancelIndex = alert->cancelButtonIndex();
  showWithCompletion(alert, [once, cancelIndex, otherGoesAhead](AlertView& answered, long index) {
    if (!*once) return;
    auto call = std::move(*once);
    *once = nullptr;
    // Only alerts built with otherGoesAhead can go ahead, and only by a non-cancel button. For the
    // cellular alert, with cancel at 0 and "继续" at 1, index 1 gives code 0 and index 0 gives code
    // 2.
    const bool goAhead = otherGoesAhead && index != cancelIndex;
    call(std::static_pointer_cast<AlertView>(answered.shared_from_this()),
         goAhead ? QMDownloadGoAhead : QMDownloadRefused);
  });
  return alert;
}

void scheduleServerErrorAlert(const Error& error, std::string message) {
  assertOnMain();
  auto& pending = pendingServerErrorAlert();
  // Cancels an alert that is scheduled but not yet shown; an alert already on screen is left
  // alone.
  if (pending) pending->invalidate();
  const std::string described = error.domain + " " + std::to_string(error.code);
  pending = Timer::scheduled(kServerErrorAlertDelay, false, [described, message](Timer&) {
    logInfo(kLog, "presentAlertViewForServerError: " + described);
    auto alert = AlertView::create("网络故障", message, {}, std::nullopt, {"确定"});
    // The alert holds its wrapper through the associated object, so the returned pointer need not
    // be kept.
    QMAutodismissAlertView::create(alert)->showWithAutoDismiss();
  });
}

}  // namespace

std::shared_ptr<QMAutodismissAlertView> QMAutodismissAlertView::create(const std::shared_ptr<AlertView>& alert) {
  // Uses new rather than make_shared because the constructor is private.
  std::shared_ptr<QMAutodismissAlertView> made(new QMAutodismissAlertView());
  made->alert_ = alert;
  // The alert owns the wrapper through the association while alert_ stays weak, so neither keeps
  // the other alive in a cycle.
  if (alert) alert->setAssociatedObject(kAutodismissKey, made);
  return made;
}

void QMAutodismissAlertView::showWithAutoDismiss() {
  auto alert = alert_.lock();
  if (!alert) return;
  // The observer captures only a weak pointer, so the notification center never keeps the wrapper
  // alive.
  std::weak_ptr<QMAutodismissAlertView> weak = weak_from_this();
  resign_ = NotificationCenter::defaultCenter().addObserver(kApplicationWillResignActiveNotification, nullptr, nullptr,
                                                            [weak](const Notification&) {
                                                              if (auto self = weak.lock()) self->dismiss();
                                                            });
  alert->show();
}

void QMAutodismissAlertView::dismiss() {
  if (auto alert = alert_.lock()) alert->dismissWithClickedButtonIndex(0, true);
}

std::shared_ptr<AlertView> UIHelper::confirmDownloadInHandler(DownloadHandler handler, std::int64_t fileSize) {
  assertOnMain();
  // Checked first, so even offline a too-large file gets this alert rather than the no-network
  // answer.
  if (fileSize >= kDownloadSizeLimit) {
    return showDecisionAlert("", "手机端暂不支持下载大于2G的文件，请到PC端下载", std::nullopt, {"知道了"},
                             std::move(handler), false);
  }
  // Free space is only read above this size. An unknown reading counts as 0, so a 20 MB file with
  // no reading gets the no-space alert.
  if (fileSize > kDownloadSpaceCheckSize) {
    const std::int64_t freeSpace = fileSystem().freeSpace(Paths::home()).value_or(0);
    // Equal space is not enough: 10,485,760 bytes free for a 10,485,760-byte file gives the alert.
    if (freeSpace <= fileSize) {
      return showDecisionAlert("", "手机本地空间不足", std::nullopt, {"知道了"}, std::move(handler), false);
    }
  }
  if (!CommonUtil::isConnected()) {
    QMProgressController::showFailMessage("网络不可用哦~");
    if (handler) handler(nullptr, QMDownloadNoNetwork);
    return nullptr;
  }
  // A size of 0 means unknown and never counts as small, so on cellular it falls through to the
  // cellular alert.
  if (CommonUtil::isConnectedViaWiFi() || (fileSize > 0 && fileSize < kDownloadSmallSize)) {
    if (handler) handler(nullptr, QMDownloadGoAhead);
    return nullptr;
  }
  return showDecisionAlert("流量保护提醒", "你正处于2G/3G网络，下载会产生额外的流量费用，是否继续下载？", "取消", {"继续"},
                           std::move(handler), true);
}

bool UIHelper::presentAlertViewForServerError(const Error& error) {
  std::string message;
  // Only these two domains are reported; any other answers false without touching the main loop.
  if (error.domain == kURLErrorDomain) {
    message = kNoNetworkText;
  } else if (error.domain == kPicHttpErrorDomain) {
    // Codes of 0 or below fall back to the no-network text, so both -3 and 0 give it.
    message = error.code > 0 ? QMNotification::errorMessageWithCode(static_cast<std::int32_t>(error.code))
                             : kNoNetworkText;
  } else {
    return false;
  }
  if (isMainThread()) {
    scheduleServerErrorAlert(error, message);
  } else {
    // The hop is synchronous, so capturing error and message by reference holds. The caller waits
    // only until the timer is scheduled, not until the alert shows.
    MainLoop::shared().sync([&] { scheduleServerErrorAlert(error, message); });
  }
  return true;
}

void UIHelper::addBackgroundViewForTableView(TableView& table, std::shared_ptr<View> refresh) {
  // Sits 500 points above the content to fill the gap revealed while pulling down. Its width comes
  // from the main screen, not from the table.
  auto grey = std::make_shared<View>(Rect::make(0, -500, Screen::main().bounds().size.width, 500));
  grey->setBackgroundColor(colorWithHexValue(0xDDDDDD));
  grey->setTag(kPullRefreshBackgroundTag);
  // Index 0 puts it behind every existing subview.
  table.insertSubviewAtIndex(grey, 0);
  if (refresh) {
    refresh->setTag(kPullRefreshControlTag);
    table.insertSubviewAbove(std::move(refresh), grey.get());
  }
}

void UIHelper::removeBackgroundViewForTableView(TableView& table) {
  for (std::int64_t tag : {kPullRefreshBackgroundTag, kPullRefreshControlTag}) {
    View* found = table.viewWithTag(tag);
    // viewWithTag may answer the table itself when the table carries the tag; the table is never
    // removed from its own superview.
    if (found && found != &table) found->removeFromSuperview();
  }
}

void UIHelper::fixSwipeCellGesture(SwipeableTableViewCell& cell, ViewController& controller) {
  const auto& swipe = cell.panGestureRecognizer();
  if (!swipe) return;
  auto delegate = Application::shared().delegate();
  auto window = delegate ? delegate->window() : nullptr;
  if (window) {
    // This applies only when the window's root is the side-menu container and that container has a
    // pan recogniser.
    if (auto* container = dynamic_cast<VelourViewController*>(window->rootViewController().get())) {
      if (const auto& pan = container->panGestureRecognizer()) swipe->requireGestureRecognizerToFail(pan);
    }
  }
  NavigationController* navigation = controller.navigationController();
  // The check guards the read of interactivePopGestureRecognizer on a controller that lacks one.
  if (navigation && hasInteractivePopGestureRecognizer(*navigation)) {
    swipe->requireGestureRecognizerToFail(navigation->interactivePopGestureRecognizer());
  }
}

void qm_showInView(ActionSheet& sheet, const View& view, const View* sender) {
  // For example, a 44×30 sender at (10,20) in a holder at (100,50), inside a view at the origin,
  // gives the rect (110,70,44,30).
  if (sender && Device::current().userInterfaceIdiom() == UserInterfaceIdiom::Pad) {
    sheet.showFromRect(sender->convertRectToView(sender->bounds(), &view), view, true);
  } else {
    sheet.showInView(view);
  }
}

void qm_showInView(ActionSheet& sheet, const View& view, const View* sender, ActionSheetHandler handler) {
  sheet.setClickedHandler(std::move(handler));
  qm_showInView(sheet, view, sender);
}

ImagePtr PXImage(std::string_view name) { return imageNamed(name); }

Color QMBlueColor() { return colorWithHexValue(0x009CFF); }

void fixPullRefreshFrame(ScrollView& scrollView, View& refresh) {
  // Places the refresh view in the 200 points above the content, across the scroll view's full
  // width.
  refresh.setFrame(Rect::make(0, -200, scrollView.bounds().size.width, 200));
}
