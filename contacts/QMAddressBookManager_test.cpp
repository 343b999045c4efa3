// The contacts backup over real HTTP against the local contact store, with
// the device address book and its test surface.
#include "contacts/QMAddressBookManager.h"

#include <atomic>
#include <functional>
#include <thread>

#include "contacts/test_support.h"
#include "service/Core/Protocol/QMNotification.h"

namespace contacts_test {
namespace {

using platform::ABAddressBookTesting;
using platform::Dict;
using platform::List;
using platform::Value;

// Three persons covering different fields: a phone with a system label, an organization with a job
// title and a birthday, and a nickname with a labelled address; the checks below follow how each
// is stored and restored.
const char* const kThreePersons = R"([
  {"id": 1, "firstName": "雷", "lastName": "李", "phone": [{"label": "_$!<Mobile>!$_", "value": "138 0013 8000"}]},
  {"id": 2, "firstName": "Mei", "organization": "Plimbo", "jobTitle": "CTO", "birthday": 631152000},
  {"id": 3, "nickname": "Tao", "address": [{"label": "_$!<Work>!$_", "value": {"City": "上海"}}]}])";

// Two persons that stand for device content a restore must replace.
const char* const kTwoOthers = R"([{"id": 1, "firstName": "Old"}, {"id": 2, "firstName": "Older"}])";

// Adds helpers over the contacts fixture: device and store contents in comparable form, gateway
// calls by action, and a clock ticker for blocking waits.
class ManagerTest : public ContactsFixture {
 protected:
  // The contacts the device would send now, in book order.
  std::vector<Dict> deviceContacts() {
    std::vector<Dict> out;
    auto book = platform::ABAddressBook::createWithOptions();
    // Converts with the same QMAddressRecord path the manager sends with, so equality with
    // storedContacts means the store holds exactly what a backup would send now.
    for (const auto& person : book->allPeople()) out.push_back(QMAddressRecord::recordFromABRecordRef(*person)->toDict());
    return out;
  }
  std::vector<Dict> storedContacts() {
    std::vector<Dict> out;
    // Takes each stored contact's dictionary as it was sent, in store order.
    for (const auto& c : store_->contacts(kUid)) out.push_back(c.sent);
    return out;
  }
  std::vector<localsvc::GatewayService::Call> calls(const std::string& action) {
    std::vector<localsvc::GatewayService::Call> out;
    // Keeps the recorded calls of one action in order, so a test can count resends or read the
    // last parameters.
    for (auto& c : gateway_->calls())
      if (c.action == action) out.push_back(c);
    return out;
  }
  // The store holding the three persons of kThreePersons, and the device
  // holding two others.
  void storeThreeAndSeedOthers() {
    seedDevice(kThreePersons);
    ASSERT_TRUE(backup());
    // The notifications and calls of the seeding backup are cleared, so each test sees only its
    // own run.
    seen_.clear();
    gateway_->clearCalls();
    // The device now differs from the store, so a restore has something to replace.
    seedDevice(kTwoOthers);
  }
  // Moves virtual time on from another thread while `body` runs (the main
  // thread may block on a time limit of the platform clock meanwhile).
  void whileTimePasses(const std::function<void()>& body) {
    std::atomic<bool> done{false};
    // Moves virtual time one second about every millisecond, so a wait bounded by
    // kAccessAnswerTimeLimit (10 seconds of the platform clock) ends after about ten ticks.
    std::thread ticker([&] {
      while (!done) {
        platform::Clock::advance(1.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    body();
    // done is set and the thread joined before returning because the ticker captures done by
    // reference.
    done = true;
    ticker.join();
  }
};

TEST_F(ManagerTest, ThreePersonsBackUpWithProgressAndTheStoreHoldsWhatTheDeviceHolds) {
  seedDevice(kThreePersons);
  manager_->backupAddressToServer();
  // The status already shows backing up when the call returns, before any answer.
  EXPECT_EQ(manager_->addressbookStatus(), QMAddressBookManager::kBackingUp);
  ASSERT_TRUE(runUntilSeen(kQMAddressBookBackupFinishNotification, kQMAddressBookBackupErrorNotification));
  // Drains the loop so that nothing posted after the finish escapes the checks below.
  platform::MainLoop::shared().runUntilIdle();

  // Three persons give p × 100 / 3 for p = 0, 1, 2: 0, 33, 66, and never 100.
  EXPECT_EQ(progress(), (std::vector<std::int64_t>{0, 33, 66}));
  EXPECT_EQ(names(), (std::vector<std::string>{kQMAddressBookBeginCommitingNotification,
                                               kQMAddressBookBackupFinishNotification}));
  // BeginCommiting carries the manager, while the finish posted by commitResult has no object.
  EXPECT_EQ(seen_.front().object, manager_.get());
  EXPECT_EQ(seen_.back().object, nullptr);
  EXPECT_EQ(manager_->addressbookStatus(), QMAddressBookManager::kIdle);
  EXPECT_EQ(manager_->localTempArr().size(), 3u);

  auto commits = calls("conCommit");
  ASSERT_EQ(commits.size(), 1u);
  // "conVer" is the local version from config, "0" in this fixture.
  EXPECT_EQ(commits[0].para["conVer"], Value("0"));
  EXPECT_EQ(commits[0].para["bCov"], Value("1"));
  const List& infos = commits[0].para["comInfos"].list();
  ASSERT_EQ(infos.size(), 3u);
  for (const Value& entry : infos) {
    // Entries built from getAddressBookPerson carry no "nId", so every id is empty.
    EXPECT_EQ(entry.at(0), Value(""));
    EXPECT_EQ(entry.at(1), Value("0"));
  }
  EXPECT_EQ(storedContacts(), deviceContacts());
  auto stored = store_->contacts(kUid);
  ASSERT_EQ(stored.size(), 3u);
  // The decoded store keeps labels as texts and some fields as nested lists; the system phone
  // label is stored as the text shown.
  EXPECT_EQ(stored[0].decoded.at("phone"), json(R"([["手机", "138 0013 8000"]])"));
  EXPECT_EQ(stored[1].decoded.at("organization"), json(R"([["工作", ["Plimbo", "", "CTO"]]])"));
  EXPECT_EQ(stored[2].decoded.at("nickname"), json(R"(["Tao"])"));
}

TEST_F(ManagerTest, ARestoreReplacesOtherContactsWithExactlyTheBackedUpPersons) {
  seedDevice(kThreePersons);
  // Captured from the seeded device before storeThreeAndSeedOthers replaces it with two others.
  const Value original = devicePersons();
  storeThreeAndSeedOthers();

  manager_->restoreAddressFromServer();
  EXPECT_EQ(manager_->addressbookStatus(), QMAddressBookManager::kRestoring);
  ASSERT_TRUE(runUntilSeen(kQMAddressBookRestoreFinishNotification, kQMAddressBookRestoreErrorNotification));
  platform::MainLoop::shared().runUntilIdle();

  EXPECT_EQ(names(), (std::vector<std::string>{kQMAddressBookRestoreFinishNotification}));
  // The restore notifications, unlike the backup result, carry the manager.
  EXPECT_EQ(seen_.back().object, manager_.get());
  // Progress runs over the three upInfos entries: 0, 33, 66.
  EXPECT_EQ(progress(), (std::vector<std::int64_t>{0, 33, 66}));
  EXPECT_EQ(manager_->addressbookStatus(), QMAddressBookManager::kIdle);
  // Phone labels come back as the texts that were stored.
  Value expected = original;
  expected.mutableList()[0]["phone"] = json(R"([{"label": "手机", "value": "138 0013 8000"}])");
  // The birthday comes back as a floating-point number.
  expected.mutableList()[1]["birthday"] = Value(631152000.0);
  expected.mutableList()[2]["address"] = json(R"([{"label": "工作", "value": {"City": "上海"}}])");
  EXPECT_EQ(devicePersons(), expected);
  auto updates = calls("conUpdate");
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].para["conVer"], Value("0"));

  // A second backup sends the restored persons as they now are.
  seen_.clear();
  ASSERT_TRUE(backup());
  EXPECT_EQ(storedContacts(), deviceContacts());
  // The version sent is still "0" after a restore, since version() reads only the local config.
  EXPECT_EQ(calls("conCommit").back().para["conVer"], Value("0"));
}

TEST_F(ManagerTest, AnEmptyBookFinishesAtOnceWithoutARequest) {
  seedDevice("[]");
  manager_->backupAddressToServer();
  // Checked straight after the call, without running the loop: the empty-book finish is posted
  // synchronously.
  EXPECT_EQ(names(), (std::vector<std::string>{kQMAddressBookBackupFinishNotification}));
  EXPECT_EQ(seen_.back().object, manager_.get());
  EXPECT_EQ(manager_->addressbookStatus(), QMAddressBookManager::kIdle);
  platform::MainLoop::shared().runUntilIdle();
  // No request at all reached the service.
  EXPECT_EQ(service_->requestCount(), 0u);
  // An accessible empty book counts 0, not -1.
  EXPECT_EQ(manager_->getLocalContactsNumber(), 0);
}

TEST_F(ManagerTest, ATokenErrorDuringTheCommitIsRefreshedOnceAndTheBackupCompletes) {
  seedDevice(kThreePersons);
  // Each token error number in turn; the store is emptied first, so the final comparison proves
  // the resent commit arrived.
  for (const std::int64_t errNo : QMRPCTokenErrorNumbers) {
    SCOPED_TRACE(errNo);
    seen_.clear();
    gateway_->clearCalls();
    ASSERT_TRUE(store_->seed(kUid, {}));
    // Only the first conCommit gets the error; the action client signs in again with
    // loginByTokenNew and resends once, and the manager sees one result.
    gateway_->scriptErrno("conCommit", std::to_string(errNo), 1, "session expired");
    ASSERT_TRUE(backup());
    EXPECT_EQ(calls("conCommit").size(), 2u);
    EXPECT_EQ(calls("loginByTokenNew").size(), 1u);
    EXPECT_EQ(count(kQMAddressBookBackupErrorNotification), 0);
    EXPECT_EQ(storedContacts(), deviceContacts());
  }
}

// A held answer keeps the run going, the main loop serving meanwhile, until
// it arrives; a slow service's answer ends the run as a quick one would.
TEST_F(ManagerTest, ARunLastsUntilItsAnswerArrives) {
  seedDevice(kThreePersons);
  Dict contact{{"name", field(R"(["", "Held", "", "", "", "", "", ""])")}};
  const std::string restoreBody = *platform::JSONSerialization::stringWithJSONObject(
      Value{{"ERRNO", Value("0")},
            {"DATA", Value{{"conVer", Value("1")}, {"upInfos", Value(List{Value(List{Value("1"), Value("0"), Value(contact)})})}}}});
  for (const bool isBackup : {true, false}) {
    SCOPED_TRACE(isBackup ? "backup" : "restore");
    seen_.clear();
    // The next POST's answer is held until releaseStalls; for the restore the body carries a
    // single add entry.
    service_->script("POST", "/apple1",
                     {.body = isBackup ? R"({"ERRNO": "0", "DATA": {"conVer": "1"}})" : restoreBody,
                      .fault = localsvc::Fault::Stall,
                      .times = 1});
    bool served = false;
    // A task posted before the run proves the main loop keeps serving while the answer is held.
    platform::MainLoop::shared().post([&] { served = true; });
    if (isBackup) {
      manager_->backupAddressToServer();
    } else {
      manager_->restoreAddressFromServer();
    }
    const char* finish = isBackup ? kQMAddressBookBackupFinishNotification : kQMAddressBookRestoreFinishNotification;
    const char* error = isBackup ? kQMAddressBookBackupErrorNotification : kQMAddressBookRestoreErrorNotification;
    // Waits until the held request has reached the service, then drains the loop.
    ASSERT_TRUE(service_->waitForRequests(1));
    platform::MainLoop::shared().runUntilIdle();
    EXPECT_TRUE(served);
    // No result yet, and the status still shows the run in progress.
    EXPECT_EQ(count(finish) + count(error), 0);
    EXPECT_EQ(manager_->addressbookStatus(), isBackup ? QMAddressBookManager::kBackingUp : QMAddressBookManager::kRestoring);
    service_->releaseStalls();
    ASSERT_TRUE(runUntilSeen(finish, error));
    EXPECT_EQ(count(finish), 1);
    EXPECT_EQ(manager_->addressbookStatus(), QMAddressBookManager::kIdle);
    service_->clearRequests();
  }
  // The restore replaced the three persons with the single held contact.
  EXPECT_EQ(devicePersons(), json(R"([{"firstName": "Held"}])"));

  seedDevice(kThreePersons);
  seen_.clear();
  // Even with a store delay of 0.02, an ordinary backup still completes with the same result.
  store_->setDelay(0.02);
  ASSERT_TRUE(backup());
  EXPECT_EQ(storedContacts(), deviceContacts());
}

TEST_F(ManagerTest, TheStoreSurvivesARestartOfTheService) {
  seedDevice(kThreePersons);
  const Value original = devicePersons();
  ASSERT_TRUE(backup());
  // The service is started anew and signed in again before restoring.
  startService();
  signIn();
  seedDevice(kTwoOthers);
  seen_.clear();
  ASSERT_TRUE(restore());
  // The three persons come back from the store that outlived the restart.
  ASSERT_EQ(devicePersons().size(), 3u);
  EXPECT_EQ(devicePersons().at(0)["firstName"], original.at(0)["firstName"]);
  EXPECT_EQ(devicePersons().at(2)["nickname"], Value("Tao"));
}

TEST_F(ManagerTest, ThePingSetsTheCountAndVersionOnlyOnSuccessAndAlwaysPostsItsResult) {
  std::vector<std::string> results;
  auto observation = platform::NotificationCenter::defaultCenter().addObserver(
      kNotifiPingAddressbook, nullptr, nullptr, [&](const platform::Notification& n) {
        auto result = QMNotification::fromUserInfo(n.userInfo);
        // Records the result's error number text, or "none" when there is no result or number.
        results.push_back(result && result->errNo ? *result->errNo : "none");
      });
  auto ping = [&] {
    const std::size_t before = results.size();
    manager_->getServerContactsNumber();
    // Each ping waits for exactly one more result.
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return results.size() > before; }));
  };
  EXPECT_EQ(manager_->contactNumber(), 0u);
  ASSERT_TRUE(store_->seed(kUid, {Dict{{"nickname", field(R"(["a"])")}}, Dict{{"nickname", field(R"(["b"])")}}}));
  ping();
  EXPECT_EQ(manager_->contactNumber(), 2u);
  // The store reports version "1" here.
  EXPECT_EQ(manager_->serverAddressBookVersion(), "1");
  EXPECT_EQ(calls("conPing").back().para["conVer"], Value("0"));

  // Numbers where texts are expected, "ERRNO" among them, count as well.
  service_->script("POST", "/apple1",
                   {.body = R"({"ERRNO": 0, "DATA": {"total": 12, "conVer": 5}})", .times = 1});
  ping();
  EXPECT_EQ(manager_->contactNumber(), 12u);
  EXPECT_EQ(manager_->serverAddressBookVersion(), "5");

  // An error number and a dropped connection both fail, leaving the count 12 and the version "5"
  // from the last success.
  gateway_->scriptErrno("conPing", "10001", 1, "no");
  ping();
  service_->script("POST", "/apple1", {.fault = localsvc::Fault::CloseConnection, .times = 1});
  ping();
  EXPECT_EQ(manager_->contactNumber(), 12u);
  EXPECT_EQ(manager_->serverAddressBookVersion(), "5");
  // Both failures carry the same error number in their results.
  EXPECT_EQ(results, (std::vector<std::string>{"0", "0", "-1000", "-1000"}));
}

TEST_F(ManagerTest, AnAnswerWithANumericErrnoRestores) {
  storeThreeAndSeedOthers();
  Dict contact{{"name", field(R"(["", "Num", "", "", "", "", "", ""])")}};
  // ERRNO and conVer as numbers, and one add entry with the id "9".
  auto body = platform::JSONSerialization::stringWithJSONObject(
      Value{{"ERRNO", Value(0)},
            {"DATA", Value{{"conVer", Value(3)}, {"upInfos", Value(List{Value(List{Value("9"), Value("0"), Value(contact)})})}}}});
  service_->script("POST", "/apple1", {.body = *body, .times = 1});
  ASSERT_TRUE(restore());
  // The restore replaced the two other persons with the single contact.
  EXPECT_EQ(devicePersons(), json(R"([{"firstName": "Num"}])"));
}

// Every fault of a restore ends with the restore error and the stored book
// as it was.
TEST_F(ManagerTest, EveryRestoreFaultLeavesTheStoredBookAsItWas) {
  // Each case names itself and arranges its fault on the fixture before the restore starts.
  struct Fault {
    const char* what;
    std::function<void(ManagerTest&)> arrange;
  };
  // Makes the store's next upInfos answer the given JSON.
  auto infos = [](const std::string& text) {
    return [text](ManagerTest& t) { t.store_->scriptUpdateInfos(json(text)); };
  };
  // A well-formed name field, so that the entry after it is the only fault.
  const std::string good = field(R"(["", "Good", "", "", "", "", "", ""])").text();
  const std::vector<Fault> faults = {
      {"an error number", [](ManagerTest& t) { t.gateway_->scriptErrno("conUpdate", "10001", 1, "refused"); }},
      {"a dropped connection",
       [](ManagerTest& t) {
         t.service_->script("POST", "/apple1", {.fault = localsvc::Fault::CloseConnection, .times = 1});
       }},
      {"a truncated answer",
       [](ManagerTest& t) {
         t.service_->script("POST", "/apple1",
                            {.body = R"({"ERRNO": "0", "DATA": {"conVer": "1", "upInfos": [["1", "0", {"name)",
                             .times = 1});
       }},
      {"upInfos not a list", infos(R"("everything")")},
      {"an empty upInfos", infos("[]")},
      {"no contact to add", infos(R"([["1", "1", {}], ["2", "1", {}]])")},
      {"a truncated entry", infos(R"([["1", "0", {"name": ")" + good + R"("}], ["2", "0"]])")},
      {"a contact not a dictionary", infos(R"([["1", "0", {"name": ")" + good + R"("}], ["2", "0", "x"]])")},
      {"a field not Base64", infos(R"([["1", "0", {"name": ")" + good + R"("}], ["2", "0", {"note": "%%"}]])")},
      {"a field of the wrong shape",
       infos(R"([["1", "0", {"name": ")" + good + R"("}], ["2", "0", {"phone": ")" +
             field(R"([["手机"]])").text() + R"("}]])")},
      {"a failed removal", [](ManagerTest&) { ABAddressBookTesting::setFailing(ABAddressBookTesting::Operation::Remove, true); }},
      {"a failed addition", [](ManagerTest&) { ABAddressBookTesting::setFailing(ABAddressBookTesting::Operation::Add, true); }},
      {"a failed save", [](ManagerTest&) { ABAddressBookTesting::setFailing(ABAddressBookTesting::Operation::Save, true); }},
      {"a refused access",
       [](ManagerTest&) {
         ABAddressBookTesting::setAuthorizationStatus(platform::kABAuthorizationStatusNotDetermined);
         ABAddressBookTesting::setNextAccessAnswer(false);
       }},
      {"no book at all", [](ManagerTest&) { ABAddressBookTesting::setFailing(ABAddressBookTesting::Operation::Access, true); }},
  };
  // The store holds three persons and the device two others, so any write to the device would show
  // in stored().
  storeThreeAndSeedOthers();
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.what);
    seen_.clear();
    // The address book surface is reset and authorized before each case, so one case's setting
    // does not carry into the next.
    ABAddressBookTesting::reset();
    ABAddressBookTesting::setAuthorizationStatus(platform::kABAuthorizationStatusAuthorized);
    // Snapshot of the saved book, compared afterwards.
    const auto before = ABAddressBookTesting::stored();
    fault.arrange(*this);
    manager_->restoreAddressFromServer();
    ASSERT_TRUE(runUntilSeen(kQMAddressBookRestoreFinishNotification, kQMAddressBookRestoreErrorNotification));
    platform::MainLoop::shared().runUntilIdle();
    // Exactly one notification, the restore error, whatever stage failed.
    EXPECT_EQ(names(), (std::vector<std::string>{kQMAddressBookRestoreErrorNotification}));
    EXPECT_EQ(seen_.back().object, manager_.get());
    EXPECT_EQ(manager_->addressbookStatus(), QMAddressBookManager::kIdle);
    // Failures after removals or additions were reverted, so the saved book is unchanged.
    EXPECT_EQ(ABAddressBookTesting::stored(), before);
  }
}

TEST_F(ManagerTest, ANeverAnsweredAccessQuestionEndsAtTheTimeLimit) {
  storeThreeAndSeedOthers();
  const auto before = ABAddressBookTesting::stored();
  ABAddressBookTesting::setAuthorizationStatus(platform::kABAuthorizationStatusNotDetermined);
  // Access questions stay unanswered while answers are held.
  ABAddressBookTesting::setAccessAnswersHeld(true);
  long count = 0;
  // The wait ends at the time limit as the ticker moves the clock, and the count is -1.
  whileTimePasses([&] { count = manager_->getLocalContactsNumber(); });
  EXPECT_EQ(count, -1);

  whileTimePasses([&] {
    // The backup fails at once without a book; the restore fails after its answer arrives, when
    // opening the book times out again.
    manager_->backupAddressToServer();
    manager_->restoreAddressFromServer();
    ASSERT_TRUE(runUntilSeen(kQMAddressBookRestoreErrorNotification));
  });
  platform::MainLoop::shared().runUntilIdle();
  // The backup error comes first, then the restore error.
  EXPECT_EQ(names(), (std::vector<std::string>{kQMAddressBookBackupErrorNotification,
                                               kQMAddressBookRestoreErrorNotification}));
  EXPECT_EQ(ABAddressBookTesting::stored(), before);
  // The store still holds three persons, since no commit was sent.
  EXPECT_EQ(store_->contacts(kUid).size(), 3u);

  // The late answer is dropped; the next question is answered.
  ABAddressBookTesting::setAccessAnswersHeld(false);
  // Waits for the worker threads to finish before the access question is asked again.
  EXPECT_TRUE(platform::waitUntilWorkersIdle());
  EXPECT_EQ(manager_->getLocalContactsNumber(), 2);
}

// Every fault of a backup ends with the backup error and the store as it was.
TEST_F(ManagerTest, EveryBackupFaultEndsWithTheBackupErrorAndTheStoreKept) {
  struct Fault {
    const char* what;
    std::function<void(ManagerTest&)> arrange;
    bool sends;  // whether the commit is sent
  };
  const std::vector<Fault> faults = {
      {"an error number", [](ManagerTest& t) { t.gateway_->scriptErrno("conCommit", "10001", 1, "refused"); }, true},
      {"a dropped connection",
       [](ManagerTest& t) {
         t.service_->script("POST", "/apple1", {.fault = localsvc::Fault::CloseConnection, .times = 1});
       },
       true},
      {"a refused access",
       [](ManagerTest&) {
         ABAddressBookTesting::setAuthorizationStatus(platform::kABAuthorizationStatusNotDetermined);
         ABAddressBookTesting::setNextAccessAnswer(false);
       },
       false},
      {"a cancelled run", [](ManagerTest& t) { t.manager_->setIsCancelstate(true); }, false},
  };
  // One kept contact in the store; every failed run must leave exactly that contact.
  ASSERT_TRUE(store_->seed(kUid, {Dict{{"nickname", field(R"(["kept"])")}}}));
  seedDevice(kThreePersons);
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.what);
    seen_.clear();
    service_->clearRequests();
    ABAddressBookTesting::reset();
    ABAddressBookTesting::setAuthorizationStatus(platform::kABAuthorizationStatusAuthorized);
    // Cleared each round, since one case sets the flag.
    manager_->setIsCancelstate(false);
    fault.arrange(*this);
    manager_->backupAddressToServer();
    ASSERT_TRUE(runUntilSeen(kQMAddressBookBackupFinishNotification, kQMAddressBookBackupErrorNotification));
    platform::MainLoop::shared().runUntilIdle();
    EXPECT_EQ(names().back(), kQMAddressBookBackupErrorNotification);
    EXPECT_EQ(count(kQMAddressBookBackupFinishNotification), 0);
    // Backup errors have no object, including those from failBackup.
    EXPECT_EQ(seen_.back().object, nullptr);
    EXPECT_EQ(manager_->addressbookStatus(), QMAddressBookManager::kIdle);
    // Only the error-number and dropped-connection cases reach the service.
    EXPECT_EQ(service_->requestCount() > 0, fault.sends);
    ASSERT_EQ(store_->contacts(kUid).size(), 1u);
  }
}

TEST_F(ManagerTest, ACancelledRestoreSavesNothing) {
  storeThreeAndSeedOthers();
  const auto before = ABAddressBookTesting::stored();
  manager_->setIsCancelstate(true);
  EXPECT_FALSE(restore());
  // Only position 0 is posted: the flag is read at the top of the first iteration, that entry is
  // still added, then the loop stops and the additions are reverted.
  EXPECT_EQ(progress(), (std::vector<std::int64_t>{0}));
  EXPECT_EQ(names(), (std::vector<std::string>{kQMAddressBookRestoreErrorNotification}));
  EXPECT_EQ(ABAddressBookTesting::stored(), before);
}

TEST_F(ManagerTest, TheLocalCountIsMinusOneWithoutAccessAndOlderSystemsAskForNone) {
  seedDevice(kTwoOthers);
  EXPECT_EQ(manager_->getLocalContactsNumber(), 2);
  ABAddressBookTesting::setAuthorizationStatus(platform::kABAuthorizationStatusNotDetermined);
  ABAddressBookTesting::setNextAccessAnswer(false);
  // A refused question gives no book, so the count is -1.
  EXPECT_EQ(manager_->getLocalContactsNumber(), -1);
  // The refusal is kept as a denied status.
  EXPECT_EQ(platform::ABAddressBook::authorizationStatus(), platform::kABAuthorizationStatusDenied);
  // Later calls stay at -1.
  EXPECT_EQ(manager_->getLocalContactsNumber(), -1);
  EXPECT_FALSE(manager_->isAbleToAccessAddressBook());

  // A system before 6.0 opens the book without asking, so the count and the other operations work
  // despite the denial.
  platform::Device::current().setSystem("PhoneOS", "5.1.1");
  EXPECT_EQ(manager_->getLocalContactsNumber(), 2);
  long count = 0;
  EXPECT_TRUE(manager_->reloadLocalAddressBook(&count));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(manager_->getLocalPersons().size(), 2u);
}

}  // namespace
}  // namespace contacts_test
