/*
 * Builds and fills one row of a folder listing: a thumbnail, a name label, a meta line, a small
 * download-state mark, a selection button and a progress bar. prototype creates the thumbnail, the
 * selection button and the progress bar, then awakeFromNib adds the other views and registers two
 * notification observers. So awakeFromNib must run after those three views exist, on a cell held
 * by a shared_ptr. setFile stores the entry and, through setupWithFile, fills the views and picks
 * the mark from the entry's download task. The observers later replace or clear that task when a
 * download of the same entry object is enqueued or the task's record is deleted.
 */
#include "browser/QMFolderCell.h"

#include "album/model/Cache/UIImageViewPXPhoto.h"
#include "app/Categories/UIKitExtensions.h"
#include "browser/QMFileHelper.h"
#include "browser/UIViewController+ToobarOperation.h"
#include "platform/core/check.h"
#include "platform/core/weak_ptr.h"
#include "platform/db/record.h"
#include "platform/image/named_images.h"
#include "platform/ui/screen.h"
#include "transfer/Services/QMFileService/QMFile+Download.h"

using namespace platform;

namespace {

// Side of the square thumbnail; with its origin at (15, 10) its bottom-right corner lands at (57,
// 52), where the status mark is centred.
constexpr double kThumbnailSide = 42;
// Side of the download-state mark; centring it on (57, 52) gives it the frame (49.5, 44.5, 15,
// 15).
constexpr double kStatusSide = 15;

}  // namespace

QMFolderCell::QMFolderCell(std::string reuseIdentifier)
    : SwipeableTableViewCell(TableViewCellStyle::Default, std::move(reuseIdentifier)) {}

// Creates a cell as wide as the main screen and one row high, then adds the three views
// awakeFromNib relies on. It hides the default text label, because title_ takes its place, and
// only then wakes the cell.
std::shared_ptr<QMFolderCell> QMFolderCell::prototype(const std::string& reuseIdentifier) {
  auto cell = std::make_shared<QMFolderCell>(reuseIdentifier);
  const double width = Screen::main().bounds().size.width;
  cell->setFrame(Rect::make(0, 0, width, kQMFolderCellHeight));
  cell->thumbnil_ = std::make_shared<ImageView>(Rect::make(15, 10, kThumbnailSide, kThumbnailSide));
  cell->contentView().addSubview(cell->thumbnil_);
  // The selection button sits 40 points from the right edge and starts hidden; setMSelect changes
  // only its selected state, not its visibility.
  cell->selectTag_ = std::make_shared<Button>(Rect::make(width - 40, 16, 30, 30));
  cell->selectTag_->setHidden(true);
  cell->contentView().addSubview(cell->selectTag_);
  cell->progress_ = std::make_shared<ProgressView>(Rect::make(65, 42, width - 75, 2));
  cell->contentView().addSubview(cell->progress_);
  cell->textLabel().setHidden(true);
  cell->awakeFromNib();
  return cell;
}

// Adds the title, the meta line and the status mark, and resets the progress bar. Needs thumbnil_
// and progress_ already set, as prototype does, and the cell owned by a shared_ptr, because
// shared_from_this is taken below.
void QMFolderCell::awakeFromNib() {
  const double width = Screen::main().bounds().size.width;
  setBackgroundColor(colorWithHexString("F8F8F8"));
  contentView().setBackgroundColor(colorWithHexString("#F8F8F8"));
  auto selected = std::make_shared<View>(bounds());
  selected->setBackgroundColor(colorWithHexString("#e5e5e5"));
  setSelectedBackgroundView(selected);

  title_ = std::make_shared<QMColorLabel>(Rect::make(65, 12, width - 75, 20));
  title_->setFont(Font::systemFontOfSize(15));
  title_->setBackgroundColor(Color::clearColor());
  title_->setTextColor(colorWithHexString("333333"));
  contentView().addSubview(title_);

  info_ = std::make_shared<Label>(Rect::make(65, 37, width - 75, 15));
  info_->setFont(Font::systemFontOfSize(9));
  info_->setBackgroundColor(Color::clearColor());
  info_->setTextColor(colorWithHexString("999999"));
  contentView().addSubview(info_);

  progress_->setHidden(true);
  progress_->setProgress(0);
  thumbnil_->setContentMode(ContentMode::ScaleToFill);

  // The mark is placed from the thumbnail's frame at this moment, so the thumbnail must already
  // have its final frame.
  const Rect thumb = thumbnil_->frame();
  statusImageView_ = std::make_shared<ImageView>(Rect::make(0, 0, kStatusSide, kStatusSide));
  statusImageView_->setCenter({thumb.maxX(), thumb.maxY()});
  contentView().addSubview(statusImageView_);

  // The observers get only a weak_ptr to the cell and run their handlers on the main queue; the
  // returned Observation tokens are kept in enqueued_ and deleted_.
  auto self = std::static_pointer_cast<QMFolderCell>(shared_from_this());
  std::weak_ptr<QMFolderCell> weak = self;
  auto& center = NotificationCenter::defaultCenter();
  enqueued_ = center.addObserver(kUIQMFileDidEnqueueDownload, nullptr, DispatchQueue::mainQueue(),
                                 bindWeak(weak, &QMFolderCell::taskEnqueued));
  deleted_ = center.addObserver(kRecordsDidDeleteNotification, nullptr, DispatchQueue::mainQueue(),
                                bindWeak(weak, &QMFolderCell::recordsDeleted));
}

// Passing null twice returns early. A null after an entry is stored, but the views are left as
// they were, since setupWithFile runs only for a non-null file.
void QMFolderCell::setFile(std::shared_ptr<QMFile> file) {
  // The same entry again is refilled only when it was renamed since.
  if (file == file_ && (!file || (file->fileName == shownName_ && file->path() == shownPath_))) return;
  file_ = std::move(file);
  if (file_) setupWithFile(*file_);
}

// Records the shown name and path so setFile can detect a rename, then fills the title, thumbnail
// and meta line. For an image, the type icon is the placeholder while setImageWithFile loads the
// stored image. A missing meta line becomes an empty string, as for a folder.
void QMFolderCell::setupWithFile(const QMFile& file) {
  shownName_ = file.fileName;
  shownPath_ = file.path();
  title_->setText(file.fileName);
  auto icon = QMFileHelper::iconImageWithFile(file);
  if (file.isImage())
    setImageWithFile(*thumbnil_, file, icon);
  else
    thumbnil_->setImage(icon);
  info_->setText(file.metaInfo().value_or(""));
  auto task = associatedDownloadTask(file);
  // A task in state 0 counts as no task at all, so fileDownloadTask_ stays null instead of holding
  // it.
  if (task && task->state == 0) task = nullptr;
  refreshDownloadStatusWithTask(std::move(task));
  // The title's vertical position depends on whether the entry is a folder, so layout must run
  // again.
  setNeedsLayout();
}

void QMFolderCell::setMSelect(bool selected) {
  mSelect_ = selected;
  selectTag_->setSelected(selected);
}

// Maps a task to the mark's status. No task, state 0, cancelled and failed give None, and
// completed gives Downloaded. Every other state, including values past the named ones, falls to
// the default and gives Downloading.
int QMFolderCell::downloadStatusOfTask(const QMDownloadTask* task) {
  if (!task) return QMFileDownloadStatusNone;
  switch (task->state) {
    case 0:
    case QMDownloadTaskStateCancelled:
    case QMDownloadTaskStateFailed:
      return QMFileDownloadStatusNone;
    case QMDownloadTaskStateCompleted:
      return QMFileDownloadStatusDownloaded;
    default:
      return QMFileDownloadStatusDownloading;
  }
}

int QMFolderCell::fileDownloadStatus() const { return downloadStatusOfTask(fileDownloadTask_.get()); }

// Asserts the main thread. It replaces the held task first and then derives the mark from it, so
// fileDownloadStatus and the shown image always match fileDownloadTask_.
void QMFolderCell::refreshDownloadStatusWithTask(std::shared_ptr<QMDownloadTask> task) {
  assertOnMain();
  fileDownloadTask_ = std::move(task);
  switch (fileDownloadStatus()) {
    case QMFileDownloadStatusDownloaded:
      statusImageView_->setImage(imageNamed("icon_file_downloaded"));
      break;
    case QMFileDownloadStatusDownloading:
      statusImageView_->setImage(imageNamed("icon_file_downloading"));
      break;
    default:
      statusImageView_->setImage(nullptr);
  }
}

// Below 2 percent the meta line stays visible and the bar hidden. From 2 on, the bar replaces the
// meta line and shows percentage / 100, so 40 animates the bar to 0.4.
void QMFolderCell::setUploadProgress(int percentage) {
  if (percentage < 2) {
    info_->setHidden(false);
    progress_->setHidden(true);
  } else {
    info_->setHidden(true);
    progress_->setHidden(false);
    progress_->setProgress(percentage / 100.0, true);
  }
}

// A folder's title is centred on the thumbnail's centre (y = 10 + 21 = 31). Any other entry gets y
// = 22, which also undoes the folder position when a reused cell switches to a file.
void QMFolderCell::layoutSubviews() {
  SwipeableTableViewCell::layoutSubviews();
  const bool folder = file_ && file_->isDir();
  title_->setCenter({title_->center().x, folder ? thumbnil_->center().y : 22});
}

// Only the progress bar is reset here; the meta line's hidden state and the shown entry stay until
// the next setUploadProgress or setFile.
void QMFolderCell::prepareForReuse() {
  SwipeableTableViewCell::prepareForReuse();
  progress_->setHidden(true);
  progress_->setProgress(0);
}

// Matches by object identity, not by path, so an enqueue posted for another QMFile object with the
// same path leaves this row unchanged.
void QMFolderCell::taskEnqueued(const Notification& n) {
  if (!file_ || n.object != file_.get()) return;
  refreshDownloadStatusWithTask(n.userInfo["task"].object<QMDownloadTask>());
}

// Acts only when a task is held and the notification's object is the QMDownloadTask class. It
// scans the deleted records for that exact shared_ptr and clears the mark on the first match.
void QMFolderCell::recordsDeleted(const Notification& n) {
  if (!fileDownloadTask_ || n.object != classObject<QMDownloadTask>()) return;
  for (const auto& task : recordsIn<QMDownloadTask>(n))
    if (task == fileDownloadTask_) {
      refreshDownloadStatusWithTask(nullptr);
      return;
    }
}
