// The print kit's payment return against a plain baseline in the same run.
//
// - Kit: 1,000 payment results, each a return URL of the local payment page
//   (signed with a key made for the run, the key given to the kit through
//   the environment table), handed to the kit controller's `parse` and
//   followed up to `confirmOrder` on a recording order processing: the
//   payment client's decoding, the split of the signed content, the RSA-SHA1
//   check, the pairs and their match with the order.
// - Plain: the RSA-SHA1 check of the same contents and signatures alone.
// BM_PaymentReturn runs both in turn (paired_passes.h) and reports each
// side's median pass in milliseconds and the median ratio.
//
//   cmake --preset release && cmake --build --preset release --target print_payment_return_bench
//   build/release/bench/print_payment_return_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/paired_passes.h"
#include "platform/core/main_loop.h"
#include "platform/outside/payment_client.h"
#include "platform/ui/application.h"
#include "print/GLWWidgetController.h"
#include "print/orders/GLWImageUploadWrapper.h"
#include "print/orders/GLWOrder.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "service/Utils/RSAAdditions.h"
#include "testing/payment_service.h"

namespace {

constexpr int kResults = 1000;

struct Fixture {
  std::string publicKey;
  std::vector<platform::URL> urls;
  std::vector<std::shared_ptr<GLWOrder>> orders;
  std::vector<std::pair<std::string, std::string>> signedParts;  // content, signature
  std::shared_ptr<GLWImageUploadWrapper> wrapper = std::make_shared<GLWImageUploadWrapper>();
};

Fixture& fixture() {
  static Fixture* made = [] {
    platform::MainLoop::shared().bindToCurrentThread();
    auto* f = new Fixture();
    auto key = localsvc::RSATestKey::generate();
    if (!key) std::abort();
    f->publicKey = key->publicKeyBase64;
    QMEnvConfig::overrideTableText("{\"print_kit\": {\"payment_public_key\": {\"default\": \"" + f->publicKey +
                                   "\"}}}");
    localsvc::PaymentService page(*key);
    for (int i = 0; i < kResults; ++i) {
      char fee[16];
      std::snprintf(fee, sizeof fee, "%d.%02d", 10 + i % 90, i % 100);
      const std::string id = "GLW_P_" + std::to_string(100000 + i);
      const std::string order = "partner=\"2088000000000001\"&out_trade_no=\"" + id +
                                "\"&subject=\"prints\"&total_fee=\"" + fee + "\"";
      auto url = platform::URL::parse(page.resultURL("PXPrintoApp", order, "9000"));
      if (!url) std::abort();
      f->urls.push_back(*url);
      auto o = std::make_shared<GLWOrder>();
      o->orderId = id;
      o->total = std::atof(fee);
      f->orders.push_back(o);
      const std::string result = platform::PaymentClient::decodeReturnURL(*url)["result"].text();
      const auto marker = result.find("&sign_type=\"");
      const auto sign = result.find("sign=\"", result.find('"', marker + 12)) + 6;
      f->signedParts.emplace_back(result.substr(0, marker), result.substr(sign, result.find('"', sign) - sign));
    }
    f->wrapper->setOrderPlaceState(2);
    GLWWidgetController::sharedController().addProcessingImageUploadWrapper(f->wrapper);
    return f;
  }();
  return *made;
}

std::size_t kitPass() {
  Fixture& f = fixture();
  auto& controller = GLWWidgetController::sharedController();
  auto& application = platform::Application::shared();
  std::size_t confirmed = 0;
  for (int i = 0; i < kResults; ++i) {
    f.wrapper->setServerOrder(f.orders[i]);
    f.wrapper->setIsCoinloProcessing(true);
    f.wrapper->setCoinloCompleted(false);
    f.wrapper->calls.clear();
    controller.parse(f.urls[i], application);
    confirmed += f.wrapper->calls.size() == 2;
  }
  if (confirmed != kResults) std::abort();  // every result must reach confirmOrder
  return confirmed;
}

std::size_t plainPass() {
  Fixture& f = fixture();
  std::size_t verified = 0;
  for (const auto& [content, signature] : f.signedParts) verified += RSASHA1Verify(content, signature, f.publicKey);
  if (verified != kResults) std::abort();
  return verified;
}

void BM_PaymentReturn(benchmark::State& state) {
  bench::pairedPasses(state, bench::passesFrom("PAYMENT_BENCH_PASSES"),
                      bench::timedWhole([] { benchmark::DoNotOptimize(kitPass()); }),
                      bench::timedWhole([] { benchmark::DoNotOptimize(plainPass()); }), "kit_ms", "plain_ms");
}
BENCHMARK(BM_PaymentReturn)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
