// QMEventsViewController: the "热门活动" list of the messages screen: every
// stored in-app event (QMEvent::allEventsNewestFirst: undated first, then
// newest sent first) as a QMEventTableViewCell card on a "#EAE7E3" table,
// with the empty view "暂无活动" (picture "icon_message_empty") behind the
// rows while there is none. Opening the list sends nothing.
//
// A pull asks the update service for the events newer than the store
// (`loadLatestEvents(true, ...)`: QMEvent::loadLatestEvents, whose "id" is
// the newest dated event); the handler runs first, whatever the answer; an
// answer with events saves each of them and reloads the list; the empty view
// then shows exactly when the list is empty. A failure only ends the pull.
// The list leaves the unread count alone.
//
// Selecting a row pushes the application's web screen (QMWebViewController:
// the application's user agent, its share button) with the event's page onto
// the navigation controller of `containerController` - only for an http or
// https address with a host; any other address pushes nothing.
//
// Threads: main thread only. Ownership: the container is held weakly; the
// fetch's completion holds the list weakly (a closed list drops the answer).
// Failure: none shown.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ViewController/QMBaseViewController.h"
#include "platform/ui/refresh_control.h"
#include "platform/ui/table_view.h"

class QMEvent;
class QMEmptyView;

// The empty view of both message lists: `info` over the picture
// "icon_message_empty" (centred), the table's bounds, behind its rows.
std::shared_ptr<QMEmptyView> QMMessageListEmptyView(const std::string& info, platform::TableView& table);

class QMEventsViewController : public QMBaseViewController,
                               public platform::TableViewDataSource,
                               public platform::TableViewDelegate {
 public:
  QMEventsViewController() = default;

  void setContainerController(std::weak_ptr<platform::ViewController> container) {
    container_ = std::move(container);
  }
  std::shared_ptr<platform::ViewController> containerController() const { return container_.lock(); }

  const std::vector<std::shared_ptr<QMEvent>>& dataList() const { return dataList_; }
  const std::shared_ptr<platform::TableView>& tableView() const { return tableView_; }
  const std::shared_ptr<platform::RefreshControl>& refreshControl() const { return refreshControl_; }
  const std::shared_ptr<QMEmptyView>& emptyView() const { return emptyView_; }

  void loadView() override;
  void viewDidLoad() override;
  void refreshControlDidPull();
  void loadLatestEvents(bool newer, std::function<void()> completionHandler);

  std::int64_t tableViewNumberOfRowsInSection(platform::TableView& tableView, std::int64_t section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                                                         platform::IndexPath indexPath) override;
  std::optional<double> tableViewHeightForRowAtIndexPath(platform::TableView& tableView,
                                                         platform::IndexPath indexPath) override;
  void tableViewDidSelectRowAtIndexPath(platform::TableView& tableView, platform::IndexPath indexPath) override;

 private:
  void reloadDataList();
  void didLoadEvents(const std::vector<std::shared_ptr<QMEvent>>& events);

  std::weak_ptr<platform::ViewController> container_;
  std::vector<std::shared_ptr<QMEvent>> dataList_;
  std::shared_ptr<platform::TableView> tableView_;
  std::shared_ptr<platform::RefreshControl> refreshControl_;
  std::shared_ptr<QMEmptyView> emptyView_;
};
