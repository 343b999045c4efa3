/*
 * Builds the "my prints" screen from a layout registered in code and wires its three buttons to
 * open the print kit's coupon, order-history and pending-order pages, each through a freshly made
 * widget. On each appearance the screen shows a loading line, then collects gift codes from the
 * print client on a background queue. Back on the main thread it asks its long-lived widget to
 * grant them plus a fixed launch code. Whether the grant succeeds or fails, it then fetches the
 * account's promotions and reduces them to two text lines. The kit reaches the screen only through
 * a delegate holding a weak pointer, so callbacks after the screen is gone are dropped.
 */
#include "print/PXMyPrintViewController.h"

#include <limits>

#include "app/Categories/UIKitExtensions.h"
#include "platform/core/dispatch.h"
#include "platform/core/log.h"
#include "platform/foundation/user_defaults.h"
#include "platform/text/date_format.h"
#include "platform/text/format.h"
#include "platform/text/resources.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"
#include "platform/ui/storyboard.h"
#include "print/GLWWidget.h"
#include "print/PXPrintClient.h"
#include "print/PXPrintListModule.h"
#include "print/PXPrintPhotoService.h"
#include "print/orders/GLWPromotion.h"
#include "print/recipients/GLWKitContactListController.h"
#include "service/Fieldmill/FDAnalytics.h"

using platform::Rect;
using platform::Value;

namespace {

constexpr platform::LogCategory kLog{"print"};
constexpr const char* kLayout = "PXMyPrintViewController";
// These three texts are the coupon lines' fallbacks: kSignIn for account types 0 and 1, kNoCoupon
// when the remaining total is not positive, and kQueryFailed when there is no widget or the fetch
// fails.
constexpr const char* kSignIn = "请登录闪鹬账号，获得你的优惠券信息";
constexpr const char* kNoCoupon = "您暂时没有优惠券";
constexpr const char* kQueryFailed = "获取优惠券信息失败";
// Appended last to every list of codes granted, even when the client returned no gifts.
constexpr const char* kLaunchPromotion = "sdk_launch";

// Answers the kit for the screen while it lives.
class MyPrintKitDelegate : public GLWWidgetDelegate {
 public:
  // The screen owns this delegate through kitDelegate_ and hands it to its widget. A strong
  // pointer back to the screen would form a cycle.
  explicit MyPrintKitDelegate(std::weak_ptr<PXMyPrintViewController> screen) : screen_(std::move(screen)) {}
  int bindUserIdWithPlimbo(const std::string& value) override {
    auto screen = screen_.lock();
    // -1 stands for "no screen" once the controller has been released.
    return screen ? screen->bindUserIdWithPlimbo(value) : -1;
  }
  void grantPromotionsToGlimperaSucceeded() override {
    if (auto screen = screen_.lock()) screen->grantPromotionsToGlimperaSucceeded();
  }
  void grantPromotionsToGlimperaFailedWithError(const platform::Error& error) override {
    if (auto screen = screen_.lock()) screen->grantPromotionsToGlimperaFailedWithError(error);
  }
  void fetchCurrentAccountPromotionsSucceededWithData(const Value& data, int accountType) override {
    if (auto screen = screen_.lock()) screen->fetchCurrentAccountPromotionsSucceededWithData(data, accountType);
  }
  void fetchCurrentAccountPromotionsFailedWithError(const platform::Error& error) override {
    if (auto screen = screen_.lock()) screen->fetchCurrentAccountPromotionsFailedWithError(error);
  }

 private:
  std::weak_ptr<PXMyPrintViewController> screen_;
};

template <typename V>
std::shared_ptr<V> add(platform::View& parent, const Rect& frame) {
  auto v = std::make_shared<V>(frame);
  parent.addSubview(v);
  return v;
}

std::shared_ptr<platform::Button> rowButton(platform::View& parent, const Rect& frame, const char* title) {
  auto button = platform::Button::buttonWithType(platform::ButtonType::Custom);
  button->setFrame(frame);
  button->setTitle(std::string(title), platform::kControlStateNormal);
  button->setTitleColor(platform::Color::rgba(0.2, 0.6, 0.8, 1), platform::kControlStateNormal);
  parent.addSubview(button);
  return button;
}

// The screen's layout: the coupon row (two lines, the coupon button), then
// the order history and orders-to-handle rows, under the navigation bar.
std::vector<std::shared_ptr<platform::Responder>> myPrintLayout(platform::Responder* owner) {
  // Rows sit at fixed offsets below the navigation bar. Each button column starts at w - 110 and
  // is 90 wide, leaving a 20-point margin, and the labels stop 30 points short of it. For w = 375,
  // labels span 20 to 255 and buttons 265 to 355.
  const Rect bounds = platform::Screen::main().bounds();
  const double w = bounds.size.width;
  auto view = std::make_shared<platform::View>(Rect::make(0, 0, w, bounds.size.height));
  view->setBackgroundColor(platform::Color::whiteColor());
  auto first = add<platform::Label>(*view, Rect::make(20, 84, w - 140, 22));
  auto second = add<platform::Label>(*view, Rect::make(20, 108, w - 140, 36));
  second->setNumberOfLines(0);
  second->setFont(platform::Font::systemFontOfSize(12));
  auto bonus = rowButton(*view, Rect::make(w - 110, 94, 90, 30), "我的优惠券");
  auto image = add<platform::ImageView>(*view, Rect::make(0, 152, w, 1));
  image->setBackgroundColor(platform::Color::rgba(0.9, 0.9, 0.9, 1));
  auto historyTitle = add<platform::Label>(*view, Rect::make(20, 166, w - 140, 30));
  historyTitle->setText("订单记录");
  auto history = rowButton(*view, Rect::make(w - 110, 166, 90, 30), "查看");
  auto handleTitle = add<platform::Label>(*view, Rect::make(20, 216, w - 140, 30));
  handleTitle->setText("待处理订单");
  auto handle = rowButton(*view, Rect::make(w - 110, 216, 90, 30), "处理");
  // Any other owner still gets the view back, but no outlets are filled in.
  if (auto* screen = dynamic_cast<PXMyPrintViewController*>(owner)) {
    screen->setView(view);
    screen->freePrintingLabel = first;
    screen->willOverdueLabel = second;
    screen->bonusButton = bonus;
    screen->orderHistoryButton = history;
    screen->processingOrderButton = handle;
    screen->bonusImageView = image;
  }
  return {view};
}

void registerLayout() {
  // Both the storyboard registration and the constructor call this, so the exists check keeps the
  // layout from being registered twice.
  if (!platform::Nib::exists(kLayout)) platform::Nib::registerNib(kLayout, myPrintLayout);
}

}  // namespace

void QMRegisterPrintStoryboard() {
  // The print kit's resources: its language bundles ("Localizable_glwlib").
  platform::Resources::registerFolder("print");
  registerLayout();
  platform::Storyboard::registerStoryboard(
      kPXMyPrintStoryboardName,
      {{}, {{"PXMyPrintViewController", {[] { return std::make_shared<PXMyPrintViewController>(); }, {}}}}});
  GLWRegisterRecipientNibs();
  QMPrintModule::install(std::make_shared<PXPrintListModule>());
}

// Registering here too means the layout is there even when QMRegisterPrintStoryboard has not run.
PXMyPrintViewController::PXMyPrintViewController() : QMBaseViewController(kLayout) {
  registerLayout();
  setTitle(kPXMyPrintTitle);
}

PXMyPrintViewController::~PXMyPrintViewController() = default;

void PXMyPrintViewController::viewDidLoad() {
  QMBaseViewController::viewDidLoad();
  setTitle(kPXMyPrintTitle);
  // shared_from_this requires the controller to be held by a shared_ptr, which the storyboard
  // factory provides.
  auto self = std::static_pointer_cast<PXMyPrintViewController>(shared_from_this());
  kitDelegate_ = std::make_shared<MyPrintKitDelegate>(self);
  // The widget may be null, and then every coupon query short-circuits to the failure text.
  glwWidget_ = PXPrintPhotoService::sharedInstance().createGlimperaWidget();
  if (glwWidget_) {
    glwWidget_->setDelegate(kitDelegate_);
    glwWidget_->setNoUI(true);
  } else {
    logWarning(kLog, "my prints: no print kit entry (no partner credentials); coupons cannot be asked");
  }
  const std::weak_ptr<PXMyPrintViewController> weak = self;
  // The buttons and selectors arrays are index-aligned. A null button, meaning its outlet was
  // never set, is skipped. bindWeak keeps the buttons from keeping the screen alive.
  const std::pair<platform::Button*, void (PXMyPrintViewController::*)()> buttons[] = {
      {bonusButton.get(), &PXMyPrintViewController::accountCouponButtonClicked},
      {orderHistoryButton.get(), &PXMyPrintViewController::orderHistoryButtonClicked},
      {processingOrderButton.get(), &PXMyPrintViewController::processingOrderButtonClicked}};
  const char* selectors[] = {"accountCouponButtonClicked:", "orderHistoryButtonClicked:",
                             "processingOrderButtonClicked:"};
  for (std::size_t i = 0; i < 3; ++i) {
    auto [button, action] = buttons[i];
    if (!button) continue;
    button->addTarget(platform::ControlAction{selectors[i], platform::bindWeak(weak, action)},
                      platform::kControlEventTouchUpInside);
    setEnlargeEdgeWithTop(*button, 0, 0, 0, 320);
  }
  auto& defaults = platform::UserDefaults::standard();
  // Marks the gift-tips guide key as set the first time this screen loads.
  if (!defaults.boolForKey(kPXGiftTipsGuideKey)) defaults.setBool(kPXGiftTipsGuideKey, true);
}

void PXMyPrintViewController::viewWillAppear(bool animated) {
  QMBaseViewController::viewWillAppear(animated);
  if (auto* nav = navigationController()) nav->setNavigationBarHidden(false, animated);
}

void PXMyPrintViewController::viewDidAppear(bool animated) {
  // The loading text goes up before the base call, and the grant-and-query cycle restarts on every
  // appearance.
  showCouponLines(kPXMyPrintLoadingText, "");
  QMBaseViewController::viewDidAppear(animated);
  startGrantAndQuery();
}

void PXMyPrintViewController::showCouponLines(std::string first, std::string second) {
  if (freePrintingLabel) freePrintingLabel->setText(std::move(first));
  if (willOverdueLabel) willOverdueLabel->setText(std::move(second));
}

// Only non-empty text "code" fields of dictionary entries are kept. For example,
// [{"code":"A"},{"code":""},3] gives ["A","sdk_launch"], and a missing or non-list value gives
// just ["sdk_launch"].
std::vector<std::string> PXMyPrintViewController::promotionCodes(const std::optional<Value>& gifts) {
  std::vector<std::string> codes;
  if (gifts && gifts->isList())
    for (const auto& gift : gifts->list()) {
      const Value* code = gift.isDict() ? gift.find("code") : nullptr;
      if (code && code->isText() && !code->text().empty()) codes.push_back(code->text());
    }
  codes.emplace_back(kLaunchPromotion);
  return codes;
}

void PXMyPrintViewController::startGrantAndQuery() {
  if (!glwWidget_) {
    showCouponLines(kQueryFailed, "");
    return;
  }
  const std::weak_ptr<PXMyPrintViewController> weak =
      std::static_pointer_cast<PXMyPrintViewController>(shared_from_this());
  // The gift query runs on the global queue, and the grant hops back to the main queue before
  // touching the widget. The weak pointer drops the grant if the screen closes meanwhile.
  platform::DispatchQueue::global().async([weak] {
    auto codes = promotionCodes(PXPrintClient::sharedInstance()->queryGlimperaGiftsByHID());
    platform::DispatchQueue::main().async([weak, codes = std::move(codes)] {
      auto screen = weak.lock();
      if (screen && screen->glwWidget_) screen->glwWidget_->grantPromotionsToGlimpera(codes);
    });
  });
  // The event is tracked each time the cycle starts, without waiting for the grant's outcome.
  if (auto analytics = FDAnalytics::sharedInstance()) analytics->trackEvent(kPXMyPrintEvent);
}

void PXMyPrintViewController::grantPromotionsToGlimperaSucceeded() {
  if (glwWidget_) glwWidget_->fetchCurrentAccountPromotions();
}

// A failed grant still goes on to the query, so existing promotions are shown either way.
void PXMyPrintViewController::grantPromotionsToGlimperaFailedWithError(const platform::Error&) {
  if (glwWidget_) glwWidget_->fetchCurrentAccountPromotions();
}

// Quantities are summed, and the coupon with the earliest expiry supplies the second line's count;
// on equal expiry the first one seen wins. expireDate is in milliseconds, cut to whole seconds.
// Example: (2, 2000 ms) and (3, 1000 ms) give a total of 5, with 3 expiring at second 1. Coupons
// that are all zero read as none.
std::pair<std::string, std::string> PXMyPrintViewController::couponTexts(const std::vector<Coupon>& coupons,
                                                                        int accountType) {
  if (accountType == 0 || accountType == 1) return {kSignIn, ""};
  std::int64_t total = 0;
  std::int64_t keptQuantity = 0;
  std::int64_t keptExpiry = std::numeric_limits<std::int64_t>::max();
  bool any = false;
  for (const auto& coupon : coupons) {
    total += coupon.remainingQuantity;
    if (!any || coupon.expireDate < keptExpiry) {
      keptExpiry = coupon.expireDate;
      keptQuantity = coupon.remainingQuantity;
      any = true;
    }
  }
  if (total <= 0) return {kNoCoupon, ""};
  // Formatted in the device's time zone, so the same expiry can show a different day on another
  // device.
  const platform::DateFormatter format("yyyy年M月d日", std::nullopt, platform::TimeZone::device());
  const std::string date = format.stringFromDate(platform::Date{static_cast<double>(keptExpiry / 1000)});
  return {platform::stringWithFormat("%i张免费冲印", static_cast<int>(total)),
          platform::stringWithFormat("其中%i张在%@过期,请尽快使用。", static_cast<int>(keptQuantity), date)};
}

// Entries that are not GLWPromotion objects are skipped, and a non-numeric quantity counts as 0. A
// missing expiry leaves the Coupon's default in place. Non-list data yields no coupons, so only
// the account-type check or the "no coupon" text applies.
void PXMyPrintViewController::fetchCurrentAccountPromotionsSucceededWithData(const Value& data, int accountType) {
  std::vector<Coupon> coupons;
  if (data.isList())
    for (const auto& entry : data.list()) {
      auto promotion = entry.object<GLWPromotion>();
      if (!promotion) continue;
      Coupon coupon;
      coupon.remainingQuantity = promotion->remainingQuantity.isNumber() ? promotion->remainingQuantity.intValue() : 0;
      if (promotion->expireDate.isNumber()) {
        coupon.expireDate = promotion->expireDate.intValue();
      } else {
        logWarning(kLog, "my prints: a promotion without expiry reads as expiring at 1970-01-01");
      }
      coupons.push_back(coupon);
    }
  auto [first, second] = couponTexts(coupons, accountType);
  showCouponLines(std::move(first), std::move(second));
}

void PXMyPrintViewController::fetchCurrentAccountPromotionsFailedWithError(const platform::Error&) {
  showCouponLines(kQueryFailed, "");
}

int PXMyPrintViewController::bindUserIdWithPlimbo(const std::string& value) {
  // The print client's bind result is narrowed to int for the kit.
  return static_cast<int>(PXPrintClient::sharedInstance()->bindGlimpera(value));
}

// Each tap builds a new widget, separate from glwWidget_. makeCredentials is called again for each
// use, and missing credentials leave the tap with only a warning.
std::shared_ptr<GLWWidget> PXMyPrintViewController::freshWidget() {
  if (!PXPrintPhotoService::sharedInstance().makeCredentials()) {
    logWarning(kLog, "my prints: no partner credentials; the print kit cannot be opened");
    return nullptr;
  }
  return GLWWidget::initWithCredentials(PXPrintPhotoService::sharedInstance().makeCredentials(), "zh_Hans_CN",
                                        "glimpera_cn", std::string("PrintoApp"), false);
}

void PXMyPrintViewController::accountCouponButtonClicked() {
  if (auto widget = freshWidget())
    widget->displayAccountCouponWithParentController(shared_from_this(),
                                                          PXPrintPhotoService::sharedInstance().makeCredentials());
}

void PXMyPrintViewController::orderHistoryButtonClicked() {
  if (auto widget = freshWidget())
    widget->displayOrderHistoryWithParentController(shared_from_this(),
                                                         PXPrintPhotoService::sharedInstance().makeCredentials());
}

void PXMyPrintViewController::processingOrderButtonClicked() {
  if (auto widget = freshWidget())
    widget->displayOrdersToHandleWithParentController(shared_from_this(),
                                                           PXPrintPhotoService::sharedInstance().makeCredentials());
}
