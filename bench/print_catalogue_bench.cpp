// The print kit's catalogue models against plain baselines in the same run
// (paired passes, bench/paired_passes.h).
//
// - BM_ProjectRoundTrip: a project of 500 surfaces, each with a user photo
//   image and two attributes, read from its JSON text into GLWProject and
//   written back to JSON text; baseline: JSONSerialization's parse and write
//   of the same bytes, no model.
// - BM_PriceRules/<rule>: 100,000 prices (quantities 1 to 2,000 over and
//   over a tier list of three tiers) through one of the six rules; baseline:
//   a plain loop doing the same tier arithmetic by hand.
//
//   cmake --preset release && cmake --build --preset release --target print_catalogue_bench
//   build/release/bench/print_catalogue_bench   (PLIMBO_BENCH_PASSES: passes, default 7)
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/paired_passes.h"
#include "platform/foundation/json.h"
#include "print/orders/GLWMrchPrice.h"
#include "print/orders/GLWServerProject.h"

namespace {

using platform::Value;

// Builds one project's JSON text with 500 surfaces; surface i gets oid 900000+i, number i and
// picture id "P<i>", plus a string finish attribute, a numeric border attribute and one user photo
// image, all under a single "Prints" surface category.
std::string projectText() {
  std::string surfaces;
  for (int i = 1; i <= 500; ++i) {
    if (i > 1) surfaces += ",";
    surfaces += R"({"typeName": "surface", "surfaceOid": )" + std::to_string(900000 + i) +
                R"(, "surfaceNumber": )" + std::to_string(i) + R"(, "deleteFlag": "false",
      "surfaceAttributes": [
        {"typeName": "attribute", "attrName": "finish", "deleteFlag": "false",
         "stringValue": {"typeName": "stringValue", "value": "GLOSSY"}},
        {"typeName": "attribute", "attrName": "border", "deleteFlag": "false",
         "numericValue": {"typeName": "numericValue", "value": 0.125}}],
      "textElements": [],
      "userPhotoImages": [{"typeName": "userPhotoImage", "layoutId": "L1", "pictId": "P)" +
                std::to_string(i) + R"(", "albumId": "A1"}]})";
  }
  return R"({"typeName": "genericProjectDetail", "projectId": 9007199254740993, "leadingMrchId": 1001,
    "projectName": "Bench", "quantity": 1, "appVersion": 1.0, "status": "BRW", "projectAttributes": [],
    "recipients": [{"typeName": "recipientType", "id": "C1", "type": "legacy"}],
    "surfaceCategories": [{"typeName": "surfaceCategory", "categoryName": "Prints", "deleteFlag": "false",
      "surfaces": [)" +
         surfaces + "]}]}";
}

// Both sides parse the same bytes and write JSON text; only the model side also builds a
// GLWProject and serialises its toJSON(), so the gap between them is the model's cost.
void BM_ProjectRoundTrip(benchmark::State& state) {
  const std::string text = projectText();
  const platform::Bytes bytes(text.begin(), text.end());
  std::size_t written = 0;
  auto model = bench::timedWhole([&] {
    auto json = platform::JSONSerialization::JSONObjectWithData(bytes);
    auto project = GLWProject::projectFromJSON(*json, nullptr);
    auto out = platform::JSONSerialization::dataWithJSONObject(Value(project->toJSON()));
    // Output sizes are summed into written and passed to DoNotOptimize so neither pass's work can
    // be dropped.
    written += out->size();
  });
  auto plain = bench::timedWhole([&] {
    auto json = platform::JSONSerialization::JSONObjectWithData(bytes);
    auto out = platform::JSONSerialization::dataWithJSONObject(*json);
    written += out->size();
  });
  bench::pairedPasses(state, bench::passesFrom("PLIMBO_BENCH_PASSES"), model, plain, "model_ms", "plain_ms");
  benchmark::DoNotOptimize(written);
}

// One tier as the plain loop reads it: low to high inclusive, with a high of -1 meaning
// open-ended; units is the step the rate-brackets rule counts in.
struct PlainTier {
  double low, high, price, units;
  bool additional;
};

// Tiers 1–100, 101–1000 and 1001 upward; only the open tier is marked additional.
const std::vector<PlainTier> kTiers = {{1, 100, 0.5, 5, false}, {101, 1000, 0.4, 10, false}, {1001, -1, 0.3, 50, true}};

// The additional flag becomes the optional Value "true", or nullopt when false.
GLWPriceTiers modelTiers() {
  GLWPriceTiers tiers;
  for (const auto& t : kTiers)
    tiers.push_back(std::make_shared<GLWPriceTier>(t.low, t.high, t.price, t.units,
                                                   t.additional ? std::optional<Value>(Value("true")) : std::nullopt));
  return tiers;
}

// The same arithmetic by hand, per rule.
double plainPrice(int rule, double q) {
  switch (rule) {
    case GLWTagValuePrice::RateSimple:
      return q * 0.5;
    case GLWTagValuePrice::FlatSimple:
      return 0.5;
    // The first tier holding q sets the unit rate, e.g. q=150 gives 150*0.4=60.
    case GLWTagValuePrice::RateTier:
      for (const auto& t : kTiers)
        if (t.low <= q && (t.high == -1 || q <= t.high)) return q * t.price;
      return -1;
    case GLWTagValuePrice::FlatTier:
      for (const auto& t : kTiers) {
        // The open tier is reached only after the bounded ones fail, so its low is not checked
        // here.
        if (t.high == -1 || (t.low <= q && q <= t.high)) {
          if (!t.additional) return t.price;
          double s = 0;
          for (const auto& u : kTiers) {
            // For q at or above 1001: 0.5+0.4 from the passed tiers plus 0.3 per unit from 1001,
            // e.g. q=1001 gives 1.2.
            if (u.high == -1) return s + u.price * (q - u.low + 1);
            if (u.low <= q && q <= u.high) return s + u.price;
            s += u.price;
          }
          return -1;
        }
      }
      return -1;
    // Sums the flat prices of every tier up to the one holding q: q=50 gives 0.5, q=150 gives 0.9,
    // q=2000 gives 1.2.
    case GLWTagValuePrice::FlatBrackets: {
      double s = 0;
      for (const auto& t : kTiers) {
        if (t.high == -1 || (t.low <= q && q <= t.high)) return s + t.price;
        s += t.price;
      }
      return -1;
    }
    case GLWTagValuePrice::RateBrackets: {
      double s = 0;
      for (const auto& t : kTiers) {
        const bool ends = t.high == -1 || (t.low <= q && q <= t.high);
        // Counts steps by truncating (span/units)+1, e.g. tier one (1000 excluded) gives
        // 99/5+1=20.8, so 20; q=150 gives 0.5*20 + 0.4*int(49/10+1)=10+2=12.
        const double n = static_cast<double>(static_cast<std::int64_t>(((ends ? q - t.low : t.high - t.low) / t.units) + 1));
        if (ends) return s + t.price * n;
        s += t.price * n;
      }
      return -1;
    }
  }
  // Reached only for a rule id that no case matches.
  return -1;
}

// Maps each rule id to its model with the same 0.5 rate or the same tiers as plainPrice; any id
// not matched above gets the rate-brackets model.
std::shared_ptr<GLWTagValuePrice> modelRule(int rule) {
  switch (rule) {
    case GLWTagValuePrice::RateSimple:
      return std::make_shared<GLWTagValueRateSimplePrice>(0.5);
    case GLWTagValuePrice::FlatSimple:
      return std::make_shared<GLWTagValueFlatSimplePrice>(0.5);
    case GLWTagValuePrice::RateTier:
      return std::make_shared<GLWTagValueRateTierPrice>(modelTiers());
    case GLWTagValuePrice::FlatTier:
      return std::make_shared<GLWTagValueFlatTierPrice>(modelTiers());
    case GLWTagValuePrice::FlatBrackets:
      return std::make_shared<GLWTagValueFlatBracketsPrice>(modelTiers());
    default:
      return std::make_shared<GLWTagValueRateBracketsPrice>(modelTiers());
  }
}

constexpr int kPrices = 100000;

// The rule id comes from the registration's DenseRange.
void BM_PriceRules(benchmark::State& state) {
  const int rule = static_cast<int>(state.range(0));
  const std::shared_ptr<const GLWTagValuePrice> price = modelRule(rule);
  // Both sides must agree before they are timed.
  for (int q = 1; q <= 2000; ++q)
    if (std::abs(price->getPriceForQuantity(q) - plainPrice(rule, q)) > 1e-9) {
      // A difference over 1e-9 at any quantity 1–2000 ends this rule's run before any timing, so
      // no ratio is reported for it.
      state.SkipWithError("the model and the plain loop disagree");
      return;
    }
  double sum = 0;
  auto model = bench::timedWhole([&] {
    // 1 + i % 2000 cycles the quantities 1 to 2000, each seen 50 times over the 100,000 prices.
    for (int i = 0; i < kPrices; ++i) sum += price->getPriceForQuantity(1 + i % 2000);
  });
  auto plain = bench::timedWhole([&] {
    for (int i = 0; i < kPrices; ++i) sum += plainPrice(rule, 1 + i % 2000);
  });
  bench::pairedPasses(state, bench::passesFrom("PLIMBO_BENCH_PASSES"), model, plain, "model_ms", "plain_ms");
  benchmark::DoNotOptimize(sum);
}

}  // namespace

// One benchmark iteration; the repeated passes come from pairedPasses.
BENCHMARK(BM_ProjectRoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond);
// Registers six instances, rule 0 to 5, each shown with the argument name "rule".
BENCHMARK(BM_PriceRules)
    ->ArgName("rule")
    ->DenseRange(0, 5)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
