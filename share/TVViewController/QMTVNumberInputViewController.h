// QMTVNumberInputViewController: the "添加新电视" screen, where a TV box is
// bound to the account by its 9-character device code and a short name.
// Made with `init` (the code typed here) or `initWithDeviceId` (a scanned
// code, shown and not editable).
//
// Layout (set again at every layout pass), every element at x = 30 and as
// wide as the view less 60: code field at top 124 (24 on a 480-point-high
// screen), 26 high, its underline 5 below it (1 high, 0xE2E2E2), the name
// field 30 below the code field, its underline, the confirm button "确定"
// 30 below the name field, 45 high, on `px_blueColor` (enabled) or
// `px_lightGrayColor` (disabled) images made by `imageForColor`. The right
// bar button "icon_navbar_info" tracks event 3072 and pushes the TV guide.
//
// The confirm button is enabled, at every text change of the two fields,
// exactly when the code has 9 characters and the name's `characterCount`
// is 1 to 12.
//
// A typed code's screen puts the keyboard on the code field when it first
// shows.
//
// Confirm: both fields give up the keyboard; a code a stored box already
// has shows the alert "该设备码对应的电视已经绑定" and sends nothing;
// otherwise event 3079, the overlay "正在绑定电视" and the bind through the
// TV box manager. A failed bind shows "绑定电视失败". A typed code's bind
// pops the screen. A scanned code's bind refreshes the box list ("更新绑定
// 电视列表失败" on failure); then, when some album is bound to no box, the
// album picker in its bind mode (0) is pushed for the new box; otherwise an
// album named after the box (with "_1" suffixes while the name is taken) is
// made ("自动创建相册失败"), shown on the stored box of the code ("分享到电视
// 失败", also when the refreshed list lacks that box: nothing is sent), and
// its grid is pushed with its bind-TV tip. Nothing done is undone on a later
// failure.
//
// Threads: main thread only. Ownership: the screen owns its views; the
// answers of the flow hold it weakly. Failure: as above, as the base
// screen's failure overlay.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/Categories/QMObservers.h"
#include "app/ViewController/QMBaseViewController.h"
#include "platform/core/error.h"
#include "platform/ui/button.h"
#include "platform/ui/text_field.h"

class QMAlbum;
class QMTV;

inline constexpr unsigned long kQMTVEventShowGuide = 3072;
inline constexpr unsigned long kQMTVEventBind = 3079;

class QMTVNumberInputViewController : public QMBaseViewController {
 public:
  QMTVNumberInputViewController() = default;
  static std::shared_ptr<QMTVNumberInputViewController> init();
  static std::shared_ptr<QMTVNumberInputViewController> initWithDeviceId(std::string deviceId);

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void viewDidLayoutSubviews() override;

  void addNewTVButtonClicked();
  void showUserGuide();
  static platform::ImagePtr imageForColor(const platform::Color& color, platform::Size size);

  const std::optional<std::string>& existDeviceId() const { return existDeviceId_; }
  const std::shared_ptr<platform::TextField>& numberTextField();
  const std::shared_ptr<platform::TextField>& nameTextField();
  const std::shared_ptr<platform::Button>& confirmButton();

 private:
  void textDidChange(const platform::Notification& notification);
  void layoutComponents();
  void didBind(const std::shared_ptr<QMTV>& tv, const platform::OptionalError& error);
  void didRefreshList(std::shared_ptr<QMTV> tv, bool success, const platform::OptionalError& error);
  void didMakeAlbum(std::string serial, const std::shared_ptr<QMAlbum>& album, const platform::OptionalError& error);
  void didShowAlbum(std::shared_ptr<QMAlbum> album, bool success, const platform::OptionalError& error);

  std::optional<std::string> existDeviceId_;
  std::shared_ptr<platform::TextField> numberTextField_;
  std::shared_ptr<platform::TextField> nameTextField_;
  std::shared_ptr<platform::Button> confirmButton_;
  std::shared_ptr<platform::View> numberLine_;
  std::shared_ptr<platform::View> nameLine_;
  bool focused_ = false;
  QMObservers observers_;
};
