// PXShareBox: the sheet of share targets that rises from the bottom of the
// application's window when something is shared, and PXLongTitleButton, its
// target button.
//
// Targets, in this order, with their codes (a button's tag): "微信好友" 1
// and "微信朋友圈" 2 when WeChat is installed, "QQ空间" 3 when QQ is,
// "新浪微博" 5 when Weibo is, "柯凡好友" 6 and "柯凡动态" 7 when the messaging
// application is (CVApiSDK `isCVAppInstalled`), "短信" 8 and "邮件" 9
// always, "分享到电视" 0 when the creator asks for it, "复制分享链接" 10
// always (code 4 is never shown). Without link targets (a share that has
// no link to send) WeChat's two, QQ zone and copy link are left out. Each is a 55-point icon over a 10-point
// light-gray title in a button ceil(screen width / 4) wide and 100 high;
// the button at position i of `buttons` is centred at
// (w × (i mod 4) + w / 2, 100 × (i div 4) + 50). Below them a gray line
// 0.5 high, 50.5 above the bottom, and the cancel bar "取消" (tag -1), 50
// high, full width.
//
// `showInController`: the box lies on a dimming mask (a control of black at
// alpha 0.1, tag 7829913) that fills the application's window (its
// delegate's window, else the key window); a mask already there, and its
// box, is removed first. The box spans the mask's width at its bottom, ceil(N
// / 4) × 100 + 75 high for N targets, and fades in over 0.25 s. Every tap,
// on a target, on "取消" or on the mask, calls the tap handler with the
// sender's tag. `dismiss` takes the mask, and the box with it, away.
//
// Threads: main thread only. Ownership: made with std::make_shared; while
// shown, the mask in the window owns the box, so a creator keeps a weak
// reference; the box owns its buttons and its tap handler. Failure: showing
// without a window shows nothing; `dismiss` without a mask does nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/button.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"

inline constexpr std::int64_t kPXShareBoxMaskTag = 7829913;
inline constexpr std::int64_t kPXShareBoxCancelTag = -1;
inline constexpr double kPXShareBoxFadeInDuration = 0.25;

class PXLongTitleButton : public platform::Button {
 public:
  PXLongTitleButton();
  platform::Rect imageRectForContentRect(const platform::Rect& contentRect) const override;
  platform::Rect titleRectForContentRect(const platform::Rect& contentRect) const override;
};

struct PXShareItem {
  std::string imageName;
  std::string title;
};

class PXShareBox : public platform::View {
 public:
  using TapBlock = std::function<void(std::int64_t code)>;

  // defautInstanceContainsTV:tapBlock:
  static std::shared_ptr<PXShareBox> defautInstanceContainsTV(bool containsTV, TapBlock tapBlock,
                                                              bool withLinkTargets = true);
  PXShareBox();

  void initDefaultInstanceContainsTV(bool containsTV, TapBlock tapBlock, bool withLinkTargets = true);
  std::shared_ptr<PXLongTitleButton> buttonFromItem(const PXShareItem& item, std::int64_t tag);
  // A button per item, its position as its code.
  void createButtonItems(const std::vector<PXShareItem>& items);
  void showInController(platform::ViewController* controller);
  void dismiss();
  void doPressButton(std::int64_t senderTag);
  void layoutSubviews() override;

  const std::vector<std::shared_ptr<PXLongTitleButton>>& buttons() const { return buttons_; }

 private:
  platform::ControlAction pressAction(std::int64_t tag);

  std::vector<std::shared_ptr<PXLongTitleButton>> buttons_;
  TapBlock tapBlock_;
};
