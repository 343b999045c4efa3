// The record builders: presets, setters, the URL-encoding of event records,
// durations, and the refusals with their lines.
#include "tracking/MiniTracker/QKHitBuilder.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/core/log.h"
#include "tracking/MiniTracker/QKIGlobalVar.h"
#include "tracking/MiniTracker/QKMCLogger.h"
#include "tracking/MiniTracker/api_test_support.h"

namespace {

using platform::Dict;
using qkmc_api_test::errorLine;
using qkmc_api_test::messages;

// The process cache is cleared after each test, so global reserves set by one test do not reach
// the records of another.
class QKHitBuilderTest : public ::testing::Test {
 protected:
  void SetUp() override { QKMCLogger::setDebug(true); }
  void TearDown() override {
    QKMCLogger::setDebug(false);
    QKIGlobalVar::clearProcessCache();
  }
};

TEST_F(QKHitBuilderTest, BuildsRecordsOrNothingWithItsLine) {
  // Each case builds one record; record is the expected answer and lines the logger lines in the
  // order written.
  const struct {
    const char* name;
    std::function<std::optional<Dict>()> build;
    std::optional<Dict> record;
    std::vector<std::string> lines;
  } cases[] = {
      {"an event: the label unencoded, the other texts URL-encoded",
       [] {
         QKCustomHitBuilder b;
         b.setEventLabel("a b");
         b.setEventPage("P/Q");
         // Both key and value are texts, so both get URL-encoded; the number 7 under "n" stays a
         // number.
         b.setProperty("k v", "x&y");
         b.setProperty("n", 7);
         // Expected: P/Q becomes P%2FQ, k v becomes k%20v and x&y becomes x%26y, while ARG1 keeps
         // its space.
         return b.build();
       },
       Dict{{"PAGE", "P%2FQ"}, {"EVENTID", "19999"}, {"ARG1", "a b"}, {"ARG3", "0"}, {"k%20v", "x%26y"}, {"n", 7}},
       {}},
      {"an event's duration, a negative one as 0",
       [] {
         QKCustomHitBuilder b;
         b.setEventLabel("l");
         // The empty page is ignored, so PAGE keeps the preset "QK".
         b.setEventPage("");
         b.setDurationOnEvent(-5);
         return b.build();
       },
       Dict{{"PAGE", "QK"}, {"EVENTID", "19999"}, {"ARG1", "l"}, {"ARG3", "0"}},
       {}},
      {"a page with its referrer and duration",
       [] {
         QKPageHitBuilder b;
         b.setPageName("Home");
         b.setReferPage("Prev");
         b.setDurationOnPage(1500);
         // The empty key is accepted by setProperties and dropped in build; page records are not
         // URL-encoded, so "a.b" stays as is.
         b.setProperties({{"spm", "a.b"}, {"", "dropped"}});
         return b.build();
       },
       Dict{{"PAGE", "Home"}, {"EVENTID", "2001"}, {"ARG1", "Prev"}, {"ARG3", "1500"}, {"spm", "a.b"}},
       {}},
      {"a page of -5 ms",
       [] {
         QKPageHitBuilder b;
         b.setPageName("Home");
         b.setReferPage("");
         b.setDurationOnPage(-5);
         return b.build();
       },
       Dict{{"PAGE", "Home"}, {"EVENTID", "2001"}, {"ARG3", "0"}},
       {}},
      {"an original record",
       [] {
         QKOirginalCustomHitBuilder b;
         b.setPageName("P");
         b.setEventId("2101");
         b.setArg1("1");
         // Ignored, so ARG2 is absent from the expected record.
         b.setArg2("");
         b.setArg3("3");
         b.setArgs({{"x", "y"}});
         return b.build();
       },
       Dict{{"PAGE", "P"}, {"EVENTID", "2101"}, {"ARG1", "1"}, {"ARG3", "3"}, {"x", "y"}},
       {}},
      {"no event id",
       [] {
         // This builder has no presets, so without setEventId the EVENTID check fails and finish
         // is never reached.
         QKOirginalCustomHitBuilder b;
         b.setPageName("P");
         return b.build();
       },
       std::nullopt,
       {errorLine("build:", "There is no eventid,please check it!")}},
      {"no label",
       [] {
         QKCustomHitBuilder b;
         // Two lines are expected: the refused setter, then finish, because the preset EVENTID
         // passes the earlier check.
         b.setEventLabel("");
         return b.build();
       },
       std::nullopt,
       {errorLine("setEventLabel", "peventid can not be nil or empty!"),
        errorLine("build", "eventlabel is nil,please call the method setEventLabel")}},
      {"no page name",
       [] {
         QKPageHitBuilder b;
         b.setPageName("");
         return b.build();
       },
       std::nullopt,
       {errorLine("QKPageHitBuilder:setPageName", "pagename is not nil and not empty,please check it!"),
        errorLine("build", "there is no page name for pagehitbuilder,please call the method setPageName!")}},
      {"a main field set as a property",
       [] {
         QKPageHitBuilder b;
         b.setPageName("Home");
         // The first two calls are refused and change nothing; the third stores ARG2 as a
         // property, which the check in build refuses before any page-name check.
         b.setProperty("", "x");
         b.setProperty("k", platform::Value());
         b.setProperty("ARG2", "x");
         return b.build();
       },
       std::nullopt,
       {errorLine("setProperty", "pkey is nil or pkey is empty or pvalue is nil,please check it!"),
        errorLine("setProperty", "pkey is nil or pkey is empty or pvalue is nil,please check it!"),
        errorLine("checkIlleaglePropertyKey",
                  "IlleaglePropertyKey(ARG2) is setted when you call the method setProperty or setProperties or "
                  "setGlobalProperty or setGlobalProperties,please use another key to replace it!")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh capture per case keeps each case's lines apart.
    platform::LogCapture capture;
    EXPECT_EQ(c.build(), c.record);
    EXPECT_EQ(messages(capture), c.lines);
  }
}

TEST_F(QKHitBuilderTest, GlobalReservesBecomeTheReservesField) {
  // The entry with the empty key does not appear in RESERVES, and the pairs come out in key order.
  QKIGlobalVar::getInstance().mGlobalReserves.set({{"r", "1"}, {"s", "2"}, {"", "x"}});
  QKOirginalCustomHitBuilder b;
  b.setEventId("1");
  // No PAGE is expected: this builder presets none and its build does not require one.
  EXPECT_EQ(b.build(), (Dict{{"EVENTID", "1"}, {"RESERVES", "r=1,s=2"}}));
}

}  // namespace
