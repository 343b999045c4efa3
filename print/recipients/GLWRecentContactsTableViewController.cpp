/*
 * Serves the recent-contacts table, where each row shows one GLWPeople from recentContactList_.
 * addressBookViewAt turns a row's person into a GLWAddressBook view from its first address, and
 * both cell filling and taps use that view. orderType_ picks the cell layout, and where the layout
 * has a check box, the box shows whether the shared controller's selected-contacts list holds an
 * equal view. A tap in "mailForMe" posts the selection notification; in any other order type it
 * sets the kit's order address and goes on, first detouring to screen 12 for a return address when
 * needed. notifyContactEdited and takeContactData copy an edited contact back into its row's
 * person.
 */
#include "print/recipients/GLWRecentContactsTableViewController.h"

#include "platform/image/named_images.h"
#include "platform/ui/screen.h"
#include "print/GLWWidgetController.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/orders/GLWProjectBase.h"
#include "print/recipients/GLWContactUtils.h"
#include "print/recipients/GLWKitContactListController.h"
#include "print/recipients/GLWRecipientNotifications.h"

using platform::Dict;
using platform::Value;

namespace {

// Every user-visible string in this file is looked up through GLWUIUtils::text.
std::string tx(const std::string& key) { return GLWUIUtils::text(key); }

// On a phone, (screen width - 320) more; on a tablet, unchanged.
void widen(platform::View* view) {
  // Example: on a 414-point-wide phone a 300-point view becomes 394 points wide, and on a
  // 320-point phone it is unchanged.
  if (!view || GLWUIUtils::isTablet()) return;
  platform::Rect f = view->frame();
  f.size.width += platform::Screen::main().bounds().size.width - 320;
  view->setFrame(f);
}

}  // namespace

// Drops this controller's registrations on the default centre, including the edited-contact one
// the list screen makes with this controller as its observer.
GLWRecentContactsTableViewController::~GLWRecentContactsTableViewController() {
  platform::NotificationCenter::defaultCenter().removeObserver(this);
}

bool GLWRecentContactsTableViewController::isSignaturePack() {
  // With no project, the result is false.
  const auto& project = GLWWidgetController::sharedController().project();
  return project && project->productType() == kGLWSignaturePackProductType;
}

bool GLWRecentContactsTableViewController::hasReturnAddress() {
  // Only the presence of a return address counts; its content is not examined.
  return GLWWidgetController::sharedController().returnAddress() != nullptr;
}

std::int64_t GLWRecentContactsTableViewController::tableViewNumberOfRowsInSection(platform::TableView&, std::int64_t) {
  // There is one section, so the section argument is ignored and the row count is the list size;
  // an empty list gives an empty table.
  return static_cast<std::int64_t>(recentContactList_.size());
}

std::shared_ptr<GLWAddressBook> GLWRecentContactsTableViewController::addressBookViewAt(std::int64_t row) const {
  // Returns null for a row outside the list or an empty slot, so every caller must check the
  // result.
  if (row < 0 || static_cast<std::size_t>(row) >= recentContactList_.size()) return nullptr;
  const auto& person = recentContactList_[static_cast<std::size_t>(row)];
  if (!person) return nullptr;
  // A person with no addresses still gets a view, built with a null address.
  const GLWContactAddress* first =
      person->addressList && !person->addressList->empty() ? person->addressList->front().get() : nullptr;
  auto view = GLWAddressBook::withPeopleContact(person.get(), first);
  view->deviceRecordId = person->deviceRecordId;
  // The section is always 0 because there is one section. Together with the recent-list tag, this
  // lets notifyContactEdited find the row again when an edited contact is posted back.
  view->contactListIndex = std::make_pair(std::int64_t{0}, row);
  view->contactList = kGLWContactListRecent;
  return view;
}

std::shared_ptr<platform::TableViewCell> GLWRecentContactsTableViewController::tableViewCellForRowAtIndexPath(
    platform::TableView& table, platform::IndexPath indexPath) {
  // "mailForMe" uses the multi-recipient layout and other order types use the single one. The
  // device-specific name also serves as the reuse identifier.
  const bool multi = orderType_ == "mailForMe";
  const std::string nib = GLWUIUtils::deviceNibName(multi ? kGLWContactListMultiCellNib : kGLWContactListCellNib);
  auto cell = std::dynamic_pointer_cast<GLWKitContactListCell>(table.dequeueReusableCellWithIdentifier(nib));
  if (!cell) {
    cell = GLWKitContactListCell::loadFromNib(nib);
    // If the nib cannot be loaded, a plain empty cell is returned so the table still receives a
    // cell.
    if (!cell) return std::make_shared<platform::TableViewCell>();
    // Widened once, when loaded: a reused cell keeps its widths.
    for (platform::View* v : {static_cast<platform::View*>(cell.get()), static_cast<platform::View*>(cell->cellLabel.get()),
                              static_cast<platform::View*>(cell->cellAddressLabel.get()),
                              static_cast<platform::View*>(cell->cellLine.get()), cell->thickLine.get()})
      widen(v);
  }
  cell->placeArrow();
  const auto row = static_cast<std::size_t>(indexPath.row);
  // A row past the end, or an empty slot, returns the cell without filling it.
  if (row >= recentContactList_.size() || !recentContactList_[row]) return cell;
  const auto& person = recentContactList_[row];
  const std::string name = GLWContactUtils::getFullNameForContact(*person);
  cell->cellLabel->setText(name.empty() ? tx("No Name") : name);
  GLWUIUtils::formatText(*cell->cellLabel, 4);
  if (person->addressList && !person->addressList->empty() && person->addressList->front()) {
    const auto& a = *person->addressList->front();
    // Missing parts become empty strings. The label joins the present parts in this order: the
    // country text, then province, city and the three streets.
    auto o = [](const GLWText& t) { return t.value_or(""); };
    cell->cellAddressLabel->setText((a.country ? tx("China") : std::string()) + o(a.province) + o(a.city) +
                                    o(a.street1) + o(a.street2) + o(a.street3));
  } else {
    cell->cellAddressLabel->setText(tx("No Address"));
  }
  GLWUIUtils::formatText(*cell->cellAddressLabel, 6);
  // A box is set only where the layout has one. It is ticked when any entry in the
  // selected-contacts list is isEqual to a view freshly built for this row.
  if (cell->checkboxImgView) {
    bool ticked = false;
    if (const auto& chosen = GLWWidgetController::sharedController().selectedContactsList()) {
      const auto view = addressBookViewAt(indexPath.row);
      for (const auto& c : *chosen)
        if (c && view && c->isEqual(*view)) ticked = true;
    }
    cell->checkboxImgView->setImage(platform::imageNamed(ticked ? "check_select_on.png" : "check_select_off.png"));
  }
  // Only the final row is flagged; for example, row 4 of a 5-contact list.
  if (row + 1 == recentContactList_.size()) cell->isLastCell(true);
  return cell;
}

void GLWRecentContactsTableViewController::tableViewDidSelectRowAtIndexPath(platform::TableView& table,
                                                                             platform::IndexPath indexPath) {
  // A row that gives no view (out of range or empty) does nothing.
  auto contact = addressBookViewAt(indexPath.row);
  if (!contact) return;
  auto& kit = GLWWidgetController::sharedController();
  // The tap does not tick anything here. It marks the view selected and posts it, and the list
  // screen's observer flips the tick.
  if (orderType_ == "mailForMe") {
    contact->isSelected = true;
    Dict info{{kGLWSelectedContactKey, Value::object(contact)}};
    // For a row that is not on screen there is no cell, so the cell key is left out.
    if (platform::TableViewCell* cell = table.cellForRowAtIndexPath(indexPath))
      if (auto listCell = std::dynamic_pointer_cast<GLWKitContactListCell>(cell->shared_from_this()))
        info[kGLWSelectedContactCellKey] = Value::object(listCell);
    platform::NotificationCenter::defaultCenter().post(kGLWContactSelectedNotification, this, Value(std::move(info)));
    return;
  }
  // The order address is set before the branch, so both paths below have it.
  kit.setOrderAddress(contact);
  // This continues to the summary unless the order is a signature pack with no return address yet;
  // a signature pack that already has one also continues.
  if (!isSignaturePack() || hasReturnAddress()) {
    GLWContactUtils::evaluateContactCountryAndProceedToSummaryScreen(*contact);
    return;
  }
  // Otherwise screen 12 opens with the return-address title, the project's delivery option if it
  // has one, and this controller as delegate.
  Dict context{{"editContactTitle", Value(tx("RETURN ADDRESS"))}};
  if (const auto& project = kit.project(); project && project->deliveryOption())
    context["orderType"] = Value(*project->deliveryOption());
  kit.showUIScreen(12, std::static_pointer_cast<GLWKitScreenDelegate>(
                           std::dynamic_pointer_cast<GLWRecentContactsTableViewController>(shared_from_this())),
                   Value(std::move(context)));
}

void GLWRecentContactsTableViewController::notifyContactEdited(const platform::Notification& notification) {
  const Value* edited = notification.userInfo.find(kGLWEditedContactKey);
  auto contact = edited ? edited->object<GLWAddressBook>() : nullptr;
  // Only indexed contacts tagged as recent-list contacts are handled. Contacts tagged with the
  // all-contacts list are handled by the list screen.
  if (!contact || !contact->contactListIndex || contact->contactList != std::optional<std::string>(kGLWContactListRecent))
    return;
  // Only the row part of the index is used, because addressBookViewAt always writes section 0.
  const std::int64_t row = contact->contactListIndex->second;
  if (row < 0 || static_cast<std::size_t>(row) >= recentContactList_.size()) return;
  if (const auto& person = recentContactList_[static_cast<std::size_t>(row)]) takeContactData(*person, *contact);
}

void GLWRecentContactsTableViewController::takeContactData(GLWPeople& person, const GLWAddressBook& contact) {
  // The names are copied even when the address step below is skipped.
  person.displayName = contact.firstName;
  person.lastName = contact.lastName;
  // The address is copied only into an existing first address, and only when the contact has an
  // address; otherwise the person takes the names alone.
  if (person.addressList && !person.addressList->empty() && person.addressList->front() && contact.address) {
    auto& a = *person.addressList->front();
    const auto& c = *contact.address;
    a.street1 = c.street1;
    a.street2 = c.street2;
    a.street3 = c.street3;
    a.city = c.city;
    a.province = c.province;
    a.postalCode = c.postalCode;
    a.country = c.country;
  }
}
