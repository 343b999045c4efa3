// The contact edit screen's Done: the local checks, the fields into the
// contact, the kit's validation, the save on the service and the way back.
#include "platform/core/notification_center.h"
#include "platform/text/regex.h"
#include "platform/text/string_ops.h"
#include "platform/text/utf16.h"
#include "platform/ui/navigation_controller.h"
#include "print/GLWTracker.h"
#include "print/GLWWidgetController.h"
#include "print/Networking/GLWAuthUtils.h"
#include "print/Networking/GLWOAuth2.h"
#include "print/Utilities/GLWExtensions.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/orders/GLWProjectBase.h"
#include "print/recipients/GLWAddressBookTasks.h"
#include "print/recipients/GLWContactUtils.h"
#include "print/recipients/GLWKitContactEditController.h"
#include "print/recipients/GLWKitContactListController.h"
#include "print/recipients/GLWRecipientNotifications.h"
#include "print/screens/GLWKitScreens.h"

using platform::Dict;
using platform::Value;

namespace {

// Six digits in all: "430000" matches, while "43000", "4300000" and "43000a" do not.
constexpr const char* kZipPattern = "^[0-9]\\d{5}$";
// Accepts eleven digits opening with 13, 15 or 18, or eight digits whose first is not 0:
// "13912345678" and "61234567" pass, "12912345678" and "01234567" fail.
constexpr const char* kTelephonePattern = "^(((13)|(15)|(18))\\d{9})|([1-9]\\d{7})$";
// Longer texts cannot match either pattern; they are refused unmatched.
constexpr std::size_t kPatternTextLimit = 32;
// The most UTF-16 units a street line may hold; an emoji counts two, so fourteen ideographs and
// one emoji make exactly 16 and pass.
constexpr std::size_t kStreetLimit = 16;
// The operation name under which both the save's success and its failure are tracked.
constexpr const char* kSavedShippingInfo = "SavedShippingInfo";

std::string tx(const std::string& key) { return GLWUIUtils::text(key); }

// Only plain spaces are removed, so a text of spaces counts as blank while other whitespace does
// not.
bool blank(const std::string& text) { return platform::replacingOccurrences(text, " ", "").empty(); }

// Hears the screen's save task and passes its answer on while the screen lives.
class EditSaveTask : public GLWTaskDelegate {
 public:
  // Holding the screen weakly keeps a pending save from keeping a closed screen alive; an answer
  // arriving after the screen is gone is dropped.
  explicit EditSaveTask(std::weak_ptr<GLWKitContactEditController> screen) : screen_(std::move(screen)) {}
  bool respondsTo(std::string_view s) const override {
    return s == kGLWSaveAddressBookSucceeded || s == kGLWSaveAddressBookFailed;
  }
  void performWithObject(std::string_view, const Value& object) override {
    // The answer is read as an address book; if it holds none, the success handler falls back to
    // the screen's own contact.
    if (auto s = screen_.lock()) s->saveAddressBookSuccededWithData(object.object<GLWAddressBook>());
  }
  void performWithError(std::string_view, const platform::Error& error) override {
    if (auto s = screen_.lock()) s->saveAddressBookFailedWithError(error);
  }

 private:
  std::weak_ptr<GLWKitContactEditController> screen_;
};

}  // namespace

bool GLWKitContactEditController::validateZipCode(std::string_view text) {
  return platform::matchesWhole(text, kZipPattern, kPatternTextLimit);
}

bool GLWKitContactEditController::validateTeleNum(std::string_view text) {
  return platform::matchesWhole(text, kTelephonePattern, kPatternTextLimit);
}

// Checks run in a fixed order and only the first failure comes back, as a text key that
// doneEditing translates. With province and name both empty, the answer is "Please input
// province". Province and city are tested for emptiness only, so spaces pass them; the other
// fields go through blank. All three street lines are length checked.
std::optional<std::string> GLWKitContactEditController::firstFailingCheck(const FormTexts& f) {
  if (f.province.empty()) return "Please input province";
  if (f.city.empty()) return "Please input city";
  if (blank(f.street1)) return "Please input street";
  for (const std::string* street : {&f.street1, &f.street2, &f.street3})
    if (platform::utf16Length(*street) > kStreetLimit) return "Street is too long";
  if (blank(f.zipCode)) return "Please input zip code";
  if (!validateZipCode(f.zipCode)) return "Zip code input incorrectly";
  if (blank(f.name)) return "Please input name";
  if (blank(f.telephone)) return "Please input tele number";
  if (!validateTeleNum(f.telephone)) return "Tele number input incorrectly";
  return std::nullopt;
}

GLWKitContactEditController::FormTexts GLWKitContactEditController::formTexts() const {
  // The brace order follows the FormTexts fields: province from state, city, three streets, zip
  // code, name from firstName, telephone from teleNumber.
  return {state->text(),   city->text(),    street1->text(),   street2->text(),
          street3->text(), zipCode->text(), firstName->text(), teleNumber->text()};
}

bool GLWKitContactEditController::isSignaturePack() {
  const auto& project = GLWWidgetController::sharedController().project();
  // False when the kit has no project.
  return project && project->productType() == kGLWSignaturePackProductType;
}

bool GLWKitContactEditController::isContactAlreadyExistsError(const platform::Error& error) {
  return GLWKitContactListController::isContactAlreadyExistsError(error);
}

void GLWKitContactEditController::doneEditing() {
  // Scroll position and content size are reset first, so the form is back at its top whether or
  // not a check fails.
  scrollView->setContentOffset({0, 0});
  scrollView->setContentSize(scrollView->frame().size);
  dismissKeyboard();
  // A local failure shows one alert and returns with the fields enabled and the contact untouched.
  if (auto failed = firstFailingCheck(formTexts())) {
    GLWUIUtils::showModalAlertWithTitle(tx("Error Hint"), tx(*failed), tx("OK"));
    return;
  }
  // The fields stay disabled while the save runs; each callback enables them again.
  enableTextFields(false);
  warningLabel->setHidden(true);
  undecorateTextFields();
  // The contact is written before the kit's validation, so it carries the typed values even when
  // that validation rejects them.
  updateContact();
  const auto errors = GLWContactUtils::validateAddressBookToReturnErrorList(*contact_);
  if (!errors.empty()) {
    // Left open for the corrections the keys point at; nothing is saved.
    enableTextFields(true);
    decorateFieldsUsingErrorList(errors);
    return;
  }
  saveaddressOnGlimpera();
}

void GLWKitContactEditController::updateContact() {
  contact_->firstName = firstName->text();
  // The last name is always cleared, so the whole name lives in firstName.
  contact_->lastName = std::string();
  // An address is created only when the contact has none, so an existing one is updated in place.
  if (!contact_->address) contact_->address = std::make_shared<GLWAddressBookAddress>();
  auto& a = *contact_->address;
  a.street1 = street1->text();
  a.street2 = street2->text();
  // Street 3 keeps the extra lines, joined by ";" (empty ones left out), so
  // they come back as lines of their own.
  std::string street = street3->text();
  // Example: street 3 "Block A" with extra lines "" and "Room 3" is stored as "Block A;Room 3".
  for (const auto& extra : additionalStreetTextFields_)
    if (extra && !extra->text().empty()) street += ";" + extra->text();
  a.street3 = street;
  a.city = city->text();
  a.province = state->text();
  a.postalCode = zipCode->text();
  contact_->phoneNumber = teleNumber->text();
  // The country is always "CN", whatever the form shows.
  a.country = std::string("CN");
}

void GLWKitContactEditController::saveaddressOnGlimpera() {
  auto& kit = GLWWidgetController::sharedController();
  // A login state of 1 saves under the signed-in account; any other state uses the kit's dummy
  // auth, so the contact lands in that account.
  auto auth = GLWAuthUtils::currentLoggedInState() == 1 ? kit.auth() : kit.dummyAuth();
  // Whichever callback answers stops this spinner.
  GLWSpinner::startActivityIndicator(*this);
  std::make_shared<GLWSaveAddressBookTask>(auth, contact_, std::make_shared<EditSaveTask>(self()))->start();
}

void GLWKitContactEditController::saveAddressBookSuccededWithData(const std::shared_ptr<GLWAddressBook>& answer) {
  // With no object in the answer, the screen's own contact stands in for the saved one.
  auto saved = answer ? answer : contact_;
  auto& kit = GLWWidgetController::sharedController();
  GLWSpinner::stopActivityIndicatorOnSameThread(*this);
  undecorateTextFields();
  enableTextFields(true);
  // In return-address mode the saved contact is cached as JSON under the return address key and
  // also set as the kit's return address.
  if (returnAddressMode_) {
    kit.setObject(saved->toJSON(), kGLWReturnAddressKey);
    kit.setReturnAddress(saved);
  }
  // Mail-for-me outside return-address mode posts the screen's own contact as the edited one and
  // goes back to the contact screen, leaving the order address alone.
  if (orderType_ == "mailForMe" && !returnAddressMode_) {
    platform::NotificationCenter::defaultCenter().post(kGLWContactEditedNotification, this,
                                                       Value(Dict{{kGLWEditedContactKey, Value::object(contact_)}}));
    returnBackToContactScreenWithAddress(saved);
    return;
  }
  // A signature pack's return address leaves the order address as it was; every other save that
  // reaches here becomes the order address.
  if (!(returnAddressMode_ && isSignaturePack())) kit.setOrderAddress(saved);
  kit.showUIScreen(5, nullptr, Value(Dict{{"ORDERSUMMARY_MODE", Value("M2H")}}));
  // The summary is told it will appear only when it is on top of the navigation stack after
  // showUIScreen.
  if (const auto& nav = kit.navigationController())
    if (auto* summary = dynamic_cast<GLWOrderSummaryViewController*>(nav->topViewController()))
      summary->orderViewWillAppear();
  // Reached only on the summary path, because the mail-for-me branch returns earlier.
  GLWTrackingHelper::operationSucceeded(kSavedShippingInfo);
}

void GLWKitContactEditController::returnBackToContactScreenWithAddress(const std::shared_ptr<GLWAddressBook>& saved) {
  if (inputTableCell_) {
    auto o = [](const GLWText& t) { return t.value_or(""); };
    // The labels come from the screen's contact, whose last name updateContact emptied, so a name
    // ends in a space, e.g. "Bob ".
    inputTableCell_->cellLabel->setText(o(contact_->firstName) + " " + o(contact_->lastName));
    const auto& a = contact_->address;
    if (a)
      inputTableCell_->cellAddressLabel->setText(o(a->street1) + ", " + o(a->city) + ", " + o(a->province) + " " +
                                                 o(a->country));
  }
  saved->isSelected = true;
  // Both the selected and the edited keys carry the saved contact, now marked selected; the cell
  // key is added only when a cell was handed in.
  Dict info{{kGLWSelectedContactKey, Value::object(saved)}, {kGLWIsContactEditedKey, Value::object(saved)}};
  if (inputTableCell_) info[kGLWSelectedContactCellKey] = Value::object(inputTableCell_);
  platform::NotificationCenter::defaultCenter().post(kGLWContactSelectedNotification, this, Value(std::move(info)));
  backButtonClicked();
}

void GLWKitContactEditController::saveAddressBookFailedWithError(const platform::Error& error) {
  GLWSpinner::stopActivityIndicatorOnSameThread(*this);
  enableTextFields(true);
  GLWTrackingHelper::operationFailed(kSavedShippingInfo, error);
  // A contact that already exists counts as saved. Its errorDescription, when it is text, becomes
  // the contact's id and the success path runs, after the failure has already been tracked.
  if (isContactAlreadyExistsError(error)) {
    const Value* id = error.userInfo.find("errorDescription");
    if (id && id->isText()) contact_->contactId = id->text();
    saveAddressBookSuccededWithData(contact_);
    return;
  }
  // Any other error becomes a list of field errors that marks the fields; the screen stays open
  // and editable.
  decorateFieldsUsingErrorList(GLWContactUtils::handleAddressBookError(error, true));
}
