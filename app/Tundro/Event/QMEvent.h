// QMEvent: an in-app event (a campaign or news item with a title, a picture,
// a web page and dates), one row of the table "QMEvent" of the signed-in
// user's database (made by QMDBManager's second schema step); and
// QMEventHelper, which brings the store up to date.
//
// The events come page by page from the update service's
// GET "notifications.json" (through `sharedTundroClient`), with the query
// "uid", "id" (the newest or oldest stored event, absent for an empty store),
// "type" and "fetch_type" "activity", "fetch_more" "new" or "old" and "size"
// "1000". The answer: {"code": 0, "data": {"have_old": bool, "notifications":
// [{"id", "title", "h5_url", "type", "img_url", "body", "created_at",
// "expired_at", "sended_at"}]}}; times are seconds since 1970.
//
// Each element becomes the stored record of its id (or a new one), set from
// the element: a missing text becomes empty (the columns hold no NULL), a
// time that is no number becomes no date. `body` is held in memory only.
// Nothing is saved by the fetch itself; `QMEventHelper::fetchLatestEvent`
// saves the newer events and sets the user record's unread count to the size
// of that batch (a non-empty batch replaces it; an empty one or a failure
// leaves it).
//
// Threads: main thread (completions run there; records are saved there).
// Failure: a failed request answers the HTTP client's error; an answer whose
// "code" is not 0 answers an error of domain "FetchError" with that code; an
// element whose "id" is no whole number is left out (logged), so no stored
// event is overwritten by a malformed one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/callback.h"
#include "platform/core/error.h"
#include "platform/core/value.h"
#include "platform/db/record.h"

inline constexpr const char* kQMEventFetchErrorDomain = "FetchError";

class QMEvent : public platform::RecordOf<QMEvent> {
 public:
  using ListCompletion = platform::OnceCallback<void(const std::vector<std::shared_ptr<QMEvent>>& events,
                                                     bool haveOld, const platform::OptionalError& error)>;

  std::int64_t eventId = 0;
  std::string url;  // the event's web page
  std::string title;
  std::string content;  // nothing fills it
  std::string type;
  std::string imageURL;
  std::optional<platform::Date> create_date;
  std::optional<platform::Date> expire_date;
  std::optional<platform::Date> sended_date;
  std::string body;  // in memory only

  static platform::RecordSchema describeRecord();

  // One page of events with these query parameters.
  static void fetchListWithParameters(const platform::Value& parameters, ListCompletion completion);
  // The events newer (true) or older (false) than the store. Without a
  // signed-in user nothing is sent and the completion is never called.
  static void loadLatestEvents(bool newer, ListCompletion completion);
  // The newest / oldest stored event that has a sent date (the anchors of
  // the next page); nothing when no stored event has one. An undated event
  // never anchors a page, so it cannot hold the store's position back.
  static std::shared_ptr<QMEvent> latestEvent();
  static std::shared_ptr<QMEvent> oldestEvent();
  // Every stored event, those without a sent date first, then newest sent
  // first (the events list's order).
  static std::vector<std::shared_ptr<QMEvent>> allEventsNewestFirst();
  // The date that many seconds after 1970 for a number, else nothing.
  static std::optional<platform::Date> _dateWithNumber(const platform::Value& value);
};

class QMEventHelper {
 public:
  QMEventHelper() = delete;
  // Loads the newer events, saves them and sets the unread count; `done`
  // (when given) runs on the main thread once that is over, whatever the
  // answer (at once when nobody is signed in).
  static void fetchLatestEvent(platform::OnceCallback<void()> done = {});
};
