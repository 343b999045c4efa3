// The road of a print order as a person walks it, driven through the UI
// driver against the local gateway, drive, photo service, file storage and
// print services over real HTTP, on the virtual clock: a signed-in user whose
// camera roll holds three photos, one already stored; the timeline (the tabs
// of "Pixory" inside the side-menu container) selects them and prints; the
// print queue, its removal, the floating button, the upload of the missing
// photo under the progress panel and the kit's order screen.
#include <gtest/gtest.h>

#include <algorithm>

#include "print/print_road_support.h"

namespace {

using platform::Value;

using printtest::PrintRoadTest;
using printtest::kDay1;

TEST_F(PrintRoadTest, TheSelectedPhotosGoThroughTheQueueAndTheUploadToTheKitsOrderScreen) {
  auto screen = printTheThree();
  ASSERT_TRUE(screen) << ui_->dump();
  EXPECT_FALSE(timeline_->isSelectingMode()) << "print left the mode first";
  ASSERT_EQ(listed().size(), 3u);
  EXPECT_EQ(storedInList(), 1u) << "the stored photo is listed by its stored id";
  const std::string grid = ui_->dump();
  EXPECT_NE(grid.find("冲印队列"), std::string::npos) << grid;
  ASSERT_EQ(ui_->find<PXPhotoSquareCell>().size(), 3u) << grid;

  // A long press on a photo only on the device, "从冲印队列删除".
  PXPhotoSquareCell* local = nullptr;
  for (auto* cell : ui_->find<PXPhotoSquareCell>())
    if (cell->photo() && !cell->photo()->remoteID.get()) local = cell;
  ASSERT_TRUE(local);
  const std::string removed = PXPrintPhotoService::printIdOf(*local->photo());
  ui_->longPress(*local);
  ui_->settle();
  ASSERT_TRUE(screen->isSelectingMode());
  ui_->tap(ui_->oneWithText("从冲印队列删除"));
  ui_->settle();
  EXPECT_EQ(listed().size(), 2u);
  EXPECT_FALSE(PXPrintPhotoService::sharedInstance().isPhotoIDSaved(removed));
  EXPECT_EQ(ui_->find<PXPhotoSquareCell>().size(), 2u);

  // Closed, the floating button shows the count and opens the queue again.
  tapBarItem(screen->navigationItem().leftBarButtonItem());
  ui_->advance(platform::kModalTransitionDuration);
  EXPECT_FALSE(printScreen());
  const auto& button = PXPrintPhotoService::sharedInstance().btnPresentPrintController();
  ASSERT_TRUE(button && button->window()) << ui_->dump();
  auto* badge = dynamic_cast<platform::Label*>(button->viewWithTag(kPXPrintBadgeTag));
  ASSERT_TRUE(badge);
  EXPECT_EQ(badge->text(), "2");
  ui_->tap(*button);
  ui_->advance(platform::kModalTransitionDuration);
  ASSERT_TRUE(drive([&] { return printScreen() && !printScreen()->navigationController()->isBeingPresented(); }));
  screen = printScreen();
  ui_->settle();
  EXPECT_EQ(ui_->find<PXPhotoSquareCell>().size(), 2u) << ui_->dump();

  // Print: the missing photo goes up under the progress panel (its commit
  // held, so the panel is seen), then the kit's order screen takes a project
  // of two addresses.
  gateway_->holdAction("addFile");
  // The checkout's start-up is its own tests'; here it finds what it needs.
  holdCheckoutStartUpResults();
  tapPrint();
  ASSERT_TRUE(screen->progressView() && screen->progressView()->window());
  const std::string uploading = ui_->dump();
  EXPECT_NE(uploading.find("正在上传冲印照片"), std::string::npos) << uploading;
  gateway_->releaseAction("addFile");
  ASSERT_TRUE(drive([&] { return screen->presentedViewController() != nullptr || ui_->dump().find("上传文件失败") != std::string::npos; }))
      << ui_->dump();
  ASSERT_TRUE(screen->presentedViewController()) << ui_->dump();
  ui_->advance(platform::kModalTransitionDuration);
  EXPECT_FALSE(screen->progressView());
  EXPECT_EQ(storedInList(), 2u) << "the uploaded photo is listed by its stored id now";
  auto project = std::dynamic_pointer_cast<GLWProjectPrints>(GLWWidgetController::sharedController().project());
  ASSERT_TRUE(project);
  ASSERT_EQ(project->photoList().size(), 2u);
  for (const auto& image : project->photoList()) {
    ASSERT_TRUE(image->url());
    EXPECT_EQ(image->url()->absoluteString().rfind("http://" + endpoints_.downloadHost + "/rest/1.0/image?token=", 0),
              0u);
  }
  const std::string kit = ui_->dump();
  const std::string summary = "Label text=\"" + GLWUIUtils::text("ORDER SUMMARY") + "\"";
  EXPECT_NE(kit.find(summary), std::string::npos) << kit;

  // The kit's way back closes it all.
  platform::NotificationCenter::defaultCenter().post(kGLWBackToAppNotification);
  ui_->settle();
  ui_->advance(platform::kModalTransitionDuration);
  EXPECT_EQ(shell_->drawer->presentedViewController(), nullptr);
  EXPECT_EQ(tabs_->presentedViewController(), nullptr);
  EXPECT_EQ(ui_->dump().find(summary), std::string::npos);
}

TEST_F(PrintRoadTest, AnUploadTheStorageRefusesShowsTheAlertAndKeepsTheList) {
  auto screen = printTheThree();
  ASSERT_TRUE(screen) << ui_->dump();
  const auto before = listed();
  ASSERT_EQ(before.size(), 3u);
  const localsvc::ScriptedAnswer refusal{.body = localsvc::StorageService::envelope(33, "full")};
  hosts_.upload().script("POST", "/rest/1.0/file", refusal);
  hosts_.upload().script("POST", "/rest/1.0/file/chunk", refusal);
  tapPrint();
  ASSERT_TRUE(drive([&] { return platform::ModalRegistry::front() != nullptr; })) << ui_->dump();
  EXPECT_EQ(ui_->alert().title(), "提示");
  EXPECT_EQ(ui_->alert().message(), "上传文件失败");
  const std::string shown = ui_->dump();
  EXPECT_NE(shown.find("上传文件失败"), std::string::npos) << shown;
  ui_->alert().tap("知道了");
  ui_->settle();
  EXPECT_FALSE(screen->progressView());
  EXPECT_FALSE(screen->presentedViewController()) << "no order without the photos";
  EXPECT_EQ(listed(), before) << "the list is kept";
  EXPECT_EQ(ui_->find<PXPhotoSquareCell>().size(), 3u);
}

TEST_F(PrintRoadTest, AQueueOfThirtyScrollsToItsLastPhoto) {
  std::vector<std::string> ids;
  for (int i = 0; i < 30; ++i) {
    auto picture = QMPicture::create();
    picture->photoID = "S-" + std::to_string(i);
    picture->time = kDay1 + i;
    picture->gcid = "G-" + std::to_string(i);
    picture->tesselId = "T-" + std::to_string(i);
    ASSERT_TRUE(picture->save());
    ids.push_back(picture->photoID);
  }
  PXPrintPhotoService::sharedInstance().addPhotoIDsToPrint(ids);
  ASSERT_EQ(listed().size(), 30u);
  shell_ = std::make_shared<printtest::DrawerShell>();
  shell_->drawer = std::make_shared<VelourViewController>(std::make_shared<platform::ViewController>(),
                                                          std::make_shared<platform::ViewController>());
  QMApplicationShell::install(shell_);
  ui_->window().setRootViewController(shell_->drawer);
  ui_->settle();
  PXPrintPhotoService::sharedInstance().showPrintListButton();
  const auto& button = PXPrintPhotoService::sharedInstance().btnPresentPrintController();
  ASSERT_TRUE(button && button->window());
  EXPECT_EQ(dynamic_cast<platform::Label*>(button->viewWithTag(kPXPrintBadgeTag))->text(), "30");
  ui_->tap(*button);
  ui_->advance(platform::kModalTransitionDuration);
  ASSERT_TRUE(drive([&] { return printScreen() && !printScreen()->navigationController()->isBeingPresented(); }));
  auto screen = printScreen();
  auto& grid = *screen->photoListCollView();
  ui_->settle();
  EXPECT_EQ(grid.numberOfItemsInSection(0), 30);
  const auto inset = grid.contentInset();
  const double end = grid.contentSize().height + inset.bottom - grid.bounds().height();
  ASSERT_GT(end, 0) << "thirty photos are more than a screen";
  ui_->scrollTo(grid, {0, end});
  ui_->settle();
  bool lastShown = false;
  const platform::Rect visible = grid.convertRectToView(grid.bounds(), nullptr);
  for (auto* cell : ui_->find<PXPhotoSquareCell>()) {
    const platform::Rect at = cell->convertRectToView(cell->bounds(), nullptr);
    if (cell->indexPath() && cell->indexPath()->item() == 29 && at.minY() >= visible.minY() &&
        at.maxY() <= visible.maxY())
      lastShown = true;
  }
  EXPECT_TRUE(lastShown) << ui_->dump();
}

}  // namespace
