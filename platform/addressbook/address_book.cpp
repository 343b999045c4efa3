/*
 * Keeps an address book as a JSON file under the device root, together with a process-wide
 * simulated platform state: authorization status, a queued access answer, injected operation
 * failures and access requests held back from dispatch. ABAddressBookTesting sets that state
 * directly. Each ABAddressBook loads its persons from the store when created. Adds, removes and
 * property edits marked by `changed_` stay in memory until save. Within one change of the store,
 * save drops removed ids, writes the changed persons, gives new persons ids from nextRecordID and
 * then reloads. Each book has a serial, and a person's `book_` holds the serial of the book that
 * holds it, or 0 when no book does.
 */
#include "platform/addressbook/address_book.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <set>
#include <vector>

#include "platform/addressbook/book_file.h"
#include "platform/core/clock.h"
#include "platform/core/dispatch.h"
#include "platform/core/guarded.h"
#include "platform/core/log.h"
#include "platform/foundation/device.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/json.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/property_list_store.h"
#include "platform/text/locale.h"
#include "platform/text/resources.h"

namespace platform {
namespace {

using addressbook::StoredBook;
using addressbook::StoredPerson;

constexpr LogCategory kLog{"addressbook"};

// The defaults, granted with no error, are what a request answers when the status is already
// authorized or has just become authorized.
struct AccessAnswer {
  bool granted = true;
  OptionalError error;
};

// State shared by every book in the process and read only under the Guarded lock.
struct Platform {
  ABAuthorizationStatus status = kABAuthorizationStatusNotDetermined;
  std::optional<AccessAnswer> nextAnswer;
  std::set<ABAddressBookTesting::Operation> failing;
  // While set, requestAccess queues its answer in heldAnswers instead of dispatching it.
  bool answersHeld = false;
  std::vector<std::function<void()>> heldAnswers;  // requests the user has not answered yet
};

Guarded<Platform>& platformState() {
  static auto* p = new Guarded<Platform>();  // lives for the whole process
  return *p;
}

bool isFailing(ABAddressBookTesting::Operation operation) { return platformState().lock()->failing.count(operation); }

Error storeError(std::string what) {
  return Error(kABAddressBookErrorDomain, kABOperationNotPermittedByStoreError, std::move(what));
}

Error userError() {
  return Error(kABAddressBookErrorDomain, kABOperationNotPermittedByUserError,
               std::string("the user has not granted access to the address book"));
}

// Stores the error only when a pointer is given and always returns false, so callers can write
// `return fail(...)`.
bool fail(OptionalError* error, Error e) {
  if (error) *error = std::move(e);
  return false;
}

std::string bookPath() { return Paths::join(Paths::join(Paths::deviceRoot(), "AddressBook"), "AddressBook.json"); }

PropertyListStore bookStore() { return PropertyListStore(bookPath(), kLog, PropertyListStore::Format::JSON); }

// The stored book, read under the store's lock by `change`; a file that is
// JSON but no book is damaged too: it is moved aside (the lock is held) and
// the book starts empty.
std::optional<StoredBook> decodeHeld(const Dict& stored) {
  std::string why;
  if (auto book = addressbook::decodeBook(Value(stored), &why)) return book;
  const std::string path = bookPath();
  OptionalError err;
  if (auto aside = moveAside(path, &err)) {
    logWarning(kLog, "the damaged " + path + " (" + why + ") was moved aside to " + *aside);
    // The book that replaces the damaged file starts empty. It is written to the store only if a
    // change is applied to it.
    return StoredBook{};
  }
  logError(kLog, "the damaged " + path + " (" + why + ") cannot be moved aside: " + err->localizedDescription());
  // nullopt tells withStoredBook that the file is damaged and stays in place. withStoredBook then
  // reports a store error.
  return std::nullopt;
}

// Reads the stored book, or changes it: `change` (when given) edits it and
// answers whether to write it back.
std::optional<StoredBook> withStoredBook(const std::function<bool(StoredBook&)>& change, OptionalError* error) {
  std::optional<StoredBook> result;
  OptionalError damaged;
  bool ok = bookStore().change(
      [&](Dict& stored) {
        result = decodeHeld(stored);
        if (!result) {
          damaged = storeError("the stored address book is damaged and cannot be moved aside");
          return false;
        }
        // With no change, or a change that declines, nothing is written back, but `result` still
        // holds the decoded book and is returned.
        if (!change || !change(*result)) return false;
        stored = addressbook::encodeBook(*result);
        return true;
      },
      error);
  // Damage is checked before `ok`, so the damage error replaces whatever the store reported.
  if (damaged) {
    if (error) *error = damaged;
    return std::nullopt;
  }
  if (!ok) return std::nullopt;
  return result;
}

// A system version below 6.0 counts as legacy. For example, "5.1" reads as 5.1, which is below
// 6.0. Legacy systems skip every authorization check.
bool legacySystem() { return Value(Device::current().systemVersion()).doubleValue() < 6.0; }

// The first serial is 1, so 0 never names a book, and a `book_` of 0 means the person belongs to
// no book.
std::uint64_t nextSerial() {
  static std::atomic<std::uint64_t> serial{0};
  return ++serial;
}

}  // namespace

ABAddressBook::ABAddressBook() : serial_(nextSerial()) {}

// The checks run in order: an injected Access failure, then a denied or restricted status on a
// non-legacy system, then the load. A status that is not determined still opens the book, but
// hasAccess then hides its persons.
std::shared_ptr<ABAddressBook> ABAddressBook::createWithOptions(const Value& /*options*/, OptionalError* error) {
  if (isFailing(ABAddressBookTesting::Operation::Access)) {
    fail(error, storeError("the address book cannot be opened"));
    return nullptr;
  }
  ABAuthorizationStatus status = authorizationStatus();
  if (!legacySystem() && (status == kABAuthorizationStatusDenied || status == kABAuthorizationStatusRestricted)) {
    fail(error, userError());
    return nullptr;
  }
  std::shared_ptr<ABAddressBook> book(new ABAddressBook());
  if (!book->load(error)) return nullptr;
  return book;
}

std::shared_ptr<ABAddressBook> ABAddressBook::create() { return createWithOptions(); }

ABAuthorizationStatus ABAddressBook::authorizationStatus() { return platformState().lock()->status; }

void ABAddressBook::requestAccess(AccessCompletion completion) {
  // The completion is held in a shared_ptr so that the lambda can be copied into std::function. It
  // is moved from when it is called.
  std::function<void()> answer = [completion = std::make_shared<AccessCompletion>(std::move(completion))] {
    AccessAnswer answer;
    {
      auto p = platformState().lock();
      // A queued answer comes first and sets the status to authorized or denied, and its error is
      // passed on as given. Otherwise a status that is not determined becomes authorized. An
      // authorized status grants, and any other status is refused with the user error.
      if (p->nextAnswer) {
        answer = *std::exchange(p->nextAnswer, std::nullopt);
        p->status = answer.granted ? kABAuthorizationStatusAuthorized : kABAuthorizationStatusDenied;
      } else if (p->status == kABAuthorizationStatusNotDetermined) {
        p->status = kABAuthorizationStatusAuthorized;  // the user grants
      } else if (p->status != kABAuthorizationStatusAuthorized) {
        answer = {false, userError()};
      }
    }
    // The completion runs after the lock is released.
    std::move(*completion)(answer.granted, answer.error);
  };
  {
    auto p = platformState().lock();
    // A held request decides its status only when it is released, not when it was made.
    if (p->answersHeld) {
      p->heldAnswers.push_back(std::move(answer));
      return;
    }
  }
  DispatchQueue::global().async(std::move(answer));
}

bool ABAddressBook::hasAccess() const {
  return legacySystem() || authorizationStatus() == kABAuthorizationStatusAuthorized;
}

// Returns true when it refuses. fail always answers false, so `!fail` is true.
bool ABAddressBook::refuseWithoutAccess(OptionalError* error) const {
  if (hasAccess()) return false;
  return !fail(error, userError());
}

// Without access, a loaded book reports no persons.
long ABAddressBook::personCount() const { return hasAccess() ? static_cast<long>(persons_.size()) : 0; }

std::vector<std::shared_ptr<ABPerson>> ABAddressBook::allPeople() const {
  if (!hasAccess()) return {};
  return persons_;
}

std::shared_ptr<ABPerson> ABAddressBook::personWithRecordID(ABRecordID id) const {
  // An invalid id never matches, and neither does an unsaved person, whose id is invalid.
  if (!hasAccess() || id == kABRecordInvalidID) return nullptr;
  for (const auto& p : persons_) {
    if (p->id_ == id) return p;
  }
  return nullptr;
}

bool ABAddressBook::addRecord(const std::shared_ptr<ABPerson>& person, OptionalError* error) {
  if (refuseWithoutAccess(error)) return false;
  if (isFailing(ABAddressBookTesting::Operation::Add)) return fail(error, storeError("the person cannot be added"));
  // A person whose `book_` is 0 is free to add. A person already in this book returns true without
  // being added twice. A person from another book, or null, is an error.
  if (!person || (person->book_ != 0 && person->book_ != serial_)) {
    return fail(error, storeError("the person belongs to another address book"));
  }
  if (person->book_ == serial_) return true;
  person->book_ = serial_;
  persons_.push_back(person);
  return true;
}

bool ABAddressBook::removeRecord(const std::shared_ptr<ABPerson>& person, OptionalError* error) {
  if (refuseWithoutAccess(error)) return false;
  if (isFailing(ABAddressBookTesting::Operation::Remove)) {
    return fail(error, storeError("the person cannot be removed"));
  }
  // The person is found by pointer identity, not by id.
  auto it = std::find(persons_.begin(), persons_.end(), person);
  if (it == persons_.end()) return fail(error, storeError("the person is not in the address book"));
  // Only ids already in the store are queued for deletion. An unsaved person is simply dropped.
  if (person->id_ != kABRecordInvalidID) removed_.push_back(person->id_);
  person->book_ = 0;
  person->id_ = kABRecordInvalidID;
  persons_.erase(it);
  return true;
}

bool ABAddressBook::hasUnsavedChanges() const {
  if (!removed_.empty()) return true;
  return std::any_of(persons_.begin(), persons_.end(),
                     [](const auto& p) { return p->changed_ || p->id_ == kABRecordInvalidID; });
}

bool ABAddressBook::save(OptionalError* error) {
  if (refuseWithoutAccess(error)) return false;
  // With nothing pending, save returns true without touching the store or reloading.
  if (!hasUnsavedChanges()) return true;
  if (isFailing(ABAddressBookTesting::Operation::Save)) {
    return fail(error, storeError("the address book cannot be saved"));
  }
  // Every person written in this save gets the same modification date.
  const Date now{Clock::now()};
  // The ids the added persons get, in book order.
  std::vector<std::pair<std::shared_ptr<ABPerson>, ABRecordID>> added;
  OptionalError full;
  auto saved = withStoredBook(
      [&](StoredBook& book) {
        // Removals are applied before the writes.
        std::erase_if(book.persons, [&](const StoredPerson& s) {
          return std::find(removed_.begin(), removed_.end(), s.id) != removed_.end();
        });
        for (const auto& person : persons_) {
          // Unchanged persons that are already saved keep their stored entries as they are.
          if (!person->changed_ && person->id_ != kABRecordInvalidID) continue;
          StoredPerson stored{person->id_, person->properties_};
          stored.properties[kABPersonModificationDateProperty] = Value(now);
          if (person->id_ == kABRecordInvalidID) {
            // Answering false leaves the store unwritten, so the whole save is abandoned and
            // nothing in memory changes.
            if (book.nextRecordID == std::numeric_limits<ABRecordID>::max()) {
              full = storeError("the address book has given every record id");
              return false;
            }
            // Example: with a nextRecordID of 5, two new persons get ids 5 and 6, and the next id
            // becomes 7.
            stored.id = book.nextRecordID++;
            added.emplace_back(person, stored.id);
            book.persons.push_back(std::move(stored));
            continue;
          }
          // A person that another book removed meanwhile stays removed.
          auto it = std::find_if(book.persons.begin(), book.persons.end(),
                                 [&](const StoredPerson& s) { return s.id == person->id_; });
          if (it != book.persons.end()) *it = std::move(stored);
        }
        return true;
      },
      error);
  // When the change stops early, withStoredBook can still return the decoded book, so `full` is
  // checked first.
  if (full) return fail(error, *full);
  if (!saved) return false;
  // New persons receive their ids only after the write has succeeded.
  for (auto& [person, id] : added) person->id_ = id;
  removed_.clear();
  // The reload brings in changes made by other books, clears `changed_` and detaches any person
  // the store no longer holds.
  return load(error);
}

void ABAddressBook::revert() {
  OptionalError err;
  // On failure, load returns before touching the persons, so the in-memory edits remain.
  if (!load(&err)) logWarning(kLog, "the address book cannot be read again: " + err->localizedDescription());
}

bool ABAddressBook::load(OptionalError* error) {
  auto book = withStoredBook({}, error);
  if (!book) return false;
  std::vector<std::shared_ptr<ABPerson>> persons;
  for (StoredPerson& stored : book->persons) {
    // Existing ABPerson objects are reused by id, so references that callers hold stay current.
    auto it = std::find_if(persons_.begin(), persons_.end(), [&](const auto& p) { return p->id_ == stored.id; });
    std::shared_ptr<ABPerson> person = it != persons_.end() ? *it : ABPerson::create();
    person->id_ = stored.id;
    person->properties_ = std::move(stored.properties);
    person->book_ = serial_;
    person->changed_ = false;
    persons.push_back(std::move(person));
  }
  // Persons not found in the store, including added but unsaved ones, are detached and given an
  // invalid id.
  for (const auto& old : persons_) {
    if (std::find(persons.begin(), persons.end(), old) == persons.end()) {
      old->book_ = 0;
      old->id_ = kABRecordInvalidID;
    }
  }
  persons_ = std::move(persons);
  removed_.clear();
  return true;
}

std::string ABAddressBook::localizedLabel(std::string_view label) {
  static const std::set<std::string_view> constants{
      kABHomeLabel, kABWorkLabel, kABOtherLabel, kABPersonPhoneMobileLabel, kABPersonPhoneMainLabel,
      kABPersonPhoneHomeFAXLabel, kABPersonPhoneWorkFAXLabel, kABPersonPhoneOtherFAXLabel,
      kABPersonPhonePagerLabel, kABPersonPhoneCallbackLabel, kABPersonPhoneCarLabel,
      kABPersonPhoneCompanyMainLabel, kABPersonPhoneISDNLabel, kABPersonPhoneRadioLabel,
      kABPersonPhoneTelexLabel, kABPersonPhoneTTYTDDLabel, kABPersonPhoneWorkMobileLabel,
      kABPersonPhoneWorkPagerLabel, kABPersonPhoneAssistantLabel, kABPersonPhoneMMSLabel};
  // A label that is not a platform constant is returned unchanged.
  if (!constants.count(label)) return std::string(label);
  // The platform's own table, apart from the application's registered folders.
  const std::string folder = Resources::root() + "/addressbook/";
  // Localizations are tried in fallback order, and the first table that contains the label wins.
  // If none does, the label itself is returned.
  for (const std::string& localization : Resources::localizationFallbacks(Locale::preferredLanguages())) {
    auto table = Resources::stringsTableAtPath(folder + localization + ".lproj/AddressBook.strings");
    if (!table) continue;
    if (auto it = table->find(label); it != table->end()) return it->second;
  }
  return std::string(label);
}

std::string ABAddressBookTesting::storePath() { return bookPath(); }

// The JSON is parsed and decoded before the store is touched, and on success it replaces the whole
// stored book.
bool ABAddressBookTesting::seed(std::string_view json, OptionalError* error) {
  OptionalError err;
  auto value = JSONSerialization::JSONObjectWithString(json, 0, &err);
  // `why` carries the parse error, or the decode reason when parsing succeeded.
  std::string why = err ? err->localizedDescription() : std::string();
  std::optional<StoredBook> fixture;
  if (value) fixture = addressbook::decodeBook(*value, &why);
  if (!fixture) {
    return fail(error, Error(kCocoaErrorDomain, kPropertyListReadCorruptError, "not an address book: " + why));
  }
  return bookStore().change(
      [&](Dict& stored) {
        stored = addressbook::encodeBook(*fixture);
        return true;
      },
      error);
}

std::optional<Value> ABAddressBookTesting::stored() {
  auto dict = bookStore().read(false);
  if (!dict) return std::nullopt;
  return Value(std::move(*dict));
}

void ABAddressBookTesting::setAuthorizationStatus(ABAuthorizationStatus status) {
  platformState().lock()->status = status;
}

void ABAddressBookTesting::setNextAccessAnswer(bool granted, OptionalError error) {
  platformState().lock()->nextAnswer = AccessAnswer{granted, std::move(error)};
}

// Releasing dispatches the queued answers in request order, outside the lock.
void ABAddressBookTesting::setAccessAnswersHeld(bool held) {
  std::vector<std::function<void()>> released;
  {
    auto p = platformState().lock();
    p->answersHeld = held;
    if (!held) std::swap(released, p->heldAnswers);
  }
  for (auto& answer : released) DispatchQueue::global().async(std::move(answer));
}

void ABAddressBookTesting::setFailing(Operation operation, bool failing) {
  auto p = platformState().lock();
  if (failing) {
    p->failing.insert(operation);
  } else {
    p->failing.erase(operation);
  }
}

std::size_t ABAddressBookTesting::heldAccessRequests() { return platformState().lock()->heldAnswers.size(); }

// Restores the default state: the status becomes not determined and the injected failures are
// cleared. Held requests are dropped without their completions running.
void ABAddressBookTesting::reset() {
  Platform dropped;  // its waiting requests go after the lock
  std::swap(*platformState().lock(), dropped);
}

}  // namespace platform
