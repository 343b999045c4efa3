// The print kit's address rules against plain baselines in the same run
// (paired passes, bench/paired_passes.h).
//
// - BM_DevicePersonsToContacts: 5,000 device persons (names, two e-mails,
//   one address of three street lines with a US state name and a country
//   code) each converted to a contact (GLWContactUtils::ABPerson2glwAddress)
//   and validated (validateAddressBookToReturnErrorList); baseline: the same
//   persons' properties read from the book (names, e-mails, the address
//   entry's texts), no conversion.
// - BM_RecentAddressWrites: 1,000 recent-address writes
//   (writeRecentAddressToCache: validation, the stored list read and
//   searched, the new list stored and flushed); baseline: the controller's
//   plain setObject:forKey: of the same lists, each followed by the same
//   flush of the user defaults.
//
//   cmake --preset release && cmake --build --preset release --target print_address_rules_bench
//   build/release/bench/print_address_rules_bench   (PLIMBO_BENCH_PASSES: passes, default 7)
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/paired_passes.h"
#include "platform/addressbook/address_book.h"
#include "platform/core/main_loop.h"
#include "platform/foundation/user_defaults.h"
#include "print/GLWWidgetController.h"
#include "print/Networking/GLWAuthUtils.h"
#include "print/Networking/GLWAuthentication.h"
#include "print/recipients/GLWContactUtils.h"

namespace {

using platform::Value;

void setUpBook(int persons) {
  std::string json = R"({"persons": [)";
  for (int i = 1; i <= persons; ++i) {
    if (i > 1) json += ",";
    json += R"({"id": )" + std::to_string(i) + R"(, "firstName": "First)" + std::to_string(i) +
            R"(", "lastName": "Last", "email": [{"value": "p)" + std::to_string(i) +
            R"(@example.com"}, {"value": "other@example.com"}], "address": [{"label": "_$!<Home>!$_", "value":
            {"Street": ")" + std::to_string(i) +
            R"( Main Street\nSuite 5\nBuilding C", "City": "Austin", "State": " Texas ", "ZIP": "73301",
             "CountryCode": "us"}}]})";
  }
  json += "]}";
  platform::ABAddressBookTesting::reset();
  platform::ABAddressBookTesting::setAuthorizationStatus(platform::kABAuthorizationStatusAuthorized);
  if (!platform::ABAddressBookTesting::seed(json)) std::abort();
}

void BM_DevicePersonsToContacts(benchmark::State& state) {
  setUpBook(5000);
  auto book = platform::ABAddressBook::createWithOptions();
  const auto persons = book->allPeople();
  std::size_t seen = 0;
  auto rules = bench::timedWhole([&] {
    for (const auto& person : persons) {
      auto contact = GLWContactUtils::ABPerson2glwAddress(*person, 0);
      seen += GLWContactUtils::validateAddressBookToReturnErrorList(*contact).size() + 1;
    }
  });
  auto plain = bench::timedWhole([&] {
    for (const auto& person : persons) {
      for (auto property : {platform::kABPersonFirstNameProperty, platform::kABPersonLastNameProperty})
        if (auto v = person->value(property)) seen += v->text().size();
      if (auto emails = person->multiValue(platform::kABPersonEmailProperty))
        seen += emails->valueAtIndex(0).text().size();
      if (auto addresses = person->multiValue(platform::kABPersonAddressProperty)) {
        const Value address = addresses->valueAtIndex(0);
        for (const auto& [key, value] : address.dict()) seen += value.text().size();
      }
    }
  });
  bench::pairedPasses(state, bench::passesFrom("PLIMBO_BENCH_PASSES"), rules, plain, "rules_ms", "plain_ms");
  benchmark::DoNotOptimize(seen);
}
BENCHMARK(BM_DevicePersonsToContacts)->Iterations(1)->Unit(benchmark::kMillisecond);

std::shared_ptr<GLWAddressBook> recentContact(int i) {
  auto c = std::make_shared<GLWAddressBook>();
  c->firstName = "Recent" + std::to_string(i);
  c->lastName = "Li";
  c->address = std::make_shared<GLWAddressBookAddress>();
  c->address->street1 = std::to_string(i) + " Keyuan Road";
  c->address->city = "Shenzhen";
  c->address->province = "Guangdong";
  c->address->postalCode = "518000";
  c->address->country = "CN";
  return c;
}

void BM_RecentAddressWrites(benchmark::State& state) {
  platform::MainLoop::shared().bindToCurrentThread();
  auto& controller = GLWWidgetController::sharedController();
  controller.setGlobalWebsite("glimpera_cn");
  auto auth = std::make_shared<GLWAuthentication>(platform::URL::parse("http://127.0.0.1:9/"), "bench-key",
                                                  "bench-secret");
  auth->setLoginSettings(platform::Dict{{"userId", Value("u-bench")}, {"access_token", Value("AT")}});
  controller.setAuth(auth);
  controller.setEmailAddress("bench@example.com");
  if (GLWAuthUtils::currentLoggedInState() != 1) std::abort();

  constexpr int kWrites = 1000;
  std::vector<std::shared_ptr<GLWAddressBook>> contacts;
  for (int i = 0; i < kWrites; ++i) contacts.push_back(recentContact(i));
  // The lists the rule stores, one per write.
  std::vector<Value> lists;
  platform::List recent;
  for (const auto& c : contacts) {
    recent.insert(recent.begin(), c->toJSON());
    if (recent.size() > kGLWRecentAddressesLimit) recent.pop_back();
    lists.emplace_back(recent);
  }
  std::size_t checked = 0;
  auto rules = bench::timedWhole([&] {
    controller.setObject(Value(), kGLWRecentAddressesKey);
    for (const auto& c : contacts) GLWContactUtils::writeRecentAddressToCache(*c);
    checked += controller.objectForKey(kGLWRecentAddressesKey).list().size();
  });
  auto plain = bench::timedWhole([&] {
    controller.setObject(Value(), kGLWRecentAddressesKey);
    for (const auto& list : lists) {
      controller.setObject(list, kGLWRecentAddressesKey);
      platform::UserDefaults::standard().synchronize();
    }
    checked += controller.objectForKey(kGLWRecentAddressesKey).list().size();
  });
  bench::pairedPasses(state, bench::passesFrom("PLIMBO_BENCH_PASSES"), rules, plain, "rules_ms", "plain_ms");
  benchmark::DoNotOptimize(checked);
}
BENCHMARK(BM_RecentAddressWrites)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
