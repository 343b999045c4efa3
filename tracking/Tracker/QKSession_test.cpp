/*
 * Tests the session module against a full engine. SetUp starts the engine, waits for its
 * configuration fetches, turns exec dispatch on and records how many commits the start produced,
 * so newCommits() returns only later ones. The test clock starts at 1700000000 s and moves only
 * through platform::Clock::advance, which makes ids, timestamps and the time-out boundary exact.
 * The last two tests check the dictionary helpers used for merging properties.
 */
#include "tracking/Tracker/QKSession.h"

#include <gtest/gtest.h>

#include "platform/foundation/user_defaults.h"
#include "platform/http/cookie_storage.h"
#include "tracking/DeviceId/QKDevice.h"
#include "tracking/Tracker/QKDeviceInfo.h"
#include "tracking/Tracker/QKDictionaryUtils.h"
#include "tracking/Tracker/QKOnlineConf.h"
#include "tracking/Tracker/QKVariables.h"
#include "tracking/Tracker/test_support.h"

namespace {

class QKSessionTest : public qktest::TrackerTest {
 protected:
  void SetUp() override {
    qktest::TrackerTest::SetUp();
    engine = makeEngine();
    ASSERT_TRUE(engine->start());
    ASSERT_TRUE(platform::waitUntilWorkersIdle());  // the configuration fetches are answered
    runtime = engine->mRuntime();
    session = runtime->mSession();
    // Dispatch is turned on before draining so that the start events reach exec->commits() and are
    // counted in seen.
    runtime->mExecProxy()->turnOnExecDispatch();
    qktest::drainDispatch(*runtime);
    seen = exec->commits().size();  // the start events
  }

  // The commits since the last call.
  std::vector<qktest::Commit> newCommits() {
    qktest::drainDispatch(*runtime);
    auto all = exec->commits();
    // Keeps only the commits after the last checkpoint, then moves the checkpoint to the end.
    std::vector<qktest::Commit> fresh(all.begin() + static_cast<std::ptrdiff_t>(seen), all.end());
    seen = all.size();
    return fresh;
  }

  // Background for `seconds`, then foreground.
  void backgroundFor(double seconds) {
    runtime->switchBackground();
    // A clock jump between the two calls places the foreground exactly on either side of the
    // time-out.
    platform::Clock::advance(seconds);
    runtime->switchForeground();
  }

  std::shared_ptr<QKSessionBusiness> sessionBusiness() {
    // Returns the session's configuration consumer among all registered ones, or null if none has
    // that type.
    for (const auto& consumer : runtime->onlineConfManager()->mConfBusinessList())
      if (auto business = std::dynamic_pointer_cast<QKSessionBusiness>(consumer)) return business;
    return nullptr;
  }

  std::unique_ptr<QKEngine> engine;
  std::shared_ptr<QKRuntime> runtime;
  std::shared_ptr<QKSession> session;
  std::size_t seen = 0;
};

TEST_F(QKSessionTest, StartMakesASessionIdOfDeviceKeyAndSeconds) {
  EXPECT_TRUE(session->mIsSessionCreated());
  const std::string qkdid = QKDevice::qkdid();
  EXPECT_EQ(qkdid.size(), 24u);
  EXPECT_EQ(runtime->mDeviceInfo()->mQkdid, qkdid);
  // The id is the device id, the test app key "key" and the whole seconds of the start time.
  EXPECT_EQ(session->mSessionId(), qkdid + "_key_1700000000");
  // Start and first foreground both equal the pre-start instant in milliseconds.
  EXPECT_EQ(session->mSessionStartTimeStamp(), 1'700'000'000'000);
  EXPECT_EQ(session->mSwitchForeGroundTime(), 1'700'000'000'000);
}

TEST_F(QKSessionTest, ABackgroundPhaseRenewsTheSessionFromTheTimeOutOn) {
  platform::Clock::advance(10);
  runtime->switchForeground();  // no background phase yet: nothing moves
  EXPECT_EQ(session->mSwitchForeGroundTime(), 1'700'000'000'000);

  const auto first = session->mSessionId();
  session->updateSessionProperties(platform::Dict{{"p", "1"}});
  runtime->mVariables()->setMTPKttid("ttid");
  // After the earlier 10 s, this foreground lands at 1700000039999 ms. 29999 ms in the background
  // is under 30000, so the id and properties stay and only the foreground time moves.
  backgroundFor(29.999);
  EXPECT_EQ(session->mSessionId(), first);
  EXPECT_EQ(session->sessionProperties(), (platform::Dict{{"p", "1"}}));
  EXPECT_EQ(session->mSwitchForeGroundTime(), 1'700'000'039'999);

  // Background at ...039999 and foreground at ...069999 make exactly 30000 ms, which renews. The
  // id takes the truncated second 1700000069, and the properties and ttid are cleared.
  backgroundFor(30.000);
  EXPECT_EQ(session->mSessionId(), QKDevice::qkdid() + "_key_1700000069");
  EXPECT_EQ(session->mSessionStartTimeStamp(), 1'700'000'069'999);
  EXPECT_FALSE(session->sessionProperties());
  EXPECT_FALSE(runtime->mVariables()->mTPKttid());
  // The new id reaches the session cookie.
  bool cookie = false;
  for (const auto& c : platform::HTTPCookieStorage::sharedStorage().cookies())
    if (c.name == "qksid") cookie = cookie || c.value == *session->mSessionId();
  EXPECT_TRUE(cookie);
}

TEST_F(QKSessionTest, TheSessionTimeOutComesFromB01N11) {
  auto business = sessionBusiness();
  ASSERT_TRUE(business);
  EXPECT_EQ(business->requiredConfNameList(), std::vector<std::string>{"B01N11"});
  // None of these is a dict with a positive integer "il", so the time-out must stay at 30 s.
  const platform::Value ignored[] = {platform::Dict{{"il", 0}}, platform::Dict{{"il", -5}},
                                     platform::Dict{{"il", "abc"}}, platform::Value("120"), platform::List{120}};
  for (const auto& content : ignored) {
    business->onArrived("B01N11", content);
    EXPECT_EQ(runtime->mVariables()->mSessionTimeOutSec(), 30) << content.stringValue();
  }
  business->onArrived("B01N11", platform::Dict{{"il", 120}});
  EXPECT_EQ(runtime->mVariables()->mSessionTimeOutSec(), 120);

  const auto first = session->mSessionId();
  // With 120 s, 119999 ms keeps the session and 120000 ms renews it.
  backgroundFor(119.999);
  EXPECT_EQ(session->mSessionId(), first);
  backgroundFor(120);
  EXPECT_NE(session->mSessionId(), first);
}

std::vector<std::string> cookieValues(const std::string& name) {
  std::vector<std::string> values;
  for (const auto& c : platform::HTTPCookieStorage::sharedStorage().cookies())
    if (c.name == name) values.push_back(c.domain + "=" + c.value);
  return values;
}

TEST_F(QKSessionTest, AccountUpdatesCommitLoginAndLogoutAndKeepTheUser) {
  struct Row {
    std::optional<std::string> nick;
    std::optional<std::string> userId;
    std::vector<std::pair<std::int32_t, std::string>> events;
    std::string storedNick;  // "NK" on disk
    std::string uid;         // "uid" on disk
    std::int64_t at;                        // "_at"
    std::optional<std::string> longLogin;
  };
  // Rows run in order on one session, each building on the previous one. A/42 logs in. B without
  // an id logs A out and B in with _at 0. An empty nick only logs B out and keeps B as the
  // long-login nick. C/7 replaces the uid. Repeating C/7 commits nothing. D with kNoUserId changes
  // the nick but keeps uid 7 and sets _at to 0.
  const Row rows[] = {
      {"A", "42", {{1007, "A"}}, "A", "42", 1, "A"},
      {"B", std::nullopt, {{1008, "A"}, {1007, "B"}}, "B", "42", 0, "B"},
      {"", std::nullopt, {{1008, "B"}}, "B", "42", 0, "B"},
      {"C", "7", {{1007, "C"}}, "C", "7", 1, "C"},
      {"C", "7", {}, "C", "7", 1, "C"},
      {"D", QKSession::kNoUserId, {{1008, "C"}, {1007, "D"}}, "D", "7", 0, "D"},
  };
  for (const Row& row : rows) {
    const std::string label = row.nick.value_or("<none>") + "/" + row.userId.value_or("<none>");
    session->updateUserAccount(row.nick, row.userId, platform::Dict{{"k", "v"}});
    std::vector<std::pair<std::int32_t, std::string>> events;
    for (const auto& c : newCommits()) {
      EXPECT_EQ(c.page, "Page_QK");
      EXPECT_EQ(c.args, (platform::Dict{{"k", "v"}}));
      events.emplace_back(c.eventId, c.arg1.value_or(""));
    }
    EXPECT_EQ(events, row.events) << label;
    EXPECT_EQ(qktest::storedValue("K_key", "NK"),
              platform::Value(platform::Bytes(row.storedNick.begin(), row.storedNick.end())))
        << label;
    EXPECT_EQ(qktest::storedValue("K_key", "uid"), platform::Value(row.uid)) << label;
    EXPECT_EQ(platform::UserDefaults::standard().integerForKey("_at"), row.at) << label;
    EXPECT_EQ(session->mLongLoginUsernick(), row.longLogin) << label;
    EXPECT_EQ(session->mUsernick(), row.nick.value_or("")) << label;
  }
  // The last real user id survives the kNoUserId row.
  EXPECT_EQ(session->mUid(), "7");
}

TEST_F(QKSessionTest, TheUserCookieFollowsTheUserIdButNotTheNoUserMarker) {
  session->updateUserAccount("A", "42", std::nullopt);
  const auto signedIn = cookieValues("unb");
  ASSERT_EQ(signedIn.size(), 5u);  // the placeholder's host and the four domains
  for (const auto& v : signedIn) EXPECT_TRUE(v.ends_with("=42")) << v;

  // kNoUserId must leave both the unb cookies and the uid as they were.
  session->updateUserAccount("A", QKSession::kNoUserId, std::nullopt);
  EXPECT_EQ(cookieValues("unb"), signedIn);
  EXPECT_EQ(session->mUid(), "42");

  // An empty id clears unb, and each cookie value is expected to be a single space afterwards.
  session->updateUserAccount("", "", std::nullopt);  // logging out
  for (const auto& v : cookieValues("unb")) EXPECT_TRUE(v.ends_with("= ")) << v;
}

TEST_F(QKSessionTest, StopLogsTheSignedInUserOut) {
  session->updateUserAccount("A", "42", std::nullopt);
  newCommits();
  auto proxy = runtime->mExecProxy();  // kept, so that what the stop queues still finds it
  ASSERT_TRUE(engine->stop());
  // Running an empty block synchronously on the dispatch queue waits until everything the stop
  // queued has run.
  proxy->mHshaQueue()->mDispatchQueue()->sync([] {});
  const auto commits = newCommits();
  // Stop yields event 1010 first, then the 1008 logout for A from onStop, which passes no args.
  ASSERT_EQ(commits.size(), 2u);
  EXPECT_EQ(commits[0].eventId, 1010);
  EXPECT_EQ(commits[1].eventId, 1008);  // queued, and dispatch is on
  EXPECT_EQ(commits[1].arg1, "A");
  EXPECT_FALSE(commits[1].args);
}

TEST_F(QKSessionTest, TheLongLoginNickComesBackAtTheNextLaunch) {
  // The nick and uid go to the common store, which the second engine reads back at start. The
  // plain usernick is not persisted, so it starts null.
  session->updateUserAccount("A", "42", std::nullopt);
  auto next = makeEngine();
  ASSERT_TRUE(next->start());
  EXPECT_EQ(next->mRuntime()->mSession()->mLongLoginUsernick(), "A");
  EXPECT_EQ(next->mRuntime()->mSession()->mUid(), "42");
  EXPECT_FALSE(next->mRuntime()->mSession()->mUsernick());
}

TEST_F(QKSessionTest, TheFirstPageAfterStartAndAfterABackgroundPhaseMarksTheSession) {
  const platform::Dict marked{{"_hp", "1"}};
  // The first page after start is marked; leaving at 350 gives a 250 ms stay.
  session->pageEnter(100);
  EXPECT_EQ(session->sessionProperties(), marked);
  session->pageLeave(350);
  EXPECT_EQ(session->mPreForegroundResident(), 250);

  session->updateSessionProperties(platform::Dict{{"_hp", "0"}});
  // The first pageEnter cleared the flags, so this page leaves _hp at "0".
  session->pageEnter(400);
  EXPECT_EQ(session->sessionProperties(), (platform::Dict{{"_hp", "0"}}));

  // One second is below the time-out, so the session stays, but the background phase re-arms the
  // mark.
  backgroundFor(1);
  session->pageEnter(500);
  EXPECT_EQ(session->sessionProperties(), marked);
  session->pageLeave(400);  // a negative stay counts for nothing
  // Only the 250 ms stay counted. The read zeroes the foreground total, while the application
  // total is kept and read separately.
  EXPECT_EQ(session->getAndResetTotalForegroundResident(), 250);
  EXPECT_EQ(session->getAndResetTotalForegroundResident(), 0);
  EXPECT_EQ(session->getAndResetTotalApplicationResident(), 250);
}

TEST_F(QKSessionTest, PageAndControlNames) {
  session->currentPageName("Page_A");
  session->currentControlName("Button");
  // The empty name is ignored, so "Button" remains.
  session->currentControlName("");
  EXPECT_EQ(session->mCurrentPageName(), "Page_A");
  EXPECT_EQ(session->mCurrentControlName(), "Button");
  session->setMEasyTraceCurrentPageName("_o_p_Home");
  EXPECT_EQ(session->getEasyTraceCurrentPageName(), "Home");
  // reset leaves empty strings rather than null names.
  session->reset();
  EXPECT_EQ(session->mCurrentPageName(), "");
  EXPECT_EQ(session->mCurrentControlName(), "");
}

TEST(QKDictionaryUtilsTest, MergeKeepsTheNewValuesAndSkipsEmptyKeysAndNulls) {
  const platform::Dict oldDict{{"a", 1}, {"b", 2}};
  struct Row {
    std::optional<platform::Dict> oldDict, newDict, merged;
  };
  // New values win on shared keys, and empty keys and null values are skipped. A null side yields
  // the other side, and two nulls stay null.
  const Row rows[] = {
      {oldDict, platform::Dict{{"b", 3}, {"c", 4}}, platform::Dict{{"a", 1}, {"b", 3}, {"c", 4}}},
      {oldDict, platform::Dict{{"", 5}, {"d", platform::Value()}}, oldDict},
      {std::nullopt, platform::Dict{{"x", 1}}, platform::Dict{{"x", 1}}},
      {oldDict, std::nullopt, oldDict},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(QKDictionaryUtils::mergeDictionary(row.oldDict, row.newDict), row.merged);
}

TEST(QKDictionaryUtilsTest, UrlEncodeFormatEscapesTextEntriesOnly) {
  // Keys and text values are percent-escaped, the number passes unchanged, and null input gives
  // null.
  EXPECT_EQ(QKDictionaryUtils::convertUrlEncodeFormat(platform::Dict{{"a b", "c/d"}, {"n", 1}}),
            (platform::Dict{{"a%20b", "c%2Fd"}, {"n", 1}}));
  EXPECT_FALSE(QKDictionaryUtils::convertUrlEncodeFormat(std::nullopt));
}

}  // namespace
