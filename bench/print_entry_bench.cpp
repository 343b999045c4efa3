// The print kit's entry object voiding its cached orders against a plain
// baseline in the same run.
//
// - Kit: `cancelCoinloOrdersInCache` over 1,000 cached orders of the payment
//   service (one sign-in's records, its tokens in the keychain): each order
//   read from its JSON, its authentication rebuilt (the secret from the
//   credentials, the tokens from the keychain), a save-order task that voids
//   it, handed to a recording double that answers each on the main queue
//   with the saved order, and the answer's update of the user-defaults list
//   and its notice; until the 1,000th notice.
// - Plain: the same list written, read back and rewritten without each
//   voided entry, one at a time, as the answers do, without tasks.
// BM_CancelCachedOrders runs both in turn (paired_passes.h) and reports each
// side's median pass in milliseconds of the main thread's CPU time and the
// median ratio.
//
//   cmake --preset release && cmake --build --preset release --target print_entry_bench
//   build/release/bench/print_entry_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/paired_passes.h"
#include "platform/core/dispatch.h"
#include "platform/core/main_loop.h"
#include "platform/core/random.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/application.h"
#include "print/GLWWidget.h"
#include "print/Networking/GLWAuthentication.h"
#include "print/Networking/GLWLoginRegTask.h"
#include "print/orders/GLWProcessingOrderTasks.h"
#include "testing/local_service.h"
#include "testing/print_service.h"

namespace {

using platform::Dict;
using platform::Value;

constexpr int kOrders = 1000;

struct Fixture {
  localsvc::LocalService service;
  std::shared_ptr<localsvc::PrintService> print = std::make_shared<localsvc::PrintService>();
  std::shared_ptr<GLWWidget> widget;
  platform::List entries;
  std::size_t recorded = 0;
};

[[noreturn]] void fail(const char* why) {
  std::fprintf(stderr, "print_entry_bench: %s\n", why);
  std::abort();
}

Fixture& fixture() {
  static Fixture* made = [] {
    platform::MainLoop::shared().bindToCurrentThread();
    auto* f = new Fixture();
    const std::string key = "partner-" + platform::Random::UUIDString().substr(0, 8);
    const std::string secret = platform::Random::UUIDString();
    f->print->addClient(key, secret);
    f->print->addAccount("ann@example.com", "secret");
    f->service.addService(f->print);
    if (!f->service.start()) fail("the local service did not start");
    GLWPartnerCredentials partner;
    partner.initialEndpoint = platform::URL::parse(f->service.baseURL() + "/");
    partner.appKey = key;
    partner.secret = secret;
    partner.cobrand = "glimpera";
    platform::UserDefaults::standard().setBool(kGLWIsNotInitialKey, true);
    f->widget = GLWWidget::initWithCredentials(GLWCredentialsByWebsite{{"glimpera_cn", partner}}, "en_US",
                                               "glimpera_cn", Dict{{"clientName", Value("PrintoApp")}});
    // One sign-in whose token lives through the run.
    struct Login : GLWTaskDelegate {
      bool respondsTo(std::string_view) const override { return true; }
      void performWithObject(std::string_view, const Value&) override { done = true; }
      void performWithError(std::string_view, const platform::Error&) override { done = failed = true; }
      bool done = false, failed = false;
    };
    auto& kit = GLWWidgetController::sharedController();
    auto login = std::make_shared<Login>();
    std::make_shared<GLWLoginTask>(kit.auth(), "ann@example.com", "secret", login)->start();
    if (!platform::MainLoop::shared().runUntil([&] { return login->done; }, 30) || login->failed)
      fail("the sign-in failed");
    Dict settings = *kit.auth()->getLoginSettings();
    settings["expiration_time"] = Value(platform::Date{platform::Clock::now() + 3000});
    kit.auth()->setLoginSettings(settings);
    // The voids' tasks answered by a recording double: what the service
    // would save, without the network.
    GLWWidget::setSaveOrderStarter([f](const std::shared_ptr<GLWSaveOrderTask>& task) {
      if (!task->isCoinloOrderCancelled() || task->orderPlaceState() != 2) fail("a void was not asked as one");
      ++f->recorded;
      platform::DispatchQueue::main().async([task] {
        task->delegate()->performWithObject("saveOrderSucceededWithData:", Value::object(task->order()));
      });
    });
    // The records of 1,000 orders of that sign-in.
    for (int i = 0; i < kOrders; ++i) {
      auto order = std::make_shared<GLWOrder>();
      order->orderId = "GLW_CN_" + std::to_string(100000 + i);
      order->total = Value(static_cast<double>(10 + i % 90));
      kit.setServerOrder(order);
      Dict record = i == 0 ? kit.getCurrentOrderDict(2) : order->toJSON();
      if (i > 0) record[kGLWProcessingCoinloOrderAuthKey] = f->entries.front()[kGLWProcessingCoinloOrderAuthKey];
      else {
        record[kGLWProcessingCoinloOrderAuthKey] = record.at("kGLWProcessingOrderAuth");
        record.erase("kGLWProcessingOrderAuth");
      }
      f->entries.push_back(Value(std::move(record)));
    }
    return f;
  }();
  return *made;
}

std::size_t kitPass() {
  Fixture& f = fixture();
  auto& defaults = platform::UserDefaults::standard();
  auto& application = platform::Application::shared();
  // Presented notices stay with the application: this pass's come after these.
  const std::size_t before = application.presentedLocalNotifications().size();
  const std::size_t expected = before + static_cast<std::size_t>(kOrders);
  defaults.setObject(kGLWProcessingCoinloOrdersKey, Value(f.entries));
  f.widget->cancelCoinloOrdersInCache();
  if (!platform::MainLoop::shared().runUntil(
          [&] { return application.presentedLocalNotifications().size() >= expected; }, 120)) {
    std::fprintf(stderr, "print_entry_bench: %zu voids asked, %zu answered\n", f.recorded,
                 application.presentedLocalNotifications().size() - before);
    fail("not every void was answered");
  }
  const auto notices = application.presentedLocalNotifications();
  const bool allVoided = std::all_of(notices.begin() + static_cast<std::ptrdiff_t>(before), notices.end(),
                                     [](const auto& n) { return n.alertBody.find("cancelled successfully") != std::string::npos; });
  if (notices.size() != expected || !allVoided || !defaults.objectForKey(kGLWProcessingCoinloOrdersKey).list().empty())
    fail("a void failed");  // every order must be voided and leave the list
  return notices.size() - before;
}

std::size_t plainPass() {
  Fixture& f = fixture();
  auto& defaults = platform::UserDefaults::standard();
  defaults.setObject(kGLWProcessingCoinloOrdersKey, Value(f.entries));
  std::size_t removed = 0;
  for (const Value& entry : f.entries) {
    const std::string orderId = entry["orderId"].text();
    platform::List list = defaults.objectForKey(kGLWProcessingCoinloOrdersKey).list();
    auto found = std::find_if(list.begin(), list.end(),
                              [&](const Value& e) { return e["orderId"].stringValue() == orderId; });
    if (found != list.end()) {
      list.erase(found);
      ++removed;
    }
    defaults.setObject(kGLWProcessingCoinloOrdersKey, Value(std::move(list)));
    defaults.synchronize();
  }
  if (removed != static_cast<std::size_t>(kOrders)) fail("the plain pass missed an entry");
  return removed;
}

void BM_CancelCachedOrders(benchmark::State& state) {
  bench::pairedPasses(state, bench::passesFrom("PRINT_ENTRY_BENCH_PASSES"),
                      bench::timedWhole([] { benchmark::DoNotOptimize(kitPass()); }),
                      bench::timedWhole([] { benchmark::DoNotOptimize(plainPass()); }), "kit_ms", "plain_ms");
}
BENCHMARK(BM_CancelCachedOrders)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
