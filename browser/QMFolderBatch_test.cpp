// The folder browser's operation overlay, batch mode and row actions.
#include <gtest/gtest.h>

#include <set>

#include "app/Categories/UIKitExtensions.h"
#include "app/Startup/QMApplicationShell.h"
#include "app/Startup/QMSharingModule.h"
#include "browser/PXPhotoViewController.h"
#include "browser/QMFolderCell.h"
#include "browser/QMFolderViewController.h"
#include "browser/test_support.h"
#include "platform/text/resources.h"
#include "platform/ui/action_sheet.h"
#include "platform/ui/application.h"
#include "platform/ui/durations.h"
#include "platform/ui/screen.h"
#include "platform/ui/search_display_controller.h"
#include "service/Fieldmill/FDAnalytics.h"
#include "service/Fieldmill/XRSecurityBox.h"
#include "testing/track_service.h"

namespace {

using browsertest::ActionsFixture;
using browsertest::kUid;
using platform::IndexPath;
using platform::localizedString;

// Gateway action counted as a directory listing in the move test; the path in its call parameters
// is base64-encoded.
constexpr const char* kBatchList = "getFileListWithSorting";

// Adds a local data-collection service to the action fixture so each test can count the analytics
// events an action sends.
class QMFolderBatchTest : public ActionsFixture {
 protected:
  void SetUp() override {
    ActionsFixture::SetUp();
    // The service is added before the host starts.
    trackHost_.addService(track_);
    ASSERT_TRUE(trackHost_.start());
    auto box = XRSecurityBox::boxWithEnv(kPlimboSecurityBoxEnv);
    tracker_ = FDAnalytics::sharedInstanceWithSecurityBox(box);
    ASSERT_TRUE(tracker_);
    // Reset and then pointed at the local host, so events from earlier tests are not counted and
    // new events go to this host.
    tracker_->reset();
    tracker_->setServerURL(trackHost_.baseURL());
    // The service takes the box's app key before any test action sends an event.
    track_->acceptBoxKey(*box->appKey());
  }
  void TearDown() override {
    // The fixture is torn down first; the host stops last.
    ActionsFixture::TearDown();
    trackHost_.stop();
  }

  // Finds the navigation bar's more button by its image name and sends its action directly,
  // stopping at the first match. If no button matches, the test fails with the view dump.
  void tapMore() {
    for (auto* view : ui_->find<platform::BarButtonItemView>())
      if (auto item = view->item(); item && item->imageName() == "icon_navbar_more") {
        item->sendAction();
        ui_->settle();
        return;
      }
    FAIL() << "no more button\n" << ui_->dump();
  }
  // Batch mode through the overlay's "选择文件".
  void enterBatch(QMFolderViewController& screen) {
    tapMore();
    ASSERT_TRUE(screen.operationView() && screen.operationView()->superview());
    // Tapping the overlay's edit button only starts the change; batch mode and the overlay's
    // removal are checked after the batch view animation has run.
    ui_->tap(screen.operationView()->editButton());
    ui_->advance(kQMFolderBatchViewDuration);
    ASSERT_TRUE(screen.isBatchEditing());
    ASSERT_FALSE(screen.operationView()) << "the overlay went";
  }
  // Linear search over the screen's files. When no name matches, it records a non-fatal failure
  // and returns row 0, so the test goes on.
  std::int64_t rowOf(QMFolderViewController& screen, const std::string& name) {
    const auto& items = screen.files();
    for (std::size_t i = 0; i < items.size(); ++i)
      if (items[i]->fileName == name) return static_cast<std::int64_t>(i);
    ADD_FAILURE() << "no row " << name;
    return 0;
  }
  void tapRowNamed(QMFolderViewController& screen, const std::string& name) {
    ui_->tapRow(*screen.tableView(), IndexPath{0, rowOf(screen, name)});
  }
  std::vector<std::string> rowNames(platform::TableView& table) {
    std::vector<std::string> out;
    // Each row is scrolled to the middle and laid out first, because cellForRowAtIndexPath gives
    // no cell for an off-screen row. A missing cell or file reads as "?".
    for (std::int64_t i = 0; i < table.numberOfRowsInSection(0); ++i) {
      table.scrollToRowAtIndexPath({0, i}, platform::TableViewScrollPosition::Middle, false);
      table.layoutIfNeeded();
      auto* cell = dynamic_cast<QMFolderCell*>(table.cellForRowAtIndexPath({0, i}));
      out.push_back(cell && cell->file() ? cell->file()->fileName : "?");
    }
    return out;
  }
  // Empty for a null button or a button with no title.
  std::string titleOf(platform::Button* button) { return button ? button->titleForState(platform::kControlStateNormal).value_or("") : ""; }
  bool grey(platform::Button* button) {
    // The disabled look is the title colour #BFBFBF; a null button counts as not grey.
    return button && button->titleColorForState(platform::kControlStateNormal) == colorWithHexString("#BFBFBF");
  }
  // Swipes the row open and taps its utility button.
  void swipeButton(QMFolderViewController& screen, const std::string& name, std::size_t index) {
    const IndexPath path{0, rowOf(screen, name)};
    // Scrolling and settling make sure the cell exists before it is fetched.
    screen.tableView()->scrollToRowAtIndexPath(path, platform::TableViewScrollPosition::Middle, false);
    ui_->settle();
    auto* cell = dynamic_cast<QMFolderCell*>(screen.tableView()->cellForRowAtIndexPath(path));
    ASSERT_TRUE(cell);
    // Opened without animation. Index 0 is the more button and index 1 is delete, as the swipe
    // test checks.
    cell->showRightUtilityButtonsAnimated(false);
    ui_->settle();
    ui_->tap(*cell->rightUtilityButtons().at(index));
    // Lets the sheet the button raises finish appearing.
    ui_->advance(platform::kAlertAnimationDuration);
  }
  void share(const std::string& path) {
    bool done = false;
    QMFileService::sharedService()->createShareGroupWithUsers(
        {"friend@example.com"}, path, [&](const XRAPIResponsePtr&, bool ok, const platform::Value&) { done = ok; });
    // Waits until the callback reports success; a failed share leaves `done` false, so the wait
    // runs out.
    waitFor([&] { return done; }, "the share of " + path);
  }
  // The events the data-collection service took, by name ("E3032").
  std::size_t taken(const std::string& name) {
    // Flushing and then running an empty block on the tracker's serial queue makes sure the queued
    // sends have been started before polling.
    tracker_->flush();
    tracker_->serialQueue()->sync([] {});
    std::size_t count = 0;
    // The count is rebuilt from the whole event list on each pass. Polling stops at the first
    // match or when the limit runs out, and 0 comes back if nothing arrived.
    platform::MainLoop::shared().runUntil(
        [&] {
          count = 0;
          for (const auto& event : track_->events())
            if (event["event"].stringValue() == name) ++count;
          return count > 0;
        },
        10);
    return count;
  }

  // Hosts the data-collection service; it starts in SetUp and stops in TearDown.
  localsvc::LocalService trackHost_;
  std::shared_ptr<localsvc::TrackService> track_ = std::make_shared<localsvc::TrackService>();
  FDAnalytics::Ptr tracker_;
};

TEST_F(QMFolderBatchTest, SelectionTitlesTheButtonsWithTheCountAndAnEntryNotUploadedDisablesCopyAndMove) {
  for (const char* name : {"/a.txt", "/b.txt", "/c.txt", "/d.txt"}) addFile(name, name);
  auto screen = showBrowser("/");
  enterBatch(*screen);
  EXPECT_TRUE(dumpHas("全选") && dumpHas("取消")) << ui_->dump();
  ASSERT_TRUE(screen->batchEditView() && screen->batchEditView()->superview());
  // The batch bar is 50 points tall and sits at the bottom of the view; with a 568-point view, y
  // is 518.
  EXPECT_EQ(screen->batchEditView()->frame().origin.y, screen->view()->bounds().size.height - 50);
  // With nothing selected, delete is disabled and grey.
  EXPECT_TRUE(grey(screen->batchRemoveButton()) && !screen->batchRemoveButton()->isEnabled());

  for (const char* name : {"a.txt", "b.txt", "c.txt"}) tapRowNamed(*screen, name);
  // Each button title carries the selection count in parentheses.
  EXPECT_EQ(titleOf(screen->batchCopyButton()), localizedString("copy") + "(3)");
  EXPECT_EQ(titleOf(screen->batchMoveButton()), localizedString("move") + "(3)");
  EXPECT_EQ(titleOf(screen->batchRemoveButton()), localizedString("delete") + "(3)");
  EXPECT_TRUE(screen->batchCopyButton()->isEnabled() && screen->batchMoveButton()->isEnabled());
  EXPECT_TRUE(dumpHas(localizedString("copy") + "(3)")) << ui_->dump();

  // A placeholder of a file still uploading.
  screen->files()[static_cast<std::size_t>(rowOf(*screen, "d.txt"))]->uploaded = false;
  // After d.txt is marked as not uploaded, selecting it disables copy and move, while delete stays
  // enabled.
  tapRowNamed(*screen, "d.txt");
  EXPECT_FALSE(screen->batchCopyButton()->isEnabled());
  EXPECT_FALSE(screen->batchMoveButton()->isEnabled());
  EXPECT_TRUE(grey(screen->batchCopyButton()));
  EXPECT_TRUE(screen->batchRemoveButton()->isEnabled());

  // Select-all takes all four rows; the deselect button then clears them, and the delete title
  // loses its count.
  tapBar("全选");
  EXPECT_EQ(screen->selects().size(), 4u);
  tapBar("全不选");
  EXPECT_TRUE(screen->selects().empty());
  EXPECT_EQ(titleOf(screen->batchRemoveButton()), localizedString("delete"));
  EXPECT_TRUE(grey(screen->batchRemoveButton()));

  tapBar("取消");
  // Cancelling leaves batch mode, drops the batch view and clears the selection.
  ui_->advance(kQMFolderBatchViewDuration);
  EXPECT_FALSE(screen->isBatchEditing());
  EXPECT_FALSE(screen->batchEditView());
  EXPECT_TRUE(screen->selects().empty());
}

TEST_F(QMFolderBatchTest, TheDeleteQuestionFollowsTheSharedTypeButASingleImageAsksAsAPicture) {
  addFile("/S/p.jpg", "jpeg");
  addFile("/S/q.txt", "text");
  addFile("/a.txt", "a");
  share("/S");
  auto root = showBrowser("/");
  enterBatch(*root);
  tapRowNamed(*root, "a.txt");
  // A selection that includes the shared folder asks with the shared-directory question.
  tapRowNamed(*root, "S");
  ui_->tap(*root->batchRemoveButton());
  ui_->advance(platform::kAlertAnimationDuration);
  EXPECT_EQ(ui_->alert().title(), localizedString("delete_shared_directory_alert"));
  EXPECT_EQ(ui_->alert().tag(), kQMFolderSheetDelete);
  ui_->alert().tap(localizedString("delete_alert_cancel"));
  // Cancelling the question sends no delete to the gateway.
  EXPECT_EQ(gateway_->callCount("delete"), 0);

  // Inside the shared folder: one image by its swipe button, then one text file.
  tapBar("取消");
  auto inner = showBrowser("/S");
  // Inside the shared folder, a single image is still asked about as a picture, while the text
  // file gets the shared-file question.
  swipeButton(*inner, "p.jpg", 1);
  EXPECT_EQ(ui_->alert().title(), localizedString("delete_file_picture_alert"));
  ui_->alert().tap(localizedString("delete_alert_cancel"));
  swipeButton(*inner, "q.txt", 1);
  EXPECT_EQ(ui_->alert().title(), localizedString("delete_shared_file_alert"));
  ui_->alert().tap(localizedString("delete_alert_cancel"));
}

TEST_F(QMFolderBatchTest, ABatchDeleteRemovesExactlyTheDeletedRowsAndLeavesBatchMode) {
  for (const char* name : {"/a.txt", "/b.txt", "/c.txt", "/d.txt"}) addFile(name, name);
  auto screen = showBrowser("/");
  enterBatch(*screen);
  tapRowNamed(*screen, "b.txt");
  tapRowNamed(*screen, "d.txt");
  ui_->tap(*screen->batchRemoveButton());
  ui_->advance(platform::kAlertAnimationDuration);
  EXPECT_EQ(ui_->alert().title(), localizedString("delete_batch_alert"));
  // Holding the delete keeps it pending, so the in-progress message can be seen before the
  // release.
  gateway_->holdAction("delete");
  ui_->alert().tap(localizedString("delete_alert_confirm"));
  ASSERT_TRUE(gateway_->waitForHeld("delete", 1));
  EXPECT_TRUE(dumpHas("正在删除...")) << ui_->dump();
  gateway_->releaseAction("delete");
  waitForText("删除成功");
  ui_->advance(kQMFolderBatchViewDuration);
  EXPECT_FALSE(screen->isBatchEditing());
  // Both the table and the drive listing lose exactly the two selected rows.
  EXPECT_EQ(rowNames(*screen->tableView()), (std::vector<std::string>{"a.txt", "c.txt"}));
  EXPECT_EQ(names("/"), (std::vector<std::string>{"a.txt", "c.txt"}));
  // Exactly one E3032 event is sent for the batch delete.
  EXPECT_EQ(taken("E3032"), 1u);
}

TEST_F(QMFolderBatchTest, AFailedDeleteSaysSoAndKeepsTheRowsAndTheSelection) {
  for (const char* name : {"/a.txt", "/b.txt"}) addFile(name, name);
  auto screen = showBrowser("/");
  enterBatch(*screen);
  tapRowNamed(*screen, "a.txt");
  // The gateway answers the delete with a scripted error number.
  gateway_->scriptErrno("delete", "10500");
  ui_->tap(*screen->batchRemoveButton());
  ui_->advance(platform::kAlertAnimationDuration);
  ui_->alert().tap(localizedString("delete_alert_confirm"));
  waitForText("删除失败");
  // On failure, batch mode, the one selected row and both rows stay.
  EXPECT_TRUE(screen->isBatchEditing());
  EXPECT_EQ(screen->selects().size(), 1u);
  EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 2);
}

TEST_F(QMFolderBatchTest, MovingOutRemovesTheRowsReloadsEveryBrowserOnTheStackAndLeavesBatchMode) {
  addFile("/Sub/x.txt", "x");
  addFile("/Sub/y.txt", "y");
  auto root = showBrowser("/");
  // Tapping a folder row pushes a browser for that folder.
  tapRowNamed(*root, "Sub");
  ui_->advance(platform::kPushTransitionDuration);
  auto* sub = dynamic_cast<QMFolderViewController*>(browserNav_->topViewController());
  ASSERT_TRUE(sub);
  waitUntilLoaded(*sub);
  enterBatch(*sub);
  tapRowNamed(*sub, "x.txt");
  ui_->tap(*sub->batchMoveButton());
  ui_->settle();
  ui_->advance(platform::kModalTransitionDuration);
  auto* chooserNav = dynamic_cast<platform::NavigationController*>(sub->presentedViewController());
  ASSERT_TRUE(chooserNav);
  auto* chooser = dynamic_cast<QMChooseDirViewController*>(chooserNav->topViewController());
  ASSERT_TRUE(chooser);
  EXPECT_EQ(chooser->mode(), kQMChooseDirModeMove);
  waitFor([&] { return chooser->hasLoaded() && !chooser->isFetching(); }, "the chooser's listing");
  // Cleared after the chooser's own listing, so only the listings made after the move are counted.
  gateway_->clearCalls();
  // The chooser's action button at its starting folder moves x.txt into the root, as the later
  // exists check shows.
  ui_->tap(*chooser->editView()->viewWithTag(kQMChooseDirActionButtonTag));
  waitForText("移动成功");
  ui_->advance(kQMChooseDirDelegateDelay);
  // The moved row leaves the source browser at once, before any reload arrives.
  EXPECT_EQ(rowNames(*sub->tableView()), (std::vector<std::string>{"y.txt"})) << "the moved row went at once";
  EXPECT_FALSE(sub->isBatchEditing());
  ui_->advance(platform::kModalTransitionDuration);
  // Waits until every listing has finished and neither browser is fetching, so the call log is
  // complete.
  waitFor([&] { return QMFileService::sharedService()->listingsInFlight() == 0 && !root->isFetching() && !sub->isFetching(); },
          "the reloads");
  std::set<std::string> reloaded;
  for (const auto& c : gateway_->calls())
    if (c.action == kBatchList) reloaded.insert(c.para["path"].stringValue());
  // Both browsers on the stack asked for their folder again.
  EXPECT_TRUE(reloaded.count(CommonUtil::encBase64Str("/")) && reloaded.count(CommonUtil::encBase64Str("/Sub")));
  EXPECT_TRUE(exists("/x.txt"));
  EXPECT_EQ(taken("E3035"), 1u);
}

TEST_F(QMFolderBatchTest, TheMoreSheetOfAFileOffersDownloadAndRenamesThroughTheInput) {
  addFile("/a.txt", "aaa");
  addFile("/Docs/b.txt", "b");
  auto screen = showBrowser("/");
  swipeButton(*screen, "a.txt", 0);
  auto sheet = ui_->alert();
  EXPECT_EQ(sheet.tag(), kQMFolderSheetMoreFile);
  // A file's more sheet offers these six buttons in this order.
  EXPECT_EQ(sheet.buttons(), (std::vector<std::string>{localizedString("share"), localizedString("download"),
                                                        localizedString("rename"), localizedString("move"),
                                                        localizedString("copy"), localizedString("cancel")}));
  sheet.tap(localizedString("rename"));
  ui_->settle();
  ui_->advance(platform::kModalTransitionDuration);
  // Only the stem is typed; the entry keeps its .txt extension.
  ui_->type("renamed");
  tapBar("确定");
  // The entry takes its new name before the browser hears of it.
  waitFor(
      [&] {
        // The wait is on the screen's own file list, which changes before the table shows the new
        // name.
        for (const auto& f : screen->files())
          if (f->fileName == "renamed.txt") return true;
        return false;
      },
      "the rename");
  EXPECT_TRUE(exists("/renamed.txt"));
  ui_->advance(platform::kModalTransitionDuration);
  ui_->settle();
  EXPECT_TRUE(dumpHas("renamed.txt")) << ui_->dump();
  EXPECT_EQ(taken("E3033"), 1u);
  // Lets the success message go, so it does not cover the next sheet.
  ui_->advance(QMProgressDismissDuration);  // the success goes

  swipeButton(*screen, "Docs", 0);
  EXPECT_EQ(ui_->alert().tag(), kQMFolderSheetMoreFolder);
  // A folder's more sheet starts with the communize button.
  EXPECT_EQ(ui_->alert().buttons().front(), localizedString("communize"));
  ui_->alert().tap(localizedString("cancel"));
}

TEST_F(QMFolderBatchTest, AnImageDeletedInTheViewerOpenedOnSearchResultsLeavesBothListsWithoutExactlyItsRow) {
  addFile("/pic1.jpg", "one");
  addFile("/pic2.jpg", "two");
  addFile("/notes.txt", "n");
  auto screen = showBrowser("/");
  screen->searchDisplay()->setActive(true, false);
  ui_->settle();
  ui_->type("pic");
  ui_->advance(kQMFolderSearchDelay);
  waitFor([&] { return screen->searchAnswers() > 0 && !screen->isSearching(); }, "the search");
  // The query "pic" matches both images and not notes.txt.
  ASSERT_EQ(screen->searchResults().size(), 2u);
  // Row 1 of the results opens the viewer on pic2.jpg.
  ui_->tapRow(*screen->searchTableView(), IndexPath{0, 1});
  ui_->advance(platform::kPushTransitionDuration);
  auto* viewer = dynamic_cast<PXPhotoViewController*>(browserNav_->topViewController());
  ASSERT_TRUE(viewer);
  auto photo = viewer->currentPhoto() ? viewer->currentPhoto()->relatedQMFile : nullptr;
  ASSERT_TRUE(photo);
  EXPECT_EQ(photo->fileName, "pic2.jpg");
  // The viewer deletes its photo, then reports it.
  bool deleted = false;
  // The delete goes through the service and the delegate is then told, the same order the viewer
  // uses.
  QMFileService::sharedService()->deleteFiles(
      {photo}, [&](const XRAPIResponsePtr&, bool ok, const platform::Value&) { deleted = ok; });
  waitFor([&] { return deleted; }, "the delete");
  viewer->controllerDelegate()->photoViewController(*viewer, true);
  ui_->advance(kQMFolderDeleteReloadDelay);
  // Both lists lose pic2.jpg by identity, not by the tapped row index: the results keep pic1.jpg,
  // and the main list keeps notes.txt and pic1.jpg.
  ASSERT_EQ(screen->searchResults().size(), 1u);
  EXPECT_EQ(screen->searchResults()[0]->fileName, "pic1.jpg");
  EXPECT_EQ(screen->searchTableView()->numberOfRowsInSection(0), 1);
  EXPECT_EQ(rowNames(*screen->tableView()), (std::vector<std::string>{"notes.txt", "pic1.jpg"}));
  EXPECT_TRUE(dumpHas("删除成功")) << ui_->dump();
}

TEST_F(QMFolderBatchTest, ARowsDeleteButtonRemovesThatRowOnly) {
  for (const char* name : {"/a.txt", "/b.txt", "/c.txt"}) addFile(name, name);
  auto screen = showBrowser("/");
  // The row's delete button asks the same batch question as the toolbar.
  swipeButton(*screen, "b.txt", 1);
  EXPECT_EQ(ui_->alert().title(), localizedString("delete_batch_alert"));
  ui_->alert().tap(localizedString("delete_alert_confirm"));
  waitForText("删除成功");
  ui_->advance(kQMFolderDeleteReloadDelay);
  // After the reload delay the swiped row's index is cleared and only b.txt is gone.
  EXPECT_FALSE(screen->editIndex());
  EXPECT_EQ(rowNames(*screen->tableView()), (std::vector<std::string>{"a.txt", "c.txt"}));
  EXPECT_EQ(names("/"), (std::vector<std::string>{"a.txt", "c.txt"}));
}

TEST_F(QMFolderBatchTest, ASwipeOpensTwoButtonsOfSeventyPoints) {
  addFile("/a.txt", "a");
  auto screen = showBrowser("/");
  auto* cell = dynamic_cast<QMFolderCell*>(screen->tableView()->cellForRowAtIndexPath({0, 0}));
  ASSERT_TRUE(cell);
  // A 200-point drag to the left; the cell settles fully open on the right.
  ui_->drag(cell->cellScrollView(), platform::Point{-200, 0});
  ui_->advance(platform::kScrollDecelerationDuration);
  EXPECT_EQ(cell->cellState(), platform::SwipeableCellState::Right);
  // The open offset is two button widths.
  EXPECT_EQ(cell->cellScrollView().contentOffset().x, 2 * kQMFolderSwipeButtonWidth);
  ASSERT_EQ(cell->rightUtilityButtons().size(), 2u);
  const auto& more = *cell->rightUtilityButtons()[0];
  const auto& remove = *cell->rightUtilityButtons()[1];
  EXPECT_EQ(more.titleForState(platform::kControlStateNormal), "更多");
  EXPECT_EQ(more.backgroundColor(), colorWithHexString("#C6C6CB"));
  EXPECT_EQ(remove.titleForState(platform::kControlStateNormal), localizedString("delete"));
  // Side by side at the row's right edge, as the window shows them.
  const platform::Rect moreFrame = more.convertRectToView(more.bounds(), nullptr);
  const platform::Rect removeFrame = remove.convertRectToView(remove.bounds(), nullptr);
  EXPECT_EQ(moreFrame.size.width, 70);
  EXPECT_EQ(removeFrame.size.width, 70);
  // In window coordinates, delete lies flush with the table's right edge and more lies directly to
  // its left.
  EXPECT_EQ(removeFrame.maxX(), screen->tableView()->convertRectToView(screen->tableView()->bounds(), nullptr).maxX());
  EXPECT_EQ(moreFrame.maxX(), removeFrame.minX());
  ui_->tap(more);
  ui_->advance(platform::kAlertAnimationDuration);
  EXPECT_EQ(ui_->alert().tag(), kQMFolderSheetMoreFile);
}

TEST_F(QMFolderBatchTest, TheOverlayThatClosedItselfIsForgottenSoTheMoreButtonShowsItAgain) {
  addFile("/a.txt", "a");
  auto screen = showBrowser("/");
  tapMore();
  auto first = screen->operationView();
  ASSERT_TRUE(first && first->superview());
  // The more button toggles the overlay, so a second tap removes it.
  tapMore();
  EXPECT_FALSE(screen->operationView()) << "the more button takes it away";
  EXPECT_FALSE(first->superview());

  tapMore();
  auto second = screen->operationView();
  ASSERT_TRUE(second && second->superview());
  // A tap on the overlay away from its buttons closes it.
  ui_->tap(*second, platform::Point{200, 400});  // beside its buttons
  EXPECT_FALSE(second->superview());
  // Once the overlay closes itself the screen forgets it, so the next single tap builds a new one.
  EXPECT_FALSE(screen->operationView()) << "closed by itself, the overlay is forgotten";
  tapMore();
  ASSERT_TRUE(screen->operationView() && screen->operationView()->superview()) << "one tap shows it again";
  EXPECT_NE(screen->operationView(), second);
  EXPECT_TRUE(dumpHas("新建文件夹")) << ui_->dump();
}

// A container that turns with the device, holding the browser's navigation.
struct TurningHost : platform::ViewController {
  // Allowing every orientation lets a delivered landscape orientation turn the hosted navigation
  // view.
  bool shouldAutorotate() const override { return true; }
  platform::InterfaceOrientationMask supportedInterfaceOrientations() const override {
    return platform::kInterfaceOrientationMaskAll;
  }
};

TEST_F(QMFolderBatchTest, TheOverlayLaysItsButtonsOutAgainWhenTheScreenTurns) {
  addFile("/a.txt", "a");
  // Built by hand instead of with showBrowser, so the navigation controller can sit inside the
  // turning host.
  auto screen = QMBaseViewController::initControllerFromStoryboard<QMFolderViewController>();
  screen->setCurrentFile(QMFile::rootFile());
  screen->setCurrentPath("/");
  browserNav_ = std::make_shared<QMFolderNav>(screen);
  auto host = std::make_shared<TurningHost>();
  ui_->window().setRootViewController(host);
  host->addChildViewController(browserNav_);
  browserNav_->view()->setFrame(host->view()->bounds());
  // Flexible width and height make the browser follow the host's new bounds when the device turns.
  browserNav_->view()->setAutoresizingMask(platform::kViewAutoresizingFlexibleWidth |
                                          platform::kViewAutoresizingFlexibleHeight);
  host->view()->addSubview(browserNav_->view());
  browserNav_->didMoveToParentViewController(host.get());
  ui_->settle();
  waitUntilLoaded(*screen);
  tapMore();
  auto overlay = screen->operationView();
  ASSERT_TRUE(overlay);
  const double portrait = platform::Screen::main().bounds().size.width;
  // Element 2 of the layout's origins is the edit button's x for the given width.
  EXPECT_EQ(overlay->editButton().frame().origin.x, QMFileOperationView::buttonOrigins(portrait, false)[2]);

  platform::Application::shared().deliverDeviceOrientation(platform::InterfaceOrientation::LandscapeLeft);
  ui_->advance(platform::kRotationAnimationDuration);
  const double landscape = platform::Screen::main().bounds().size.width;
  ASSERT_GT(landscape, portrait);
  // After turning, all three buttons sit at the origins computed for the wider screen.
  const auto xs = QMFileOperationView::buttonOrigins(landscape, false);
  EXPECT_EQ(overlay->uploadButton().frame().origin.x, xs[0]);
  EXPECT_EQ(overlay->createButton().frame().origin.x, xs[1]);
  EXPECT_EQ(overlay->editButton().frame().origin.x, xs[2]);
  EXPECT_EQ(overlay->frame(), screen->view()->bounds()) << "still over the whole screen";
  // Turned, the buttons work as before.
  ui_->tap(overlay->editButton());
  ui_->advance(kQMFolderBatchViewDuration);
  EXPECT_TRUE(screen->isBatchEditing());
}

TEST_F(QMFolderBatchTest, WhileSearchingInBatchModeTheToolbarStaysInFrontOfTheResults) {
  // The query "a" matches a.txt and ab.txt, but not b.txt.
  for (const char* name : {"/a.txt", "/ab.txt", "/b.txt"}) addFile(name, name);
  auto screen = showBrowser("/");
  enterBatch(*screen);
  ui_->tap(screen->searchBar()->searchField());
  ui_->type("a");
  ui_->advance(kQMFolderSearchDelay);
  ASSERT_EQ(screen->searchResults().size(), 2u);
  // In batch mode, tapping a result selects it rather than opening it.
  ui_->tapRow(*screen->searchTableView(), IndexPath{0, 1});
  ASSERT_EQ(screen->selects().size(), 1u);
  EXPECT_EQ(screen->selects()[0]->fileName, "ab.txt");
  ASSERT_TRUE(screen->batchRemoveButton());
  EXPECT_EQ(titleOf(screen->batchRemoveButton()), localizedString("delete") + "(1)");
  // A person reaches the toolbar over the search list.
  ui_->tap(*screen->batchRemoveButton());
  ui_->advance(platform::kAlertAnimationDuration);
  // The delete button ends the search before it asks its question.
  EXPECT_FALSE(screen->isSearchResult()) << "the search ended first";
  EXPECT_EQ(ui_->alert().tag(), kQMFolderSheetDelete);
  ui_->alert().tap(localizedString("delete_alert_confirm"));
  waitForText("删除成功");
  // Only the selected ab.txt is removed.
  EXPECT_EQ(names("/"), (std::vector<std::string>{"a.txt", "b.txt"}));
}

// The application's top and the sharing screens as the browser reaches them.
struct RecordingShell : QMApplicationShell {
  std::shared_ptr<platform::ViewController> drawerController() override { return nullptr; }
  void showMainView() override {}
  void showLoginView() override {}
  void logoutCurrentUser() override {}
  void setActionSheet(std::shared_ptr<platform::ActionSheet> sheet) override { sheets.push_back(sheet); }
  std::vector<std::shared_ptr<platform::ActionSheet>> sheets;
};
// Records each share request as a text line so the test can compare them.
struct RecordingSharing : QMSharingModule {
  void shareObject(platform::ViewController&, const QMShareObject& object, int sourceType, int assetSize) override {
    lines.push_back("share " + (object.file ? object.file->fileName : "?") + " " + std::to_string(sourceType) + " " +
                    std::to_string(assetSize));
  }
  void shareFolder(platform::ViewController&, const std::shared_ptr<QMFile>& file, const std::string& path) override {
    lines.push_back("folder " + (file ? file->fileName : "?") + " in " + path);
  }
  std::shared_ptr<platform::View> progressLoadingViewForDownload(const std::shared_ptr<QMFile>&,
                                                                 DownloadCompletion) override {
    return nullptr;
  }
  std::vector<std::string> lines;
};

TEST_F(QMFolderBatchTest, TheShellKeepsEachSheetAndShareGoesToTheSharingScreens) {
  auto shell = std::make_shared<RecordingShell>();
  auto sharing = std::make_shared<RecordingSharing>();
  // Installed before the browser is shown; both are reset to null at the end of the test.
  QMApplicationShell::install(shell);
  QMSharingModule::install(sharing);
  addFile("/a.txt", "aaa");
  ASSERT_TRUE(drive_->addFolder(kUid, "/Docs"));
  auto screen = showBrowser("/");
  swipeButton(*screen, "a.txt", 0);
  ui_->alert().tap(localizedString("share"));
  swipeButton(*screen, "Docs", 0);
  ui_->alert().tap(localizedString("communize"));
  swipeButton(*screen, "a.txt", 1);
  ui_->alert().tap(localizedString("delete_alert_cancel"));
  // The three swipes hand over three sheets, in order: file more sheet, folder more sheet, delete
  // question.
  ASSERT_EQ(shell->sheets.size(), 3u);
  EXPECT_EQ(shell->sheets[0]->tag(), kQMFolderSheetMoreFile);
  EXPECT_EQ(shell->sheets[1]->tag(), kQMFolderSheetMoreFolder);
  EXPECT_EQ(shell->sheets[2]->tag(), kQMFolderSheetDelete);
  // The delete sheet was cancelled, so only the file share and the folder share reach the sharing
  // screens.
  EXPECT_EQ(sharing->lines, (std::vector<std::string>{"share a.txt 2 0", "folder Docs in /"}));
  // One E3028 event and one E3038 event are each sent once.
  EXPECT_EQ(taken("E3028"), 1u);
  EXPECT_EQ(taken("E3038"), 1u);
  QMApplicationShell::install(nullptr);
  QMSharingModule::install(nullptr);
}

}  // namespace
