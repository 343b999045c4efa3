/*
 * Exercises the protocol inside a started engine built by the package fixture, reading back the
 * session record from packages the main writer actually stores. The tests cover the 29-field
 * record and its reserves text across property, login-flag and user-id combinations, then which
 * writer's key `flush` and `flushDelay` answer, and the dash for empty fields.
 */
#include "tracking/Tracker/QKProtocol.h"

#include <gtest/gtest.h>

#include "platform/foundation/user_defaults.h"
#include "platform/text/string_ops.h"
#include "tracking/Tracker/QKDeviceInfo.h"
#include "tracking/Tracker/QKRuntime.h"
#include "tracking/Tracker/QKSession.h"
#include "tracking/Tracker/QKSoftConfig.h"
#include "tracking/Tracker/package_test_support.h"

namespace {

class QKProtocolTest : public qkpackage_test::PackageFixture {
 protected:
  // Channel and app version are set before the engine starts, so the session record built at start
  // already carries "AppStore" and "3.1". The engine's "key" becomes the app-key field.
  void SetUp() override {
    PackageFixture::SetUp();
    engine = makeEngine("key");
    runtime = engine->mRuntime();
    runtime->mSoftConfig()->setMChannel("AppStore");
    runtime->mSoftConfig()->setMAppVersion("3.1");
    ASSERT_TRUE(engine->start());
    protocol = runtime->mProtocol();
    session = runtime->mSession();
  }

  // The session record of the next package the main writer makes.
  std::string packagedSession() {
    // Writes straight to the main writer and not through `writeTrace`, so no upload can take the
    // package away before `flush(5)` packages it and the test reads its session back.
    protocol->mMainWritter()->writeTrace("t");
    const auto key = protocol->flush(5);
    EXPECT_TRUE(key);
    auto packages = qkpackage_test::read(protocol->mRecordManager()->package(key.value_or(""))->mData());
    return packages.empty() ? "" : packages[0].session;
  }

  std::unique_ptr<QKEngine> engine;
  std::shared_ptr<QKRuntime> runtime;
  std::shared_ptr<QKProtocol> protocol;
  std::shared_ptr<QKSession> session;
};

TEST_F(QKProtocolTest, TheSessionRecordHas29FieldsAndFollowsTheSession) {
  session->updateUserAccount("Nick", "42", std::nullopt);
  const std::string record = protocol->generateSessionString();
  // The trailing "||" is dropped before splitting; otherwise the split would yield an empty 30th
  // field.
  ASSERT_EQ(record.substr(record.size() - 2), "||");
  const std::vector<std::string> fields =
      platform::componentsSeparatedByString(record.substr(0, record.size() - 2), "||");
  const QKDeviceInfo& d = *runtime->mDeviceInfo();
  auto fixed = [](const std::optional<std::string>& v) { return v && !v->empty() ? *v : std::string("-"); };
  // The reserves expectation "_at=id,_uid=42" shows "_at" stored as 1 after the account update,
  // with the uid appended last.
  const std::vector<std::string> expected = {
      "5.0.1",          fixed(d.mImei),          fixed(d.mImsi),     fixed(d.mBrand),    fixed(d.mCpu),
      fixed(d.mDeviceId), fixed(d.mDeviceModel), fixed(d.mResolution), fixed(d.mCarrier), fixed(d.mAccess),
      fixed(d.mAccessSubType), "AppStore",       "key",              "3.1",              "Nick",
      "Nick",           "-",                     fixed(d.mCountry),  fixed(d.mLanguage), fixed(d.mOsName),
      fixed(d.mOsVersion), "iOS",                "4.2.1",            *session->mSessionId(), *d.mQkdid,
      "-",              "-",                     "-",                "_at=id,_uid=42",
  };
  EXPECT_EQ(fields, expected);
  EXPECT_EQ(fields.size(), 29u);
  // The session module hands every change to the writers.
  EXPECT_EQ(packagedSession(), record);
  // After the property change, each new package carries the regenerated record, with "k=v" placed
  // between "_at=id" and the appended uid.
  session->updateSessionProperties(platform::Dict{{"k", "v"}});
  EXPECT_EQ(packagedSession(), protocol->generateSessionString());
  EXPECT_NE(packagedSession().find("||_at=id,k=v,_uid=42||"), std::string::npos);
}

TEST_F(QKProtocolTest, TheReservesTextJoinsPropertiesLoginFlagAndUserId) {
  auto& defaults = platform::UserDefaults::standard();
  struct Case {
    const char* what;
    std::optional<platform::Dict> properties;
    std::optional<std::int64_t> at;
    std::optional<std::string> uid;
    const char* reserves;
  };
  const Case cases[] = {
      {"nothing", std::nullopt, std::nullopt, std::nullopt, "-"},
      {"no members", platform::Dict{}, std::nullopt, std::nullopt, "-"},
      {"escaped members", platform::Dict{{"a b", "c&d"}, {"n", 1}, {"", "x"}}, std::nullopt, std::nullopt,
       "a%20b=c%26d,n=1"},
      {"logged in with an id", std::nullopt, 1, std::nullopt, "_at=id"},
      {"logged in without one", platform::Dict{{"_at", "old"}, {"p", "1"}}, 0, std::nullopt, "p=1"},
      {"a user id alone", std::nullopt, std::nullopt, "42", "_uid=42"},
      {"a user id after members", platform::Dict{{"p", "1"}}, 1, "42", "_at=id,p=1,_uid=42"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case resets the properties and the stored flag, so no state carries over from the
    // previous case.
    session->clearSessionProperties();
    if (c.properties) session->updateSessionProperties(c.properties);
    defaults.removeObjectForKey("_at");
    if (c.at) defaults.setInteger("_at", *c.at);
    if (c.uid) session->updateUserAccount("nick-" + *c.uid, *c.uid, std::nullopt);
    // The account update leaves "_at" stored, as the first test shows, so cases that set no flag
    // remove it again.
    if (c.uid && !c.at) defaults.removeObjectForKey("_at");
    EXPECT_EQ(protocol->getReservesStr(), c.reserves);
  }
}

TEST_F(QKProtocolTest, FlushAnswersTheMainWritersKeyAndNothingWithoutTraces) {
  // With no traces written, no level produces a package key.
  for (int level : {5, 7, 8, 9}) EXPECT_FALSE(protocol->flush(level));
  protocol->writeTraceDelay("delayed");
  EXPECT_FALSE(protocol->flush(5));  // only the delay writer had a trace; its package is stored
  protocol->writeTraceDelay("delayed");
  // `flushDelay` answers the delay writer's own key, unlike `flush`.
  EXPECT_TRUE(protocol->flushDelay(5));
  protocol->writeTrace("main");
  const auto key = protocol->flush(9);
  ASSERT_TRUE(key);
  // The level passed to `flush` shows up in the key as "_9_".
  EXPECT_TRUE(QKRecordManager::isPackageLevelEqual(*key, "_9_"));
  EXPECT_EQ(protocol->mRecordManager()->nextPackedPackage(100000)->mHandles(), std::vector<std::string>{*key});
}

TEST(QKProtocolFields, AnEmptyFieldIsADash) {
  EXPECT_EQ(QKProtocol::fixSessionFieldValue(std::nullopt), "-");
  EXPECT_EQ(QKProtocol::fixSessionFieldValue(""), "-");
  EXPECT_EQ(QKProtocol::fixSessionFieldValue("x"), "x");
}

}  // namespace
