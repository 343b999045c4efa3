// The coupon screens: the list of the signed-in print account's coupons
// that belong to the partner application (GLWCouponListViewController),
// and one coupon's details (GLWCouponDetailViewController).
//
// The list (made with its default constructor, shown inside a navigation
// controller that the checkout or the host presents): on loading it fetches
// the promotions mapping (GLWPromotionsMappingTask with the controller's
// `auth` and its application key) under the kit's spinner, gathers every id
// the mapping lists (`appPromoIds`, per event and entry, duplicates kept),
// then, when there are any, the account's promotions
// (GLWAccountPromotionTask). It keeps the promotions whose `promotionOid`
// is one of those ids and that are usable (at least one piece remaining,
// the expiry not before the platform clock's now, both in milliseconds),
// grouped by `mrchDescription` in the order of first appearance, each group
// in reply order. Each coupon is a button 100 points high, `width - 40`
// wide at x 20, stacked from y 20 without gaps (width: 540 on a tablet,
// else the screen's width), holding a badge with the pieces remaining, the
// title, the publisher and the validity ("Valid Time:", the day after the
// grant, "TO", the expiry; "yyyy-MM-dd" in the device's zone), sized with
// the platform's text measure; the content height is the last button's
// bottom + 10. Touching a coupon pushes its detail screen. Messages: "There
// is no valid coupon under your account" (nothing named, nothing usable),
// "Fail to fetch promotions" (either request failed). The day after the
// grant is worked out for the text only: a coupon's `grantedDate` is never
// changed, so laying out again changes nothing and the detail screen shows
// the grant's own date. `layoutCoupons` lays the buttons out again (the old
// ones removed first).
//
// The detail screen: nine labels from y 50 at x 20, `w - 40` wide (w: 540 on
// a tablet, else the screen's width), each its font's line height + 10 high:
// the heading, the merchandise, the discount, the publisher, the promotion,
// the grant and expiry dates, the granted and remaining pieces.
//
// Every visible text is a key of the kit's table (GLWUIUtils::text).
//
// Threads: main thread. Ownership: the screens own their views and models;
// a task they started holds them weakly (an answer after the screen is gone
// is dropped). Failure: shown as the message labels, never thrown.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/error.h"
#include "platform/image/geometry.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/view_controller.h"
#include "print/orders/GLWPromotion.h"

class GLWCouponListViewController : public platform::ViewController {
 public:
  GLWCouponListViewController() = default;

  void viewDidLoad() override;
  void backButtonClicked();
  void promotionButtonClicked(const platform::Button& sender);
  void displayNoValidCouponLabel();
  void displayErrorLabel();
  void promotionsMappingSucceededWithData(const std::shared_ptr<GLWPromotionsMapping>& mapping);
  void promotionsMappingFailedWithError(const platform::Error& error);
  void fetchAccountPromotionSucceededWithData(const std::vector<std::shared_ptr<GLWPromotion>>& promotions);
  void fetchAccountPromotionFailedWithError(const platform::Error& error);
  void layoutCoupons();

  // A coupon can still be used at `nowMilliseconds`.
  static bool isUsable(const GLWPromotion& promotion, double nowMilliseconds);
  // The text of the validity label of `promotion`.
  static std::string validityText(const GLWPromotion& promotion);

  const platform::Size& appScreenSize() const { return appScreenSize_; }
  const std::shared_ptr<platform::ScrollView>& mainScrollView() const { return mainScrollView_; }
  const std::vector<std::string>& catDataArray() const { return catDataArray_; }
  const std::vector<std::vector<std::shared_ptr<GLWPromotion>>>& couponDataArray() const { return couponDataArray_; }
  const std::vector<std::vector<std::shared_ptr<platform::Button>>>& couponButtonArray() const {
    return couponButtonArray_;
  }
  const std::vector<std::string>& appPromoIds() const { return appPromoIds_; }

 private:
  void addMessageLabel(const std::string& key);

  platform::Size appScreenSize_;
  std::shared_ptr<platform::ScrollView> mainScrollView_;
  std::vector<std::string> catDataArray_;
  std::vector<std::vector<std::shared_ptr<GLWPromotion>>> couponDataArray_;
  std::vector<std::shared_ptr<platform::Button>> catButtonArray_;
  std::vector<std::vector<std::shared_ptr<platform::Button>>> couponButtonArray_;
  std::vector<std::string> appPromoIds_;
};

class GLWCouponDetailViewController : public platform::ViewController {
 public:
  GLWCouponDetailViewController() = default;
  void setPromotion(std::shared_ptr<GLWPromotion> promotion) { promotion_ = std::move(promotion); }
  const std::shared_ptr<GLWPromotion>& promotion() const { return promotion_; }
  void viewDidLoad() override;
  void backButtonClicked();
  // The date of a time in milliseconds since 1970, "yyyy-MM-dd" in the
  // device's zone.
  static std::string dayOf(double milliseconds);

 private:
  std::shared_ptr<GLWPromotion> promotion_;
};
