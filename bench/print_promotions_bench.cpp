// The print kit's promotions against plain baselines in the same run.
//
// - BM_PromotionsMapping: a mapping document of 200 sections of 20 events
//   (two promotions each, every section the application's, so the reader
//   records every event it meets) read through GLWPromotionsMapping; plain:
//   the same bytes through platform::XMLParser with a delegate that hears
//   nothing.
// - BM_CouponListLayout: the coupon list holding 200 coupons (fetched once
//   from the local print service, in-process over loopback) laid out again
//   (`layoutCoupons`: buttons, badges and labels, their texts measured and
//   dated); plain: a platform::ScrollView given the same buttons and labels
//   with the same texts at frames placed by hand.
// Each runs both sides in turn (paired_passes.h) and reports each side's
// median pass in milliseconds and the median ratio.
//
//   cmake --preset release && cmake --build --preset release --target print_promotions_bench
//   build/release/bench/print_promotions_bench
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/paired_passes.h"
#include "platform/core/main_loop.h"
#include "platform/foundation/test_support.h"
#include "platform/foundation/xml_parser.h"
#include "platform/ui/font.h"
#include "platform/ui/navigation_controller.h"
#include "print/GLWWidgetController.h"
#include "print/Networking/GLWAuthentication.h"
#include "print/Networking/GLWLoginRegTask.h"
#include "print/orders/GLWCouponViewControllers.h"
#include "print/orders/GLWPromotion.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "testing/local_service.h"
#include "testing/print_service.h"

namespace {

// Every section of the mapping document carries this key, and mappingPass asks for the same key,
// so the reader takes each section as the application's; the Stand also registers the print
// service's client under it.
constexpr const char* kAppKey = "bench-key";
// 200 sections of 20 events with two promotions each puts 8,000 promotions into the document.
constexpr int kSections = 200;
constexpr int kEvents = 20;
constexpr int kCoupons = 200;

// Built on the first call and kept in a function-local static, so every later pass of both sides
// reads the very same bytes without rebuilding them.
const platform::Bytes& mappingDocument() {
  static const platform::Bytes bytes = [] {
    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><promotionsMapping>";
    for (int s = 0; s < kSections; ++s) {
      doc += std::string("<app><key>") + kAppKey +
             "</key><is_guest_flow_enabled>true</is_guest_flow_enabled>"
             "<upgrade_user_flow_enabled>false</upgrade_user_flow_enabled>";
      for (int e = 0; e < kEvents; ++e) {
        // The suffix makes every name and id unique: s = 3 and e = 7 give n = "3_7", so the event
        // is event_3_7 with promotions P-3_7-1 and P-3_7-2.
        const std::string n = std::to_string(s) + "_" + std::to_string(e);
        // The first description ends in a character reference, so the parser has to resolve one
        // reference in every event, 4,000 in all.
        doc += "<event><name>event_" + n + "</name><promotion><id>P-" + n + "-1</id><description>Free prints " + n +
               "&#x21;</description></promotion><promotion><id>P-" + n + "-2</id><description>Half price " + n +
               "</description></promotion></event>";
      }
      doc += "</app>";
    }
    doc += "</promotionsMapping>";
    return platform::Bytes(doc.begin(), doc.end());
  }();
  return bytes;
}

std::size_t mappingPass() {
  // The kit's reader gets the whole document and the application key, which is the path the kit
  // itself uses to build its promotions mapping.
  auto mapping = GLWPromotionsMapping::promoMappingFromData(mappingDocument(), kAppKey);
  // A missing mapping counts as zero events, so it aborts at the next line instead of passing as a
  // fast read.
  const std::size_t events = mapping->eventPromoMapping() ? mapping->eventPromoMapping()->size() : 0;
  if (events != kEvents) std::abort();  // the last section's events
  return events;
}

// Declares no handlers of its own, so the baseline adds no work per element beyond what the parser
// and its base delegate do.
struct Silent : platform::XMLParserDelegate {};

std::size_t plainParsePass() {
  platform::XMLParser parser(mappingDocument());
  Silent silent;
  parser.setDelegate(&silent);
  // A failed parse aborts, so a parser that stops early can never look like the quicker side.
  if (!parser.parse()) std::abort();
  return mappingDocument().size();
}

void BM_PromotionsMapping(benchmark::State& state) {
  // The pass count comes from PROMOTIONS_BENCH_PASSES; the kit side is given first and the plain
  // side second, labelled kit_ms and plain_ms.
  bench::pairedPasses(state, bench::passesFrom("PROMOTIONS_BENCH_PASSES"),
                      bench::timedWhole([] { benchmark::DoNotOptimize(mappingPass()); }),
                      bench::timedWhole([] { benchmark::DoNotOptimize(plainParsePass()); }), "kit_ms", "plain_ms");
}
// One iteration only, because the repeated passes happen inside pairedPasses.
BENCHMARK(BM_PromotionsMapping)->Unit(benchmark::kMillisecond)->Iterations(1);

// The list of 200 coupons, loaded once from the local print service.
struct Stand {
  Stand() {
    // Binding the main loop comes first, because the login and the coupon fetch below both finish
    // through it.
    platform::MainLoop::shared().bindToCurrentThread();
    print->addClient(kAppKey, "bench-secret");
    print->addAccount("bench@example.com", "bench-pass");
    print->setPromotionMapping(localsvc::PrintService::promotionMapping(kAppKey));
    const char* ids[] = {"P-101", "P-102", "P-103"};
    // The ids cycle by i % 3 and the quantities run from 1 to 9, with grant dates one day
    // (86,400,000 ms) apart: i = 4 gives P-102, "5 free prints of a kind", Merchandise 4, quantity
    // 5 and a grant 345,600,000 ms after the first.
    for (int i = 0; i < kCoupons; ++i)
      print->addAccountPromotion(
          "bench@example.com",
          platform::Value(platform::Dict{
              {"promotionOid", platform::Value(ids[i % 3])},
              {"discountMrchDescription", platform::Value(std::to_string(i + 1) + " free prints of a kind")},
              {"mrchDescription", platform::Value("Merchandise " + std::to_string(i % 10))},
              {"remainingQuantity", platform::Value(1 + i % 9)},
              {"grantedDate", platform::Value(1'690'000'000'000LL + i * 86'400'000LL)},
              {"expireDate", platform::Value(4'000'000'000'000LL)}}));
    service.addService(print);
    if (!service.start()) std::abort();
    // The base URL exists only once the service has started, so the configuration can point the
    // developer site at it only at this point.
    QMEnvConfig::overrideTableText("{\"print_kit\": {\"developer_site\": {\"default\": \"" + service.baseURL() +
                                   "\"}}}");
    auto& controller = GLWWidgetController::sharedController();
    // The controller is a shared instance, so it is reset before it takes this stand's credentials
    // and website.
    controller.resetForTesting();
    GLWPartnerCredentials cn;
    cn.initialEndpoint = platform::URL::parse(service.baseURL() + "/");
    cn.appKey = kAppKey;
    cn.secret = "bench-secret";
    cn.cobrand = "plimbo";
    controller.setCredentials({{"glimpera_cn", cn}});
    controller.setGlobalWebsite("glimpera_cn");
    struct Heard : GLWTaskDelegate {
      bool respondsTo(std::string_view) const override { return true; }
      void performWithObject(std::string_view, const platform::Value&) override { done = true; }
      // Any login error aborts the run, so the layout passes never run without a signed-in
      // account.
      void performWithError(std::string_view, const platform::Error&) override { std::abort(); }
      bool done = false;
    };
    auto heard = std::make_shared<Heard>();
    std::make_shared<GLWLoginTask>(controller.auth(), "bench@example.com", "bench-pass", heard)->start();
    if (!platform::MainLoop::shared().runUntil([&] { return heard->done; }, 30)) std::abort();
    list = std::make_shared<GLWCouponListViewController>();
    nav = std::make_shared<platform::NavigationController>(list);
    // Asking for the view loads the screen, and the loop then runs until the button groups
    // together hold all 200 coupons, so the timed passes only lay out coupons that were already
    // fetched.
    list->view();
    auto loaded = [&] {
      std::size_t n = 0;
      for (const auto& group : list->couponButtonArray()) n += group.size();
      return n == kCoupons;
    };
    if (!platform::MainLoop::shared().runUntil(loaded, 30)) std::abort();
  }
  platform::TemporaryRoot root;
  localsvc::LocalService service;
  // Created as a member, so the constructor body can fill it with clients, accounts and promotions
  // before it is added to the service.
  std::shared_ptr<localsvc::PrintService> print = std::make_shared<localsvc::PrintService>();
  std::shared_ptr<GLWCouponListViewController> list;
  std::shared_ptr<platform::NavigationController> nav;
};

Stand& stand() {
  // Created on first use and never deleted, so the service, screen and loop binding stay in place
  // for every pass and no destructor runs at exit.
  static Stand* s = new Stand();
  return *s;
}

std::size_t listPass() {
  auto& s = stand();
  s.list->layoutCoupons();
  // The returned subview count goes to DoNotOptimize, so the layout work can't be dropped as
  // unused.
  return s.list->mainScrollView()->subviews().size();
}

std::size_t plainLayoutPass() {
  auto& s = stand();
  const double width = s.list->appScreenSize().width;
  // The scroll view is as wide as the kit's screen, so both sides lay their buttons out at the
  // same width.
  auto scroll = std::make_shared<platform::ScrollView>(platform::Rect::make(0, 0, width, 603));
  double y = 20;
  for (const auto& group : s.list->couponDataArray()) {
    for (const auto& coupon : group) {
      auto button = platform::Button::buttonWithType(platform::ButtonType::Custom);
      // Each button is 100 tall and inset by 20 on both sides, starting at y = 20.
      button->setFrame(platform::Rect::make(20, y, width - 40, 100));
      // These are the same four labels per button as in the kit's list, but the publisher and
      // validity texts are fixed, so this side formats no dates.
      const struct {
        platform::Rect frame;
        std::string text;
        platform::Font font;
      } labels[] = {
          {platform::Rect::make(0, 11, 78, 78), GLWPromotion::textOf(coupon->remainingQuantity) + "Piece Quantity",
           platform::Font::boldSystemFontOfSize(25)},
          {platform::Rect::make(88, 11, 200, 21), GLWPromotion::textOf(coupon->discountMrchDescription),
           platform::Font::boldSystemFontOfSize(17)},
          {platform::Rect::make(88, 32, 200, 18), "Publisher: Glimpera China", platform::Font::systemFontOfSize(15)},
          {platform::Rect::make(88, 50, 200, 39), "Valid Time:\n2023-11-04TO2096-10-02",
           platform::Font::systemFontOfSize(15)}};
      for (const auto& l : labels) {
        auto label = std::make_shared<platform::Label>(l.frame);
        // Zero lines lets a label use as many lines as its text needs, as the two-line validity
        // text does.
        label->setNumberOfLines(0);
        label->setText(l.text);
        label->setFont(l.font);
        button->addSubview(label);
      }
      scroll->addSubview(button);
      y += 100;
    }
  }
  // The content height follows the last button: 200 coupons end at y = 20 + 200 × 100 = 20,020, so
  // the height is 20,030.
  scroll->setContentSize(platform::Size{0, y + 10});
  return scroll->subviews().size();
}

void BM_CouponListLayout(benchmark::State& state) {
  // The stand is built here, so the login and the coupon fetch fall outside the timing of both
  // sides.
  stand();
  bench::pairedPasses(state, bench::passesFrom("PROMOTIONS_BENCH_PASSES"),
                      bench::timedWhole([] { benchmark::DoNotOptimize(listPass()); }),
                      bench::timedWhole([] { benchmark::DoNotOptimize(plainLayoutPass()); }), "kit_ms", "plain_ms");
}
BENCHMARK(BM_CouponListLayout)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
