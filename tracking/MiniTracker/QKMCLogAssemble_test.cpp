// Log records: assembly with its defaults, cleaning and pairs, splitting, and
// the cached form checked against an outside RC4.
#include "tracking/MiniTracker/QKMCLogAssemble.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include <unistd.h>

#include "platform/foundation/test_support.h"
#include "tracking/MiniTracker/QKMCLogFieldsSchema.h"
#include "tracking/MiniTracker/test_support.h"

namespace {

using platform::Dict;
using platform::Value;

// Sets every device-only field except SDKVERSION, so cases can show that a record cannot change
// them; IMSI is "-", already in cleaned form.
Dict device() {
  return {{"OS", "m"},           {"QKDID", "DID24"},        {"APPVERSION", "3.2.1"}, {"IMEI", "imei-dev"},
          {"IMSI", "-"},         {"BRAND", "Apple"},        {"DEVICE_MODEL", "Phone8,1"},
          {"RESOLUTION", "1334*750"}, {"LANGUAGE", "en"},   {"ACCESS", "WiFi"},      {"ACCESS_SUBTYPE", "LTE"},
          {"CARRIER", "Telco"},  {"OSVERSION", "12.1"}};
}

// Fixed times and a fixed aid make the expected timestamp and RESERVES strings exact.
QKMCLogContext baseContext() {
  QKMCLogContext c;
  c.sessionStartMillis = 1'765'000'000'000;
  c.aid = "AID9";
  c.device = device();
  c.nowMillis = 1'765'000'012'345;
  return c;
}

// The 34 values of a record of event 2001 on page "Home" in the base context.
std::map<std::string, std::string> baseLine() {
  std::map<std::string, std::string> v;
  // Every field starts as "-", the form cleaning gives an empty value. Device and context values
  // are laid on top, so SDKVERSION stays "-" here.
  for (std::string_view name : QKMCLogFieldsSchema::kFields) v[std::string(name)] = "-";
  for (const auto& [key, value] : device()) v[key] = value.text();
  v["START_SESSION_TIMESTAMP"] = "1765000000000";
  v["RECORD_TIMESTAMP"] = "1765000012345";
  v["RESERVE1"] = "mini";
  v["RESERVES"] = "_aid=AID9";
  v["EVENTID"] = "2001";
  v["PAGE"] = "Home";
  return v;
}

// A case lists only what it changes relative to baseContext and baseLine.
struct AssembleCase {
  const char* name;
  Dict extra;                                      // on top of EVENTID 2001, PAGE Home
  std::function<void(QKMCLogContext&)> context;    // changes to the base context
  std::map<std::string, std::string> expected;     // changes to the base line
};

TEST(QKMCLogAssemble, AssemblesAndSplitsBackInto34Values) {
  // The cases cover cleaning, ARGS ordering, device-only fields, which side wins between record
  // and context, and values that are not text.
  const AssembleCase cases[] = {
      {"only an event and a page", {}, nullptr, {}},
      {"bars, tabs and line breaks are removed; empty is -",
       {{"ARG1", "a|b\tc"}, {"ARG2", ""}, {"ARG3", "x\r\ny"}},
       nullptr,
       {{"ARG1", "abc"}, {"ARG3", "xy"}}},
      {"ARGS dictionary, then the extra pair",
       {{"ARGS", Dict{{"zz", "1"}}}, {"aa", "2"}},
       nullptr,
       {{"ARGS", "zz=1,aa=2"}}},
      {"ARGS text, then the extra pair", {{"ARGS", "t=1"}, {"aa", "2"}}, nullptr, {{"ARGS", "t=1,aa=2"}}},
      {"extra values are cleaned inside ARGS", {{"note", "a|b\nc"}}, nullptr, {{"ARGS", "note=abc"}}},
      {"device-only fields stay; the others can be set",
       {{"BRAND", "Other"}, {"OS", "x"}, {"RESOLUTION", "1*1"}, {"SDKVERSION", "9"}, {"IMEI", "mine"},
        {"CARRIER", "Own"}, {"QKDID", "OWNID"}},
       [](QKMCLogContext& c) { c.sdkVersion = "4.2.1"; },
       {{"IMEI", "mine"}, {"CARRIER", "Own"}, {"QKDID", "OWNID"}, {"SDKVERSION", "4.2.1"}}},
      {"own RESERVES on an old device",
       {{"RESERVES", "own"}},
       [](QKMCLogContext& c) { c.isOldDevice = true; },
       {{"RESERVES", "own,_aid=AID9,_io=1"}}},
      {"the tracker's nick, user ids and channel win; the record's app key and long nick win",
       {{"USERNICK", "recNick"}, {"USERID", "recId"}, {"CHANNEL", "recChannel"}, {"APPKEY", "recKey"},
        {"LL_USERNICK", "recLong"}},
       [](QKMCLogContext& c) {
         // The record sets the same fields, which shows which side wins for each one.
         c.nick = "trackerNick";
         c.userId = "trackerId";
         c.longUserId = "longId";
         c.channel = "AppStore";
         c.appKey = "trackerKey";
         c.longNick = "storedLong";
       },
       {{"USERNICK", "trackerNick"}, {"USERID", "trackerId"}, {"LL_USERID", "longId"}, {"CHANNEL", "AppStore"},
        {"APPKEY", "recKey"}, {"LL_USERNICK", "recLong"}}},
      {"the tracker's values fill what the record leaves open",
       {},
       [](QKMCLogContext& c) {
         // The record gives neither field, so these context values fill them.
         c.appKey = "trackerKey";
         c.longNick = "storedLong";
       },
       {{"APPKEY", "trackerKey"}, {"LL_USERNICK", "storedLong"}}},
      {"the record's own times stay",
       {{"RECORD_TIMESTAMP", "17"}, {"START_SESSION_TIMESTAMP", "16"}},
       nullptr,
       {{"RECORD_TIMESTAMP", "17"}, {"START_SESSION_TIMESTAMP", "16"}}},
      {"no session yet", {}, [](QKMCLogContext& c) {
         // Without a session, START_SESSION_TIMESTAMP falls back to "-" and RESERVES to "_aid=".
         c.sessionStartMillis.reset();
         c.aid.clear();
       },
       {{"START_SESSION_TIMESTAMP", "-"}, {"RESERVES", "_aid="}}},
      {"numbers are written, other kinds are empty",
       {{"ARG2", platform::List{Value("a")}}, {"ARG3", 42}, {"RESERVE2", Dict{{"k", "v"}}}},
       nullptr,
       {{"ARG3", "42"}}},
  };
  for (const AssembleCase& c : cases) {
    SCOPED_TRACE(c.name);
    Dict record{{"EVENTID", "2001"}, {"PAGE", "Home"}};
    for (const auto& [key, value] : c.extra) record[key] = value;
    QKMCLogContext context = baseContext();
    if (c.context) c.context(context);
    // Passing the context explicitly keeps these cases independent of the globals.
    const std::optional<std::string> line = QKMCLogAssemble::logAssemble(record, context);
    ASSERT_TRUE(line);

    std::size_t separators = 0;
    // 34 values need 33 non-overlapping separators, which holds only because cleaning removed
    // every "|" inside values.
    for (std::size_t at = line->find("||"); at != std::string::npos; at = line->find("||", at + 2)) ++separators;
    EXPECT_EQ(separators, 33u) << *line;
    const std::optional<Dict> fields = QKMCLogAssemble::logDisassemble(*line);
    ASSERT_TRUE(fields) << *line;
    // The whole 34-field map is compared, so any field a case does not list must still match the
    // base line.
    std::map<std::string, std::string> expected = baseLine();
    for (const auto& [key, value] : c.expected) expected[key] = value;
    std::map<std::string, std::string> got;
    for (const auto& [key, value] : *fields) got[key] = value.text();
    EXPECT_EQ(got, expected) << *line;
  }
}

// Both an empty record and a context without device fields give nothing, and the cached form
// inherits that.
TEST(QKMCLogAssemble, NothingWithoutDeviceFieldsOrRecord) {
  QKMCLogContext context = baseContext();
  EXPECT_FALSE(QKMCLogAssemble::logAssemble({}, context));
  context.device.reset();
  EXPECT_FALSE(QKMCLogAssemble::logAssemble({{"EVENTID", "2001"}}, context));
  EXPECT_FALSE(QKMCLogAssemble::trans2CacheLog({{"EVENTID", "2001"}}, context));
}

TEST(QKMCLogAssemble, StoredLinesOfAnotherShapeGiveNothing) {
  std::string line33, line35 = "x";
  // line33 has 33 parts, line35 has 35, and "a|b" has one, since a single bar is no separator.
  for (int i = 0; i < 33; ++i) line33 += (i ? "||" : "") + std::to_string(i);
  for (int i = 1; i < 35; ++i) line35 += "||" + std::to_string(i);
  std::string line34 = line33 + "||last";
  for (const std::string& bad : {std::string(), line33, line35, std::string("a|b")}) {
    EXPECT_FALSE(QKMCLogAssemble::logDisassemble(bad)) << bad;
  }
  const std::optional<Dict> fields = QKMCLogAssemble::logDisassemble(line34);
  ASSERT_TRUE(fields);
  EXPECT_EQ(fields->size(), 34u);
  // Parts map to schema names by position, so the first field, IMEI, gets "0" and the last, ARGS,
  // gets "last".
  EXPECT_EQ(fields->at("IMEI"), Value("0"));
  EXPECT_EQ(fields->at("ARGS"), Value("last"));
}

class QKMCLogAssembleGlobals : public qkmc_test::MiniTrackerFixture {};

// Goes through the real globals and a session set up by the fixture, which covers the
// default-context path.
TEST_F(QKMCLogAssembleGlobals, DefaultsComeFromTheGlobalsAndTheSession) {
  QKMCGlobalVariables& g = QKMCGlobalVariables::getInstance();
  g.mAppKey.set("appkey");
  g.mNick.set("nick");
  g.mChannel.set("AppStore");
  g.mSDKVersion.set("4.2.1");
  g.mIsOldDevice = true;
  // initAfterinit creates the session, whose aid and start time feed RESERVES and
  // START_SESSION_TIMESTAMP.
  std::shared_ptr<QKMCSession> session = g.initAfterinit().mSession();
  session->setMAid("AID-7");
  const std::optional<std::string> line = QKMCLogAssemble::logAssemble({{"EVENTID", "2001"}, {"PAGE", "Home"}});
  ASSERT_TRUE(line);
  const Dict fields = *QKMCLogAssemble::logDisassemble(*line);
  const Dict deviceFields = g.mDeviceInfo->deviceInfo();
  EXPECT_EQ(fields.at("QKDID"), deviceFields.at("QKDID"));
  EXPECT_EQ(fields.at("BRAND"), Value("Apple"));
  EXPECT_EQ(fields.at("APPKEY"), Value("appkey"));
  EXPECT_EQ(fields.at("USERNICK"), Value("nick"));
  EXPECT_EQ(fields.at("CHANNEL"), Value("AppStore"));
  EXPECT_EQ(fields.at("SDKVERSION"), Value("4.2.1"));
  EXPECT_EQ(fields.at("START_SESSION_TIMESTAMP"), Value(std::to_string(session->mSessionStartTimeStamp())));
  // The record time is the fixture's start time multiplied by 1000, giving milliseconds.
  EXPECT_EQ(fields.at("RECORD_TIMESTAMP"), Value(std::to_string(static_cast<long long>(qkmc_test::kStart * 1000))));
  EXPECT_EQ(fields.at("RESERVES"), Value("_aid=AID-7,_io=1"));
}

// Compares the result with an independent RC4 script, and uses non-ASCII text to test the UTF-8
// round trip.
TEST_F(QKMCLogAssembleGlobals, CachedFormDeciphersWithAnOutsideRc4) {
  const Dict record{{"EVENTID", "2101"}, {"PAGE", "Photos"}, {"ARG1", "Größe"}, {"ARGS", Dict{{"k", "v"}}}};
  const std::optional<std::string> line = QKMCLogAssemble::logAssemble(record);
  const std::optional<platform::Bytes> cached = QKMCLogAssemble::trans2CacheLog(record);
  ASSERT_TRUE(line && cached);
  // The enciphered bytes must differ from the plain line.
  EXPECT_NE(std::string(cached->begin(), cached->end()), *line);

  const std::string keyFile = root_.path() + "/key", dataFile = root_.path() + "/cached";
  // The script receives the payload key and the cached bytes as files in the fixture's directory.
  std::ofstream(keyFile, std::ios::binary) << qkmc_test::payloadKey();
  std::ofstream(dataFile, std::ios::binary).write(reinterpret_cast<const char*>(cached->data()),
                                                  static_cast<std::streamsize>(cached->size()));
  const char* source = std::getenv("PLIMBO_SOURCE_DIR");
  // The script path comes from PLIMBO_SOURCE_DIR, or the current directory when that variable is
  // unset.
  const std::string script = std::string(source ? source : ".") + "/tracking/MiniTracker/rc4_reference.py";
  // Debian's interpreter directly: a version manager's shim costs a second per call.
  const char* python = ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  const std::string command = std::string(python) + " '" + script + "' '" + keyFile + "' '" + dataFile + "'";
  // The outside decipher must reproduce the assembled line exactly.
  EXPECT_EQ(platform::commandOutput(command), *line);

  EXPECT_EQ(QKMCLogAssemble::trans2WhiteLogStr(*cached), line);
  const std::optional<Dict> fields = QKMCLogAssemble::trans2WhiteLogDict(*cached);
  ASSERT_TRUE(fields);
  EXPECT_EQ(fields->at("ARG1"), Value("Größe"));
  // The ARGS dictionary comes back as its "k=v" text, not as a dictionary.
  EXPECT_EQ(fields->at("ARGS"), Value("k=v"));
}

}  // namespace
