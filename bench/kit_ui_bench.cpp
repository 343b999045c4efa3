// The print kit's UI kit against plain baselines in the same run.
//
// - BM_QueueToMain: 10,000 steps enqueued on a `GLWUIQueue` (its worker
//   asks the target and posts each to the main loop), run on the main loop
//   until the last has run. BM_DispatchMainBaseline: the same 10,000 blocks
//   posted with `DispatchQueue::main()` and run the same way. Both are wall
//   times: the queue's cost is spread over two threads.
// - BM_TextStyleLookup: `GLWUIUtils::fontForType` over the 13 styles, 10,000
//   lookups with the kit's default skin loaded on the 375-point phone (skin
//   entries read, device classes asked); BM_TextStylePlainTable: the same
//   fonts read from a plain array made beforehand.
// - BM_ProvinceListRead: a province and city list of 34 provinces with 20
//   cities each (half with a cod) read by `GLWProvinceCityList`;
//   BM_ProvinceListPlainParse: the same document through `XMLParser` with
//   empty callbacks.
// - BM_BillingRows: every row view of a mode 0 `GLWBillingPickerView`
//   (current October 2014, last year 2024: 12 months after choosing 2015,
//   11 years), texts read back; BM_BillingRowsPlainLoop: the same texts
//   made by a plain loop over the month names.
// - BM_EmailCheck: the account screens' e-mail check (blank test, then the
//   whole-text pattern) over 10,000 addresses (valid, without a dot, with a
//   one-character domain, Chinese, malformed, long); BM_EmailRegexPlain: the
//   same `platform::Regex` match alone, compiled beforehand.
// - BM_GuestWrapper: the guest wrapper's registration of an address the
//   service knows (a guest registered earlier, its secret kept) and its
//   sign-in fallback with the kept secret, against the local print service
//   over loopback; BM_GuestTasksPlain: the same two requests (registration
//   refused as existing, then the sign-in) sent with the task layer alone.
//   Both start from a valid token (no grant in the timed part).
// BM_Pairs runs both sides of each in turn and reports the median ratio of
// their wall times ("queue_ratio", "style_ratio", "province_ratio",
// "rows_ratio", "email_ratio", "guest_ratio").
//
//   cmake --preset release && cmake --build --preset release --target kit_ui_bench
//   build/release/bench/kit_ui_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/dispatch.h"
#include "platform/core/main_loop.h"
#include "platform/foundation/xml_parser.h"
#include "platform/text/date_format.h"
#include "platform/ui/label.h"
#include "platform/text/regex.h"
#include "platform/text/resources.h"
#include "platform/ui/screen.h"
#include "print/GLWWidgetController.h"
#include "print/Utilities/GLWApp.h"
#include "print/Utilities/GLWBillingPickerView.h"
#include "print/Utilities/GLWUIQueue.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/Networking/GLWAuthentication.h"
#include "print/Networking/GLWLoginRegTask.h"
#include "print/Networking/GLWOAuth2.h"
#include "print/screens/GLWAccountScreens.h"
#include "print/screens/GLWGuestLoginRegWrapper.h"
#include "testing/local_service.h"
#include "testing/print_service.h"

namespace {

constexpr int kSteps = 10'000;
constexpr int kLookups = 10'000;

class Counter : public GLWUIQueueTarget {
 public:
  bool respondsTo(std::string_view selector) const override { return selector == "uiCount:"; }
  void perform(std::string_view, const platform::Value& first, const platform::Value&) override {
    sum += first.intValue();
    ++ran;
  }
  std::int64_t sum = 0;
  int ran = 0;
};

void setUp() {
  static bool done = [] {
    platform::MainLoop::shared().bindToCurrentThread();
    platform::Screen::main().useProfile(platform::ScreenProfile::phone375x667);
    platform::Resources::registerFolder("print");
    GLWWidgetController::sharedController().setUISkins(std::nullopt);
    return true;
  }();
  (void)done;
}

std::int64_t queuePass(GLWUIQueue& queue, Counter& target) {
  target.ran = 0;
  for (int i = 0; i < kSteps; ++i) queue.enqueueWithSelector("uiCount:", platform::Value(i));
  platform::MainLoop::shared().runUntil([&] { return target.ran == kSteps; }, 60);
  return target.sum;
}

std::int64_t dispatchPass(Counter& target) {
  target.ran = 0;
  for (int i = 0; i < kSteps; ++i)
    platform::DispatchQueue::main().async([&target, i] { target.perform("uiCount:", platform::Value(i), {}); });
  platform::MainLoop::shared().runUntil([&] { return target.ran == kSteps; }, 60);
  return target.sum;
}

double stylePass() {
  double n = 0;
  for (int i = 0; i < kLookups; ++i) n += GLWUIUtils::fontForType(i % 13).pointSize();
  return n;
}

const std::vector<platform::Font>& plainTable() {
  static const std::vector<platform::Font> table = [] {
    std::vector<platform::Font> fonts;
    for (int type = 0; type < 13; ++type) fonts.push_back(GLWUIUtils::fontForType(type));
    return fonts;
  }();
  return table;
}

double tablePass() {
  const auto& table = plainTable();
  double n = 0;
  for (int i = 0; i < kLookups; ++i) {
    platform::Font font = table[i % 13];
    n += font.pointSize();
  }
  return n;
}

const std::string& provinceDocument() {
  static const std::string document = [] {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<China>\n";
    for (int p = 0; p < 34; ++p) {
      text += "  <Province name=\"省份" + std::to_string(p) + "\">\n";
      for (int c = 0; c < 20; ++c) {
        text += "    <city name=\"城市" + std::to_string(p) + "-" + std::to_string(c) + "\">";
        if (c % 2) text += c % 4 == 1 ? "<cod>null</cod>" : "<cod>1</cod>";
        text += "</city>\n";
      }
      text += "  </Province>\n";
    }
    return text + "</China>\n";
  }();
  return document;
}

std::size_t provinceReadPass() { return GLWProvinceCityList::readDocument(provinceDocument()).size(); }

std::size_t plainParsePass() {
  platform::XMLParserDelegate empty;
  platform::XMLParser parser{std::string_view(provinceDocument())};
  parser.setDelegate(&empty);
  return parser.parse() ? 1 : 0;
}

std::shared_ptr<GLWBillingPickerView> billingPicker() {
  static auto picker = [] {
    auto made = GLWBillingPickerView::create(platform::Rect::make(0, 0, 320, 216), 0, 2014, 10, 2024, 0);
    made->selectRow(1, 1, false);
    made->pickerViewDidSelectRow(*made, 1, 1);  // 2015: all twelve months
    return made;
  }();
  return picker;
}

std::size_t rowsPass() {
  auto picker = billingPicker();
  std::size_t n = 0;
  for (long component = 0; component < 2; ++component)
    for (long row = 0; row < picker->pickerViewNumberOfRowsInComponent(*picker, component); ++row)
      n += picker->pickerViewViewForRow(*picker, row, component, nullptr)->displayedText().size();
  return n;
}

std::size_t plainRowsPass() {
  static const std::vector<std::string> months = platform::standaloneMonthNames();
  std::size_t n = 0;
  char text[128];
  for (std::size_t m = 0; m < months.size(); ++m) {
    std::snprintf(text, sizeof text, "  %02zu - %s", m + 1, months[m].c_str());
    n += std::string(text).size();
  }
  for (int year = 2014; year <= 2024; ++year) n += ("  " + std::to_string(year)).size();
  return n;
}

double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void BM_QueueToMain(benchmark::State& state) {
  setUp();
  auto target = std::make_shared<Counter>();
  GLWUIQueue queue(target);
  for (auto _ : state) benchmark::DoNotOptimize(queuePass(queue, *target));
  state.SetItemsProcessed(state.iterations() * kSteps);
}
BENCHMARK(BM_QueueToMain)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DispatchMainBaseline(benchmark::State& state) {
  setUp();
  Counter target;
  for (auto _ : state) benchmark::DoNotOptimize(dispatchPass(target));
  state.SetItemsProcessed(state.iterations() * kSteps);
}
BENCHMARK(BM_DispatchMainBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int kAddresses = 10'000;

const std::vector<std::string>& addresses() {
  static const std::vector<std::string> list = [] {
    const std::vector<std::string> kinds = {"ann.lee+prints@example.com", "ann@exa", "ann@e", "王小明@例子.中国",
                                            "ann@@example..com", "  ", std::string(200, 'a') + "@example.org"};
    std::vector<std::string> out;
    for (int i = 0; i < kAddresses; ++i) out.push_back(std::to_string(i) + kinds[i % kinds.size()]);
    return out;
  }();
  return list;
}

int emailPass() {
  int passed = 0;
  for (const auto& address : addresses())
    if (!GLWAccountForms::isBlank(address) && GLWAccountForms::validateEmail(address)) ++passed;
  return passed;
}

int plainEmailPass(const platform::Regex& regex) {
  int passed = 0;
  for (const auto& address : addresses())
    if (regex.matchesWhole(address)) ++passed;
  return passed;
}

void BM_EmailCheck(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(emailPass());
  state.SetItemsProcessed(state.iterations() * kAddresses);
}
BENCHMARK(BM_EmailCheck)->Unit(benchmark::kMillisecond);

void BM_EmailRegexPlain(benchmark::State& state) {
  const auto regex = platform::Regex::make(kGLWEmailPattern);
  for (auto _ : state) benchmark::DoNotOptimize(plainEmailPass(*regex));
  state.SetItemsProcessed(state.iterations() * kAddresses);
}
BENCHMARK(BM_EmailRegexPlain)->Unit(benchmark::kMillisecond);

void BM_TextStyleLookup(benchmark::State& state) {
  setUp();
  for (auto _ : state) benchmark::DoNotOptimize(stylePass());
  state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_TextStyleLookup)->Unit(benchmark::kMicrosecond);

void BM_TextStylePlainTable(benchmark::State& state) {
  setUp();
  for (auto _ : state) benchmark::DoNotOptimize(tablePass());
  state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_TextStylePlainTable)->Unit(benchmark::kMicrosecond);

void BM_ProvinceListRead(benchmark::State& state) {
  setUp();
  for (auto _ : state) benchmark::DoNotOptimize(provinceReadPass());
}
BENCHMARK(BM_ProvinceListRead)->Unit(benchmark::kMicrosecond);

void BM_ProvinceListPlainParse(benchmark::State& state) {
  setUp();
  for (auto _ : state) benchmark::DoNotOptimize(plainParsePass());
}
BENCHMARK(BM_ProvinceListPlainParse)->Unit(benchmark::kMicrosecond);

void BM_BillingRows(benchmark::State& state) {
  setUp();
  for (auto _ : state) benchmark::DoNotOptimize(rowsPass());
}
BENCHMARK(BM_BillingRows)->Unit(benchmark::kMicrosecond);

void BM_BillingRowsPlainLoop(benchmark::State& state) {
  setUp();
  for (auto _ : state) benchmark::DoNotOptimize(plainRowsPass());
}
BENCHMARK(BM_BillingRowsPlainLoop)->Unit(benchmark::kMicrosecond);

// --- the guest wrapper against the local print service ---

constexpr const char* kGuestEmail = "guest-bench@example.com";

struct GuestStand {
  GuestStand() {
    setUp();
    print->addClient("bench-key", "bench-secret");
    service.addService(print);
    service.start();
    GLWPartnerCredentials cn;
    cn.initialEndpoint = platform::URL::parse(service.baseURL() + "/");
    cn.appKey = "bench-key";
    cn.secret = "bench-secret";
    cn.cobrand = "plimbo";
    auto& kit = GLWWidgetController::sharedController();
    kit.setCredentials({{"glimpera_cn", cn}});
    kit.setGlobalWebsite("glimpera_cn");
    auth = kit.auth();
    platform::URLRequest warm(service.baseURL() + "/x");
    auth->oAuth2()->authorizeRequest(warm);
    token = auth->oAuth2()->heldLoginSettings()->at("access_token").text();
    // The guest registered once: its secret is kept, the account exists.
    if (!runWrapper()) std::fprintf(stderr, "the first guest registration failed\n");
    params = *GLWGuestLoginRegWrapper::params();
  }
  ~GuestStand() { service.stop(); }
  // A valid token again (a sign-in leaves one due for renewal).
  void freshToken() {
    auth->setLoginSettings(std::nullopt);
    auth->setLoginSettings(platform::Dict{
        {"access_token", platform::Value(token)},
        {"expiration_time", platform::Value(platform::Date{platform::Clock::now() + 3000})}});
  }
  bool runWrapper();
  localsvc::LocalService service;
  std::shared_ptr<localsvc::PrintService> print = std::make_shared<localsvc::PrintService>();
  std::shared_ptr<GLWAuthentication> auth;
  std::string token;
  GLWLoginRegisterParams params;
};

class GuestHeard : public GLWGuestLoginRegWrapperDelegate {
 public:
  void guestLoginRegWrapperSucceeded() override { done = true; }
  void guestLoginRegWrapperFailed(const platform::Error&) override {
    done = true;
    failed = true;
  }
  bool done = false;
  bool failed = false;
};

bool GuestStand::runWrapper() {
  auto heard = std::make_shared<GuestHeard>();
  auto wrapper = GLWGuestLoginRegWrapper::init(heard);
  wrapper->registerGuestUser(kGuestEmail);
  platform::MainLoop::shared().runUntil([&] { return heard->done; }, 10);
  return heard->done && !heard->failed;
}

GuestStand& guestStand() {
  static GuestStand s;
  return s;
}

// The two task answers: a refused registration, then the sign-in.
class TaskHeard : public GLWTaskDelegate {
 public:
  bool respondsTo(std::string_view) const override { return true; }
  void performWithObject(std::string_view, const platform::Value&) override { done = true; }
  void performWithError(std::string_view, const platform::Error&) override {
    done = true;
    failed = true;
  }
  bool done = false;
  bool failed = false;
};

bool guestPass() { return guestStand().runWrapper(); }

bool plainGuestPass() {
  auto& s = guestStand();
  auto refused = std::make_shared<TaskHeard>();
  std::make_shared<GLWRegistrationTask>(s.auth, s.params, refused)->start();
  platform::MainLoop::shared().runUntil([&] { return refused->done; }, 10);
  auto signedIn = std::make_shared<TaskHeard>();
  std::make_shared<GLWLoginTask>(s.auth, s.params, signedIn)->start();
  platform::MainLoop::shared().runUntil([&] { return signedIn->done; }, 10);
  return refused->failed && signedIn->done && !signedIn->failed;
}

void BM_GuestWrapper(benchmark::State& state) {
  auto& s = guestStand();
  for (auto _ : state) {
    state.PauseTiming();
    s.freshToken();
    state.ResumeTiming();
    if (!guestPass()) state.SkipWithError("the guest wrapper failed");
  }
}
BENCHMARK(BM_GuestWrapper)->Unit(benchmark::kMicrosecond);

void BM_GuestTasksPlain(benchmark::State& state) {
  auto& s = guestStand();
  for (auto _ : state) {
    state.PauseTiming();
    s.freshToken();
    state.ResumeTiming();
    if (!plainGuestPass()) state.SkipWithError("the plain tasks failed");
  }
}
BENCHMARK(BM_GuestTasksPlain)->Unit(benchmark::kMicrosecond);

void BM_Pairs(benchmark::State& state) {
  setUp();
  auto target = std::make_shared<Counter>();
  GLWUIQueue queue(target);
  Counter baseline;
  std::vector<double> queueRatios, styleRatios, provinceRatios, rowsRatios, emailRatios, guestRatios;
  auto& guest = guestStand();
  const auto emailRegex = platform::Regex::make(kGLWEmailPattern);
  for (auto _ : state) {
    double t0 = wallSeconds();
    benchmark::DoNotOptimize(queuePass(queue, *target));
    double t1 = wallSeconds();
    benchmark::DoNotOptimize(dispatchPass(baseline));
    double t2 = wallSeconds();
    if (t2 > t1) queueRatios.push_back((t1 - t0) / (t2 - t1));
    t0 = wallSeconds();
    benchmark::DoNotOptimize(stylePass());
    t1 = wallSeconds();
    benchmark::DoNotOptimize(tablePass());
    t2 = wallSeconds();
    if (t2 > t1) styleRatios.push_back((t1 - t0) / (t2 - t1));
    t0 = wallSeconds();
    benchmark::DoNotOptimize(provinceReadPass());
    t1 = wallSeconds();
    benchmark::DoNotOptimize(plainParsePass());
    t2 = wallSeconds();
    if (t2 > t1) provinceRatios.push_back((t1 - t0) / (t2 - t1));
    t0 = wallSeconds();
    benchmark::DoNotOptimize(rowsPass());
    t1 = wallSeconds();
    benchmark::DoNotOptimize(plainRowsPass());
    t2 = wallSeconds();
    if (t2 > t1) rowsRatios.push_back((t1 - t0) / (t2 - t1));
    t0 = wallSeconds();
    benchmark::DoNotOptimize(emailPass());
    t1 = wallSeconds();
    benchmark::DoNotOptimize(plainEmailPass(*emailRegex));
    t2 = wallSeconds();
    if (t2 > t1) emailRatios.push_back((t1 - t0) / (t2 - t1));
    guest.freshToken();
    t0 = wallSeconds();
    benchmark::DoNotOptimize(guestPass());
    t1 = wallSeconds();
    guest.freshToken();
    const double t1b = wallSeconds();
    benchmark::DoNotOptimize(plainGuestPass());
    t2 = wallSeconds();
    if (t2 > t1b) guestRatios.push_back((t1 - t0) / (t2 - t1b));
  }
  auto median = [](std::vector<double>& v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  state.counters["queue_ratio"] = median(queueRatios);
  state.counters["style_ratio"] = median(styleRatios);
  state.counters["province_ratio"] = median(provinceRatios);
  state.counters["rows_ratio"] = median(rowsRatios);
  state.counters["email_ratio"] = median(emailRatios);
  state.counters["guest_ratio"] = median(guestRatios);
}
BENCHMARK(BM_Pairs)->Unit(benchmark::kMillisecond)->Iterations(30)->UseRealTime();

}  // namespace
