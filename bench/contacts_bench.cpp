// The contacts backup of 5,000 persons against the local contact store on
// loopback (real HTTP, the manager's whole path: the book, the records, the
// request, the store), and the restore of the 5,000 stored contacts onto a
// device holding 5,000 others; next to them the record conversion alone of
// the same persons, each way. A conversion's share of a pass is the ratio of
// its time to the pass's.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_cleanup.h"
#include "contacts/test_support.h"

namespace {

constexpr int kPersons = 5000;

// 5,000 persons in the stored form of the book, each with a name, two
// labelled phones, an email, an address, an organisation and a birthday.
std::string personsJSON() {
  std::string out = "[";
  for (int i = 1; i <= kPersons; ++i) {
    const std::string n = std::to_string(i);
    if (i > 1) out += ",";
    out += R"({"id": )" + n + R"(, "firstName": "名)" + n + R"(", "lastName": "李", "organization": "Plimbo",)" +
           R"( "jobTitle": "Engineer", "birthday": )" + std::to_string(315532800 + i * 86400) +
           R"(, "phone": [{"label": "_$!<Mobile>!$_", "value": "138 0013 )" + n +
           R"("}, {"label": "_$!<Work>!$_", "value": "010 8888 )" + n + R"("}],)" +
           R"( "email": [{"label": "_$!<Home>!$_", "value": "p)" + n + R"(@example.com"}],)" +
           R"( "address": [{"label": "_$!<Home>!$_", "value": {"Street": ")" + n +
           R"( Road", "City": "上海", "ZIP": "200000"}}]})";
  }
  return out + "]";
}

// The services, a signed-in user, a device book of 5,000 persons and a
// manager, made once for the program.
class Rig : public contacts_test::ContactsRig {
 public:
  Rig() : persons_(personsJSON()) {
    // The rig lives for the whole program: its folders go at the program's end.
    benchsupport::removeAtEnd(root_.path());
    benchsupport::removeAtEnd(storeFolder_.path());
    platform::MainLoop::shared().bindToCurrentThread();
    platform::ABAddressBookTesting::reset();
    platform::ABAddressBookTesting::setAuthorizationStatus(platform::kABAuthorizationStatusAuthorized);
    platform::Locale::setPreferredLanguages({"zh-Hans"});
    ok_ = startService();
    if (!ok_) return;
    signIn();
    ok_ = seedDevice();
    for (const char* name : {kQMAddressBookBackupFinishNotification, kQMAddressBookBackupErrorNotification,
                             kQMAddressBookRestoreFinishNotification, kQMAddressBookRestoreErrorNotification}) {
      observations_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
          name, nullptr, nullptr, [this](const platform::Notification& n) { last_ = n.name; }));
    }
  }

  bool ok() const { return ok_; }
  bool seedDevice() { return ContactsRig::seedDevice(persons_); }
  QMAddressBookManager& manager() { return manager_; }

  // Runs one backup or restore to its end; true when it finished.
  bool run(bool isBackup) {
    last_.clear();
    if (isBackup) {
      manager_.backupAddressToServer();
    } else {
      manager_.restoreAddressFromServer();
    }
    if (!platform::MainLoop::shared().runUntil([&] { return !last_.empty(); }, 120)) return false;
    return last_ == (isBackup ? kQMAddressBookBackupFinishNotification : kQMAddressBookRestoreFinishNotification);
  }

 private:
  platform::TemporaryRoot root_;
  const std::string persons_;
  bool ok_ = false;
  QMAddressBookManager manager_;
  std::vector<platform::Observation> observations_;
  std::string last_;
};

Rig& rig() {
  static Rig* instance = new Rig();  // lives for the whole program
  return *instance;
}

void BM_Backup(benchmark::State& state) {
  Rig& r = rig();
  if (!r.ok()) return state.SkipWithError("the rig could not be set up");
  for (auto _ : state) {
    if (!r.run(true)) return state.SkipWithError("the backup failed");
  }
  if (r.store_->contacts(contacts_test::kUid).size() != kPersons) return state.SkipWithError("the store lacks persons");
  state.SetItemsProcessed(state.iterations() * kPersons);
}
BENCHMARK(BM_Backup)->Unit(benchmark::kMillisecond)->UseRealTime();

// Each pass removes the 5,000 persons on the device and adds the 5,000 stored.
void BM_Restore(benchmark::State& state) {
  Rig& r = rig();
  if (!r.ok()) return state.SkipWithError("the rig could not be set up");
  if (r.store_->contacts(contacts_test::kUid).size() != kPersons && !r.run(true))
    return state.SkipWithError("the backup failed");
  for (auto _ : state) {
    if (!r.run(false)) return state.SkipWithError("the restore failed");
  }
  if (r.manager().getLocalContactsNumber() != kPersons) return state.SkipWithError("the device lacks persons");
  state.SetItemsProcessed(state.iterations() * kPersons);
}
BENCHMARK(BM_Restore)->Unit(benchmark::kMillisecond)->UseRealTime();

// Person to contact dictionary, as the backup does for each person.
void BM_ConvertPersonsToContacts(benchmark::State& state) {
  Rig& r = rig();
  if (!r.ok() || !r.seedDevice()) return state.SkipWithError("the rig could not be set up");
  auto book = platform::ABAddressBook::createWithOptions();
  const auto people = book->allPeople();
  for (auto _ : state) {
    for (const auto& person : people) {
      auto contact = QMAddressRecord::recordFromABRecordRef(*person)->toDict();
      benchmark::DoNotOptimize(contact);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(people.size()));
}
BENCHMARK(BM_ConvertPersonsToContacts)->Unit(benchmark::kMillisecond);

// Contact dictionary to a new person, as the restore does for each contact.
void BM_ConvertContactsToPersons(benchmark::State& state) {
  Rig& r = rig();
  if (!r.ok() || !r.seedDevice()) return state.SkipWithError("the rig could not be set up");
  std::vector<platform::Value> contacts;
  auto book = platform::ABAddressBook::createWithOptions();
  for (const auto& person : book->allPeople())
    contacts.emplace_back(QMAddressRecord::recordFromABRecordRef(*person)->toDict());
  for (auto _ : state) {
    for (const auto& contact : contacts) {
      auto person = QMAddressRecord::recordRefFromRecord(*QMAddressRecord::recordFromDict(contact));
      benchmark::DoNotOptimize(person);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(contacts.size()));
}
BENCHMARK(BM_ConvertContactsToPersons)->Unit(benchmark::kMillisecond);

}  // namespace
