// QMFolderCell: the row of the folder browser's listing and search results:
// a thumbnail or type icon, the entry's name, its meta line (modification
// time and size; none for a folder), a 15 by 15 mark of its download state
// centred on the thumbnail's bottom-right corner, the batch selection mark
// and an upload progress bar (hidden). A swipeable cell: the browser gives
// it its utility buttons.
//
// Made as the prototype "QMFolderCell" of the browser's list (`prototype`:
// the thumbnail, the selection mark and the progress bar, then
// `awakeFromNib` builds the rest and registers the two observers).
//
// Filling: `setFile` fills the cell (`setupWithFile`) for another entry
// object, and again for the same object when its name or path changed since
// it was shown (a rename), never for the same unchanged entry. The title is
// the name (through QMColorLabel, so the search can colour a match), the
// thumbnail the type icon (QMFileHelper) or, for an image, the stored image
// through the photo image cache with the icon as placeholder; the download
// task (`associatedDownloadTask`, when its state is not 0) gives the mark:
//   none, state 0, 5 (cancelled), 7 (failed): status 0, no mark;
//   states 1 to 4 and above 7: status 2, "icon_file_downloading";
//   state 6 (completed): status 1, "icon_file_downloaded".
// Observers: "UIQMFileDidEnqueueDownload" for the very entry held shows that
// task's mark; the record layer's deletion of the held task clears it.
//
// Threads: main thread only (checked where a mark is shown). Ownership: the
// cell holds its entry and task; the observers go with the cell.
// Failure: none.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/View/QMWidgets.h"
#include "platform/core/notification_center.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/progress_view.h"
#include "platform/ui/swipeable_table_view_cell.h"
#include "transfer/Services/QMDownloadManager/QMDownloadTask.h"
#include "transfer/Services/QMFileService/QMFile.h"

inline constexpr const char* kQMFolderCellIdentifier = "QMFolderCell";
inline constexpr double kQMFolderCellHeight = 62;

enum QMFileDownloadStatus : int { QMFileDownloadStatusNone = 0, QMFileDownloadStatusDownloaded = 1, QMFileDownloadStatusDownloading = 2 };

class QMFolderCell : public platform::SwipeableTableViewCell {
 public:
  explicit QMFolderCell(std::string reuseIdentifier = kQMFolderCellIdentifier);
  // The prototype of the browser's list, woken.
  static std::shared_ptr<QMFolderCell> prototype(const std::string& reuseIdentifier);
  void awakeFromNib();

  const std::shared_ptr<QMFile>& file() const { return file_; }
  void setFile(std::shared_ptr<QMFile> file);
  void setupWithFile(const QMFile& file);

  bool mSelect() const { return mSelect_; }
  void setMSelect(bool selected);

  const std::shared_ptr<QMDownloadTask>& fileDownloadTask() const { return fileDownloadTask_; }
  void refreshDownloadStatusWithTask(std::shared_ptr<QMDownloadTask> task);
  int fileDownloadStatus() const;
  static int downloadStatusOfTask(const QMDownloadTask* task);

  void setUploadProgress(int percentage);

  platform::ImageView& thumbnil() const { return *thumbnil_; }
  platform::Button& selectTag() const { return *selectTag_; }
  platform::ProgressView& progress() const { return *progress_; }
  QMColorLabel& title() const { return *title_; }
  platform::Label& info() const { return *info_; }
  platform::ImageView& statusImageView() const { return *statusImageView_; }

  void layoutSubviews() override;
  void prepareForReuse() override;

 private:
  void taskEnqueued(const platform::Notification& n);
  void recordsDeleted(const platform::Notification& n);

  std::shared_ptr<platform::ImageView> thumbnil_;
  std::shared_ptr<platform::Button> selectTag_;
  std::shared_ptr<platform::ProgressView> progress_;
  std::shared_ptr<QMColorLabel> title_;
  std::shared_ptr<platform::Label> info_;
  std::shared_ptr<platform::ImageView> statusImageView_;
  std::shared_ptr<QMFile> file_;
  // The name and path the cell was filled with.
  std::string shownName_;
  std::string shownPath_;
  bool mSelect_ = false;
  std::shared_ptr<QMDownloadTask> fileDownloadTask_;
  platform::Observation enqueued_;
  platform::Observation deleted_;
};
