// The transfer list's row and section header.
//
// `PXFileTransferCell` shows one download or upload task (setting one drops
// the other): the thumbnail (an image name: the stored image through the
// asset image cache at size 160 with the placeholder
// "px_default_placeholder_image"; other names the type icon of size 4), the
// name, the state line (`progressLabel`), the speed or size (`speedLabel`),
// the progress bar and, for downloads, the start/stop/retry button:
//
//   download 1 waiting  "等待中..."                                bar   stop
//            2 running  "%@/%@ %li%%", speed                       bar   stop (tap: stop)
//            3 paused   "%@/%@ %li%% 暂停下载", off Wi-Fi
//                       "正在等待 Wi-Fi 连接"                       bar   start (tap: resume)
//            4 stopped  "%@/%@ %li%% 暂停下载"                      bar   start (tap: resume)
//            6 done     the creation time, the total size           -     -
//            7 failed   "下载失败，请点击重试"                       bar 0 retry (tap: resume)
//   upload   0 waiting  "等待中...", off Wi-Fi "正在等待 Wi-Fi 连接" bar
//            1 running  "%@/%@ %li%%", speed                       bar
//            2, 5       "已停止上传"                                -
//            3 done     the creation time, the file size           -
//            4 failed   "上传失败，请点击重试"                       bar 0
// Other states leave the texts and the bar as they were. A tap on the button
// acts on the shared download queue; the row changes when the task's new
// state comes back through the list. Normal mode puts the content at the
// constants −39 and 0 (`leftConstraint`, `rightConstraint`: the task view
// spans [39 + left, width + right]); selection mode at −9 and −30 with the
// check button shown; the switches animate over
// kPXFileTransferModeAnimationDuration, the resets do not.
//
// `PXFileTransferSectionHeaderView` shows the section's title, a check
// button (selection mode) that selects the whole section, and, on the
// download list's first section in normal mode, the start/stop-all button:
// "file_transfer_button_all_off" while nothing runs, "..._all_on" while
// something does; a tap asks the delegate to start or stop all, shows
// "file_transfer_icon_button_start_un" or "..._stop_un" and ignores taps
// until a layout sees the tasks in the asked state. In selection mode a tap
// on the header flips its section's selection.
//
// Threads: main thread only. Ownership: a row holds its task; the header's
// delegate (the list) is held weakly. Failure: none; unknown states change
// nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/View/PXCheckButton.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/progress_view.h"
#include "platform/ui/table_view.h"
#include "platform/ui/table_view_cell.h"
#include "transfer/Services/QMDownloadManager/QMDownloadTask.h"
#include "transfer/Services/QMUploadManager/QMUploadTask.h"

inline constexpr const char* kPXFileTransferCellIdentifier = "PXFileTransferCell";
inline constexpr double kPXFileTransferModeAnimationDuration = 0.3;
inline constexpr double kPXFileTransferRowHeight = 65;
inline constexpr double kPXFileTransferHeaderHeight = 40;
inline constexpr double kPXFileTransferNormalLeft = -39;
inline constexpr double kPXFileTransferNormalRight = 0;
inline constexpr double kPXFileTransferSelectingLeft = -9;
inline constexpr double kPXFileTransferSelectingRight = -30;
inline constexpr const char* kPXTransferWaitingText = "等待中...";
inline constexpr const char* kPXTransferWaitingWiFiText = "正在等待 Wi-Fi 连接";
inline constexpr const char* kPXTransferUploadStoppedText = "已停止上传";
inline constexpr const char* kPXTransferUploadFailedText = "上传失败，请点击重试";
inline constexpr const char* kPXTransferDownloadFailedText = "下载失败，请点击重试";

class PXFileTransferCell : public platform::TableViewCell {
 public:
  PXFileTransferCell(platform::TableViewCellStyle style, std::string reuseIdentifier);
  // The row as the storyboard's prototype makes it.
  static std::shared_ptr<PXFileTransferCell> prototype(const std::string& reuseIdentifier);

  const std::shared_ptr<QMDownloadTask>& downloadTask() const { return downloadTask_; }
  const std::shared_ptr<QMUploadTask>& uploadTask() const { return uploadTask_; }
  void setDownloadTask(std::shared_ptr<QMDownloadTask> task);
  void setUploadTask(std::shared_ptr<QMUploadTask> task);
  platform::IndexPath indexPath() const { return indexPath_; }
  void setIndexPath(platform::IndexPath indexPath) { indexPath_ = indexPath; }
  bool isSelectingMode() const { return isSelectingMode_; }

  void resetCellToNormal();
  void resetCellToSelecting();
  void switchToSelectingMode();
  void switchToNormalMode();
  void updateSelectState(bool selected);
  void operatingButtonAction();

  platform::View& taskView() const { return *taskView_; }
  PXCheckButton& selectButton() const { return *selectButton_; }
  platform::ImageView& fileImageView() const { return *fileImageView_; }
  platform::ProgressView& progessView() const { return *progessView_; }
  platform::Label& fileTitleLabel() const { return *fileTitleLabel_; }
  platform::Label& progressLabel() const { return *progressLabel_; }
  platform::Label& speedLabel() const { return *speedLabel_; }
  platform::Button& operatingButton() const { return *operatingButton_; }
  double leftConstraint() const { return left_; }
  double rightConstraint() const { return right_; }

  void layoutSubviews() override;

 private:
  void initCell();
  void setOperatingButtonImage();
  void setConstraints(double left, double right);
  bool showsOperatingButton() const;

  std::shared_ptr<platform::View> taskView_;
  std::shared_ptr<PXCheckButton> selectButton_;
  std::shared_ptr<platform::ImageView> fileImageView_;
  std::shared_ptr<platform::ProgressView> progessView_;
  std::shared_ptr<platform::Label> fileTitleLabel_;
  std::shared_ptr<platform::Label> progressLabel_;
  std::shared_ptr<platform::Label> speedLabel_;
  std::shared_ptr<platform::Button> operatingButton_;
  std::shared_ptr<QMDownloadTask> downloadTask_;
  std::shared_ptr<QMUploadTask> uploadTask_;
  platform::IndexPath indexPath_{0, 0};
  bool isSelectingMode_ = false;
  double left_ = kPXFileTransferNormalLeft;
  double right_ = kPXFileTransferNormalRight;
};

class PXFileTransferSectionHeaderView;

class PXFileTransferSectionHeaderViewDelegate {
 public:
  virtual ~PXFileTransferSectionHeaderViewDelegate() = default;
  virtual void updateAllRowsSelectionStateInSection(std::int64_t section, bool selected) = 0;
  virtual bool isAllRowsSelected(std::int64_t section) = 0;
  virtual void switchAllTasks(bool start) = 0;
  virtual bool allAllTaskStop() = 0;
  virtual bool isUploadList() = 0;
};

class PXFileTransferSectionHeaderView : public platform::TableViewHeaderFooterView, public PXCheckButtonDelegate {
 public:
  // A header whose check button tells it (use this rather than the constructor).
  static std::shared_ptr<PXFileTransferSectionHeaderView> create(const platform::Rect& frame);
  explicit PXFileTransferSectionHeaderView(const platform::Rect& frame);

  std::shared_ptr<PXFileTransferSectionHeaderViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<PXFileTransferSectionHeaderViewDelegate> delegate) { delegate_ = std::move(delegate); }
  std::int64_t section() const { return section_; }
  void setSection(std::int64_t section) { section_ = section; }
  platform::Label& sectionTitleLabel() const { return *sectionTitleLabel_; }
  PXCheckButton& sectionSelectButton() const { return *sectionSelectButton_; }
  platform::Button& operateAllButton() const { return *operateAllButton_; }
  bool isSelectingMode() const { return isSelectingMode_; }
  bool isAllOff() const { return isAllOff_; }
  bool isWaitingAllStartOperating() const { return waitingStart_; }
  bool isWaitingAllStopOperating() const { return waitingStop_; }

  void switchToSelectionMode();
  void switchToNormalMode();
  void setAllTaskState(bool running);
  void operateAllAction();
  void tapAction();
  void checkButtonValueChanged(PXCheckButton& button) override;
  void layoutSubviews() override;

 private:
  std::weak_ptr<PXFileTransferSectionHeaderViewDelegate> delegate_;
  std::int64_t section_ = 0;
  std::shared_ptr<platform::Label> sectionTitleLabel_;
  std::shared_ptr<PXCheckButton> sectionSelectButton_;
  std::shared_ptr<platform::Button> operateAllButton_;
  bool isSelectingMode_ = false;
  bool isAllOff_ = false;
  bool waitingStart_ = false;
  bool waitingStop_ = false;
};
