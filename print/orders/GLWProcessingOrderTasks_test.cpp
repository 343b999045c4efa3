/*
 * Tests the processing-record code against the print service the fixture provides. Segmenting is
 * checked with python3's own UTF-16 lengths; saving, reading and deleting go through the service's
 * app data; broken, escaped and overlong records are read; secrets are stripped; and the small
 * helpers (order number, format filling, delivery dates, voided cached orders) are covered.
 * ProcessingRecordsTest saves records through GLWSaveProcessingOrderTask and reads them back
 * through GLWGetProcessingOrdersTask. Tests that need hand-made members first save through the
 * task, then add members with setAppData before reading back, so real and crafted records sit side
 * by side.
 */
#include "print/orders/GLWProcessingOrderTasks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "platform/core/clock.h"
#include "platform/core/log.h"
#include "platform/foundation/json.h"
#include "platform/foundation/user_defaults.h"
#include "platform/text/locale.h"
#include "platform/text/utf16.h"
#include "platform/ui/application.h"
#include "print/orders/GLWOrder.h"
#include "print/orders/test_support.h"

namespace {

using platform::Dict;
using platform::List;
using platform::Value;

// Hears the count a save hands on before it sends.
class HeardSave : public HeardTask {
 public:
  // Answers every selector, so the save hands its count here as well as its result.
  bool respondsTo(std::string_view) const override { return true; }
  // Only the count selector is kept; the other two integers are ignored.
  void performWithIntegers(std::string_view s, std::int64_t a, std::int64_t, std::int64_t) override {
    if (s == kGLWSetSegmentedNumber) segments = static_cast<int>(a);
  }
  // -1 tells a save that never handed on a count from one that did.
  int segments = -1;
};

// The UTF-16 lengths python3 gives each segment, and whether their join is the text.
std::string pythonOracle(const std::vector<std::string>& segments, const std::string& text, const std::string& folder) {
  List list;
  for (const auto& s : segments) list.push_back(Value(s));
  // Segments and text go through the platform's JSON writer to a file, so python3 reads the same
  // strings; if serialising fails an empty file is written and the check fails.
  const std::string path = folder + "/segments.json";
  std::ofstream(path) << platform::JSONSerialization::stringWithJSONObject(
                             Value(Dict{{"segments", Value(list)}, {"text", Value(text)}}))
                             .value_or("");
  // A segment's UTF-16-LE byte count halved is its number of UTF-16 units; the output reads like
  // "3000,3000,1 True", lengths then whether the join equals the text.
  const std::string command =
      "python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); "
      "print(\",\".join(str(len(s.encode(\"utf-16-le\"))//2) for s in d[\"segments\"]), "
      "\"\".join(d[\"segments\"]) == d[\"text\"])' " + path;
  FILE* pipe = popen(command.c_str(), "r");
  // When the pipe cannot be opened the answer matches no expected row, so the test fails instead
  // of passing.
  if (!pipe) return "no python3";
  char line[4096] = {};
  // Only the first output line is read, up to 4095 characters; its newline is removed below so it
  // compares with the rows.
  std::string out = fgets(line, sizeof line, pipe) ? line : "";
  pclose(pipe);
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string repeated(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

class ProcessingRecordsTest : public PrintOrdersTest {
 protected:
  // A record of order `id` placed at `date` whose text is padded to about `units` units.
  Dict record(const std::string& id, double date, std::size_t padding = 0) {
    Dict r{{"typeName", Value("publisherOrder")}, {"orderId", Value(id)}, {"status", Value("BROWSING")},
           {"total", Value(12.5)}, {"orderPlacedDate", Value(date)},
           {"kGLWProcessingOrderType", Value(2)}, {"kGLWProcessingOrderProjectImageCount", Value(1)}};
    // With padding 0 there is no note and the record's text stays within one segment; 6200 'x'
    // push it past 6000 units, so it needs three.
    if (padding) r["note"] = Value(std::string(padding, 'x'));
    return r;
  }
  // The main loop is spun for a bounded time until the delegate hears any call; the checks are
  // EXPECT so a failed save still returns its delegate.
  std::shared_ptr<HeardSave> save(const Dict& r) {
    auto heard = std::make_shared<HeardSave>();
    std::make_shared<GLWSaveProcessingOrderTask>(controller().auth(), r, heard)->start();
    EXPECT_TRUE(platform::MainLoop::shared().runUntil([&] { return heard->calls > 0; }, 10));
    EXPECT_FALSE(heard->error);
    return heard;
  }
  List readBack() {
    auto heard = run([&](auto d) { return std::make_shared<GLWGetProcessingOrdersTask>(controller().auth(), d); });
    EXPECT_EQ(heard->selector, kGLWGetProcessingOrdersSucceeded);
    return heard->object.list();
  }
};

TEST_F(ProcessingRecordsTest, SegmentsHoldAtMost3000UnitsAndNeverSplitAPair) {
  const std::string emoji = "\xF0\x9F\x98\x80";  // one pair: two units
  struct Row {
    const char* name;
    std::string text;
    const char* lengths;
  };
  // 6001 units give 3000,3000,1. With a pair at unit 2999 the first segment stops at 2999 and the
  // second holds the pair and 'b' (2 + 1 = 3). With a pair at 3000 the cut falls just before it,
  // giving 3000,2. Each wide character is three UTF-8 bytes but one unit, so 3001 of them give
  // 3000,1, not a byte count.
  const std::vector<Row> rows = {
      {"6001 units", std::string(6001, 'a'), "3000,3000,1 True"},
      {"3000 units", std::string(3000, 'a'), "3000 True"},
      {"a pair at unit 2999", std::string(2999, 'a') + emoji + "b", "2999,3 True"},
      {"a pair at unit 3000", std::string(3000, 'a') + emoji, "3000,2 True"},
      {"wide characters", repeated("\xE5\x8D\xB0", 3001), "3000,1 True"},  // 印
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto segments = GLWSegmentRecordText(row.text);
    EXPECT_EQ(pythonOracle(segments, row.text, root.path()), row.lengths);
    // The units summed over all segments equal the text's, so no unit is lost or doubled at a cut;
    // python's join check covers order.
    std::size_t units = 0;
    for (const auto& s : segments) units += platform::utf16Length(s);
    EXPECT_EQ(units, platform::utf16Length(row.text));
  }
}

TEST_F(ProcessingRecordsTest, ARecordIsStoredInSegmentsWithItsCountAndReadBack) {
  // The record's text runs past 6000 units: three segments.
  const Dict r = record("PLB_1_100001_1", 800000000, 6200);
  auto heard = save(r);
  EXPECT_EQ(heard->segments, 3);
  const Dict stored = print->appDataOf(kUser);
  // Four members: the count and three segments.
  ASSERT_EQ(stored.size(), 4u);
  EXPECT_EQ(stored.at("PLB_1_100001_1ProcessingOrderSegmentedNumber"), Value(3));
  // The first two segments are full; the third holds the rest of the text.
  EXPECT_EQ(platform::utf16Length(stored.at("PLB_1_100001_1ProcessingOrder0").text()), 3000u);
  EXPECT_EQ(platform::utf16Length(stored.at("PLB_1_100001_1ProcessingOrder1").text()), 3000u);
  const auto requests = restRequests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().method, "PUT");
  EXPECT_EQ(requests.back().path, kGLWAppDataPath);

  const List back = readBack();
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0]["orderId"], Value("PLB_1_100001_1"));
  // The note's full length survives the join of the three segments.
  EXPECT_EQ(back[0]["note"].text().size(), 6200u);
  EXPECT_EQ(back[0]["segmentedNumber"], Value(3));
}

TEST_F(ProcessingRecordsTest, TwoOrdersComeBackNewestFirstAndBrokenRecordsAreDropped) {
  save(record("PLB_1_100001_1", 800000000));
  save(record("PLB_1_100002_2", 800000500));
  Dict data = print->appDataOf(kUser);
  // A record written with escapes by an older client is repaired.
  data["PLB_1_100003_3ProcessingOrderSegmentedNumber"] = Value(1);
  data["PLB_1_100003_3ProcessingOrder0"] =
      Value("{\\\"orderId\\\":\\\"PLB_1_100003_3\\\",\\\"orderPlacedDate\\\":800000200}");
  // Broken: a missing segment, text that is no JSON, no order id, a count that is no number.
  data["PLB_1_100004_4ProcessingOrderSegmentedNumber"] = Value(2);
  data["PLB_1_100004_4ProcessingOrder0"] = Value("{\"orderId\":");
  data["PLB_1_100005_5ProcessingOrderSegmentedNumber"] = Value(1);
  data["PLB_1_100005_5ProcessingOrder0"] = Value("{\"orderId\": \"PLB_1_100005_5\", ");
  data["PLB_1_100006_6ProcessingOrderSegmentedNumber"] = Value(1);
  data["PLB_1_100006_6ProcessingOrder0"] = Value("{\"total\": 3}");
  data["PLB_1_100007_7ProcessingOrderSegmentedNumber"] = Value("many");
  data["unrelated"] = Value("kept");
  print->setAppData(kUser, data);

  // Three records survive: 100002 at 800000500, the repaired 100003 at 800000200, then 100001 at
  // 800000000. 100004 misses segment 1, 100005 is no JSON even after the escapes are undone,
  // 100006 lacks an orderId, 100007's count is no number, and "unrelated" has no count member so
  // it is never read as a record.
  const List back = readBack();
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[0]["orderId"], Value("PLB_1_100002_2"));
  EXPECT_EQ(back[1]["orderId"], Value("PLB_1_100003_3"));
  EXPECT_EQ(back[2]["orderId"], Value("PLB_1_100001_1"));
  // Every surviving record is short enough for one segment, and the repaired one was stored with a
  // count of 1.
  for (const auto& r : back) EXPECT_EQ(r["segmentedNumber"], Value(1));
}

// Application data as a service may hand it back: a megabyte of the old
// escapes, a large record that needs them undone, segments longer than a
// record's. Each is read in one pass: the reply is read in well under a
// second (it took minutes when each escape moved the rest of the text).
TEST_F(ProcessingRecordsTest, LargeEscapedRecordsAreReadAndOverlongSegmentsDropped) {
  // The members of a record of `text` in segments of `units` (ASCII: a byte a unit).
  const auto store = [](Dict& data, const std::string& id, const std::string& text, std::size_t units) {
    // The cut is by bytes; for this ASCII text bytes equal units, so `units` is the real segment
    // length.
    std::int64_t n = 0;
    for (std::size_t at = 0; at < text.size(); at += units)
      data[id + kGLWSegmentInfix + std::to_string(n++)] = Value(text.substr(at, units));
    // The count is the number of pieces cut, so a record cut at 3001 still has a count within
    // bounds.
    data[id + kGLWSegmentedNumberSuffix] = Value(n);
  };
  const std::string q = "\\\"";  // an escaped quote as older clients stored it
  const auto escapedRecord = [&](const std::string& id, const std::string& note) {
    return "{" + q + "orderId" + q + ":" + q + id + q + "," + q + "orderPlacedDate" + q + ":800000300," + q + "note" +
           q + ":" + q + note + q + "}";
  };
  save(record("PLB_1_100001_1", 800000000));
  Dict data = print->appDataOf(kUser);
  // A megabyte of `{\"`: every piece is an escape to undo, and what is left is no record.
  store(data, "PLB_1_100011_1", repeated("{" + q, 349525), kGLWSegmentUnits);
  // A record whose note holds 150,000 quotes escaped twice over (`x\\\"`).
  const int quotes = 150000;
  // The text parses only after the escapes are undone; the note then holds 150,000 pieces of an
  // 'x' and a quote, as checked below.
  const std::string twice = escapedRecord("PLB_1_100012_2", repeated("x\\\\\\\"", quotes));
  store(data, "PLB_1_100012_2", twice, kGLWSegmentUnits);
  // Readable records in segments longer than any written: one unit more, and a megabyte in one.
  const std::string plain = platform::JSONSerialization::stringWithJSONObject(
                                Value(record("PLB_1_100013_3", 800000100, 4000))).value_or("");
  // Readable, but each segment is one unit over the bound, so it is dropped.
  store(data, "PLB_1_100013_3", plain, kGLWSegmentUnits + 1);
  const std::string large = platform::JSONSerialization::stringWithJSONObject(
                                Value(record("PLB_1_100014_4", 800000200, 1 << 20))).value_or("");
  // One segment holds the whole text: the count of 1 is within bounds but the segment's length is
  // not.
  store(data, "PLB_1_100014_4", large, large.size());
  print->setAppData(kUser, data);

  // Captures what is logged during the read, so the reason each record was dropped can be checked.
  platform::LogCapture log;
  const List back = readBack();
  // Only PLB_1_100012_2 (800000300) and the saved PLB_1_100001_1 (800000000) are left, newest
  // first.
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0]["orderId"], Value("PLB_1_100012_2"));
  EXPECT_EQ(back[0]["note"], Value(repeated("x\"", quotes)));
  // The count read back is the ceiling of the text's size over 3000, the number of pieces `store`
  // cut.
  EXPECT_EQ(back[0]["segmentedNumber"],
            Value(static_cast<std::int64_t>((twice.size() + kGLWSegmentUnits - 1) / kGLWSegmentUnits)));
  EXPECT_EQ(back[1]["orderId"], Value("PLB_1_100001_1"));
  EXPECT_TRUE(log.contains("processing record of PLB_1_100011_1 dropped: not a readable order record"));
  EXPECT_TRUE(log.contains("processing record of PLB_1_100013_3 dropped: a segment is longer"));
  EXPECT_TRUE(log.contains("processing record of PLB_1_100014_4 dropped: a segment is longer"));
}

TEST_F(ProcessingRecordsTest, TheStoredTextHoldsNoSecretTokenOrCardField) {
  auto order = std::make_shared<GLWOrder>();
  order->orderId = "PLB_1_100001_1";
  order->total = Value(12.5);
  auto card = std::make_shared<GLWOrderPaymentInfo>();
  card->paymentType = "VISA";
  card->cardNumber = "4111111111111111";
  card->cvv2 = "737";
  order->paymentInfos.push_back(card);
  controller().setServerOrder(order);
  const std::string accessToken = controller().auth()->getLoginSettings()->at("access_token").text();
  // The record is built from the controller's current order, so it carries the card and the
  // authentication that the save must strip.
  const Dict r = controller().getCurrentOrderDict(2);
  save(r);
  std::string stored;
  // All member values are joined so one search covers every segment and the count.
  for (const auto& [name, value] : print->appDataOf(kUser)) stored += value.stringValue();
  for (const std::string& secret : {secret, accessToken, std::string("4111111111111111"), std::string("737"),
                                    std::string("clientSecret"), std::string("refresh_token"),
                                    std::string("loginSettings")})
    EXPECT_EQ(stored.find(secret), std::string::npos) << secret;
  // Positive checks make sure the test cannot pass by storing nothing: the payment type and the
  // app key stay in the record.
  EXPECT_NE(stored.find("VISA"), std::string::npos);
  EXPECT_NE(stored.find(appKey), std::string::npos);
}

TEST_F(ProcessingRecordsTest, DeleteNamesTheCountAndEverySegment) {
  // A note of 3500 units gives this record two segments, so a delete with count 2 names the count
  // and segments 0 and 1.
  save(record("PLB_1_100001_1", 800000000, 3500));
  save(record("PLB_1_100002_2", 800000500));
  auto task = std::make_shared<GLWDeleteProcessingOrderTask>(controller().auth(), "PLB_1_100001_1", 2, nullptr);
  EXPECT_EQ(task->fields(), "PLB_1_100001_1ProcessingOrderSegmentedNumber,PLB_1_100001_1ProcessingOrder0,"
                            "PLB_1_100001_1ProcessingOrder1");
  auto heard = run([&](auto d) {
    return std::make_shared<GLWDeleteProcessingOrderTask>(controller().auth(), "PLB_1_100001_1", 2, d);
  });
  EXPECT_EQ(heard->selector, kGLWDeleteProcessingOrderSucceeded);
  EXPECT_EQ(restRequests().back().method, "DELETE");
  const Dict left = print->appDataOf(kUser);
  // What is left is the other record's count and its one segment.
  EXPECT_EQ(left.size(), 2u);
  EXPECT_TRUE(left.count("PLB_1_100002_2ProcessingOrder0"));
  // No order id: nothing is sent.
  const auto before = restRequests().size();
  // An empty order id fails and reaches no request.
  heard = run([&](auto d) { return std::make_shared<GLWDeleteProcessingOrderTask>(controller().auth(), "", 1, d); });
  EXPECT_EQ(heard->selector, kGLWDeleteProcessingOrderFailed);
  EXPECT_EQ(restRequests().size(), before);
}

TEST_F(ProcessingRecordsTest, SignedOutNothingIsSent) {
  // Clearing the login settings signs the user out.
  controller().auth()->setLoginSettings(std::nullopt);
  const auto before = restRequests().size();
  auto heard = run([&](auto d) { return std::make_shared<GLWGetProcessingOrdersTask>(controller().auth(), d); });
  EXPECT_EQ(heard->selector, kGLWGetProcessingOrdersFailed);
  ASSERT_TRUE(heard->error);
  EXPECT_EQ(heard->error->code, 19);
  EXPECT_EQ(restRequests().size(), before);
}

TEST(GLWOrderNumber, TheThirdFieldOrTheWholeId) {
  struct Row {
    const char* id;
    const char* number;
  } rows[] = {{"PLB_1_100001_1", "100001"}, {"A_B_C", "C"}, {"A_B", "A_B"}, {"ORD-7", "ORD-7"}, {"", ""},
              {"__", ""}, {"a__b", "b"}};
  for (const auto& row : rows) EXPECT_EQ(GLWOrderNumber(row.id), row.number) << row.id;
}

TEST(GLWFillFormat, ConversionsTakeTheTextsInOrder) {
  EXPECT_EQ(GLWFillFormat("Processing %d of %d images...", {"2", "4"}), "Processing 2 of 4 images...");
  EXPECT_EQ(GLWFillFormat("order %@ is %.2f", {"7", "3.10"}), "order 7 is 3.10");
  // "%%" becomes "%", and the two conversions without a text are left out, leaving their spaces.
  EXPECT_EQ(GLWFillFormat("%@ %@ %@ 100%%", {"one"}), "one   100%");
}

class ShipmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The locale and the clock are process-wide, so both are put back after each test.
    previous_ = platform::Locale::currentIdentifier();
    platform::Clock::useVirtualTime(1772366400);  // 1 March 2026, noon UTC
  }
  void TearDown() override {
    platform::Locale::setCurrent(previous_);
    platform::Clock::useRealTime();
  }
  std::string previous_;
};

TEST_F(ShipmentTest, DaysByShippingCodeInTheLocalesOrder) {
  platform::Locale::setCurrent("en_US");
  // UIN adds 16 days, ASD 4, AOE 3 and UFC 7; COD is not listed and gets the default 9.
  EXPECT_EQ(GLWShipmentReceiveWrapper::getEstimatedDeliveryDateStrForShippingType("UIN"), "03/17/2026");
  EXPECT_EQ(GLWShipmentReceiveWrapper::getEstimatedDeliveryDateStrForShippingTypeDateOnly("ASD"), "03/05/2026");
  EXPECT_EQ(GLWShipmentReceiveWrapper::getEstimatedDeliveryDateStrForShippingType("AOE"), "03/04/2026");
  EXPECT_EQ(GLWShipmentReceiveWrapper::getEstimatedDeliveryDateStrForShippingType("UFC"), "03/08/2026");
  EXPECT_EQ(GLWShipmentReceiveWrapper::getEstimatedDeliveryDateStrForShippingType("COD"), "03/10/2026");
  platform::Locale::setCurrent("de_DE");
  // The same date in the German locale's order: day, month, year, with dots.
  EXPECT_EQ(GLWShipmentReceiveWrapper::getEstimatedDeliveryDateStrForShippingType("UIN"), "17.03.2026");
}

TEST_F(ProcessingRecordsTest, AVoidedCachedOrderLeavesTheListAndIsAnnounced) {
  auto& defaults = platform::UserDefaults::standard();
  defaults.setObject(kGLWProcessingCoinloOrdersKey,
                     Value(List{Value(Dict{{"orderId", Value("PLB_1_100001_1")}}),
                                Value(Dict{{"orderId", Value("PLB_1_100002_2")}})}));
  auto& app = platform::Application::shared();
  const auto before = app.presentedLocalNotifications().size();
  GLWCancelOrdersInCacheDelegate voided;
  voided.orderId = "PLB_1_100001_1";
  // Success removes the matching entry and announces the order by its number, the third field of
  // its id.
  voided.saveOrderSucceededWithData();
  const List left = defaults.objectForKey(kGLWProcessingCoinloOrdersKey).list();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0]["orderId"], Value("PLB_1_100002_2"));
  GLWCancelOrdersInCacheDelegate failed;
  failed.orderId = "X";
  // Failure leaves the list alone; "X" has fewer than three fields, so the whole id is shown.
  failed.saveOrderFailedWithError();
  const auto notes = app.presentedLocalNotifications();
  // Notifications are counted from those already present, so earlier tests do not change the
  // indices.
  ASSERT_EQ(notes.size(), before + 2);
  EXPECT_EQ(notes[before].alertBody,
            "Order 100001 cancelled successfully! Costs will be returned to your coinlo account!");
  EXPECT_EQ(notes[before + 1].alertBody, "Order X cancelled unsuccessfully!");
}

}  // namespace
