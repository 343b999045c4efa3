// The contact list's table against a plain baseline in the same run (paired
// passes, bench/paired_passes.h).
//
// - BM_GroupedTable: 5,000 people (names from a small pool with Chinese and
//   Latin last names, one address each, no phone) given to a contact list
//   screen, whose view is loaded (the table sorted, filtered and grouped
//   under the index); baseline: the same people sorted by last name and
//   display name with the localised comparison and bucketed by the first
//   letter of the display name in a plain loop, no screen.
// - BM_SearchKeystroke: one keystroke in the loaded screen's search field
//   (the search over the grouped table and the table's reload); baseline:
//   the same query matched over the plain buckets.
//
//   cmake --preset release && cmake --build --preset release --target print_contact_list_bench
//   build/release/bench/print_contact_list_bench   (PLIMBO_BENCH_PASSES: passes, default 7)
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/paired_passes.h"
#include "platform/core/main_loop.h"
#include "platform/text/string_ops.h"
#include "print/GLWWidgetController.h"
#include "print/Utilities/GLWStringUtils.h"
#include "print/recipients/GLWKitContactListController.h"

namespace {

using platform::Value;

std::vector<std::shared_ptr<GLWPeople>> makePeople(int count) {
  const char* lasts[] = {"Wang", "李", "Zhang", "刘", "Chen", "杨", "Huang", "赵", "Smith", "Ortiz"};
  const char* firsts[] = {"Lei", "Mei", "Ann", "Bo", "Cai", "Dan", "Eve", "Fan", "Gus", "Hal", "明", "华"};
  std::vector<std::shared_ptr<GLWPeople>> out;
  for (int i = 0; i < count; ++i) {
    auto p = std::make_shared<GLWPeople>();
    p->lastName = lasts[i % 10];
    p->displayName = std::string(firsts[(i / 10) % 12]) + std::to_string(i);
    auto a = std::make_shared<GLWContactAddress>();
    a->country = "CN";
    a->province = "Hubei";
    a->city = "Wuhan";
    a->street1 = std::to_string(i) + " Road";
    a->postalCode = "430000";
    p->addressList = std::vector<std::shared_ptr<GLWContactAddress>>{a};
    out.push_back(p);
  }
  return out;
}

Value contextOf(const std::vector<std::shared_ptr<GLWPeople>>& people) {
  platform::List list;
  for (const auto& p : people) list.push_back(Value::object(p));
  return Value(platform::Dict{{"contactList", Value(std::move(list))}, {"orderType", Value("mailOrder")}});
}

std::map<std::string, std::vector<std::shared_ptr<GLWPeople>>> plainBuckets(
    std::vector<std::shared_ptr<GLWPeople>> people) {
  std::sort(people.begin(), people.end(), [](const auto& a, const auto& b) {
    const int last = platform::localizedCaseInsensitiveCompare(*a->lastName, *b->lastName);
    return last != 0 ? last < 0 : platform::localizedCaseInsensitiveCompare(*a->displayName, *b->displayName) < 0;
  });
  std::map<std::string, std::vector<std::shared_ptr<GLWPeople>>> buckets;
  for (const auto& p : people) buckets[GLWStringUtils::getFirstLetterWithString(*p->displayName)].push_back(p);
  return buckets;
}

std::shared_ptr<GLWKitContactListController> loadedScreen(const Value& context) {
  auto screen = std::make_shared<GLWKitContactListController>(std::string("GLWKitContactListController"), context);
  screen->view();
  return screen;
}

void BM_GroupedTable(benchmark::State& state) {
  platform::MainLoop::shared().bindToCurrentThread();
  GLWRegisterRecipientNibs();
  const auto people = makePeople(5000);
  const Value context = contextOf(people);
  std::size_t sink = 0;
  auto screen = bench::timedWhole([&] { sink += loadedScreen(context)->groupedContactList().size(); });
  auto plain = bench::timedWhole([&] { sink += plainBuckets(people).size(); });
  bench::pairedPasses(state, bench::passesFrom("PLIMBO_BENCH_PASSES"), screen, plain, "screen_ms", "plain_ms");
  benchmark::DoNotOptimize(sink);
}

void BM_SearchKeystroke(benchmark::State& state) {
  platform::MainLoop::shared().bindToCurrentThread();
  GLWRegisterRecipientNibs();
  const auto people = makePeople(5000);
  auto screen = loadedScreen(contextOf(people));
  const auto buckets = plainBuckets(people);
  std::size_t sink = 0;
  auto search = bench::timedWhole([&] {
    screen->searchBarTextDidChange(*screen->searchBar, "Wang L");
    sink += screen->filteredTableData()->size();
  });
  auto plain = bench::timedWhole([&] {
    for (const auto& [letter, list] : buckets)
      for (const auto& p : list)
        if (GLWContactListTable::matches(*p, "WangL")) ++sink;
  });
  bench::pairedPasses(state, bench::passesFrom("PLIMBO_BENCH_PASSES"), search, plain, "screen_ms", "plain_ms");
  benchmark::DoNotOptimize(sink);
}

BENCHMARK(BM_GroupedTable)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchKeystroke)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
