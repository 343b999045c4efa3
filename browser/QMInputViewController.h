// QMInputViewController: the modal screen with one text field in which a
// person names a new folder or renames an entry (and, for callers that ask,
// names or renames an album). Made from the storyboard "QMInputStoryboard":
// `initNavFromStoryboard` gives the navigation scene "QMInputNav" whose top
// screen is a new input screen; the caller sets `delegate`, `path`,
// `renameFile` (mode 1) and `mode`, then presents it.
//
// Modes: 0 new folder ("新建文件夹", placeholder "输入文件夹名"), 1 rename
// an entry ("重命名", the entry's name, the entry's icon), 2 new album
// ("新建相册", placeholder "输入相册名"), 3 rename an album ("重命名").
// The confirm button "确定" is enabled exactly while the text differs from
// the text the screen loaded with. When editing begins on a rename whose
// text holds no backslash, the stem (up to the last ".", or all) is
// selected.
//
// Confirm: the name is the text trimmed of white space and line ends; the
// first failing rule of `QMInputNameError` shows as the progress overlay's
// failure and the screen stays. Mode 0 sends "addDir" ("正在新建...";
// "新建成功", then the delegate hears `inputFinish` at once and the screen
// goes QMProgressDismissDuration later; a failure shows the server's
// mapped message or "新建失败"). Mode 1 renames through the file service
// ("正在重命名..."; "重命名成功", the delegate, the screen goes; failure:
// the mapped message or "重命名失败"). Mode 2 adds the album through the
// album manager ("正在新建相册...") and then the pictures, when given;
// mode 3 renames the album ("正在重命名..."); their outcomes arrive as the
// album notifications below. Cancel dismisses the screen and then tells
// the delegate `inputCancel`.
//
// Album notifications, heard while the screen is shown:
// "notifi_add_pic_album_finish" (OK: the screen goes at once and 0.5 s
// later "QMUINotificationAddToNewAlbumFinish" is posted with the text;
// else "加入相册失败"), "notifi_add_album_finish" (an error number other
// than "0": its message or "创建相册失败"), "notifi_rename_album_finish"
// (OK: "重命名成功" and the screen goes 0.8 s later; else its message or
// "重命名相册失败").
//
// Threads: main thread only. Ownership: the delegate is held weakly; the
// file service's completions and the delayed steps hold the screen
// weakly. Failure: every refusal and failed request is shown as the
// overlay's failure message; the screen stays with the text as typed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ViewController/QMBaseViewController.h"
#include "platform/core/notification_center.h"
#include "platform/ui/bars.h"
#include "platform/ui/image_view.h"
#include "platform/ui/text_field.h"
#include "transfer/Services/QMFileService/QMFile.h"

class PXPhoto;
class QMAlbum;

inline constexpr const char* kQMInputStoryboardName = "QMInputStoryboard";
inline constexpr const char* kQMInputNavIdentifier = "QMInputNav";
inline constexpr const char* kQMNotifiAddPicAlbumFinish = "notifi_add_pic_album_finish";
inline constexpr const char* kQMUINotificationAddToNewAlbumFinish = "QMUINotificationAddToNewAlbumFinish";
inline constexpr std::size_t kQMInputMaxPathLength = 200;
inline constexpr std::size_t kQMInputMaxAlbumNameLength = 20;
inline constexpr double kQMInputAddToAlbumPostDelay = 0.5;

enum QMInputMode : int { QMInputModeNewFolder = 0, QMInputModeRename = 1, QMInputModeNewAlbum = 2, QMInputModeRenameAlbum = 3 };

// The refusal of a trimmed name, or nothing when it may be used: empty
// "名称不能为空"; modes 2 and 3 more than 20 UTF-16 units "相册名称长度不能超过20";
// modes 0 and 1 the name's and the path's UTF-16 units together more than
// 200 "名称过长"; a "/" "输入包含非法字符" (the only character refused).
std::optional<std::string> QMInputNameError(int mode, const std::string& name, const std::string& path);

// The UTF-16 range selected when a rename begins: up to the last ".", the
// whole text without one, nothing (kNotFound) with a backslash in it.
platform::Range QMInputStemRange(const std::string& text);

class QMInputVCDelegate {
 public:
  virtual ~QMInputVCDelegate() = default;
  virtual void inputFinish(const std::string& name) = 0;
  virtual void inputCancel() = 0;
};

class QMInputViewController : public QMBaseViewController, public platform::TextFieldDelegate {
 public:
  static std::optional<std::string> storyboardName() { return std::string(kQMInputStoryboardName); }
  static std::optional<std::string> navStoryboardIdentifier() { return std::string(kQMInputNavIdentifier); }

  QMInputViewController();
  ~QMInputViewController() override;

  int mode() const { return mode_; }
  void setMode(int mode) { mode_ = mode; }
  const std::string& path() const { return path_; }
  void setPath(std::string path) { path_ = std::move(path); }
  const std::shared_ptr<QMFile>& renameFile() const { return renameFile_; }
  void setRenameFile(std::shared_ptr<QMFile> file) { renameFile_ = std::move(file); }
  const std::shared_ptr<QMAlbum>& albumToRename() const { return albumToRename_; }
  void setAlbumToRename(std::shared_ptr<QMAlbum> album) { albumToRename_ = std::move(album); }
  const std::vector<std::shared_ptr<PXPhoto>>& pictures() const { return pictures_; }
  void setPictures(std::vector<std::shared_ptr<PXPhoto>> pictures) { pictures_ = std::move(pictures); }
  std::shared_ptr<QMInputVCDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<QMInputVCDelegate> delegate) { delegate_ = std::move(delegate); }

  platform::TextField* inputField() const { return inputField_.get(); }
  const std::string& originalText() const { return originalText_; }
  platform::BarButtonItem* confirmButton() const { return confirm_.get(); }

  // Confirm ("确定") and cancel ("取消").
  void right();
  void left();
  // Tells the delegate `inputFinish` with the name, then dismisses the
  // screen, animated, after `delay` seconds.
  void dismissControllerWithInput(const std::string& name, double delay);

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void registerObservers() override;

  void textFieldDidBeginEditing(platform::TextField& field) override;
  bool textFieldShouldReturn(platform::TextField& field) override;

 private:
  std::weak_ptr<QMInputViewController> weakSelf();
  void textChanged(const platform::Notification& n);
  void updateConfirmButton();
  void folderAdded(const std::string& name, bool success, const platform::OptionalError& error);
  void fileRenamed(const std::string& name, bool success, const platform::OptionalError& error);

  int mode_ = QMInputModeNewFolder;
  std::string path_ = "/";
  std::shared_ptr<QMFile> renameFile_;
  std::shared_ptr<QMAlbum> albumToRename_;
  std::vector<std::shared_ptr<PXPhoto>> pictures_;
  std::weak_ptr<QMInputVCDelegate> delegate_;
  std::shared_ptr<platform::TextField> inputField_;
  std::shared_ptr<platform::ImageView> inputBackground_;
  std::shared_ptr<platform::BarButtonItem> confirm_;
  std::string originalText_;
  platform::Observation textObservation_;
};

// Registers the storyboard "QMInputStoryboard" (called by the browser's
// registering call).
void QMRegisterInputStoryboard();
