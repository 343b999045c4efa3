/*
 * Tests GLWOrderSummaryUtils against the shared GLWWidgetController instance, which the fixture
 * resets before and after each test because the utilities read their data from it. Each test sets
 * only the controller state it needs: a server order, a project and quantity, or a contact list.
 * It then checks texts built through the same localized keys the code uses. The layout tests build
 * plain labels and views with known frames and check the frames and the returned y against values
 * worked out by hand.
 */
#include "print/screens/GLWOrderSummaryUtils.h"

#include <gtest/gtest.h>

#include "platform/ui/label.h"
#include "platform/ui/ui_driver.h"
#include "print/GLWWidgetController.h"
#include "print/Networking/GLWOAuth2.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/test_support.h"
#include "print/orders/GLWImage.h"
#include "print/orders/GLWOrder.h"
#include "print/orders/GLWProcessingOrderTasks.h"
#include "print/orders/GLWProjectBase.h"

namespace {

using platform::Rect;
using platform::Value;

using printtest::tx;

// The contact has names only; callers that need an address attach one themselves.
std::shared_ptr<GLWAddressBook> contact(GLWText first, GLWText last) {
  auto c = std::make_shared<GLWAddressBook>();
  c->firstName = std::move(first);
  c->lastName = std::move(last);
  return c;
}

class GLWOrderSummaryUtilsTest : public ::testing::Test {
 protected:
  // Resetting at both ends keeps a project, order or contact list set by one test from reaching
  // the next.
  void SetUp() override { controller().resetForTesting(); }
  void TearDown() override { controller().resetForTesting(); }
  static GLWWidgetController& controller() { return GLWWidgetController::sharedController(); }

  // Prints of `pictures` photos (sold in sets of that many).
  static std::shared_ptr<GLWProjectPrints> prints(int pictures) {
    auto p = std::make_shared<GLWProjectPrints>();
    std::vector<std::shared_ptr<GLWImage>> images;
    // Each photo gets a distinct id, so the list holds `pictures` separate images.
    for (int i = 0; i < pictures; ++i) images.push_back(GLWImage::imageFromGlimperaId("G-" + std::to_string(i)));
    p->setPhotoList(images);
    p->setProductUnitsSingular("print");
    p->setProductUnitsPlural("prints");
    return p;
  }
};

TEST_F(GLWOrderSummaryUtilsTest, TheDiscountSumsDiscountItemsLessTheCashBalance) {
  // No server order has been set yet, so this checks the path that returns 0.
  EXPECT_EQ(GLWOrderSummaryUtils::discountOnOrder(), 0.0f) << "no server order yet";
  auto order = std::make_shared<GLWOrder>();
  auto item = [](GLWOrderLineItemType type, double price, double quantity) {
    auto i = std::make_shared<GLWOrderLineItem>();
    i->type = type;
    i->itemPrice = Value(price);
    i->quantity = Value(quantity);
    return i;
  };
  // The ITEM_PRICE line (9.9 x 3) must be ignored. The two discounts give -2.0 + (-0.5 x 2) =
  // -3.0.
  order->lineItems = {item(GLWOrderLineItemType::ITEM_PRICE, 9.9, 3), item(GLWOrderLineItemType::DISCOUNT, -2.0, 1),
                      item(GLWOrderLineItemType::DISCOUNT, -0.5, 2)};
  controller().setServerOrder(order);
  // -2.0, -0.5 and 1.0 are exact in binary floats, so exact equality holds.
  EXPECT_EQ(GLWOrderSummaryUtils::discountOnOrder(), -3.0f) << "no cash balance";
  order->orderCashBalance = Value(1.0);
  // The cash balance is subtracted: -3.0 - 1.0 = -4.0.
  EXPECT_EQ(GLWOrderSummaryUtils::discountOnOrder(), -4.0f);
}

TEST_F(GLWOrderSummaryUtilsTest, PromotionDiscountsLoseTheirParentheses) {
  // The cases cover a bracketed amount, an amount without brackets, empty input and nested
  // brackets.
  const std::pair<std::string, std::string> cases[] = {
      {"(¥1.50)", "-¥1.50"}, {"¥1.50", "¥1.50"}, {"", ""}, {"((1))", "--1"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(GLWOrderSummaryUtils::formatPromoDiscount(in), out) << in;
}

TEST_F(GLWOrderSummaryUtilsTest, PromotionCodeErrorsAreToldByCodeInTheKitsDomainOnly) {
  const std::string other = "The promo code is not applicable";
  const struct {
    const char* domain;
    std::int64_t code;
    std::string key;
  } cases[] = {
      {kGLWPublisherAuthDomain, 48, "The promo code is not valid"},
      {kGLWPublisherAuthDomain, 49, "The promo code does not exist"},
      {kGLWPublisherAuthDomain, 50, "The promo code is not active"},
      {kGLWPublisherAuthDomain, 51, "The promo code entered has expired"},
      {kGLWPublisherAuthDomain, 52, "The order amount is insufficient"},
      {kGLWPublisherAuthDomain, 53, "The order has insufficient quantity"},
      {kGLWPublisherAuthDomain, 54, "The promo code is not valid"},
      {kGLWPublisherAuthDomain, 55, "This promo code is not applicable for the order"},
      {kGLWPublisherAuthDomain, 56, "The promo code has already been used"},
      {kGLWPublisherAuthDomain, 57, other},
      {kGLWPublisherAuthDomain, 47, other},
      {"NSURLErrorDomain", 48, other},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GLWOrderSummaryUtils::errorStringFromError(platform::Error(c.domain, c.code)), tx(c.key))
        << c.domain << " " << c.code;
  // Codes 48 and 54 are expected to give one and the same text.
  EXPECT_EQ(GLWOrderSummaryUtils::errorStringFromError(platform::Error(kGLWPublisherAuthDomain, 54)),
            GLWOrderSummaryUtils::errorStringFromError(platform::Error(kGLWPublisherAuthDomain, 48)));
}

TEST_F(GLWOrderSummaryUtilsTest, TheQuantityPhraseTellsSetsAndSingleItems) {
  // A plain project is used for the single-item cases, which the expectations below put on the
  // "%ld %@" path.
  auto single = std::make_shared<GLWProjectBase>();
  single->setProductUnitsSingular("mug");
  single->setProductUnitsPlural("mugs");
  const struct {
    const char* what;
    std::shared_ptr<GLWProjectBase> project;
    int quantity;
    std::string phrase;
  } cases[] = {
      {"one set of ten prints: its pieces", prints(10), 1, GLWFillFormat(tx("%ld %@"), {"10", "prints"})},
      {"three sets of ten", prints(10), 3, GLWFillFormat(tx("%d %@ of %ld %@"), {"3", tx("sets"), "10", "prints"})},
      {"a single item", single, 1, GLWFillFormat(tx("%ld %@"), {"1", "mug"})},
      {"two single items", single, 2, GLWFillFormat(tx("%ld %@"), {"2", "mugs"})},
  };
  for (const auto& c : cases) {
    controller().setProject(c.project);
    controller().setQuantity(c.quantity);
    EXPECT_EQ(GLWOrderSummaryUtils::setOfString(), c.phrase) << c.what;
  }
}

TEST_F(GLWOrderSummaryUtilsTest, NamesAndReturnAddresses) {
  EXPECT_EQ(GLWOrderSummaryUtils::displayName(*contact("Ann", "Lee")), "Ann Lee");
  EXPECT_EQ(GLWOrderSummaryUtils::displayName(*contact("Ann", std::nullopt)), "Ann");
  EXPECT_EQ(GLWOrderSummaryUtils::displayName(*contact(std::nullopt, "Lee")), "Lee");
  // Empty strings count as absent, so no name is produced.
  EXPECT_EQ(GLWOrderSummaryUtils::displayName(*contact("", "")), std::nullopt);

  EXPECT_EQ(GLWOrderSummaryUtils::formatReturnAddress(nullptr), tx("None selected"));
  auto onlyCity = contact(std::nullopt, std::nullopt);
  onlyCity->address = std::make_shared<GLWAddressBookAddress>();
  onlyCity->address->city = "杭州市";
  onlyCity->address->province = "浙江省";
  onlyCity->address->postalCode = "310000";
  // With no name, the block starts with the newline that comes before the city line.
  EXPECT_EQ(GLWOrderSummaryUtils::formatReturnAddress(onlyCity.get()), "\n杭州市, 浙江省 310000");
  auto full = contact("Ann", "Lee");
  full->address = std::make_shared<GLWAddressBookAddress>();
  full->address->street1 = "1 Road";
  full->address->street2 = "";
  full->address->street3 = "Flat 2";
  full->address->city = "杭州市";
  // The empty street2 is skipped, and the missing province and postal code leave ",  " after the
  // city.
  EXPECT_EQ(GLWOrderSummaryUtils::formatReturnAddress(full.get()), "Ann Lee\n1 Road\nFlat 2\n杭州市,  ");
}

TEST_F(GLWOrderSummaryUtilsTest, TheRecipientBlockNamesThreeOrFourAndCountsTheRest) {
  // The line spacing of 18 used for every case; the expected results are worked out from it and
  // the list's top of 30.
  constexpr std::int32_t kG = 18;
  const double top = 30;
  const struct {
    int contacts;
    std::string names;
    std::string count;
    bool overflowShown;
    std::string overflow;
    std::int32_t result;
  } cases[] = {
      {0, "", GLWFillFormat(tx("%d RECIPIENTS"), {"0"}), false, "", 30 + 0 + 20},
      {1, "P0 X", GLWFillFormat(tx("%d RECIPIENT"), {"1"}), false, "", 30 + kG + 20},
      {4, "P0 X\nP1 X\nP2 X\nP3 X", GLWFillFormat(tx("%d RECIPIENTS"), {"4"}), false, "", 30 + 4 * kG + 20},
      {7, "P0 X\nP1 X\nP2 X", GLWFillFormat(tx("%d RECIPIENTS"), {"7"}), true,
       GLWFillFormat(tx("+ %d more"), {"4"}), 30 + 4 * kG + 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.contacts);
    GLWWidgetController::ContactList list;
    for (int i = 0; i < c.contacts; ++i) list.push_back(contact("P" + std::to_string(i), "X"));
    controller().setSelectedContactsList(list);
    platform::Label names(Rect::make(10, top, 200, 10)), overflow(Rect::make(10, 0, 200, 20)),
        count(Rect::make(10, 0, 200, 20));
    // Stale text shows whether the overflow label is cleared when there are fewer than four
    // contacts.
    overflow.setText("stale");
    EXPECT_EQ(GLWOrderSummaryUtils::updateRecipientList(names, overflow, count, kG), c.result);
    EXPECT_EQ(names.text(), c.names);
    EXPECT_EQ(count.text(), c.count);
    EXPECT_EQ(overflow.isHidden(), !c.overflowShown);
    // The line count follows the contact count even for seven contacts, of whom only three are
    // named.
    EXPECT_EQ(names.numberOfLines(), static_cast<std::size_t>(c.contacts));
    const int named = c.contacts == 4 ? 4 : std::min(c.contacts, 3);
    // Each named line takes 18 points plus 5 points of slack: 3 names give 59 and 4 names give 77.
    EXPECT_EQ(names.frame().size.height, named * kG + 5);
    if (c.overflowShown) {
      EXPECT_EQ(overflow.text(), c.overflow);
      // The overflow line sits below the three named lines: 30 + 54 = 84.
      EXPECT_EQ(overflow.frame().origin.y, top + 3 * kG);
    } else if (c.contacts < 4) {
      EXPECT_EQ(overflow.text(), "");
    }
  }
}

TEST_F(GLWOrderSummaryUtilsTest, RowsStackAndHiddenRowsTakeNoRoom) {
  platform::View row(Rect::make(5, 0, 300, 10));
  platform::View arrow(Rect::make(280, 0, 12, 20));
  platform::View line(Rect::make(0, 0, 300, 1));
  // The row starts at 100 and is 45 high, so the next row starts at 145.
  EXPECT_EQ(GLWOrderSummaryUtils::setTop(100, row, 45, &arrow, &line), 145);
  EXPECT_EQ(row.frame(), Rect::make(5, 100, 300, 45));
  // The integer half of 45 is 22, and half the arrow's height of 20 is 10.
  EXPECT_EQ(arrow.frame().origin.y, 12) << "22 - 10";
  EXPECT_EQ(line.frame().origin.y, 44);
  row.setHidden(true);
  // A hidden row takes no room, so the top of 100 comes back unchanged.
  EXPECT_EQ(GLWOrderSummaryUtils::setTop(100, row, 45, nullptr, nullptr), 100);

  // A 375-point phone profile, so the device checks are not a tablet and centring uses a top of
  // 10.
  platform::UiDriver driver(platform::ScreenProfile::phone375x667);
  GLWUIUtils::resetDeviceClassesForTesting();
  platform::View product(Rect::make(3, 50, 100, 40));
  GLWOrderSummaryUtils::centerProductView(true, product);
  EXPECT_EQ(product.frame(), Rect::make(3, 10, 100, 40));
  GLWOrderSummaryUtils::centerProductView(false, product);
  EXPECT_EQ(product.frame(), Rect::make(3, 0, 100, 40));
  // A layout name that does not exist gives nullptr.
  EXPECT_EQ(GLWOrderSummaryUtils::loadFromNib("NoSuchLayoutAnywhere"), nullptr);
}

}  // namespace
