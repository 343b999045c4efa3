/*
 * Exercises QMFolderCell through a prototype cell placed in the fixture's window. It covers the
 * folder and file layouts, the mapping from each task state to the download mark, and the enqueue
 * and deletion observers. It also checks that an unchanged entry is not refilled, that the image
 * thumbnail arrives later, and how the upload progress bar behaves. Each test starts from a fresh
 * prototype and an emptied shared image cache, and calls settle so queued main-thread work and
 * layout run before checking.
 */
#include "browser/QMFolderCell.h"

#include <gtest/gtest.h>

#include "browser/QMFileHelper.h"
#include "browser/UIViewController+ToobarOperation.h"
#include "browser/test_support.h"
#include "platform/image/codec.h"
#include "platform/ui/image_cache.h"

namespace {

using namespace browsertest;

class QMFolderCellTest : public BrowserFixture {
 protected:
  void SetUp() override {
    BrowserFixture::SetUp();
    // Emptied so an image stored by an earlier test is not found here; the image test expects the
    // type icon to show first.
    platform::ImageCache::resetSharedImageCache();
    cell_ = QMFolderCell::prototype(kQMFolderCellIdentifier);
    ui_->window().addSubview(cell_);
    ui_->settle();
  }
  // Yields "none" for no image and "unnamed" for an image without a name, so the cases can compare
  // plain strings.
  static std::string imageName(const platform::ImageView& view) {
    return view.image() ? view.image()->name().value_or("unnamed") : std::string("none");
  }
  std::shared_ptr<QMFolderCell> cell_;
};

TEST_F(QMFolderCellTest, AFolderRowHasItsIconNoMetaLineAndItsNameCentredOnTheIcon) {
  auto folder = entry("/Documents", "", "", 0);
  folder->fileType = 1;
  cell_->setFile(folder);
  ui_->settle();
  EXPECT_EQ(cell_->title().text(), "Documents");
  EXPECT_EQ(cell_->info().text(), "");
  EXPECT_EQ(cell_->thumbnil().image(), QMFileHelper::iconImageWithFile(*folder));
  EXPECT_EQ(cell_->title().center().y, cell_->thumbnil().center().y);
  // The mark is centred on the thumbnail's corner (15 + 42, 10 + 42), so its origin is that point
  // minus half of 15.
  EXPECT_EQ(cell_->statusImageView().frame(), platform::Rect::make(57 - 7.5, 52 - 7.5, 15, 15));

  auto file = entry("/notes.txt", "T-notes", "G-notes", 2048);
  file->lastModifyDate = 1700000000;
  cell_->setFile(file);
  ui_->settle();
  // A non-folder's title goes back to y = 22, even though this same cell was just laid out as a
  // folder.
  EXPECT_EQ(cell_->title().center().y, 22);
  EXPECT_EQ(cell_->info().text(), file->metaInfo().value_or("?"));
  EXPECT_FALSE(cell_->info().text().empty());
  EXPECT_EQ(cell_->statusImageView().image(), nullptr) << "no download, no mark";
}

TEST_F(QMFolderCellTest, TheDownloadMarkFollowsTheTasksState) {
  struct Case {
    std::uint64_t state;
    int status;
    const char* mark;
  };
  // Each row gives a state, the expected status (0 none, 1 downloaded, 2 downloading) and the
  // expected mark; 8 lies past the named states and still reads as downloading.
  const Case cases[] = {{0, 0, "none"},
                        {QMDownloadTaskStateWaiting, 2, "icon_file_downloading"},
                        {QMDownloadTaskStateRunning, 2, "icon_file_downloading"},
                        {QMDownloadTaskStatePaused, 2, "icon_file_downloading"},
                        {QMDownloadTaskStateStopped, 2, "icon_file_downloading"},
                        {QMDownloadTaskStateCancelled, 0, "none"},
                        {QMDownloadTaskStateCompleted, 1, "icon_file_downloaded"},
                        {QMDownloadTaskStateFailed, 0, "none"},
                        {8, 2, "icon_file_downloading"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    auto task = QMDownloadTask::create();
    task->state = c.state;
    cell_->refreshDownloadStatusWithTask(task);
    EXPECT_EQ(cell_->fileDownloadStatus(), c.status);
    EXPECT_EQ(imageName(cell_->statusImageView()), c.mark);
  }
  // A null task clears both the status and the mark.
  cell_->refreshDownloadStatusWithTask(nullptr);
  EXPECT_EQ(cell_->fileDownloadStatus(), 0);
  EXPECT_EQ(imageName(cell_->statusImageView()), "none");
}

TEST_F(QMFolderCellTest, AnEnqueuedDownloadOfTheSameEntryShowsItsMarkAndTheTasksDeletionClearsIt) {
  auto file = addFile("/docs/report.pdf", "%PDF report");
  cell_->setFile(file);
  ui_->settle();
  auto task = QMDownloadTask::create();
  task->tesselId = *file->tesselId;
  task->gcid = *file->gcid;
  task->fileName = file->fileName;
  task->remoteURL = file->path();
  // The task is saved as a record so that deleteRecord below goes through the record layer's
  // deletion notification.
  task->filePath = *QMFileIdPath(task->tesselId);
  task->state = QMDownloadTaskStateRunning;
  task->options = QMDownloadTaskOptionPersist;
  task->didInit();
  ASSERT_TRUE(task->save());

  // Another entry object of the same path is not this row.
  auto twin = entry(file->path(), *file->tesselId, *file->gcid, file->fileSize);
  auto& center = platform::NotificationCenter::defaultCenter();
  // twin has the same path and ids but is a different object, so the cell ignores this post.
  center.post(kUIQMFileDidEnqueueDownload, twin.get(), platform::Value(platform::Dict{{"task", platform::Value::object(task)}}));
  ui_->settle();
  EXPECT_EQ(imageName(cell_->statusImageView()), "none");

  center.post(kUIQMFileDidEnqueueDownload, file.get(), platform::Value(platform::Dict{{"task", platform::Value::object(task)}}));
  ui_->settle();
  EXPECT_EQ(imageName(cell_->statusImageView()), "icon_file_downloading");
  EXPECT_EQ(cell_->fileDownloadTask(), task);

  ASSERT_TRUE(task->deleteRecord());
  // Waits because the deletion notice reaches the cell through the main queue.
  waitFor([&] { return cell_->fileDownloadTask() == nullptr; }, "the deleted task's mark to go");
  EXPECT_EQ(imageName(cell_->statusImageView()), "none");
}

TEST_F(QMFolderCellTest, TheSameEntryIsNotRefilledUnlessItWasRenamed) {
  auto file = entry("/a.txt", "T-a", "G-a", 10);
  cell_->setFile(file);
  // Writing over the title shows whether setFile refills: an unchanged entry leaves the scribble
  // in place.
  cell_->title().setText("scribbled");
  cell_->setFile(file);
  EXPECT_EQ(cell_->title().text(), "scribbled") << "the same unchanged entry is not refilled";

  // A rename changes the entry object the table hands in again.
  file->fileName = "b.txt";
  // The name now differs from the one recorded when the cell was filled, so the same object is
  // filled again.
  cell_->setFile(file);
  EXPECT_EQ(cell_->title().text(), "b.txt");
}

TEST_F(QMFolderCellTest, AnImageRowShowsItsIconAtOnceAndItsStoredImageWhenItComes) {
  // A real 400 by 300 JPEG is stored so the image loader has content to decode.
  const auto bytes = platform::encodeJPEG(platform::Bitmap::filled(400, 300, {200, 100, 50, 255}), {}).value();
  const std::string content(bytes.begin(), bytes.end());
  auto photo = addFile("/Photos/IMG_1.JPG", content);
  const auto icon = QMFileHelper::iconImageWithFile(*photo);
  cell_->setFile(photo);
  EXPECT_EQ(cell_->thumbnil().image(), icon) << "the type icon first";
  // The stored image replaces the icon asynchronously, so the check waits for it.
  waitFor([&] { return cell_->thumbnil().image() != icon; }, "the stored image");
  ASSERT_TRUE(cell_->thumbnil().image());
  EXPECT_GT(cell_->thumbnil().image()->size().width, 0);
}

TEST_F(QMFolderCellTest, TheUploadProgressSwapsTheMetaLineForTheBar) {
  // 1 is below the threshold of 2, so the meta line stays.
  cell_->setUploadProgress(1);
  EXPECT_FALSE(cell_->info().isHidden());
  EXPECT_TRUE(cell_->progress().isHidden());
  cell_->setUploadProgress(40);
  EXPECT_TRUE(cell_->info().isHidden());
  EXPECT_FALSE(cell_->progress().isHidden());
  EXPECT_DOUBLE_EQ(cell_->progress().progress(), 0.4);
  // Reuse hides and zeroes the bar; the selection checks that follow use the same cell.
  cell_->prepareForReuse();
  EXPECT_TRUE(cell_->progress().isHidden());
  EXPECT_EQ(cell_->progress().progress(), 0);
  cell_->setMSelect(true);
  EXPECT_TRUE(cell_->mSelect());
  EXPECT_TRUE(cell_->selectTag().isSelected());
}

}  // namespace
