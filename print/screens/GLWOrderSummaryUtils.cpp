/*
 * Formats the order summary's texts and stacks its views from the state held by
 * GLWWidgetController's shared instance: the project and quantity, the server order, and the
 * chosen contacts. Every visible text, format strings included, is looked up through
 * GLWUIUtils::text before its values are filled in. The layout helpers change only frame origins
 * and heights. setTop and updateRecipientList answer the next free y, so a caller can feed each
 * result in as the next row's top. The helpers keep no state of their own, so each call reads the
 * controller afresh.
 */
#include "print/screens/GLWOrderSummaryUtils.h"

#include <vector>

#include "platform/ui/attributed_string.h"
#include "platform/ui/label.h"
#include "platform/ui/storyboard.h"
#include "print/GLWWidgetController.h"
#include "print/Networking/GLWOAuth2.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/orders/GLWOrder.h"
#include "print/orders/GLWProcessingOrderTasks.h"
#include "print/orders/GLWProjectBase.h"

namespace {

std::string tx(const std::string& key) { return GLWUIUtils::text(key); }
// An engaged optional that holds an empty string counts as absent, so a name of "" is skipped as
// if it were missing.
bool present(const GLWText& text) { return text && !text->empty(); }
std::string orEmpty(const GLWText& text) { return text.value_or(""); }

// Only the y origin changes; x, width and height are kept.
void setTopOf(platform::View& view, double top) {
  platform::Rect frame = view.frame();
  frame.origin.y = top;
  view.setFrame(frame);
}

}  // namespace

std::shared_ptr<platform::View> GLWOrderSummaryUtils::loadFromNib(const std::string& nibName) {
  // A layout that does not exist gives nullptr before anything is loaded.
  if (!platform::Nib::exists(nibName)) return nullptr;
  // The top-level objects are checked in order and the first platform::View is returned; objects
  // of other kinds are skipped.
  for (const auto& object : platform::Nib::loadNibNamed(nibName, nullptr))
    if (auto view = std::dynamic_pointer_cast<platform::View>(object)) return view;
  return nullptr;
}

std::string GLWOrderSummaryUtils::setOfString() {
  auto& controller = GLWWidgetController::sharedController();
  const auto& project = controller.project();
  if (!project) return "";
  const std::int64_t sets = project->getSoldInSetsOf();
  const int quantity = controller.quantity();
  const std::string plural = orEmpty(project->productUnitsPlural());
  std::string phrase;
  // Fewer than two per set means the project is sold singly: a mug project with quantity 2 fills
  // "%ld %@" with "2" and the plural, and quantity 1 takes the singular.
  if (sets < 2) {
    phrase = GLWFillFormat(tx("%ld %@"), {std::to_string(quantity),
                                          quantity == 1 ? orEmpty(project->productUnitsSingular()) : plural});
  } else {
    // Prints sold in sets of 10 with quantity 3 fill the key with "3", the localized "sets", "10"
    // and the plural.
    phrase = GLWFillFormat(tx("%d %@ of %ld %@"),
                           {std::to_string(quantity), tx(quantity == 1 ? "set" : "sets"), std::to_string(sets), plural});
  }
  // One set of prints is told as its number of pieces.
  if (sets > 1 && dynamic_cast<GLWProjectPrints*>(project.get()) && quantity == 1)
    phrase = GLWFillFormat(tx("%ld %@"), {std::to_string(sets), plural});
  return phrase;
}

// With discount items of -2.0 x 1 and -0.5 x 2 the sum is -3.0, and a cash balance of 1.0 brings
// it to -4.0. Each product is taken in 32-bit floats.
float GLWOrderSummaryUtils::discountOnOrder() {
  const auto& order = GLWWidgetController::sharedController().serverOrder();
  float discount = 0;
  if (!order) return discount;
  for (const auto& item : order->lineItems) {
    // Null items and items of any other type add nothing.
    if (!item || item->type != GLWOrderLineItemType::DISCOUNT) continue;
    discount += static_cast<float>(item->itemPrice.doubleValue()) * static_cast<float>(item->quantity.doubleValue());
  }
  // A null cash balance leaves the sum as it is.
  if (!order->orderCashBalance.isNull()) discount -= static_cast<float>(order->orderCashBalance.doubleValue());
  return discount;
}

// Only the top changes, so a later call with false puts the view back at 0.
void GLWOrderSummaryUtils::centerProductView(bool center, platform::View& view) {
  setTopOf(view, center ? (GLWUIUtils::isTablet() ? 17 : 10) : 0);
}

std::optional<std::string> GLWOrderSummaryUtils::displayName(const GLWAddressBook& contact) {
  const bool first = present(contact.firstName), last = present(contact.lastName);
  // When both names are present they are joined by one space; a single name is returned as it
  // stands; with neither, the caller chooses its own fallback.
  if (first && last) return *contact.firstName + " " + *contact.lastName;
  if (first) return contact.firstName;
  if (last) return contact.lastName;
  return std::nullopt;
}

std::int32_t GLWOrderSummaryUtils::setTop(std::int32_t top, platform::View& row, std::int32_t height,
                                          platform::View* arrow, platform::View* line) {
  platform::Rect frame = row.frame();
  frame.origin.y = top;
  frame.size.height = height;
  row.setFrame(frame);
  // The arrow is centred on the row. height is an integer, so 45 / 2 gives 22, and an arrow 20
  // high then sits at 22 - 10 = 12.
  if (arrow) setTopOf(*arrow, height / 2 - arrow->frame().size.height / 2);
  // The divider goes on the row's last point row: a height of 45 puts it at 44.
  if (line) setTopOf(*line, height - 1);
  // A hidden row still gets its frame, but the next row starts at the same top.
  return row.isHidden() ? top : top + height;
}

std::string GLWOrderSummaryUtils::formatReturnAddress(const GLWAddressBook* contact) {
  if (!contact) return tx("None selected");
  // A contact with no usable name starts the block empty, so an address-only block begins with
  // "\n".
  std::string block = displayName(*contact).value_or("");
  const auto& address = contact->address;
  if (!address) return block;
  for (const GLWText* street : {&address->street1, &address->street2, &address->street3})
    if (present(*street)) block += "\n" + **street;
  // Any engaged city, even an empty one, adds the city line. An absent province and postal code
  // leave "city,  " with two trailing spaces.
  if (address->city)
    block += "\n" + *address->city + ", " + orEmpty(address->province) + " " + orEmpty(address->postalCode);
  return block;
}

std::int32_t GLWOrderSummaryUtils::updateRecipientList(platform::Label& list, platform::Label& overflow,
                                                       platform::Label& count, std::int32_t lineSpacing) {
  auto& controller = GLWWidgetController::sharedController();
  // When the controller holds no list, no contacts are shown.
  const GLWWidgetController::ContactList contacts = controller.selectedContactsList().value_or(
      GLWWidgetController::ContactList{});
  const std::int32_t n = static_cast<std::int32_t>(contacts.size());
  auto nameOf = [](const std::shared_ptr<GLWAddressBook>& contact) {
    return contact ? displayName(*contact).value_or("") : std::string();
  };
  std::string names;
  // At most three names are joined by newlines; a null contact gives an empty line.
  for (std::int32_t i = 0; i < n && i < 3; ++i) names += (i ? "\n" : "") + nameOf(contacts[i]);
  const std::string fourth = n >= 4 ? nameOf(contacts[3]) : "";

  // The list takes the line height as its lines' height.
  auto applyText = [&](const std::string& text) {
    platform::ParagraphStyle style;
    style.minimumLineHeight = lineSpacing;
    style.maximumLineHeight = lineSpacing;
    platform::TextAttributes attributes;
    attributes.font = list.font();
    attributes.paragraphStyle = style;
    list.setAttributedText(platform::AttributedString(text, attributes));
  };
  // The first three names are set and sized before y is read, so y is the block's top after
  // sizing.
  applyText(names);
  count.setText(GLWFillFormat(tx(n == 1 ? "%d RECIPIENT" : "%d RECIPIENTS"), {std::to_string(n)}));
  GLWUIUtils::sizeToFit(list);
  const std::int32_t y = static_cast<std::int32_t>(list.frame().origin.y);

  std::int32_t height = 0;
  // Showing the fourth name here keeps the block four lines tall, the same as three names plus a
  // "+ N more" line for five or more contacts.
  if (n == 4) {
    applyText(names + "\n" + fourth);
    height = 4 * lineSpacing;
    overflow.setHidden(true);
  } else if (n < 4) {
    // The overflow text is cleared, so text left from an earlier call does not stay.
    overflow.setText("");
    overflow.setHidden(true);
    height = n * lineSpacing;
  } else {
    height = 3 * lineSpacing;
    overflow.setText(GLWFillFormat(tx("+ %d more"), {std::to_string(n - 3)}));
    // The overflow line sits just below the third name: with a top of 30 and a spacing of 18 it
    // goes to 84.
    setTopOf(overflow, y + height);
    overflow.setHidden(false);
  }
  // The line count equals the contact count even when fewer lines are shown; the frame height set
  // below is what limits the block.
  list.setNumberOfLines(static_cast<std::size_t>(n));
  platform::Rect frame = list.frame();
  frame.size.height = height + 5;
  list.setFrame(frame);
  // Example: 7 contacts, top 30, spacing 18 give 30 + 54 + 20 + 18 = 122, which is what 4 contacts
  // also give.
  return y + height + 20 + (overflow.isHidden() ? 0 : lineSpacing);
}

// Every '(' becomes '-' and every ')' is dropped wherever they appear, so "((1))" becomes "--1".
std::string GLWOrderSummaryUtils::formatPromoDiscount(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '(') out += '-';
    else if (c != ')') out += c;
  }
  return out;
}

std::string GLWOrderSummaryUtils::errorStringFromError(const platform::Error& error) {
  const char* key = "The promo code is not applicable";
  // Codes are read only in the kit's domain; any other domain, whatever its code, gets the default
  // text.
  if (error.domain == kGLWPublisherAuthDomain) {
    switch (error.code) {
      case 48: key = "The promo code is not valid"; break;
      case 49: key = "The promo code does not exist"; break;
      case 50: key = "The promo code is not active"; break;
      case 51: key = "The promo code entered has expired"; break;
      case 52: key = "The order amount is insufficient"; break;
      case 53: key = "The order has insufficient quantity"; break;
      // Code 54 gives the same text as code 48.
      case 54: key = "The promo code is not valid"; break;
      case 55: key = "This promo code is not applicable for the order"; break;
      case 56: key = "The promo code has already been used"; break;
      default: break;
    }
  }
  return tx(key);
}
