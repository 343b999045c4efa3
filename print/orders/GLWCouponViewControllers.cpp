/*
 * Builds the coupon list screen and the coupon detail screen. On load, the list screen starts a
 * promotions-mapping task and collects every promotion id listed under any event. If there are
 * any, it fetches the account's promotions, keeps only those ids, and groups the usable coupons by
 * merchandise description into stacked buttons inside a scroll view. CouponListTasks passes both
 * tasks' answers to the screen through a weak reference, so answers that arrive after the screen
 * is gone are dropped. Tapping a coupon pushes a detail screen that lists its fields as labels,
 * with dates formatted by dayOf. Failures and empty results add a message label instead.
 */
#include "print/orders/GLWCouponViewControllers.h"

#include <algorithm>

#include "platform/core/clock.h"
#include "platform/core/weak_ptr.h"
#include "platform/text/date_format.h"
#include "platform/text/format.h"
#include "platform/ui/font.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/status_bar.h"
#include "print/GLWWidgetController.h"
#include "print/Networking/GLWAuthentication.h"
#include "print/Utilities/GLWExtensions.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/orders/GLWPromotionTasks.h"

using platform::Color;
using platform::Font;
using platform::LineBreakMode;
using platform::Rect;
using platform::Size;
using platform::Value;

namespace {

// Each coupon button is kCouponHeight tall, the first starts kCouponTop down, and the rest follow
// with no gap.
constexpr double kCouponTop = 20;
constexpr double kCouponHeight = 100;
// On a tablet this fixed size replaces the screen size for every layout on both screens.
constexpr double kTabletWidth = 540;
constexpr double kTabletHeight = 620;
// Used when there is no navigation controller to measure the bar from.
constexpr double kDefaultNavigationBarHeight = 44;
// Only measured, to size the validity label; the shown text comes from validityText.
constexpr const char* kValidityTemplate = "有效时间：\n2014-22-22至2014-22-22";

// Scales 0–255 components to 0–1; for example, 56 becomes about 0.22.
Color rgb255(double r, double g, double b) { return Color::rgba(r / 255, g / 255, b / 255); }

// The screen's area less the status bar, as a screen sized to the
// application's frame lays itself out.
Size applicationFrameSize() {
  const Rect bounds = platform::Screen::main().bounds();
  // For example, bounds 568 tall with a 20-point status bar give 548.
  return {bounds.size.width, bounds.size.height - platform::StatusBar::shared().height()};
}

std::shared_ptr<platform::Label> wrappingLabel(const Rect& frame) {
  auto label = std::make_shared<platform::Label>(frame);
  // Zero lines means no line limit, and long text breaks at characters within the label's frame.
  label->setNumberOfLines(0);
  label->setLineBreakMode(LineBreakMode::CharWrap);
  return label;
}

// Hears the screen's tasks and passes their answers on while the screen lives.
class CouponListTasks : public GLWTaskDelegate {
 public:
  explicit CouponListTasks(std::weak_ptr<GLWCouponListViewController> screen) : screen_(std::move(screen)) {}
  // Only these four selectors are accepted, so answers from other tasks never reach the screen.
  bool respondsTo(std::string_view s) const override {
    return s == kGLWPromotionsMappingSucceeded || s == kGLWPromotionsMappingFailed ||
           s == kGLWFetchAccountPromotionSucceeded || s == kGLWFetchAccountPromotionFailed;
  }
  void performWithObject(std::string_view s, const Value& object) override {
    auto screen = screen_.lock();
    // The screen may be gone before a task answers; such answers are dropped.
    if (!screen) return;
    // Each success Value is converted into the model type the screen method takes.
    if (s == kGLWPromotionsMappingSucceeded)
      screen->promotionsMappingSucceededWithData(GLWPromotionsMappingTask::mappingIn(object));
    else if (s == kGLWFetchAccountPromotionSucceeded)
      screen->fetchAccountPromotionSucceededWithData(GLWAccountPromotionTask::promotionsIn(object));
  }
  void performWithError(std::string_view s, const platform::Error& error) override {
    auto screen = screen_.lock();
    if (!screen) return;
    // Any failure other than the mapping failure is reported as an account promotion failure.
    if (s == kGLWPromotionsMappingFailed)
      screen->promotionsMappingFailedWithError(error);
    else
      screen->fetchAccountPromotionFailedWithError(error);
  }

 private:
  std::weak_ptr<GLWCouponListViewController> screen_;
};

std::shared_ptr<CouponListTasks> tasksOf(GLWCouponListViewController& screen) {
  // Each task gets its own delegate that holds the screen only weakly.
  return std::make_shared<CouponListTasks>(platform::weakFrom(&screen));
}

}  // namespace

// ---- the list ----

void GLWCouponListViewController::viewDidLoad() {
  // Cleared so a repeated load starts from empty arrays.
  catDataArray_.clear();
  couponDataArray_.clear();
  catButtonArray_.clear();
  couponButtonArray_.clear();
  appPromoIds_.clear();
  view()->setBackgroundColor(Color::whiteColor());
  GLWUIUtils::initTitle(GLWUIUtils::text("My Coupons"), navigationItem());
  GLWUIUtils::initBackButtonOn(
      *this, platform::ControlAction{"backButtonClicked", platform::bindWeak(platform::weakFrom(this),
                                                                             &GLWCouponListViewController::backButtonClicked)});
  appScreenSize_ = GLWUIUtils::isTablet() ? Size{kTabletWidth, kTabletHeight} : applicationFrameSize();
  const double barHeight = navigationController() ? navigationController()->navigationBar().frame().size.height
                                                  : kDefaultNavigationBarHeight;
  mainScrollView_ = std::make_shared<platform::ScrollView>(
      Rect::make(0, 0, appScreenSize_.width, appScreenSize_.height - barHeight));
  view()->addSubview(mainScrollView_);

  // The spinner first: a request that cannot be built answers at once.
  GLWSpinner::startActivityIndicator(*this);
  auto auth = GLWWidgetController::sharedController().auth();
  std::make_shared<GLWPromotionsMappingTask>(auth, auth->appKey().value_or(""), tasksOf(*this))->start();
}

void GLWCouponListViewController::backButtonClicked() {
  if (auto* nav = navigationController())
    nav->dismissViewControllerAnimated(true);
  else
    dismissViewControllerAnimated(true);
}

void GLWCouponListViewController::promotionsMappingSucceededWithData(
    const std::shared_ptr<GLWPromotionsMapping>& mapping) {
  // Every event's entries are flattened. Entries without an id are skipped, and duplicate ids are
  // kept, which does no harm to the membership checks later.
  if (mapping && mapping->eventPromoMapping())
    for (const auto& [event, entries] : *mapping->eventPromoMapping())
      for (const auto& entry : entries)
        if (entry.id) appPromoIds_.push_back(*entry.id);
  // The spinner stays on through the second task and is stopped only in that task's answer.
  if (!appPromoIds_.empty()) {
    std::make_shared<GLWAccountPromotionTask>(GLWWidgetController::sharedController().auth(), tasksOf(*this))
        ->start();
    return;
  }
  GLWSpinner::stopActivityIndicatorOnSameThread(*this);
  displayNoValidCouponLabel();
}

void GLWCouponListViewController::promotionsMappingFailedWithError(const platform::Error&) {
  GLWSpinner::stopActivityIndicatorOnSameThread(*this);
  displayErrorLabel();
}

void GLWCouponListViewController::fetchAccountPromotionFailedWithError(const platform::Error&) {
  GLWSpinner::stopActivityIndicatorOnSameThread(*this);
  displayErrorLabel();
}

bool GLWCouponListViewController::isUsable(const GLWPromotion& promotion, double nowMilliseconds) {
  // Times are compared in milliseconds. A coupon is usable with at least one left and an expiry
  // not before now; zero left or an earlier expiry rules it out.
  return promotion.remainingQuantity.intValue() >= 1 && nowMilliseconds <= promotion.expireDate.doubleValue();
}

void GLWCouponListViewController::fetchAccountPromotionSucceededWithData(
    const std::vector<std::shared_ptr<GLWPromotion>>& promotions) {
  GLWSpinner::stopActivityIndicatorOnSameThread(*this);
  std::vector<std::shared_ptr<GLWPromotion>> kept;
  for (const auto& promotion : promotions) {
    // Promotions whose id is not text are never shown.
    if (!promotion || !promotion->promotionOid.isText()) continue;
    if (std::find(appPromoIds_.begin(), appPromoIds_.end(), promotion->promotionOid.text()) != appPromoIds_.end())
      kept.push_back(promotion);
  }
  // None of the account's promotions belong to this application.
  if (kept.empty()) return displayNoValidCouponLabel();
  // Seconds are turned into milliseconds so they compare with expireDate.
  const double now = platform::Clock::now() * 1000;
  catDataArray_.clear();
  couponDataArray_.clear();
  for (const auto& promotion : kept) {
    // Categories appear in first-seen order among usable coupons. For example, A (X, usable), B
    // (Y, expired), C (X, usable) gives categories [X] and coupons [[A, C]].
    const std::string category = GLWPromotion::textOf(promotion->mrchDescription);
    if (isUsable(*promotion, now) &&
        std::find(catDataArray_.begin(), catDataArray_.end(), category) == catDataArray_.end())
      catDataArray_.push_back(category);
  }
  for (const auto& category : catDataArray_) {
    std::vector<std::shared_ptr<GLWPromotion>> coupons;
    for (const auto& promotion : kept)
      if (GLWPromotion::textOf(promotion->mrchDescription) == category && isUsable(*promotion, now))
        coupons.push_back(promotion);
    couponDataArray_.push_back(std::move(coupons));
  }
  // Reached when every kept promotion is used up or expired.
  if (catDataArray_.empty()) return displayNoValidCouponLabel();
  layoutCoupons();
}

std::string GLWCouponListViewController::validityText(const GLWPromotion& promotion) {
  // The validity starts the day after the grant; the coupon keeps its own
  // grant time.
  const double startMilliseconds = (promotion.grantedDate.doubleValue() / 1000 + 86400) * 1000;
  return platform::stringWithFormat("%@\n%@%@%@", GLWUIUtils::text("Valid Time:"),
                                    GLWCouponDetailViewController::dayOf(startMilliseconds), GLWUIUtils::text("TO"),
                                    GLWCouponDetailViewController::dayOf(promotion.expireDate.doubleValue()));
}

void GLWCouponListViewController::layoutCoupons() {
  // Old buttons are removed first, so laying out again does not stack duplicates.
  for (const auto& buttons : couponButtonArray_)
    for (const auto& button : buttons) button->removeFromSuperview();
  couponButtonArray_.clear();
  if (!mainScrollView_) return;
  const double width = appScreenSize_.width;
  double y = kCouponTop;
  std::shared_ptr<platform::Button> last;
  const auto weak = platform::weakFrom(this);
  for (std::size_t category = 0; category < couponDataArray_.size(); ++category) {
    couponButtonArray_.emplace_back();
    for (const auto& coupon : couponDataArray_[category]) {
      auto button = platform::Button::buttonWithType(platform::ButtonType::Custom);
      // Inset 20 points on each side of the scroll view's width.
      button->setFrame(Rect::make(20, y, width - 40, kCouponHeight));
      // The tag holds the category index, which promotionButtonClicked reads back.
      button->setTag(static_cast<std::int64_t>(category));
      // The action is stored on the button, so it captures the button and the screen only weakly.
      std::weak_ptr<platform::Button> weakButton = button;
      button->addTarget(platform::ControlAction{"promotionButtonClicked:",
                                                [weak, weakButton] {
                                                  auto self = weak.lock();
                                                  auto sender = weakButton.lock();
                                                  if (self && sender) self->promotionButtonClicked(*sender);
                                                }},
                        platform::kControlEventTouchUpInside);
      mainScrollView_->addSubview(button);
      couponButtonArray_.back().push_back(button);

      const Size within{width - 40, kCouponHeight};
      const std::string title = GLWPromotion::textOf(coupon->discountMrchDescription);
      const Size s1 = platform::sizeWithFont(title, Font::boldSystemFontOfSize(17), within, LineBreakMode::CharWrap);
      const Size s2 = platform::sizeWithFont(title, Font::systemFontOfSize(15), within, LineBreakMode::CharWrap);
      const Size s3 =
          platform::sizeWithFont(kValidityTemplate, Font::systemFontOfSize(15), within, LineBreakMode::CharWrap);
      // The three measured heights together set the side length of the square badge.
      const double h = s1.height + s2.height + s3.height;

      // The square badge is centred vertically; for example, h = 60 gives a top of 20.
      auto badge = wrappingLabel(Rect::make(0, (kCouponHeight - h) / 2, h, h));
      badge->setText(GLWPromotion::textOf(coupon->remainingQuantity) + GLWUIUtils::text("Piece Quantity"));
      badge->setFont(Font::boldSystemFontOfSize(25));
      badge->setTextAlignment(platform::TextAlignment::Center);
      badge->setBackgroundColor(rgb255(56, 155, 206));

      // The badge sits at x = 0, so the text column starts at h + 10.
      const double x = badge->frame().origin.x + badge->frame().size.width + 10;
      auto titleLabel = wrappingLabel(Rect::make(x, badge->frame().origin.y, s1.width, s1.height));
      titleLabel->setText(title);
      titleLabel->setFont(Font::boldSystemFontOfSize(17));
      titleLabel->setTextColor(Color::white(73.0 / 255));

      auto publisher = wrappingLabel(
          Rect::make(x, titleLabel->frame().origin.y + titleLabel->frame().size.height, s2.width, s2.height));
      publisher->setText(GLWUIUtils::text("Publisher: Glimpera China"));
      publisher->setFont(Font::systemFontOfSize(15));
      publisher->setTextColor(Color::white(122.0 / 255));

      auto validity = wrappingLabel(
          Rect::make(x, publisher->frame().origin.y + publisher->frame().size.height, s3.width, s3.height));
      validity->setText(validityText(*coupon));
      validity->setFont(Font::systemFontOfSize(15));
      validity->setTextColor(Color::white(122.0 / 255));

      for (const auto& label : {badge, titleLabel, publisher, validity}) button->addSubview(label);
      // The next button begins at this one's bottom edge.
      y = button->frame().origin.y + button->frame().size.height;
      last = button;
    }
  }
  // The content height is the last button's bottom plus 10; for example, three coupons at 20, 120
  // and 220 give 330. The width is unchanged.
  if (last)
    mainScrollView_->setContentSize(
        Size{mainScrollView_->contentSize().width, last->frame().origin.y + last->frame().size.height + 10});
}

void GLWCouponListViewController::addMessageLabel(const std::string& key) {
  if (!mainScrollView_) return;
  // Each call adds another label at the same spot; earlier labels are not removed.
  auto label = std::make_shared<platform::Label>(Rect::make(20, 50, appScreenSize_.width - 40, 30));
  GLWUIUtils::formatText(*label, 8);
  GLWUIUtils::formatLabelTextColor(*label, 0);
  label->setText(GLWUIUtils::text(key));
  mainScrollView_->addSubview(label);
}

void GLWCouponListViewController::displayNoValidCouponLabel() {
  addMessageLabel("There is no valid coupon under your account");
}

void GLWCouponListViewController::displayErrorLabel() { addMessageLabel("Fail to fetch promotions"); }

void GLWCouponListViewController::promotionButtonClicked(const platform::Button& sender) {
  // The tag must index both arrays, or the tap is ignored.
  const auto category = static_cast<std::size_t>(sender.tag());
  if (category >= couponButtonArray_.size() || category >= couponDataArray_.size()) return;
  const auto& buttons = couponButtonArray_[category];
  // Finds the tapped button by pointer within its category's row. Rows were filled in the same
  // order as couponDataArray_, so the position selects the matching coupon.
  auto at = std::find_if(buttons.begin(), buttons.end(), [&](const auto& b) { return b.get() == &sender; });
  const auto index = static_cast<std::size_t>(at - buttons.begin());
  if (at == buttons.end() || index >= couponDataArray_[category].size()) return;
  auto detail = std::make_shared<GLWCouponDetailViewController>();
  detail->setPromotion(couponDataArray_[category][index]);
  // Without a navigation controller, the tap does nothing.
  if (auto* nav = navigationController()) nav->pushViewController(detail, true);
}

// ---- the detail screen ----

std::string GLWCouponDetailViewController::dayOf(double milliseconds) {
  // Milliseconds are divided down to seconds before formatting as a year-month-day string.
  return platform::DateFormatter("yyyy-MM-dd").stringFromDate(platform::Date{milliseconds / 1000});
}

void GLWCouponDetailViewController::viewDidLoad() {
  view()->setBackgroundColor(Color::whiteColor());
  GLWUIUtils::initTitle(GLWUIUtils::text("Coupon Details"), navigationItem());
  GLWUIUtils::initBackButtonOn(
      *this, platform::ControlAction{"backButtonClicked", platform::bindWeak(platform::weakFrom(this),
                                                                             &GLWCouponDetailViewController::backButtonClicked)});
  const double w = GLWUIUtils::isTablet() ? kTabletWidth : applicationFrameSize().width;
  GLWPromotion empty;
  // With no promotion set, every field shows the text of a default-constructed promotion.
  const GLWPromotion& p = promotion_ ? *promotion_ : empty;
  const auto joined = [](const char* key, const Value& v) {
    return platform::stringWithFormat("%@%@", GLWUIUtils::text(key), GLWPromotion::textOf(v));
  };
  const auto pieces = [](const char* key, const Value& v) {
    return platform::stringWithFormat("%@%@%@", GLWUIUtils::text(key), GLWPromotion::textOf(v),
                                      GLWUIUtils::text("Piece Quantity"));
  };
  const auto dated = [](const char* key, const Value& v) {
    return platform::stringWithFormat("%@%@", GLWUIUtils::text(key), dayOf(v.doubleValue()));
  };
  // The order here is the order on screen; the first entry is the heading.
  const std::string texts[] = {GLWUIUtils::text("Coupon Info"),
                               joined("Mrch Description:", p.mrchDescription),
                               joined("Mrch Discount Description:", p.discountMrchDescription),
                               GLWUIUtils::text("Publisher: Glimpera China"),
                               joined("Promotion Info:", p.promotionDescription),
                               dated("Grant Time:", p.grantedDate),
                               dated("Expire Time:", p.expireDate),
                               pieces("Grant Quantity:", p.grantedQuantity),
                               pieces("Remain Quantity:", p.remainingQuantity)};
  double y = 50;
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    const Font font = i == 0 ? Font::boldSystemFontOfSize(17) : Font::systemFontOfSize(15);
    // Each label is one line of its font plus 10 points tall, placed directly below the previous
    // label.
    auto label = wrappingLabel(Rect::make(20, y, w - 40, font.lineHeight() + 10));
    label->setFont(font);
    label->setTextColor(i == 0 ? rgb255(38, 111, 155) : Color::white(90.0 / 255));
    label->setText(texts[i]);
    view()->addSubview(label);
    y = label->frame().origin.y + label->frame().size.height;
  }
}

void GLWCouponDetailViewController::backButtonClicked() {
  // Only pops; unlike the list screen, there is no dismiss fallback without a navigation
  // controller.
  if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
}
