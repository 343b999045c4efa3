// PeoplePickerNavigationController: the platform's screen for picking a
// person, or one value of a person, from the device's address book
// (platform/addressbook).
//
// Presented as any view controller. Its first screen lists the book's
// persons in book order, one row per person showing the person's composite
// name (person.h; "No Name" in the device's language when the person has
// none), under the title "All Contacts" with a cancel button on the right
// of the bar. The texts come from the platform's own tables
// "AddressBookUI.strings" beside the address book's label texts.
//
// Access: when its list is first shown the picker reads the authorization
// status of the address book (address_book.h):
//   - authorized: it lists the persons of its book (`setAddressBook`, else
//     a book it opens itself);
//   - not determined: it asks for access once (`requestAccess`; the user's
//     answer arrives on a worker thread and is taken on the main loop) and
//     lists the persons when the user grants it, else shows the refusal;
//   - denied or restricted (or a refused request, or a book that cannot be
//     opened): it lists nobody and shows the platform's empty state, the
//     texts "No Access" and the message that the application has no access
//     to the contacts, and calls no delegate method about a person.
// `accessState()` tells which of these holds now.
//
// Picking: a tap on a person's row asks the delegate
// `shouldContinueAfterSelectingPerson(picker, person)`. False ends the pick
// there: the picker stays as it is and the delegate dismisses it. True (or
// no delegate) shows the person's values: a second screen, titled with the
// composite name, lists one row per value of the displayed properties
// (`setDisplayedProperties`; by default every multi-value property the
// person has: phones, e-mails, URLs, dates, instant messages, addresses),
// property by property in that order, each value in its order, its label's
// display text (`ABAddressBook::localizedLabel`) as the row's text and the
// value as its detail. A tap on a value's row asks
// `shouldContinueAfterSelectingPerson(picker, person, property, identifier)`
// with the value's identifier (here its index in the multi-value); false
// ends the pick, true leaves the screen as it is (the phone would dial or
// write; nothing happens here).
//
// Cancel: the cancel button tells the delegate
// `peoplePickerNavigationControllerDidCancel`; the delegate dismisses.
//
// Drivers (ui_driver.h, app_driver.h) reach the rows and the cancel button
// through `rowOfPerson`, `rowOfValue`, `personTable`, `valueTable` and
// `cancelButtonItem`, and tap them as a person would.
//
// Threads: main thread only. Ownership: the presenter owns the picker; the
// picker owns its book and its screens; the delegate is held weakly; the
// access answer holds the picker weakly (a picker gone by then ignores it).
// Failure: a book that cannot be opened is shown as refused access, with a
// log line; nothing here throws.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/addressbook/address_book.h"
#include "platform/ui/index_path.h"
#include "platform/ui/navigation_controller.h"

namespace platform {

class TableView;
class PeoplePickerNavigationController;

// The identifier of a value in a multi-value: its index there.
using ABMultiValueIdentifier = std::int32_t;

class PeoplePickerNavigationControllerDelegate {
 public:
  virtual ~PeoplePickerNavigationControllerDelegate() = default;
  virtual void peoplePickerNavigationControllerDidCancel(PeoplePickerNavigationController& picker) {}
  virtual bool shouldContinueAfterSelectingPerson(PeoplePickerNavigationController& picker,
                                                  const std::shared_ptr<ABPerson>& person) {
    return true;
  }
  virtual bool shouldContinueAfterSelectingPerson(PeoplePickerNavigationController& picker,
                                                  const std::shared_ptr<ABPerson>& person, ABPropertyID property,
                                                  ABMultiValueIdentifier identifier) {
    return true;
  }
};

class PeoplePickerNavigationController : public NavigationController {
 public:
  enum class AccessState { NotAsked, Waiting, Granted, Refused };

  PeoplePickerNavigationController();
  ~PeoplePickerNavigationController() override;

  std::shared_ptr<PeoplePickerNavigationControllerDelegate> peoplePickerDelegate() const { return delegate_.lock(); }
  void setPeoplePickerDelegate(std::weak_ptr<PeoplePickerNavigationControllerDelegate> delegate) {
    delegate_ = std::move(delegate);
  }
  // The book listed; nullptr until set or opened.
  const std::shared_ptr<ABAddressBook>& addressBook() const { return book_; }
  void setAddressBook(std::shared_ptr<ABAddressBook> book) { book_ = std::move(book); }
  // The properties whose values the person's screen shows; nothing: all.
  const std::optional<std::vector<ABPropertyID>>& displayedProperties() const { return displayed_; }
  void setDisplayedProperties(std::vector<ABPropertyID> properties) { displayed_ = std::move(properties); }

  AccessState accessState() const { return access_; }
  // The persons listed, in their rows' order.
  const std::vector<std::shared_ptr<ABPerson>>& listedPersons() const { return persons_; }

  // For the drivers: the tables, the rows and the cancel button.
  TableView& personTable();
  // The table of the person's values while that screen is on top, else nullptr.
  TableView* valueTable();
  std::optional<IndexPath> rowOfPerson(ABRecordID id) const;
  // The row of the value at `index` of `property` on the person's screen.
  std::optional<IndexPath> rowOfValue(ABPropertyID property, std::size_t index) const;
  const std::shared_ptr<BarButtonItem>& cancelButtonItem() const { return cancel_; }

 private:
  class PersonList;
  class ValueList;
  friend class PersonList;
  friend class ValueList;

  void startListing();
  void accessAnswered(bool granted);
  void listPersons();
  void showRefused();
  void personTapped(std::size_t row);
  void valueTapped(std::size_t row);
  void cancelTapped();

  std::weak_ptr<PeoplePickerNavigationControllerDelegate> delegate_;
  std::shared_ptr<ABAddressBook> book_;
  std::optional<std::vector<ABPropertyID>> displayed_;
  std::shared_ptr<PersonList> list_;
  std::shared_ptr<ValueList> values_;
  std::shared_ptr<BarButtonItem> cancel_;
  std::vector<std::shared_ptr<ABPerson>> persons_;
  AccessState access_ = AccessState::NotAsked;
};

}  // namespace platform
