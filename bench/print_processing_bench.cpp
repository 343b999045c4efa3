// The print kit's processing records and payment check against plain
// baselines in the same run.
//
// - BM_ProcessingRecords: 100 processing records of about 10,000 UTF-16
//   units each (Latin, Chinese and an emoji per line of text). Kit: each
//   record made fit for the service, written as JSON, cut into segments of
//   3,000 units and written as its request body; then one reply holding
//   every member is written, parsed and read back into records (joined,
//   parsed, sorted). Plain: the same records written whole as JSON and
//   parsed again.
// - BM_PaymentCheck: 1,000 orders with a payment signature and their signed
//   results (signed with a key made for the run). Kit: the order string
//   built from the order's signature and the result's RSA-SHA1 check.
//   Plain: the RSA-SHA1 check alone.
// Each reports both sides' median pass in milliseconds and the median
// ratio (paired_passes.h).
//
//   cmake --preset release && cmake --build --preset release --target print_processing_bench
//   build/release/bench/print_processing_bench
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/paired_passes.h"
#include "platform/foundation/json.h"
#include "platform/outside/payment_client.h"
#include "platform/text/utf16.h"
#include "print/orders/GLWImageUploadWrapper.h"
#include "print/orders/GLWOrder.h"
#include "print/orders/GLWProcessingOrderTasks.h"
#include "service/Utils/RSAAdditions.h"
#include "testing/payment_service.h"

namespace {

using platform::Dict;
using platform::List;
using platform::Value;

constexpr int kRecords = 100;
constexpr int kResults = 1000;

struct Records {
  std::vector<Dict> records;
};

Records& records() {
  static Records* made = [] {
    auto* r = new Records();
    for (int i = 0; i < kRecords; ++i) {
      std::string note;
      while (platform::utf16Length(note) < 9800)
        note += "Prints for grandma 给奶奶的照片 \xF0\x9F\x98\x80 " + std::to_string(i) + "; ";
      const std::string id = "PLB_1_" + std::to_string(100000 + i) + "_" + std::to_string(i % 10);
      r->records.push_back(Dict{{"typeName", Value("publisherOrder")},
                                {"orderId", Value(id)},
                                {"status", Value("BROWSING")},
                                {"total", Value(12.5 + i)},
                                {"orderPlacedDate", Value(800000000.0 + i)},
                                {"kGLWProcessingOrderType", Value(2)},
                                {"kGLWProcessingOrderProjectImageCount", Value(4)},
                                {"note", Value(note)}});
    }
    return r;
  }();
  return *made;
}

std::size_t kitRecordsPass() {
  Dict reply;
  std::size_t bodies = 0;
  for (const Dict& record : records().records) {
    const auto text = platform::JSONSerialization::stringWithJSONObject(Value(GLWProcessingRecordForService(record)));
    const Dict members = GLWProcessingRecordMembers(record.at("orderId").text(), GLWSegmentRecordText(text.value_or("")));
    bodies += platform::JSONSerialization::stringWithJSONObject(Value(members)).value_or("").size();
    for (const auto& [name, value] : members) reply[name] = value;
  }
  const auto replyText = platform::JSONSerialization::stringWithJSONObject(Value(Dict{{"entry", Value(reply)}}));
  const auto parsed = platform::JSONSerialization::JSONObjectWithString(replyText.value_or(""));
  const List back = GLWRecordsFromAppData(parsed ? (*parsed)["entry"] : Value());
  if (back.size() != kRecords || bodies == 0) std::abort();
  return back.size();
}

std::size_t plainRecordsPass() {
  std::size_t read = 0;
  for (const Dict& record : records().records) {
    const auto text = platform::JSONSerialization::stringWithJSONObject(Value(record));
    read += platform::JSONSerialization::JSONObjectWithString(text.value_or("")).has_value();
  }
  if (read != kRecords) std::abort();
  return read;
}

struct Payments {
  std::string publicKey;
  std::vector<std::shared_ptr<GLWImageUploadWrapper>> wrappers;
  std::vector<std::pair<std::string, std::string>> signedParts;  // content, signature
};

Payments& payments() {
  static Payments* made = [] {
    auto* p = new Payments();
    auto key = localsvc::RSATestKey::generate();
    if (!key) std::abort();
    p->publicKey = key->publicKeyBase64;
    localsvc::PaymentService page(*key);
    for (int i = 0; i < kResults; ++i) {
      char fee[16];
      std::snprintf(fee, sizeof fee, "%d.%02d", 10 + i % 90, i % 100);
      auto order = std::make_shared<GLWOrder>();
      order->orderId = "PLB_1_" + std::to_string(100000 + i) + "_1";
      order->signature = "partner=\"2088000000000001\"&out_trade_no=\"" + *order->orderId +
                         "\"&subject=\"prints\"&body=\"Photo prints\"&total_fee=\"" + fee +
                         "\"&notify_url=\"http://127.0.0.1/notify\"&service=\"mobile.securitypay.pay\"&"
                         "_input_charset=\"utf-8\"&payment_type=\"1\"&seller_id=\"prints@plimbo.local\"&"
                         "it_b_pay=\"30m\"&sign=\"c2lnbmVk\"&sign_type=\"RSA\"";
      auto wrapper = std::make_shared<GLWImageUploadWrapper>(nullptr, 1, nullptr, order, nullptr);
      auto url = platform::URL::parse(page.resultURL("PXPrintoApp", wrapper->getOrderInfo(), "9000"));
      if (!url) std::abort();
      const std::string result = platform::PaymentClient::decodeReturnURL(*url)["result"].text();
      const auto marker = result.find("&sign_type=\"");
      const auto sign = result.find("sign=\"", result.find('"', marker + 12)) + 6;
      p->signedParts.emplace_back(result.substr(0, marker), result.substr(sign, result.find('"', sign) - sign));
      p->wrappers.push_back(std::move(wrapper));
    }
    return p;
  }();
  return *made;
}

std::size_t kitPaymentPass() {
  Payments& p = payments();
  std::size_t verified = 0, length = 0;
  for (int i = 0; i < kResults; ++i) {
    length += p.wrappers[i]->getOrderInfo().size();
    verified += RSASHA1Verify(p.signedParts[i].first, p.signedParts[i].second, p.publicKey);
  }
  if (verified != kResults || length == 0) std::abort();
  return verified;
}

std::size_t plainPaymentPass() {
  Payments& p = payments();
  std::size_t verified = 0;
  for (const auto& [content, signature] : p.signedParts) verified += RSASHA1Verify(content, signature, p.publicKey);
  if (verified != kResults) std::abort();
  return verified;
}

void BM_ProcessingRecords(benchmark::State& state) {
  bench::pairedPasses(state, bench::passesFrom("PROCESSING_BENCH_PASSES"),
                      bench::timedWhole([] { benchmark::DoNotOptimize(kitRecordsPass()); }),
                      bench::timedWhole([] { benchmark::DoNotOptimize(plainRecordsPass()); }), "kit_ms", "plain_ms");
}
BENCHMARK(BM_ProcessingRecords)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PaymentCheck(benchmark::State& state) {
  bench::pairedPasses(state, bench::passesFrom("PROCESSING_BENCH_PASSES"),
                      bench::timedWhole([] { benchmark::DoNotOptimize(kitPaymentPass()); }),
                      bench::timedWhole([] { benchmark::DoNotOptimize(plainPaymentPass()); }), "kit_ms", "plain_ms");
}
BENCHMARK(BM_PaymentCheck)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
