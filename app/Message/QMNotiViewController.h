// QMNotiViewController: the "我的消息" list of the messages screen: the
// pending share-folder invitations of the user record (`QMUserInfo`
// `shareFolderList`), one QMNotificationCell each (inviter and folder
// Base64-decoded, the time since the invitation), under the header
// "共收到%d个消息"; the empty view "暂无消息" while there is none. Page name
// "msgView".
//
// The list is copied from the user record at load and at every appearance,
// and a fresh one is asked of the file service each time
// (`refreshShareFolderListWithCompletion`, which stores it); a successful
// answer reloads the list. A pull does the same when connected (its end
// reloads, whatever the answer); offline it shows "网络不可用哦~" and sends
// nothing.
//
// Accepting or rejecting (the tapped button's tag is the row): offline
// "网络不可用哦~" and nothing is sent; otherwise the invitation's "nsid" is
// taken with the request (`acceptShareGroupInvite` /
// `rejectShareGroupInvite`). The reply removes the invitation of that nsid -
// wherever it stands now; one no longer listed removes nothing - in one
// batch update (its row slides out to the left, section 0 reloaded for the
// header's count), renews the visible rows' button tags and stores the list
// in the user record (an empty list removes the stored one). The gateway's
// 10245 shows "无法处理共享请求，您尚未激活邮箱"; any failure keeps the row.
// Since the file service keeps one answer in flight, a second quick answer
// cancels the first, whose invitation stays listed.
//
// `calculateDisplayTime(seconds, now)`: d = now - seconds; "%d年前" from
// 365 days, "%d个月前" from 30 days, "%d周前" from 7 days, "%d天前",
// "%d小时前", "%d分钟前", else "%d秒前" of the whole seconds, at least 1 (an
// invitation dated in the future reads "1秒前").
//
// Threads: main thread only. Ownership: the service's completions hold the
// screen weakly (a closed screen ignores late replies).
// Failure: as above; nothing else is shown.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/Categories/QMObservers.h"
#include "app/ViewController/QMBaseViewController.h"
#include "platform/core/error.h"
#include "platform/core/value.h"
#include "platform/ui/button.h"
#include "platform/ui/refresh_control.h"
#include "platform/ui/table_view.h"

class QMEmptyView;

inline constexpr const char* kQMNoNetworkText = "网络不可用哦~";
inline constexpr const char* kQMInviteNeedsActiveMailText = "无法处理共享请求，您尚未激活邮箱";
inline constexpr std::int64_t kQMInviteNeedsActiveMailCode = 10245;

class QMNotiViewController : public QMBaseViewController,
                             public QMObservers,
                             public platform::TableViewDataSource,
                             public platform::TableViewDelegate {
 public:
  QMNotiViewController() = default;
  ~QMNotiViewController() override;

  const platform::List& notifications() const { return notifications_; }
  const std::shared_ptr<platform::TableView>& notificationTableView() const { return table_; }
  const std::shared_ptr<QMEmptyView>& emptyView() const { return emptyView_; }
  const std::shared_ptr<platform::RefreshControl>& refreshControl() const { return refreshControl_; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidLayoutSubviews() override;

  void setupLeftItem();
  void leftItemSelector();
  void reloadNotifications();
  void shouldShowEmptyImage();
  void refreshControlDidPull();
  void AcceptShareAtIndex(platform::Button& sender);
  void RejectShareAtIndex(platform::Button& sender);
  void didReplyToInviteWithError(const std::string& nsid, const platform::OptionalError& error);
  void updateCellTags();
  static std::string calculateDisplayTime(double secondsSince1970, double now);
  std::string calculateDisplayTime(double secondsSince1970) const;

  std::int64_t tableViewNumberOfRowsInSection(platform::TableView& tableView, std::int64_t section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                                                         platform::IndexPath indexPath) override;
  std::optional<double> tableViewHeightForRowAtIndexPath(platform::TableView&, platform::IndexPath) override {
    return 60;
  }
  std::optional<double> tableViewHeightForHeaderInSection(platform::TableView&, std::int64_t) override { return 60; }
  std::shared_ptr<platform::View> tableViewViewForHeaderInSection(platform::TableView& tableView,
                                                                  std::int64_t section) override;
  std::optional<platform::IndexPath> tableViewWillSelectRowAtIndexPath(platform::TableView&,
                                                                      platform::IndexPath) override {
    return std::nullopt;
  }

 private:
  enum class Answer { Accept, Reject };
  void answer(platform::Button& sender, Answer kind);
  void refreshFromService(std::function<void(bool success)> then);

  platform::List notifications_;
  std::shared_ptr<platform::TableView> table_;
  std::shared_ptr<QMEmptyView> emptyView_;
  std::shared_ptr<platform::RefreshControl> refreshControl_;
  bool registeredNib_ = false;
};
