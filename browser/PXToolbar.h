// PXToolbar: the bar of action buttons at the bottom of the photo and file
// screens. A screen asks for a bar of one button set (`instanceWithType`);
// the bar shows that set's buttons side by side, each an icon over a short
// title, and tells its delegate which operation was tapped.
//
// Operations (the button's tag is 1000 + the number), with icon and title
// key (the title is the key's localized text):
//   0 share "icon_toolbar_share" "share"; 1 add to album "icon_tabbar_album_n"
//   "add_to_album"; 2 download "icon_toobar_download" "download"; 3 save to
//   the camera roll "icon_toobar_download" "save_to_album"; 4 open in another
//   app "icon_toolbar_share" "open_with"; 5 print "icon_tabbar_print_n"
//   "print"; 6 delete "icon_toolbar_delete" "delete"; 7 more
//   "icon_album_more" "more".
// Button sets (`btnsForType`), left to right: 0 none; 1 share, add to album,
// print, delete; 2 share, print, delete; 3 share, download, open in another
// app, delete; 4 open in another app, delete; 5 share, download, delete;
// 6 share, add to album, download, print, delete; 7 share, add to album,
// download, print, more; 8 save to the camera roll, delete; any other type
// none.
//
// Layout: the background "icon_bar_bg_bottom" (stretched between caps 10,
// 2, 10, 2) fills the bar; with n buttons and W the main screen's width
// (never the bar's own), button i takes (i·W/n, 0, W/n, 50). A button places
// its 30-point icon at ((w − 30)/2, (h − 41)/3) and its 11-point title at
// (0, 2(h − 41)/3 + 30, w, 11); its badge (red, 5 by 5, radius 2.5, hidden
// until `setBadgeAtIndex`) at (w/2 + 15, 5).
//
// A tap calls the delegate's `toolbarOnClickedButtonWithOperation` with the
// bar, the operation (tag − 1000) and the button; a bar without a delegate
// does nothing. `showFromView` puts the bar on the view's bottom edge and
// fades it in; `dismiss` fades it out and then removes it (both over
// kNavigationBarHideShowDuration). `instanceWithItems` builds a 50-point bar
// of the main screen's width from (image name, title) pairs, button i
// tagged 1000 + i, whose taps do nothing.
//
// Threads: main thread only. Ownership: the bar owns its buttons (made on
// first use, kept); the delegate is held weakly. Failure: operations
// outside 0 to 7 answer no button and change nothing.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/view.h"

inline constexpr double kToolbarDefaultHeight = 50.0;
inline constexpr std::int64_t kToolbarButtonTagBase = 1000;

enum PXToolbarOperation : int {
  PXToolbarOperationShare = 0,
  PXToolbarOperationAddToAlbum = 1,
  PXToolbarOperationDownload = 2,
  PXToolbarOperationSaveToAlbum = 3,
  PXToolbarOperationOpenInOtherApp = 4,
  PXToolbarOperationPrint = 5,
  PXToolbarOperationDelete = 6,
  PXToolbarOperationMore = 7,
};

class PXToolbar;

class PXToolbarButton : public platform::Button {
 public:
  PXToolbarButton() : Button(platform::ButtonType::Custom) {}
  // Made on first use: red, corner radius 2.5, clipping, hidden.
  platform::View& badgeView();
  bool hasBadgeView() const { return badge_ != nullptr; }

  platform::Rect imageRectForContentRect(const platform::Rect& contentRect) const override;
  platform::Rect titleRectForContentRect(const platform::Rect& contentRect) const override;
  void layoutSubviews() override;

 private:
  std::shared_ptr<platform::View> badge_;
};

// The spelling is the system's own.
class PXToobarDelegate {
 public:
  virtual ~PXToobarDelegate() = default;
  virtual void toolbarOnClickedButtonWithOperation(PXToolbar& toolbar, int operation, PXToolbarButton& sender) = 0;
};

class PXToolbar : public platform::View {
 public:
  static std::shared_ptr<PXToolbar> instanceWithType(unsigned type, std::weak_ptr<PXToobarDelegate> delegate);
  static std::shared_ptr<PXToolbar> instanceWithItems(const std::vector<std::pair<std::string, std::string>>& items,
                                                      std::weak_ptr<PXToobarDelegate> delegate);

  unsigned type() const { return type_; }
  bool enabled() const { return enabled_; }
  void setEnabled(bool enabled);
  unsigned operation() const { return operation_; }
  void setOperation(unsigned operation) { operation_ = operation; }
  std::shared_ptr<PXToobarDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<PXToobarDelegate> delegate) { delegate_ = std::move(delegate); }
  platform::ImageView& bgImageView() const { return *bgImageView_; }

  // The set's buttons in order; none for an unknown type.
  std::optional<std::vector<std::shared_ptr<PXToolbarButton>>> btnsForType(unsigned type);
  // The operation's button (made on first use); none outside 0 to 7.
  std::shared_ptr<PXToolbarButton> btnForOperation(int operation);
  std::shared_ptr<PXToolbarButton> btnWithImageName(const std::string& imageName, const std::string& title,
                                                    int operation);
  void setOperationEnabled(int operation, bool enabled);
  void setBadgeAtIndex(int operation);
  void showFromView(platform::View& view);
  void dismiss();
  void onClickedButton(PXToolbarButton& button);

  void layoutSubviews() override;

  PXToolbar();

 private:
  void commonCustomize();
  void placeButtons(const std::vector<std::shared_ptr<PXToolbarButton>>& buttons);
  std::shared_ptr<PXToolbarButton> makeButton(const std::string& imageName, const std::string& title,
                                              std::int64_t tag);

  unsigned type_ = 0;
  unsigned operation_ = 0;
  bool enabled_ = true;
  std::weak_ptr<PXToobarDelegate> delegate_;
  std::shared_ptr<platform::ImageView> bgImageView_;
  std::shared_ptr<PXToolbarButton> buttons_[8];
  std::vector<std::shared_ptr<PXToolbarButton>> itemButtons_;
};
