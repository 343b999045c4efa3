// QMLoadingViewController: the preview of one cloud file that is neither a
// folder nor a photo. Without a local copy it asks the download
// confirmation, queues the download and shows its progress; with the copy it
// shows documents and text in the platform's preview (as a view below the
// toolbar), offers audio and video for playback, or says the type cannot be
// shown and offers the copy to other applications. A cloud video without a
// copy is first offered as a stream of the file-storage service's
// transcoding.
//
// Opened by the folder browser (`type` 2, toolbar set 3: share, download,
// open in another app, delete) and the download list (`type` 3, set 4: open
// in another app, delete), which set `file` before the view loads. The
// screen is the scene "QMLoadingViewController" of the storyboard
// "QMLoadingStoryboard" (registered by `QMRegisterBrowserInterface`).
//
// By open type (QMFile::getOpenType): 3, 6, 8, 10, 13 (documents and text)
// show in the preview (status 3); 1 (audio), 11 and 19 (video) are media
// (status 4, the media button plays); 5 is unsupported at once, nothing
// downloaded; the others download and are then unsupported (status 5).
// Status: 0 at start ("下载准备中..."), 1 downloading (progress), 2 download
// failed ("下载失败，请返回列表重试"), 3 document shown, 4 media ready, 5 type
// not supported ("云舟不支持查看此类型文件", with the open-in button only when
// a local copy is linked). The download is followed through
// QMDownloadTasksChangedNotification: the first changed task of this file
// decides (running: progress while downloading; failed: 2; paused, stopped
// or cancelled while downloading: 2; completed: the link is made, open-in
// enabled, the copy shown). A completed download whose link cannot be made
// (a name that cannot name a local file) shows 5 without the open-in button,
// and logs why. The screen shows 1 only while a transfer runs or waits for
// the file: a task found failed when the download is confirmed is enqueued
// again (it goes on from its bytes); one found stopped or cancelled is left
// so and shows 2.
//
// The local copy is shown through its document link (QMFile+Download.h:
// a hard link in a folder of its own per stored file); a ".txt" (any case)
// is read with detection, else as GB 18030, and written over the link as
// UTF-16 with a byte-order mark, so the downloaded file keeps its bytes.
// The link is removed when the screen goes.
//
// Streaming (`checkVideoStreamStatus`, once per preview, for a video with a
// storage id and no local copy): the status of the transcoding task on the
// general file-storage client, module "mts": 526 "视频已经开始转码，需要稍候
// 片刻。过一会再来试试吧！", 528 "视频转码失败，请尝试下载观看", 529 "视频
// 正在排队等候转码中。" (each with the media button "下载观看" for open type
// 11, else "下载文件", which downloads); 527 transcoded: status 4, the media
// button plays the stream: the last non-blank line of the play-list ("hls"),
// resolved against the service's address when relative; any other status
// commits a transcoding task (tLevel 0; code 0: "已经提交转码，请稍候尝试").
// A failed status request or commit falls back to the download; a failed
// play-list request (703 for an empty one) changes nothing.
//
// Threads: main thread only; the services answer on the main thread.
// Ownership: the screen owns its preview, player and toolbar; the download
// observer and the service callbacks hold it weakly (a screen gone drops the
// answer). Failure: shown as the statuses above; nothing throws.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/Categories/QMObservers.h"
#include "app/ViewController/QMBaseViewController.h"
#include "browser/PXToolbar.h"
#include "platform/outside/document_interaction.h"
#include "platform/text/url.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/movie_player.h"
#include "platform/ui/preview_controller.h"
#include "platform/ui/progress_view.h"
#include "transfer/Services/QMFileService/QMFile.h"

inline constexpr const char* kQMLoadingStoryboardName = "QMLoadingStoryboard";
inline constexpr const char* kQMLoadingPreparingText = "下载准备中...";
inline constexpr const char* kQMLoadingFailedText = "下载失败，请返回列表重试";
inline constexpr const char* kQMLoadingUnsupportedText = "云舟不支持查看此类型文件";
inline constexpr const char* kQMLoadingOpenInTitle = "用其他应用打开";
inline constexpr unsigned kQMLoadingTypeFolder = 2;
inline constexpr unsigned kQMLoadingTypeDownloadList = 3;

enum QMLoadingStatus : unsigned {
  QMLoadingStatusStart = 0,
  QMLoadingStatusDownloading = 1,
  QMLoadingStatusFailed = 2,
  QMLoadingStatusDocument = 3,
  QMLoadingStatusMedia = 4,
  QMLoadingStatusUnsupported = 5,
};

// Adds the preview's scene to the storyboard definition of `QMRegisterBrowserInterface`.
void QMRegisterLoadingStoryboard();

class QMLoadingViewController : public QMBaseViewController,
                                public QMObservers,
                                public PXToobarDelegate,
                                public platform::PreviewControllerDataSource,
                                public platform::PreviewControllerDelegate {
 public:
  QMLoadingViewController();
  ~QMLoadingViewController() override;

  static std::optional<std::string> storyboardName() { return std::string(kQMLoadingStoryboardName); }

  const std::shared_ptr<QMFile>& file() const { return file_; }
  void setFile(std::shared_ptr<QMFile> file) { file_ = std::move(file); }
  unsigned type() const { return type_; }
  void setType(unsigned type) { type_ = type; }
  bool isFromDownloadList() const { return isFromDownloadList_; }
  void setIsFromDownloadList(bool fromList) { isFromDownloadList_ = fromList; }
  const std::optional<platform::URL>& fileUrl() const { return fileUrl_; }
  unsigned status() const { return status_; }
  void setStatus(unsigned status);
  bool videoStreamTaskStatusChecked() const { return videoStreamTaskStatusChecked_; }
  bool videoStreamTransformSuccess() const { return videoStreamTransformSuccess_; }

  const std::shared_ptr<platform::PreviewController>& previewVC() const { return previewVC_; }
  const std::shared_ptr<platform::MoviePlayerViewController>& player() const { return player_; }
  const std::shared_ptr<PXToolbar>& toolbar() const { return toolbar_; }

  platform::View* decorationBgView() const { return decorationBgView_.get(); }
  platform::ImageView* defaultImage() const { return defaultImage_.get(); }
  platform::ProgressView* progress() const { return progress_.get(); }
  platform::Label* loadinfo() const { return loadinfo_.get(); }
  platform::Button* mediaOpenButton() const { return mediaOpenButton_.get(); }
  platform::Button* btnOpenInExternal() const { return btnOpenInExternal_.get(); }

  void loadView() override;
  void viewDidLoad() override;
  void viewDidLayoutSubviews() override;

  void checkAndDownload();
  void pushToShowDetail();
  void checkEncode(const std::string& fileName);
  void checkVideoStreamStatus();
  void commitVideoToMTS();
  void showVideoTransformStatus(const std::string& text);
  void playMovie();
  void mediaOpen();
  void btnOpenExternalClicked();

  // PXToobarDelegate.
  void toolbarOnClickedButtonWithOperation(PXToolbar& toolbar, int operation, PXToolbarButton& sender) override;
  // The preview's data source.
  std::size_t numberOfPreviewItemsInPreviewController(platform::PreviewController& controller) override;
  std::optional<platform::URL> previewItemAtIndex(platform::PreviewController& controller, std::size_t index) override;

 private:
  void initView();
  void tasksChanged(const platform::Notification& notification);
  void downloadCompleted();
  void linkLocalCopy();
  int openType() const;
  void didReceiveStreamStatus(unsigned status);
  void playURL(const platform::URL& url);

  std::shared_ptr<QMFile> file_;
  unsigned type_ = kQMLoadingTypeFolder;
  bool isFromDownloadList_ = false;
  std::optional<platform::URL> fileUrl_;
  unsigned status_ = QMLoadingStatusStart;
  bool videoStreamTaskStatusChecked_ = false;
  bool videoStreamTransformSuccess_ = false;
  std::shared_ptr<platform::PreviewController> previewVC_;
  std::shared_ptr<platform::MoviePlayerViewController> player_;
  std::shared_ptr<PXToolbar> toolbar_;
  std::shared_ptr<platform::View> decorationBgView_;
  std::shared_ptr<platform::ImageView> defaultImage_;
  std::shared_ptr<platform::ProgressView> progress_;
  std::shared_ptr<platform::Label> loadinfo_;
  std::shared_ptr<platform::Button> mediaOpenButton_;
  std::shared_ptr<platform::Button> btnOpenInExternal_;
};
