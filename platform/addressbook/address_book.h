// ABAddressBook: the device's address book, our stand-in for the platform's.
//
// The book is one JSON file in the device root ("<device root>/AddressBook/
// AddressBook.json", paths.h; the form is described in book_file.h), kept
// apart from the application's folders as the phone keeps it. The file is a
// store of property_list_store.h: read and written whole under its lock
// (processes and book objects saving at once lose nothing), atomically, and
// private to the user; a damaged file is moved aside with a log line and the
// book starts empty.
//
// A book object is a view of the stored book: it reads the file when it is
// made and on `revert`, and keeps its own changes (added, removed and changed
// persons) until `save` merges them into the file as it is then. So changes
// made through one book object are invisible to others until saved, and a
// book object sees others' saves only after its own save or revert. `save`
// gives each added person the next record id of the file (ids are never
// reused within one book) and stamps every added or changed person's
// modification date with the platform clock.
//
// Access: on systems from 6.0 on (Device's system version), a book's persons
// can be read and changed only while the authorization status is
// "authorized"; before it is determined the application asks with
// `requestAccess`, whose answer comes on a worker thread, never through the
// main loop, so that a caller on the main thread may block until it arrives.
// On older systems there is no authorization: `create` gives a book with
// access and no request is made.
//
// Labels: `localizedLabel` shows a label constant (person.h) in the device's
// language from the string tables "AddressBook.strings" of the resources'
// "addressbook" folder (resources.h); any other label shows as itself.
//
// Threads: a book object and its persons are used on one thread at a time
// (any thread); distinct book objects on distinct threads at once. The static
// calls and the test surface from any thread.
// Ownership: books and persons are shared (`std::shared_ptr`); the
// completion of `requestAccess` is kept until it is answered, not the book.
// Failure: `createWithOptions` answers no book and fills `error` when the
// status is denied or restricted ("ABAddressBookErrorDomain",
// kABOperationNotPermittedByUserError), when the store cannot be opened
// (kABOperationNotPermittedByStoreError) or the file cannot be read (its file
// error). Without access, reads answer no persons and changes fail with
// kABOperationNotPermittedByUserError. Adding a person of another book,
// removing one not in the book, and a failed save answer false with
// kABOperationNotPermittedByStoreError or the file error; a failed save
// leaves the file as it was and the book's changes unsaved.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/addressbook/person.h"
#include "platform/core/callback.h"
#include "platform/core/error.h"
#include "platform/core/value.h"

namespace platform {

enum ABAuthorizationStatus {
  kABAuthorizationStatusNotDetermined = 0,
  kABAuthorizationStatusRestricted,
  kABAuthorizationStatusDenied,
  kABAuthorizationStatusAuthorized,
};

class ABAddressBook {
 public:
  using AccessCompletion = OnceCallback<void(bool granted, const OptionalError& error)>;

  // A book of the stored persons. `options` are reserved (none are read).
  static std::shared_ptr<ABAddressBook> createWithOptions(const Value& options = {},
                                                          OptionalError* error = nullptr);
  // The call of systems before 6.0: a book without options or error.
  static std::shared_ptr<ABAddressBook> create();

  static ABAuthorizationStatus authorizationStatus();
  // Asks the user for access when the status is not determined (the answer
  // then sets it), else answers from the status: granted when authorized,
  // else not, with kABOperationNotPermittedByUserError. The completion runs
  // once, on a worker thread.
  void requestAccess(AccessCompletion completion);

  long personCount() const;
  // The persons in book order: the stored ones, then those added since.
  std::vector<std::shared_ptr<ABPerson>> allPeople() const;
  // Nothing for an id the book does not hold.
  std::shared_ptr<ABPerson> personWithRecordID(ABRecordID id) const;

  // Adds a new person (of no book) to this book; adding one already in it
  // changes nothing.
  bool addRecord(const std::shared_ptr<ABPerson>& person, OptionalError* error = nullptr);
  bool removeRecord(const std::shared_ptr<ABPerson>& person, OptionalError* error = nullptr);
  bool hasUnsavedChanges() const;
  // Merges this book's changes into the stored book (nothing to merge is a
  // success); afterwards the book shows the stored book.
  bool save(OptionalError* error = nullptr);
  // Drops the unsaved changes and reads the stored book again; persons
  // still stored keep their objects and show the stored values.
  void revert();

  // The display text of a label in the device's language.
  static std::string localizedLabel(std::string_view label);

  ABAddressBook(const ABAddressBook&) = delete;
  ABAddressBook& operator=(const ABAddressBook&) = delete;

 private:
  ABAddressBook();
  bool hasAccess() const;
  bool refuseWithoutAccess(OptionalError* error) const;
  // Shows the stored persons, keeping the objects of those it already holds.
  bool load(OptionalError* error);

  std::uint64_t serial_;
  std::vector<std::shared_ptr<ABPerson>> persons_;  // book order; unsaved additions last
  std::vector<ABRecordID> removed_;                 // stored persons removed since the last save
};

// Test surface: the stored book, the user's answers and failures.
class ABAddressBookTesting {
 public:
  enum class Operation { Access, Add, Remove, Save };

  static std::string storePath();
  // Replaces the stored book with a fixture in the stored form (book_file.h);
  // false with 3840 for a fixture that is not one.
  static bool seed(std::string_view json, OptionalError* error = nullptr);
  // The stored book as its JSON object (an empty book when there is no file);
  // nothing when it cannot be read.
  static std::optional<Value> stored();

  static void setAuthorizationStatus(ABAuthorizationStatus status);
  // The user's answer to the next access request that asks (granted, or
  // refused with `error`); by default the user grants.
  static void setNextAccessAnswer(bool granted, OptionalError error = std::nullopt);
  // While held, the user leaves the access question unanswered: requests
  // wait, unanswered, until the hold is lifted, and are then answered in the
  // order they came. `reset` drops the waiting requests unanswered.
  static void setAccessAnswersHeld(bool held);
  // The access requests waiting, unanswered, while the answers are held.
  static std::size_t heldAccessRequests();
  // While set, the operation fails with kABOperationNotPermittedByStoreError:
  // Access makes `createWithOptions` answer no book.
  static void setFailing(Operation operation, bool failing);
  // Status not determined, the user grants, nothing fails.
  static void reset();
};

}  // namespace platform
