// In-app events over real HTTP against the local update service, stored in a
// real per-user database.
#include "app/Tundro/Event/QMEvent.h"

#include <gtest/gtest.h>

#include "app/Tundro/test_support.h"
#include "platform/foundation/json.h"
#include "service/Core/QMDataBase/QMDBManager.h"
#include "service/Models/QMUserInfo.h"

namespace {

using platform::Value;

// Builds one well-formed element whose times come from the id. Id 15 gives created 1500, expired
// 1550 and sent 1510, so sent order follows id order.
Value event(std::int64_t id, const std::string& title) {
  return Value{{"id", static_cast<long long>(id)},
               {"title", title},
               {"h5_url", "https://events.example/" + std::to_string(id)},
               {"type", "activity"},
               {"img_url", "https://img.example/" + std::to_string(id) + ".png"},
               {"body", "body " + std::to_string(id)},
               {"created_at", static_cast<long long>(id * 100)},
               {"expired_at", static_cast<long long>(id * 100 + 50)},
               {"sended_at", static_cast<long long>(id * 100 + 10)}};
}

// Elements first through last inclusive, in ascending id order.
std::vector<Value> events(std::int64_t first, std::int64_t last) {
  std::vector<Value> out;
  for (std::int64_t id = first; id <= last; ++id) out.push_back(event(id, "event " + std::to_string(id)));
  return out;
}

struct ListAnswer {
  bool called = false;
  std::vector<std::shared_ptr<QMEvent>> events;
  bool haveOld = false;
  platform::OptionalError error;
};

class QMEventTest : public tundro_test::UpdateServiceTest {
 protected:
  // Opens the database of user 1001 and signs that user in with an unread count of 0.
  void SetUp() override {
    UpdateServiceTest::SetUp();
    ASSERT_TRUE(QMDBManager::reInitializeSharedInstanceWithUserId("1001"));
    user().setUserID("1001");
    user().setUnreadEventsCount(0);
  }

  // Releases the database manager and closes the record store before the service fixture stops.
  void TearDown() override {
    QMDBManager::releaseSharedInstance();
    platform::RecordStore::shared().close();
    UpdateServiceTest::TearDown();
  }

  static QMUserInfo& user() { return QMUserInfo::getInstance(); }

  // Runs fetchLatestEvent and waits until its answer has been handled (the
  // events stored and the count set), not merely until the request ended.
  void fetchLatest() {
    // Counting requests checks that exactly one request goes out per call.
    const std::size_t before = host.requestCount();
    bool handled = false;
    // Waiting on done rather than on the request makes sure the save and the count update have
    // happened.
    QMEventHelper::fetchLatestEvent([&] { handled = true; });
    ASSERT_TRUE(wait([&] { return handled; }));
    EXPECT_EQ(host.requestCount(), before + 1);
  }

  ListAnswer load(bool newer) {
    auto answer = std::make_shared<ListAnswer>();
    // Records whatever the completion hands over; wait fails the test if the completion never
    // runs.
    QMEvent::loadLatestEvents(newer, [answer](const auto& list, bool haveOld, const platform::OptionalError& error) {
      *answer = {true, list, haveOld, error};
    });
    EXPECT_TRUE(wait([&] { return answer->called; }));
    return *answer;
  }
};

TEST_F(QMEventTest, EventsAreFetchedStoredUpsertedAndCounted) {
  // Events 11 to 15 go into an empty store, so the first pull sends no "id".
  service->setEvents(events(11, 15));
  fetchLatest();
  auto request = host.lastRequest();
  EXPECT_EQ(request->path, "/notifications.json");
  EXPECT_EQ(request->header("Host"), QMEnvConfig::tundroHostName());
  const std::multimap<std::string, std::string> firstQuery{
      {"uid", "1001"}, {"type", "activity"}, {"fetch_type", "activity"}, {"fetch_more", "new"}, {"size", "1000"}};
  EXPECT_EQ(request->queryParams, firstQuery);  // an empty store sends no "id"
  // All five are stored, and the unread count is the batch size.
  EXPECT_EQ(QMEvent::countWhere(), 5);
  EXPECT_EQ(user().unreadEventsCount(), 5u);

  // Event 15's dates are 1500, 1550 and 1510 from the element builder; content stays empty because
  // no element fills it.
  auto stored = QMEvent::findByPrimaryKey(Value(15));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->title, "event 15");
  EXPECT_EQ(stored->url, "https://events.example/15");
  EXPECT_EQ(stored->imageURL, "https://img.example/15.png");
  EXPECT_EQ(stored->type, "activity");
  EXPECT_EQ(stored->content, "");
  EXPECT_EQ(stored->create_date, platform::Date{1500});
  EXPECT_EQ(stored->expire_date, platform::Date{1550});
  EXPECT_EQ(stored->sended_date, platform::Date{1510});
  // Sent dates 1110 through 1510 make 15 the newest anchor and 11 the oldest.
  EXPECT_EQ(QMEvent::latestEvent()->eventId, 15);
  EXPECT_EQ(QMEvent::oldestEvent()->eventId, 11);

  // Nothing newer: the count keeps the last non-empty batch.
  fetchLatest();
  // The second pull anchors on 15.
  EXPECT_EQ(host.lastRequest()->queryValue("id"), "15");
  EXPECT_EQ(host.lastRequest()->queryValue("fetch_more"), "new");
  EXPECT_EQ(user().unreadEventsCount(), 5u);

  // Two newer ones: the count is replaced by the batch's size.
  service->setEvents(events(11, 17));
  fetchLatest();
  EXPECT_EQ(QMEvent::countWhere(), 7);
  EXPECT_EQ(user().unreadEventsCount(), 2u);

  // A repeated event updates its row and still counts.
  const std::string repeated = R"({"code": 0, "data": {"have_old": false, "notifications": [
      {"id": "17", "title": "event 17, again", "h5_url": "https://events.example/17b", "sended_at": 1710.5},
      {"id": 18, "title": "event 18", "sended_at": 1810}]}})";
  host.script("GET", "/notifications.json", {.body = repeated, .times = 1});
  fetchLatest();
  EXPECT_EQ(host.lastRequest()->queryValue("id"), "17");
  EXPECT_EQ(QMEvent::countWhere(), 8);
  EXPECT_EQ(user().unreadEventsCount(), 2u);
  // Closing and reopening reads the row from disk, which shows the update was saved and not only
  // held in memory.
  platform::RecordStore::shared().close();
  ASSERT_TRUE(QMDBManager::reInitializeSharedInstanceWithUserId("1001"));
  auto again = QMEvent::findByPrimaryKey(Value(17));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->title, "event 17, again");
  EXPECT_EQ(again->url, "https://events.example/17b");
  // The repeat lacked "img_url" and "created_at", so the update cleared them.
  EXPECT_EQ(again->imageURL, "");  // missing texts are stored empty
  EXPECT_FALSE(again->create_date);
  EXPECT_EQ(again->body, "");  // the body is not stored
}

TEST_F(QMEventTest, OlderEventsAndThePageFlag) {
  // Events 5 and 6 are stored with sent times 510 and 610, so the older pull anchors on 5 and
  // receives 1 to 4.
  service->setEvents(events(1, 6));
  for (auto id : {5, 6}) {
    auto e = QMEvent::create();
    e->eventId = id;
    e->sended_date = platform::Date{static_cast<double>(id * 100 + 10)};
    ASSERT_TRUE(e->save());
  }
  const ListAnswer answer = load(false);
  EXPECT_EQ(host.lastRequest()->queryValue("id"), "5");
  EXPECT_EQ(host.lastRequest()->queryValue("fetch_more"), "old");
  // Four events arrive, 4 first in the service's order, and no older page remains.
  ASSERT_EQ(answer.events.size(), 4u);
  EXPECT_EQ(answer.events[0]->eventId, 4);
  EXPECT_FALSE(answer.haveOld);
  // loadLatestEvents on its own saves nothing, yet body is still held in memory.
  EXPECT_FALSE(answer.events[0]->isSaved());  // the fetch saves nothing
  EXPECT_EQ(answer.events[0]->body, "body 4");
}

TEST_F(QMEventTest, ServiceErrorCodeAndFailures) {
  // A non-zero code becomes a FetchError carrying that code, with no events.
  service->setEventsCode(3);
  ListAnswer answer = load(true);
  ASSERT_TRUE(answer.error);
  EXPECT_EQ(answer.error->domain, "FetchError");
  EXPECT_EQ(answer.error->code, 3);
  EXPECT_TRUE(answer.events.empty());

  // Set to 4 to show that neither the error code nor the HTTP failure below changes the count.
  user().setUnreadEventsCount(4);
  fetchLatest();  // the error changes nothing
  EXPECT_EQ(user().unreadEventsCount(), 4u);

  service->setEventsCode(0);
  // A 500 fails inside the HTTP client, so the client's error comes through instead of a
  // FetchError.
  host.script("GET", "/notifications.json", {.status = 500, .body = "{}"});
  answer = load(true);
  ASSERT_TRUE(answer.error);
  EXPECT_EQ(answer.error->domain, "NSURLErrorDomain");
  fetchLatest();
  EXPECT_EQ(user().unreadEventsCount(), 4u);
  // None of the failed pulls stored anything.
  EXPECT_EQ(QMEvent::countWhere(), 0);
}

TEST_F(QMEventTest, MalformedElementsAreLeftOut) {
  // idOf rejects "x1" and the missing id, and the string element is left out. 7 is kept, with its
  // non-text title cleared and its text sent time giving no date.
  host.script("GET", "/notifications.json",
              {.body = R"({"data": {"notifications": [{"id": "x1", "title": "bad"}, {"title": "no id"},
                  {"id": 7, "title": 12, "sended_at": "yesterday"}, "not an object"]}})"});
  const ListAnswer answer = load(true);
  EXPECT_FALSE(answer.error);  // a missing "code" reads as 0
  ASSERT_EQ(answer.events.size(), 1u);
  EXPECT_EQ(answer.events[0]->eventId, 7);
  EXPECT_EQ(answer.events[0]->title, "");
  EXPECT_FALSE(answer.events[0]->sended_date);
}

TEST_F(QMEventTest, NobodySignedInSendsNothing) {
  // With no user, done runs at once, before any turn of the loop.
  user().setUserID(std::nullopt);
  bool handled = false;
  QMEventHelper::fetchLatestEvent([&] { handled = true; });
  EXPECT_TRUE(handled);
  bool called = false;
  QMEvent::loadLatestEvents(true, [&](const auto&, bool, const platform::OptionalError&) { called = true; });
  // Lets any queued work run, so a late request or completion would show up.
  platform::MainLoop::shared().runUntilIdle();
  EXPECT_EQ(host.requestCount(), 0u);
  EXPECT_FALSE(called);
}

// The anchors of the next page are dated events only; the list order puts
// the undated ones first.
TEST_F(QMEventTest, AnchorsAreDatedEventsWhileTheListPutsUndatedFirst) {
  struct Case {
    std::vector<std::pair<int, double>> stored;  // id, sent (-1: none)
    std::int64_t latest;                         // 0: none
    std::int64_t oldest;
    std::vector<std::int64_t> listed;
  };
  // In case one, 1 sent at 100, 2 at 300 and 3 undated give newest 2, oldest 1 and the listing 3,
  // 2, 1. A store holding only undated events has no anchor.
  const Case cases[] = {
      {{{1, 100.0}, {2, 300.0}, {3, -1.0}}, 2, 1, {3, 2, 1}},
      {{{4, -1.0}, {5, 50.0}}, 5, 5, {4, 5}},
      {{{6, -1.0}}, 0, 0, {6}},
      {{}, 0, 0, {}},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty table.
    for (const auto& e : QMEvent::instancesWhere()) e->deleteRecord();
    for (auto [id, sent] : c.stored) {
      auto e = QMEvent::create();
      e->eventId = id;
      if (sent >= 0) e->sended_date = platform::Date{sent};
      ASSERT_TRUE(e->save());
    }
    auto latest = QMEvent::latestEvent();
    auto oldest = QMEvent::oldestEvent();
    EXPECT_EQ(latest ? latest->eventId : 0, c.latest);
    EXPECT_EQ(oldest ? oldest->eventId : 0, c.oldest);
    std::vector<std::int64_t> listed;
    for (const auto& e : QMEvent::allEventsNewestFirst()) listed.push_back(e->eventId);
    EXPECT_EQ(listed, c.listed);
  }
  // The next pull names the newest dated event, not the undated one.
  for (const auto& e : QMEvent::instancesWhere()) e->deleteRecord();
  for (auto [id, sent] : {std::pair{1, 100.0}, {2, 300.0}, {3, -1.0}}) {
    auto e = QMEvent::create();
    e->eventId = id;
    if (sent >= 0) e->sended_date = platform::Date{sent};
    ASSERT_TRUE(e->save());
  }
  // With the first case's store rebuilt, the newer pull names 2, the newest dated event, and not
  // the undated 3.
  service->setEvents({});
  load(true);
  EXPECT_EQ(host.lastRequest()->queryValue("id"), "2");
}

TEST(QMEventDates, DateWithNumber) {
  // Integers and reals become dates; a numeric text or an empty value gives none.
  EXPECT_EQ(QMEvent::_dateWithNumber(Value(1400000000)), platform::Date{1400000000});
  EXPECT_EQ(QMEvent::_dateWithNumber(Value(1.5)), platform::Date{1.5});
  EXPECT_FALSE(QMEvent::_dateWithNumber(Value("1400000000")));
  EXPECT_FALSE(QMEvent::_dateWithNumber(Value()));
}

}  // namespace
