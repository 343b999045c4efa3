// PXMyPrintViewController: the account area's "我的冲印" (my prints): the
// user's free-print coupons at the print service (how many, how many expire
// first and when) and three ways into the print kit's own screens: the
// coupon list, the order history and the orders still to handle. The
// account screen makes it from the storyboard "PXMyPrintStoryboard" (scene
// "PXMyPrintViewController", registered by `QMRegisterPrintStoryboard`) and
// pushes it.
//
// - Load: title "我的冲印"; the kit's entry object for the coupon queries
//   (`PXPrintPhotoService::createGlimperaWidget`, which waits for the
//   print-account request) without UI, this screen answering as the kit's
//   host delegate; the three buttons with their touch areas enlarged 320
//   points to the left; the first-visit flag
//   "print_gift_tips_guide_should_not_show21" set once.
// - Each appearance: "正在加载您的优惠券信息"; on a background queue the
//   user's gifts (`PXPrintClient::queryGlimperaGiftsByHID`), whose "code"s
//   and then "sdk_launch" are granted (only "sdk_launch" without gifts);
//   event 3086; whatever the grant answers, the account's promotions are
//   queried, and their summary shown (`couponTexts`). A failed query shows
//   "获取优惠券信息失败"; without an entry object (no partner credentials)
//   the same text shows at once, with a log line.
// - The buttons make fresh credentials and a new entry object (locale
//   "zh_Hans_CN", website "glimpera_cn", client "PrintoApp", no retail) and
//   ask it for the coupon list, the order history or the orders to handle
//   over this screen (after the kit's sign-in when nobody is signed in).
// - `bindUserIdWithPlimbo`: the print client's binding, its answer as is.
//
// Threads: main thread; the gifts query runs on a global queue and comes
// back to the main thread before the kit is called. Ownership: the screen
// owns its entry object and the delegate it gives the kit; that delegate
// and the background work hold the screen weakly. Failure: shown as the
// coupon lines, never thrown.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/ViewController/QMBaseViewController.h"
#include "platform/core/error.h"
#include "platform/core/value.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"

class GLWWidget;
class GLWWidgetDelegate;

inline constexpr const char* kPXMyPrintStoryboardName = "PXMyPrintStoryboard";
inline constexpr const char* kPXMyPrintTitle = "我的冲印";
inline constexpr const char* kPXMyPrintLoadingText = "正在加载您的优惠券信息";
inline constexpr const char* kPXGiftTipsGuideKey = "print_gift_tips_guide_should_not_show21";
inline constexpr unsigned long kPXMyPrintEvent = 3086;

// Registers "PXMyPrintStoryboard" with the my-prints scene and its layout,
// and installs the print list the screens below reach (PXPrintListModule.h).
void QMRegisterPrintStoryboard();

class PXMyPrintViewController : public QMBaseViewController {
 public:
  PXMyPrintViewController();
  ~PXMyPrintViewController() override;
  static std::optional<std::string> storyboardName() { return std::string(kPXMyPrintStoryboardName); }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;

  void accountCouponButtonClicked();
  void orderHistoryButtonClicked();
  void processingOrderButtonClicked();

  // The kit's answers (as its host delegate).
  void grantPromotionsToGlimperaSucceeded();
  void grantPromotionsToGlimperaFailedWithError(const platform::Error& error);
  void fetchCurrentAccountPromotionsSucceededWithData(const platform::Value& data, int accountType);
  void fetchCurrentAccountPromotionsFailedWithError(const platform::Error& error);
  int bindUserIdWithPlimbo(const std::string& value);

  // The two coupon lines for the promotions (remaining quantity, expiry in
  // milliseconds since 1970, in order) of an account type; the date in the
  // device's zone.
  struct Coupon {
    std::int64_t remainingQuantity = 0;
    std::int64_t expireDate = 0;
  };
  static std::pair<std::string, std::string> couponTexts(const std::vector<Coupon>& coupons, int accountType);
  // The codes granted for the gifts the drive answered (a list or none).
  static std::vector<std::string> promotionCodes(const std::optional<platform::Value>& gifts);

  // Outlets (the layout sets them).
  std::shared_ptr<platform::Label> freePrintingLabel, willOverdueLabel;
  std::shared_ptr<platform::Button> bonusButton, orderHistoryButton, processingOrderButton;
  std::shared_ptr<platform::ImageView> bonusImageView;
  const std::shared_ptr<GLWWidget>& glwWidget() const { return glwWidget_; }

 private:
  void showCouponLines(std::string first, std::string second);
  void startGrantAndQuery();
  std::shared_ptr<GLWWidget> freshWidget();

  std::shared_ptr<GLWWidget> glwWidget_;
  std::shared_ptr<GLWWidgetDelegate> kitDelegate_;
};
