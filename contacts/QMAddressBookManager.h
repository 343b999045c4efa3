// QMAddressBookManager: the engine of the contacts backup. It opens the
// device address book, counts its persons, asks the gateway for the stored
// contact count ("conPing"), backs every person up ("conCommit", a full
// replacement of the store) and restores the stored contacts into the device
// book ("conUpdate"), turning persons into dictionaries and back with
// QMAddressRecord. Results go out as notifications (below) that the contacts
// screen observes; the gateway's answers are also posted as the older
// layer's results "notifi_ping_addressbook", "notifi_commit_addressbook" and
// "notifi_update_addressbook" (a QMNotification under "notifi_key").
//
//   - Backup: without a book (no access), the backup-error notification.
//     Otherwise the status becomes 1 and every person, in book order, is
//     sent as an add entry ["", "0", contact] with "bCov" "1", after
//     "QMAddressBookBeginCommitingNotification"; progress p × 100 / n is
//     posted for each person p of n (0 up to, never, 100). An empty book
//     finishes at once (object: the manager) without a request. The answer
//     ends the status and posts the backup finish or error (no object).
//   - Restore: the status becomes 2 and "conUpdate" is sent. The whole answer
//     is checked before the book is touched: "upInfos" must be a list of
//     [id, type, contact] whose contacts are well formed
//     (QMAddressRecord::faultOfDict) and hold at least one contact to add
//     (type "0"); the user confirmed a replacement of the book, never an
//     empty book. Then every person is removed, the contacts of type "0" are
//     added (progress i × 100 / n) and the book is saved. Any failure (the
//     answer, no book, a removal, an addition, the save) reverts the book's
//     unsaved changes, so the stored book stays as it was, and posts the
//     restore error; success posts the restore finish (object of both: the
//     manager).
//   - A run stopped by the cancel flag (`setIsCancelstate`) sends nothing
//     (a backup) or saves nothing (a restore) and posts its error.
//   - Success of an answer is the action client's: transport success and
//     "ERRNO" 0, as text or number.
//
// Opening the book (`getAddressBookRef`): on systems before 6.0 the book is
// made directly; from 6.0 on access is asked for, and the calling thread
// waits for the answer, which comes on a worker thread, for at most
// `kAccessAnswerTimeLimit` seconds of the platform clock. A refusal, or no
// answer in time, gives no book (and a late answer is dropped).
//
// Threads: main thread only (every public call but `getAddressBookRef`,
// `getJSONStr` and the accessors asserts it); answers and result
// notifications arrive there, and progress is posted synchronously from
// inside the loops.
// Ownership: `sharedInstance` lives for the whole process; other instances
// (tests, tools) remove their observers when destroyed, and answers that
// arrive after them are dropped. The result names are global: a manager
// reports only the results of the requests it sent itself.
// Failure: as above; nothing is retried here (the action client refreshes
// an expired sign-in and resends once).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "contacts/QMAddressRecord.h"
#include "platform/addressbook/address_book.h"
#include "platform/core/notification_center.h"
#include "platform/core/value.h"
#include "platform/core/weak_ptr.h"

class QMNotification;
class XRAPIResponse;

inline constexpr const char* kQMAddressBookProgressNotification = "QMAddressBookProgressNotification";
inline constexpr const char* kQMAddressBookBackupFinishNotification = "QMAddressBookBackupFinishNotification";
inline constexpr const char* kQMAddressBookBackupErrorNotification = "QMAddressBookBackupErrorNotification";
inline constexpr const char* kQMAddressBookRestoreFinishNotification = "QMAddressBookRestoreFinishNotification";
inline constexpr const char* kQMAddressBookRestoreErrorNotification = "QMAddressBookRestoreErrorNotification";
inline constexpr const char* kQMAddressBookBeginCommitingNotification = "QMAddressBookBeginCommitingNotification";
// The user-info key of the progress notification (an integer percentage).
inline constexpr const char* kQMAddressBookProgressPercentKey = "progressPercent";

// The older layer's result names of the three actions.
inline constexpr const char* kNotifiPingAddressbook = "notifi_ping_addressbook";
inline constexpr const char* kNotifiCommitAddressbook = "notifi_commit_addressbook";
inline constexpr const char* kNotifiUpdateAddressbook = "notifi_update_addressbook";

class QMAddressBookManager {
 public:
  enum Status : std::int32_t { kIdle = 0, kBackingUp = 1, kRestoring = 2 };

  // The longest the opening of the book waits for the access answer, in
  // seconds of the platform clock.
  static constexpr double kAccessAnswerTimeLimit = 10;

  static QMAddressBookManager& sharedInstance();
  // A manager of its own (tests, tools); installs its result observers.
  QMAddressBookManager();
  QMAddressBookManager(const QMAddressBookManager&) = delete;
  QMAddressBookManager& operator=(const QMAddressBookManager&) = delete;

  // An opened book, or nothing without access.
  std::shared_ptr<platform::ABAddressBook> getAddressBookRef();
  // The device's person count, -1 without a book.
  long getLocalContactsNumber();
  // "conPing"; the answer updates `contactNumber` and `serverAddressBookVersion`.
  void getServerContactsNumber();
  void backupAddressToServer();
  void restoreAddressFromServer();

  std::uint64_t contactNumber() const { return contactNumber_; }
  const std::optional<std::string>& serverAddressBookVersion() const { return serverAddressBookVersion_; }
  std::int32_t addressbookStatus() const { return addressbookStatus_; }
  bool isCancelstate() const { return isCancelstate_; }
  void setIsCancelstate(bool cancel) { isCancelstate_ = cancel; }
  // The person entries and local info of the backup being committed.
  const platform::List& localTempArr() const { return localTempArr_; }
  const platform::Dict& localAddressInfo() const { return localAddressInfo_; }

  // The steps, public as the screens and tools may call them.
  // {"addressRecordID", "editType" "0", "addressModificationTime"} per person,
  // in book order; stops early (answering what it has) when cancelled.
  platform::List getAddressBookPerson(platform::ABAddressBook& book);
  void commitDiffAddressInfo(const platform::List& entries, const platform::Dict& localInfo, bool iscover);
  // Checks the update entries and writes them into the device book.
  void restoreAddressFromServer(const platform::Value& upInfos, const platform::Value& version);
  // Adds a person built from a contact dictionary; false when the book refused it.
  bool addnewPersonToAddressBook(platform::ABAddressBook& book, const platform::Value& personInfo);
  // True when every person was removed (also when there was none).
  bool removeAllPerson(platform::ABAddressBook& book);
  // True when there was nothing to save or the save succeeded; a failed
  // save reverts the book.
  bool saveAddressBook(platform::ABAddressBook& book);
  // Why the "upInfos" of a "conUpdate" answer cannot be restored; nothing
  // when it can.
  static std::optional<std::string> faultOfUpdateInfos(const platform::Value& upInfos);

  // Operations nothing in the application calls.
  bool isAbleToAccessAddressBook();
  bool reloadLocalAddressBook(long* count);
  std::vector<std::shared_ptr<QMAddressRecord>> getLocalPersons();
  void saveLocalAddressInfo(const platform::Value& answer, const platform::Value& version);
  static std::optional<std::string> getJSONStr(const platform::Value& object);
  // Opens the book and removes every person without saving.
  bool removeAllPerson();

 private:
  void didAnswerPing(const std::shared_ptr<XRAPIResponse>& response, bool success, const platform::Value& data);
  void didAnswerUpdate(const std::shared_ptr<XRAPIResponse>& response, bool success, const platform::Value& data);
  void commitResult(const std::shared_ptr<QMNotification>& result);
  void updateResult(const std::shared_ptr<QMNotification>& result);
  void postProgress(std::size_t position, std::size_t count);
  void failBackup();
  void failRestore(platform::ABAddressBook* book, const std::string& why);
  static platform::Value version();

  bool isCancelstate_ = false;
  std::int32_t addressbookStatus_ = kIdle;
  platform::List localTempArr_;
  platform::Dict localAddressInfo_;
  std::optional<std::string> serverAddressBookVersion_;
  std::uint64_t contactNumber_ = 0;
  // Requests of this manager whose result names are still to come: a result
  // of another manager's request (tests, tools) is not this one's to report.
  int commitsInFlight_ = 0;
  int updatesInFlight_ = 0;
  platform::Observation backupObserver_;
  platform::Observation restoreObserver_;
  platform::WeakPtrFactory<QMAddressBookManager> weakFactory_{this};
};
