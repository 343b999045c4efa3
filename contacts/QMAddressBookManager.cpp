/*
 * Implements the process-wide contacts backup manager. It opens the device address book behind an
 * access question, turns persons into entry lists and contact dictionaries, and talks to the
 * gateway through three RPC actions. A backup reads the book into entries, then reopens it to
 * build the contact list and sends one "conCommit". Its outcome comes back only through the result
 * observer installed in the constructor, matched by a per-manager in-flight count. A restore sends
 * "conUpdate", checks the whole answer, then removes every person, adds the stored ones and saves,
 * reverting on any failure. The status field and the cancel flag are shared by both runs and are
 * read inside their loops.
 */
#include "contacts/QMAddressBookManager.h"

#include <algorithm>

#include "platform/core/check.h"
#include "platform/core/clock.h"
#include "platform/core/log.h"
#include "platform/core/pending_answer.h"
#include "platform/foundation/device.h"
#include "platform/foundation/json.h"
#include "service/Core/Protocol/QMNotification.h"
#include "service/Models/QMConfig.h"
#include "service/RPC/QMRPCClient.h"
#include "session/QMAPIClient.h"

using platform::ABAddressBook;
using platform::Dict;
using platform::List;
using platform::Value;

namespace {

constexpr platform::LogCategory kLog{"contacts"};

// Call options that make the RPC client also post its result under the given name; the
// constructor's observers listen to two of these names.
QMRPCCallOptions resultNamed(const char* name) {
  QMRPCCallOptions options;
  options.notificationName = name;
  return options;
}

}  // namespace

QMAddressBookManager& QMAddressBookManager::sharedInstance() {
  static QMAddressBookManager* instance = new QMAddressBookManager();  // lives for the whole process
  return *instance;
}

// The two observations are kept in members; the commit and update results reach commitResult and
// updateResult only through them, while ping results have no observer here.
QMAddressBookManager::QMAddressBookManager() {
  backupObserver_ = QMAPIClient::sharedInstance().addNotificationBlock(
      platform::bindWeak(weakFactory_.weakPtr(), &QMAddressBookManager::commitResult), kNotifiCommitAddressbook);
  restoreObserver_ = QMAPIClient::sharedInstance().addNotificationBlock(
      platform::bindWeak(weakFactory_.weakPtr(), &QMAddressBookManager::updateResult), kNotifiUpdateAddressbook);
}

// The "conVer" sent with every request is the local version from config, never
// serverAddressBookVersion_; the tests see "0".
Value QMAddressBookManager::version() { return Value(QMConfig::sharedInstance().localAddressBookVersion()); }

// ---------------------------------------------------------------- the device book

std::shared_ptr<ABAddressBook> QMAddressBookManager::getAddressBookRef() {
  // The version text is compared as a number; in the tests a system reporting "5.1.1" takes this
  // path and gets a book without any access question.
  if (Value(platform::Device::current().systemVersion()).doubleValue() < 6.0) return ABAddressBook::create();
  platform::OptionalError error;
  auto book = ABAddressBook::createWithOptions({}, &error);
  if (!book) {
    platform::logWarning(kLog, "the address book cannot be opened: " + error->localizedDescription());
    return nullptr;
  }
  // The access answer arrives on another thread, so this thread blocks on the pending answer until
  // it comes or the limit passes; the lambda holds its own copy of the handle, so a late answer
  // still has somewhere to go.
  auto pending = platform::PendingAnswer<bool>::start(kAccessAnswerTimeLimit);
  book->requestAccess([pending](bool granted, const platform::OptionalError&) { pending->answer(granted); });
  const std::optional<bool> granted = pending->wait();
  // An empty optional means the wait ended at the time limit; a false value is an explicit
  // refusal.
  if (!granted) {
    platform::logWarning(kLog, "the access question got no answer in time");
    return nullptr;
  }
  if (!*granted) {
    platform::logInfo(kLog, "access to the address book was refused");
    return nullptr;
  }
  return book;
}

long QMAddressBookManager::getLocalContactsNumber() {
  platform::assertOnMain();
  auto book = getAddressBookRef();
  // -1 tells no access apart from an accessible empty book, which gives 0.
  return book ? book->personCount() : -1;
}

// Each entry is marked "0" (add) and carries the record's modification time, or an empty text when
// it has none; the flag is read before each person, so a cancel set before the call returns an
// empty list.
List QMAddressBookManager::getAddressBookPerson(ABAddressBook& book) {
  List entries;
  for (const auto& person : book.allPeople()) {
    if (isCancelstate_) break;
    entries.push_back(Dict{{"addressRecordID", Value(person->recordID())},
                           {"editType", Value("0")},
                           {"addressModificationTime", Value(QMAddressRecord::modifTimeOfRecord(*person).value_or(""))}});
  }
  return entries;
}

// Restore checks every contact with QMAddressRecord::faultOfDict before reaching here; the book's
// error is only logged, the caller gets false.
bool QMAddressBookManager::addnewPersonToAddressBook(ABAddressBook& book, const Value& personInfo) {
  auto record = QMAddressRecord::recordFromDict(personInfo);
  platform::OptionalError error;
  if (book.addRecord(QMAddressRecord::recordRefFromRecord(*record), &error)) return true;
  platform::logWarning(kLog, "a restored person cannot be added: " + error->localizedDescription());
  return false;
}

bool QMAddressBookManager::removeAllPerson(ABAddressBook& book) {
  // Stops at the first refused removal; earlier removals stay as unsaved changes for the caller to
  // revert, as failRestore does.
  for (const auto& person : book.allPeople()) {
    platform::OptionalError error;
    if (!book.removeRecord(person, &error)) {
      platform::logWarning(kLog, "a person cannot be removed: " + error->localizedDescription());
      return false;
    }
  }
  return true;
}

bool QMAddressBookManager::saveAddressBook(ABAddressBook& book) {
  // A book without changes counts as saved; a failed save reverts, so this book object keeps no
  // half-written state.
  if (!book.hasUnsavedChanges()) return true;
  platform::OptionalError error;
  if (book.save(&error)) return true;
  platform::logWarning(kLog, "the address book cannot be saved: " + error->localizedDescription());
  book.revert();
  return false;
}

void QMAddressBookManager::postProgress(std::size_t position, std::size_t count) {
  // Integer percentage of positions already passed: for 3 persons, positions 0, 1, 2 give 0, 33,
  // 66, so 100 is never posted; it is only called inside loops where count is above 0.
  const auto percent = static_cast<std::int64_t>(position * 100 / count);
  platform::NotificationCenter::defaultCenter().post(kQMAddressBookProgressNotification, this,
                                                     Dict{{kQMAddressBookProgressPercentKey, Value(percent)}});
}

// ---------------------------------------------------------------- the service count

void QMAddressBookManager::getServerContactsNumber() {
  platform::assertOnMain();
  // The result is posted under the ping name and also handed to didAnswerPing, which is bound
  // weakly to this manager.
  QMRPCClient::sharedClient()->invokeAction("conPing", Value{{"conVer", version()}}, resultNamed(kNotifiPingAddressbook),
                                            platform::bindWeak(weakFactory_.weakPtr(), &QMAddressBookManager::didAnswerPing));
}

void QMAddressBookManager::didAnswerPing(const XRAPIResponsePtr&, bool success, const Value& data) {
  // On failure the previous count and version stay as they were.
  if (!success) return;
  const Value* version = data.find("conVer");
  // A missing or null "conVer" clears the version; a number is kept as text, so 5 becomes "5".
  serverAddressBookVersion_ = version && !version->isNull() ? std::optional(version->stringValue()) : std::nullopt;
  // A negative total is clamped to 0 before the unsigned cast, e.g. -3 gives 0 rather than a huge
  // count.
  contactNumber_ = static_cast<std::uint64_t>(std::max<std::int64_t>(0, data["total"].intValue()));
}

// ---------------------------------------------------------------- backup

void QMAddressBookManager::failBackup() {
  // Backup errors go out without an object, as in commitResult, while the empty-book finish
  // carries the manager.
  addressbookStatus_ = kIdle;
  platform::NotificationCenter::defaultCenter().post(kQMAddressBookBackupErrorNotification);
}

void QMAddressBookManager::backupAddressToServer() {
  platform::assertOnMain();
  auto book = getAddressBookRef();
  // Without access the status is never set to backing up.
  if (!book) {
    failBackup();
    return;
  }
  addressbookStatus_ = kBackingUp;
  const List entries = getAddressBookPerson(*book);
  // The book is released here; commitDiffAddressInfo opens its own and looks each person up again
  // by record id.
  book.reset();
  if (isCancelstate_) {
    // A part of the book would replace the whole stored backup.
    platform::logInfo(kLog, "the backup was cancelled before it was sent");
    failBackup();
    return;
  }
  // Reached only when not cancelled, so an empty list really means an empty book; the finish is
  // posted synchronously.
  if (entries.empty()) {
    platform::NotificationCenter::defaultCenter().post(kQMAddressBookBackupFinishNotification, this);
    addressbookStatus_ = kIdle;
    return;
  }
  // Empty local info and iscover true make this a full replacement that posts progress.
  commitDiffAddressInfo(entries, {}, true);
}

void QMAddressBookManager::commitDiffAddressInfo(const List& entries, const Dict& localInfo, bool iscover) {
  platform::assertOnMain();
  auto book = getAddressBookRef();
  if (!book) {
    failBackup();
    return;
  }
  // Kept in members so that saveLocalAddressInfo can pair an answer with these entries by
  // position.
  localAddressInfo_ = localInfo;
  localTempArr_ = entries;
  const std::size_t n = entries.size();
  List comInfos;
  for (std::size_t p = 0; p < n; ++p) {
    // Checked for each entry, so a cancel during the loop sends nothing.
    if (isCancelstate_) {
      platform::logInfo(kLog, "the backup was cancelled before it was sent");
      failBackup();
      return;
    }
    if (iscover) postProgress(p, n);
    const Value& entry = entries[p];
    // Only add entries are sent; the others are skipped, though progress was already posted for
    // them.
    if (entry["editType"] != Value("0")) continue;
    auto person = book->personWithRecordID(static_cast<platform::ABRecordID>(entry["addressRecordID"].intValue()));
    if (!person) continue;  // removed meanwhile
    Dict contact = QMAddressRecord::recordFromABRecordRef(*person)->toDict();
    // Each item is [id, "0", contact]; entries from getAddressBookPerson have no "nId", and the
    // tests expect an empty id for them.
    comInfos.push_back(List{Value(entry["nId"].stringValue()), Value("0"), Value(std::move(contact))});
  }
  book.reset();
  platform::NotificationCenter::defaultCenter().post(kQMAddressBookBeginCommitingNotification, this);
  // "bCov" is "1" whatever iscover is.
  Value params{{"conVer", version()}, {"bCov", Value("1")}, {"comInfos", Value(std::move(comInfos))}};
  // The answer arrives through the result observer.
  ++commitsInFlight_;
  // The count is raised before the call so that the result observer, which lowers it, claims this
  // request; the empty completion leaves all reporting to commitResult.
  QMRPCClient::sharedClient()->invokeAction("conCommit", params, resultNamed(kNotifiCommitAddressbook),
                                            XRAPIOnceCompletion());
}

void QMAddressBookManager::commitResult(const std::shared_ptr<QMNotification>& result) {
  if (commitsInFlight_ == 0) return;  // another manager's commit
  --commitsInFlight_;
  addressbookStatus_ = kIdle;
  // A null result counts as failure; the finish and the error both go out without an object.
  const bool ok = result && result->isResultOK();
  platform::NotificationCenter::defaultCenter().post(ok ? kQMAddressBookBackupFinishNotification
                                                        : kQMAddressBookBackupErrorNotification);
}

// ---------------------------------------------------------------- restore

void QMAddressBookManager::restoreAddressFromServer() {
  platform::assertOnMain();
  // The status is set before the request, so the screen sees restoring while the answer is
  // pending.
  addressbookStatus_ = kRestoring;
  // Counted so that updateResult reports only this manager's failed updates.
  ++updatesInFlight_;
  QMRPCClient::sharedClient()->invokeAction("conUpdate", Value{{"conVer", version()}},
                                            resultNamed(kNotifiUpdateAddressbook),
                                            platform::bindWeak(weakFactory_.weakPtr(), &QMAddressBookManager::didAnswerUpdate));
}

void QMAddressBookManager::didAnswerUpdate(const XRAPIResponsePtr&, bool success, const Value& data) {
  // A failed answer is reported by the result observer.
  if (success) restoreAddressFromServer(data["upInfos"], data["conVer"]);
}

void QMAddressBookManager::updateResult(const std::shared_ptr<QMNotification>& result) {
  if (updatesInFlight_ == 0) return;  // another manager's restore
  --updatesInFlight_;
  if (result && result->isResultOK()) return;  // the answer's own step reports it
  platform::NotificationCenter::defaultCenter().post(kQMAddressBookRestoreErrorNotification, this);
  addressbookStatus_ = kIdle;
}

std::optional<std::string> QMAddressBookManager::faultOfUpdateInfos(const Value& upInfos) {
  if (!upInfos.isList()) return "\"upInfos\" is not a list";
  // Validates everything restore will touch before the book is opened: the shape and type text of
  // every entry and the contact of every add; entries of other types are not checked beyond shape.
  // E.g. [] and [["1","1",{}]] both fail with "no contact to restore".
  std::size_t adds = 0;
  for (const Value& entry : upInfos.list()) {
    if (!entry.isList() || entry.size() != 3 || !entry.at(1).isText()) return "an entry is not [id, type, contact]";
    if (entry.at(1).text() != "0") continue;
    if (auto fault = QMAddressRecord::faultOfDict(entry.at(2))) return fault;
    ++adds;
  }
  if (adds == 0) return "the answer holds no contact to restore";
  return std::nullopt;
}

// book is null when the failure came before a book was opened; otherwise revert discards the
// removals and additions made so far, leaving the saved book unchanged.
void QMAddressBookManager::failRestore(ABAddressBook* book, const std::string& why) {
  platform::logWarning(kLog, "the restore failed, the address book is left as it was: " + why);
  addressbookStatus_ = kIdle;
  if (book) book->revert();
  platform::NotificationCenter::defaultCenter().post(kQMAddressBookRestoreErrorNotification, this);
}

void QMAddressBookManager::restoreAddressFromServer(const Value& upInfos, const Value&) {
  platform::assertOnMain();
  // A bad answer is rejected before any access question or removal.
  if (auto fault = faultOfUpdateInfos(upInfos)) {
    failRestore(nullptr, *fault);
    return;
  }
  auto book = getAddressBookRef();
  if (!book) {
    failRestore(nullptr, "no access to the address book");
    return;
  }
  // Every person is removed first; the book is saved only after every addition has succeeded.
  if (!removeAllPerson(*book)) {
    failRestore(book.get(), "a person cannot be removed");
    return;
  }
  const List& entries = upInfos.list();
  const std::size_t n = entries.size();
  bool cancelled = false;
  // A cancel is noticed at the top of an iteration and that entry is still handled; e.g. with the
  // flag already set, progress 0 is posted, entry 0 is added, and the loop stops.
  for (std::size_t i = 0; i < n && !cancelled; ++i) {
    cancelled = isCancelstate_;  // this entry is the last one handled
    postProgress(i, n);
    const Value& entry = entries[i];
    // Entries of other types are skipped but still count in n and in the progress.
    if (entry.at(1) != Value("0")) continue;
    if (!addnewPersonToAddressBook(*book, entry.at(2))) {
      failRestore(book.get(), "a person cannot be added");
      return;
    }
  }
  // A cancelled run reverts its additions instead of saving a partial book.
  if (cancelled) {
    failRestore(book.get(), "cancelled");
    return;
  }
  // The status returns to idle whether or not the save worked; saveAddressBook has already
  // reverted on failure.
  const bool saved = saveAddressBook(*book);
  addressbookStatus_ = kIdle;
  platform::NotificationCenter::defaultCenter().post(
      saved ? kQMAddressBookRestoreFinishNotification : kQMAddressBookRestoreErrorNotification, this);
}

// ---------------------------------------------------------------- operations nothing calls

bool QMAddressBookManager::isAbleToAccessAddressBook() { return getAddressBookRef() != nullptr; }

bool QMAddressBookManager::reloadLocalAddressBook(long* count) {
  // Opens the book the same way as elsewhere, so it may ask for access; count is written only when
  // a book was opened.
  auto book = getAddressBookRef();
  if (!book) return false;
  if (count) *count = book->personCount();
  return true;
}

std::vector<std::shared_ptr<QMAddressRecord>> QMAddressBookManager::getLocalPersons() {
  std::vector<std::shared_ptr<QMAddressRecord>> records;
  auto book = getAddressBookRef();
  if (!book) return records;
  // Lists the entries first, then resolves each record id again; a set cancel flag yields fewer
  // records or none.
  for (const Value& entry : getAddressBookPerson(*book)) {
    auto person = book->personWithRecordID(static_cast<platform::ABRecordID>(entry["addressRecordID"].intValue()));
    if (person) records.push_back(QMAddressRecord::recordFromABRecordRef(*person));
  }
  return records;
}

void QMAddressBookManager::saveLocalAddressInfo(const Value& answer, const Value&) {
  // Pairs the i-th answer element with the i-th entry of the last committed list by position; an
  // element beyond that list is read against a null value. Adds record the time and record id
  // under the contact id, and type "1" erases that id.
  const List& elements = answer.list();
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const std::string contactId = elements[i].at(0).stringValue();
    const Value& entry = localTempArr_.size() > i ? localTempArr_[i] : platform::nullValue();
    const std::string editType = entry["editType"].stringValue();
    if (editType == "0") {
      localAddressInfo_[contactId] = Dict{{"addressModificationTime", entry["addressModificationTime"]},
                                          {"addressRecordID", entry["addressRecordID"]}};
    } else if (editType == "1") {
      localAddressInfo_.erase(contactId);
    }
  }
}

std::optional<std::string> QMAddressBookManager::getJSONStr(const Value& object) {
  return platform::JSONSerialization::stringWithJSONObject(object);
}

// False both without access and when a removal fails.
bool QMAddressBookManager::removeAllPerson() {
  auto book = getAddressBookRef();
  return book && removeAllPerson(*book);
}
