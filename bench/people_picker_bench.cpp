// The people picker and the message composer, each against its plain
// baseline, side by side in one pass so that the machine's load moves both
// alike:
//   - the picker over a book of 5,000 persons, presented and scrolled to its
//     last row by a person's drag (UiDriver::scrollTo), against opening the
//     same book and reading every person's composite name in a plain loop;
//   - a message with a 10 MB attachment composed, presented and recorded,
//     against a plain copy of the same bytes.
// Each iteration runs both sides; the counters give the median of the
// iterations' CPU times on the thread (ms) and of their ratios.
//
// Run with the release preset: build/release/bench/people_picker_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/addressbook/address_book.h"
#include "platform/foundation/test_support.h"
#include "platform/text/locale.h"
#include "platform/ui/compose_controllers.h"
#include "platform/ui/people_picker.h"
#include "platform/ui/table_view.h"
#include "platform/ui/ui_driver.h"

using namespace platform;

namespace {

constexpr int kPersons = 5000;
constexpr std::size_t kAttachmentBytes = 10 * 1000 * 1000;

std::string bookJSON() {
  std::string out = R"({"persons": [)";
  for (int i = 1; i <= kPersons; ++i) {
    const std::string n = std::to_string(i);
    if (i > 1) out += ",";
    if (i % 3 == 0) {
      out += R"({"id": )" + n + R"(, "organization": "Company )" + n + R"("})";
    } else {
      out += R"({"id": )" + n + R"(, "firstName": "名)" + n + R"(", "lastName": "李", "phone": [{"label": "_$!<Mobile>!$_", "value": "138 0013 )" +
             n + R"("}]})";
    }
  }
  return out + "]}";
}

// The calling thread's CPU time: both sides run on it, and the machine's
// other load does not count.
double now() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

class Presenter : public ViewController {};

void report(benchmark::State& state, const std::vector<double>& subject, const std::vector<double>& baseline,
            const char* subjectName, const char* baselineName) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < subject.size(); ++i) ratios.push_back(subject[i] / baseline[i]);
  state.counters[subjectName] = median(subject) * 1000;
  state.counters[baselineName] = median(baseline) * 1000;
  state.counters["ratio"] = median(ratios);
}

void BM_PickerScrolledToTheEnd_vs_PlainNames(benchmark::State& state) {
  TemporaryRoot root;
  Locale::setPreferredLanguages({"zh-Hans"});
  ABAddressBookTesting::reset();
  ABAddressBookTesting::setAuthorizationStatus(kABAuthorizationStatusAuthorized);
  if (!ABAddressBookTesting::seed(bookJSON())) return state.SkipWithError("the book could not be seeded");
  UiDriver ui;
  auto presenter = std::make_shared<Presenter>();
  ui.window().setRootViewController(presenter);
  ui.settle();
  std::vector<double> picker, plain;
  for (auto _ : state) {
    double t = now();
    auto book = ABAddressBook::createWithOptions();
    std::size_t named = 0;
    for (const auto& person : book->allPeople()) {
      auto name = person->compositeName();
      named += name ? name->size() : 0;
    }
    benchmark::DoNotOptimize(named);
    plain.push_back(now() - t);

    t = now();
    auto pick = std::make_shared<PeoplePickerNavigationController>();
    presenter->presentViewController(pick, false);
    ui.settle();
    TableView& table = pick->personTable();
    ui.scrollTo(table, table.maximumContentOffset());
    picker.push_back(now() - t);
    if (!table.cellForRowAtIndexPath({0, kPersons - 1})) return state.SkipWithError("the last row does not show");
    presenter->dismissViewControllerAnimated(false);
    ui.settle();
  }
  report(state, picker, plain, "picker_ms", "plain_ms");
  state.SetItemsProcessed(state.iterations() * kPersons);
  ABAddressBookTesting::reset();
}
BENCHMARK(BM_PickerScrolledToTheEnd_vs_PlainNames)->Unit(benchmark::kMillisecond)->Iterations(7);

void BM_MessageWithTenMegabytes_vs_PlainCopy(benchmark::State& state) {
  UiDriver ui;
  auto presenter = std::make_shared<Presenter>();
  ui.window().setRootViewController(presenter);
  ui.settle();
  Bytes bytes(kAttachmentBytes);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + (i >> 12));
  std::vector<double> composed, copied;
  for (auto _ : state) {
    double t = now();
    Bytes copy = bytes;
    benchmark::DoNotOptimize(copy.data());
    copied.push_back(now() - t);

    t = now();
    auto composer = std::make_shared<MessageComposeViewController>();
    composer->setBody("我通过《云舟》给你分享了照片");
    composer->addAttachmentData(bytes, "cover.data", "cover.png");
    presenter->presentViewController(composer, false);
    ui.settle();
    composed.push_back(now() - t);
    auto record = ComposeRecorder::last();
    if (!record || record->attachments.size() != 1 || record->attachments[0].bytes->size() != kAttachmentBytes) {
      return state.SkipWithError("the attachment was not recorded");
    }
    presenter->dismissViewControllerAnimated(false);
    ui.settle();
    ComposeRecorder::reset();
  }
  report(state, composed, copied, "composed_ms", "copy_ms");
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kAttachmentBytes));
}
BENCHMARK(BM_MessageWithTenMegabytes_vs_PlainCopy)->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace
