// The coupon list and detail screens through the UI driver against the
// local print service: which coupons show and where, the validity texts,
// laying out again, the detail screen's grant date, the two messages and
// the tablet width.
#include "print/orders/GLWCouponViewControllers.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/text/date_format.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/ui_driver.h"
#include "platform/ui/window.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/orders/GLWPromotionTasks.h"
#include "print/orders/promotions_test_support.h"

namespace {

using platform::Dict;
using platform::Value;

// Times in milliseconds; the virtual clock stands at 1,700,000,000 s
// (2023-11-15 06:13:20 in Shanghai).
constexpr long long kGranted = 1'699'000'000'000;  // 2023-11-03 16:26:40
constexpr long long kExpires = 1'710'100'000'000;  // 2024-03-11 03:46:40
// This is one second before the virtual clock's now (1,700,000,000,000 − 1,699,999,999,000 = 1,000
// ms), so a coupon with this expiry is past its date and must not show.
constexpr long long kExpired = 1'699'999'999'000;

// Builds one account promotion as the service sends it. Every coupon has 10 pieces granted at
// kGranted, and its promotion text is "about " plus the title so the detail test can find it.
Value coupon(const char* id, const char* title, const char* mrch, long long remaining, long long expires) {
  return Value(Dict{{"promotionOid", Value(id)},
                    {"discountMrchDescription", Value(title)},
                    {"mrchDescription", Value(mrch)},
                    {"promotionDescription", Value(std::string("about ") + title)},
                    {"remainingQuantity", Value(remaining)},
                    {"grantedQuantity", Value(10)},
                    {"grantedDate", Value(kGranted)},
                    {"expireDate", Value(expires)}});
}

class CouponScreensTest : public PromotionsTest {
 protected:
  // The device zone is saved and then fixed, so the dates the screens format come out the same on
  // any machine. The driver is created only after that.
  void SetUp() override {
    PromotionsTest::SetUp();
    zone_ = platform::TimeZone::device();
    platform::TimeZone::setDevice(*platform::TimeZone::named("Asia/Shanghai"));
    driver_.emplace();
  }
  // Undoes SetUp in reverse. The list goes before the driver that shows it, then the tablet mode a
  // test may have forced and the saved zone are put back.
  void TearDown() override {
    list.reset();
    driver_.reset();
    GLWUIUtils::setTabletMode(-1);
    platform::TimeZone::setDevice(*zone_);
    PromotionsTest::TearDown();
  }
  platform::UiDriver& driver() { return *driver_; }

  // Shows the list in a navigation controller and waits for its last answer.
  void showList() {
    list = std::make_shared<GLWCouponListViewController>();
    nav = std::make_shared<platform::NavigationController>(list);
    driver().window().setRootViewController(nav);
    driver().settle();
    // Waits until a coupon button or a message label exists, the two possible ends of the fetch. A
    // timeout fails the test instead of hanging it.
    ASSERT_TRUE(platform::MainLoop::shared().runUntil(
        [&] { return !list->couponButtonArray().empty() || hasMessage(); }, 10));
    driver().settle();
  }
  // Coupons are buttons in the scroll view, so any label directly inside it can only be one of the
  // two messages.
  bool hasMessage() {
    for (const auto& v : list->mainScrollView()->subviews())
      if (dynamic_cast<platform::Label*>(v.get())) return true;
    return false;
  }
  // Flattens the groups in group order, which is the order the buttons are stacked on screen.
  std::vector<std::shared_ptr<platform::Button>> buttons() {
    std::vector<std::shared_ptr<platform::Button>> out;
    for (const auto& group : list->couponButtonArray()) out.insert(out.end(), group.begin(), group.end());
    return out;
  }

  std::optional<platform::TimeZone> zone_;
  std::optional<platform::UiDriver> driver_;
  std::shared_ptr<GLWCouponListViewController> list;
  std::shared_ptr<platform::NavigationController> nav;
};

TEST_F(CouponScreensTest, UsableCouponsOfTheMappingShowGroupedAndStacked) {
  // P-101, P-102 and P-103 are the application's; P-999 another's.
  print->addAccountPromotion(kUser, coupon("P-101", "A1 free", "Prints 4x6", 2, kExpires));
  print->addAccountPromotion(kUser, coupon("P-102", "B free", "Prints 5x7", 1, kExpires));
  print->addAccountPromotion(kUser, coupon("P-999", "X free", "Prints 4x6", 5, kExpires));
  print->addAccountPromotion(kUser, coupon("P-103", "A2 free", "Prints 4x6", 3, kExpires));
  // E free is expired and Z free has no pieces left, so only A1, B and A2 remain, and Gift box and
  // Calendar never form groups. A2 still joins the first group although it was added after B.
  print->addAccountPromotion(kUser, coupon("P-101", "E free", "Gift box", 1, kExpired));
  print->addAccountPromotion(kUser, coupon("P-102", "Z free", "Calendar", 0, kExpires));
  showList();

  // The ids follow the mapping's order, not the order the promotions were added.
  EXPECT_EQ(list->appPromoIds(), (std::vector<std::string>{"P-103", "P-101", "P-102"}));
  EXPECT_EQ(list->catDataArray(), (std::vector<std::string>{"Prints 4x6", "Prints 5x7"}));
  const auto all = buttons();
  ASSERT_EQ(all.size(), 3u);
  // Each button is 100 high and they stack from 20 without gaps, each 375 − 40 = 335 wide at x 20.
  // The content height is the last button's bottom, 220 + 100, plus 10, which gives 330.
  const double ys[] = {20, 120, 220};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(all[i]->frame(), platform::Rect::make(20, ys[i], 335, 100));
  }
  EXPECT_EQ(list->mainScrollView()->contentSize().height, 330);
  EXPECT_EQ(list->mainScrollView()->frame(), platform::Rect::make(0, 0, 375, 647 - 44));

  const std::string dump = driver().dump();
  const auto at = [&](const char* text) { return dump.find(text); };
  // The two of "Prints 4x6" side by side, then "Prints 5x7".
  ASSERT_NE(at("A1 free"), std::string::npos) << dump;
  EXPECT_LT(at("A1 free"), at("A2 free"));
  EXPECT_LT(at("A2 free"), at("B free"));
  for (const char* hidden : {"X free", "E free", "Z free"}) EXPECT_EQ(at(hidden), std::string::npos) << hidden;
  // The dump shows the validity text's line break escaped, and the start date is the day after
  // kGranted.
  EXPECT_NE(at("Valid Time:\\n2023-11-04TO2024-03-11"), std::string::npos) << "the day after the grant\n" << dump;
  // A1's badge: its remaining count 2 is joined to the piece text with no space.
  EXPECT_NE(at("2Piece Quantity"), std::string::npos);
  EXPECT_NE(at("Publisher: Glimpera China"), std::string::npos);

  // Laying out again changes no coupon and leaves the same three buttons.
  list->layoutCoupons();
  // The second layout checks that the day-after shift is not applied twice and that the old
  // buttons are removed, not added to.
  list->layoutCoupons();
  driver().settle();
  for (const auto& group : list->couponDataArray())
    for (const auto& c : group) EXPECT_EQ(c->grantedDate.intValue(), kGranted);
  EXPECT_EQ(buttons().size(), 3u);
  // Only the three coupon buttons remain in the scroll view, so the earlier layouts left nothing
  // behind.
  EXPECT_EQ(list->mainScrollView()->subviews().size(), 3u);
  EXPECT_NE(driver().dump().find("Valid Time:\\n2023-11-04TO2024-03-11"), std::string::npos);
}

// Quantities the service sends as reals show as sent: a whole one as an
// integer, one beyond the 64-bit range (no integer) and a fraction as the
// number's text.
TEST_F(CouponScreensTest, AQuantityBeyondTheIntegerRangeShowsAsSent) {
  const std::vector<std::pair<double, std::string>> rows = {
      {6e42, "6e+42"}, {1e19, "1e+19"}, {3.0, "3"}, {2.5, "2.5"}};
  const char* ids[] = {"P-101", "P-102", "P-103"};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // The ids cycle through the three mapped ones, so the fourth coupon reuses P-101. All four are
    // kept, since each has at least one piece and none has expired.
    Value c = coupon(ids[i % 3], ("C" + std::to_string(i)).c_str(), "Prints 4x6", 1, kExpires);
    // Replaces the integer quantity with a real, which still counts as at least one piece
    // remaining.
    c["remainingQuantity"] = Value(rows[i].first);
    print->addAccountPromotion(kUser, c);
  }
  showList();
  ASSERT_EQ(buttons().size(), rows.size());
  const std::string dump = driver().dump();
  for (const auto& [quantity, text] : rows) {
    EXPECT_NE(dump.find("\"" + text + "Piece Quantity\""), std::string::npos) << text << "\n" << dump;
    // Checks that the screen's text matches textOf's text for the same value.
    EXPECT_EQ(GLWPromotion::textOf(Value(quantity)), text);
  }
}

TEST_F(CouponScreensTest, ACouponOpensItsDetailsWithTheGrantDate) {
  print->addAccountPromotion(kUser, coupon("P-102", "B free", "Prints 5x7", 4, kExpires));
  showList();
  ASSERT_EQ(buttons().size(), 1u);
  // The tap goes through the driver, and advance lets the push finish before the stack is counted.
  driver().tap(*buttons()[0]);
  driver().advance(1);
  ASSERT_EQ(nav->viewControllers().size(), 2u);
  auto detail = std::dynamic_pointer_cast<GLWCouponDetailViewController>(nav->viewControllers().back());
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->promotion()->promotionOid, Value("P-102"));
  const std::string dump = driver().dump();
  // Grant Time shows kGranted's own day, not the day after that the list shows.
  for (const char* text : {"Coupon Info", "Mrch Description:Prints 5x7", "Mrch Discount Description:B free",
                           "Promotion Info:about B free", "Grant Time:2023-11-03", "Expire Time:2024-03-11",
                           "Grant Quantity:10Piece Quantity", "Remain Quantity:4Piece Quantity"})
    EXPECT_NE(dump.find(text), std::string::npos) << text << "\n" << dump;
  // Nine labels from y 50, each its line height + 10.
  const auto& labels = detail->view()->subviews();
  ASSERT_EQ(labels.size(), 9u);
  EXPECT_EQ(labels[0]->frame().origin.y, 50);
  EXPECT_EQ(labels[0]->frame().size.width, 335);
  // Each label starts where the previous one ends, so there are no gaps between them.
  for (std::size_t i = 1; i < labels.size(); ++i)
    EXPECT_EQ(labels[i]->frame().origin.y, labels[i - 1]->frame().origin.y + labels[i - 1]->frame().size.height);
  // The second label uses a 15-point system font, so its height is that font's line height plus
  // 10.
  EXPECT_EQ(labels[1]->frame().size.height, platform::Font::systemFontOfSize(15).lineHeight() + 10);

  detail->backButtonClicked();
  driver().advance(1);
  EXPECT_EQ(nav->viewControllers().size(), 1u);
}

TEST_F(CouponScreensTest, TheMessagesOfAnEmptyAndAFailedFetch) {
  const struct {
    const char* name;
    std::function<void()> arrange;
    const char* message;
  } cases[] = {
      {"no promotion", [] {}, "There is no valid coupon under your account"},
      {"none of the mapping's", [&] { print->addAccountPromotion(kUser, coupon("P-999", "X", "M", 1, kExpires)); },
       "There is no valid coupon under your account"},
      {"none usable", [&] { print->addAccountPromotion(kUser, coupon("P-101", "E", "M", 1, kExpired)); },
       "There is no valid coupon under your account"},
      {"a mapping naming nothing", [&] { print->setPromotionMapping("<m><key>" + appKey + "</key></m>"); },
       "There is no valid coupon under your account"},
      {"the mapping fails", [&] { answerOnce("GET", kGLWPromotionsMappingPath, 503, ""); },
       "Fail to fetch promotions"},
      {"the account's promotions fail",
       [&] { answerOnce("GET", kGLWAccountPromotionPath, 500, R"({"error": "API_ERROR"})"); },
       "Fail to fetch promotions"},
      {"nobody signed in (error 19, no request)", [&] { controller().auth()->logout(); },
       "Fail to fetch promotions"},
      {"no developer site (no request)",
       [&] { QMEnvConfig::overrideTableText("{\"print_kit\": {\"developer_site\": {\"default\": \"\"}}}"); },
       "Fail to fetch promotions"},
  };
  // Each case resets the mapping, because one case replaces it. Coupons added by earlier cases may
  // remain, but none of them is both named and usable, so the expected messages still hold.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    print->setPromotionMapping(localsvc::PrintService::promotionMapping(appKey));
    c.arrange();
    showList();
    EXPECT_TRUE(buttons().empty());
    const std::string dump = driver().dump();
    // The message label sits at (20, 50), 335 wide and 30 high, and is matched against the
    // driver's dump text.
    EXPECT_NE(dump.find(std::string("Label text=\"") + c.message + "\" {{20, 50}, {335, 30}}"), std::string::npos)
        << dump;
    // A failure, whether before any request or after one, must still stop the spinner.
    EXPECT_EQ(driver().dump().find("ActivityIndicator"), std::string::npos) << "the spinner stopped";
  }
}

TEST_F(CouponScreensTest, OnATabletTheListLaysOutFor540Points) {
  GLWUIUtils::setTabletMode(1);
  print->addAccountPromotion(kUser, coupon("P-101", "A1 free", "Prints 4x6", 2, kExpires));
  showList();
  // On a tablet the screen size is 540 by 620, so the button is 540 − 40 = 500 wide.
  EXPECT_EQ(list->appScreenSize(), (platform::Size{540, 620}));
  ASSERT_EQ(buttons().size(), 1u);
  EXPECT_EQ(buttons()[0]->frame(), platform::Rect::make(20, 20, 500, 100));
}

}  // namespace
