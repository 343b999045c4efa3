/*
 * Fetches pages of in-app events from the update service and turns each answer element into a
 * stored or new QMEvent record. QMEventHelper then saves the newer ones and sets the user's unread
 * count. loadLatestEvents builds the query from the signed-in user and the newest or oldest dated
 * stored event, and fetchListWithParameters sends it. didFetchList checks "code" and maps each
 * element through idOf, textOf and _dateWithNumber. The records come back unsaved;
 * fetchLatestEvent saves them in one transaction before it updates the user record.
 */
#include "app/Tundro/Event/QMEvent.h"

#include "app/Tundro/Tundro.h"
#include "platform/core/check.h"
#include "platform/core/log.h"
#include "platform/text/string_ops.h"
#include "service/Models/QMUserInfo.h"

namespace {

constexpr platform::LogCategory kLog{"events"};

// A missing or non-text value becomes an empty string. This clears any field the element omits and
// keeps NULL out of the text columns.
std::string textOf(const platform::Value& element, std::string_view key) {
  const platform::Value& v = element[key];
  return v.isText() ? v.text() : std::string();
}

// The element's "id" as a whole number ("17" or 17), else nothing.
std::optional<std::int64_t> idOf(const platform::Value& element) {
  const platform::Value& id = element["id"];
  if (id.isInteger()) return id.intValue();
  const std::string& text = id.text();
  // At most 18 digits keeps the value below the int64 limit: 999999999999999999 is under 9.22e18.
  // A sign or any other character is rejected, so "-5" and "x1" give nothing.
  if (!text.empty() && text.size() < 19 && text.find_first_not_of("0123456789") == std::string::npos)
    return platform::longLongValue(text);
  return std::nullopt;
}

void didFetchList(QMEvent::ListCompletion& completion, const platform::Value& answer) {
  // A missing "code" reads as 0 and counts as success.
  const std::int64_t code = answer["code"].intValue();
  if (code != 0) {
    std::move(completion)({}, false, platform::Error(kQMEventFetchErrorDomain, code));
    return;
  }
  const platform::Value& data = answer["data"];
  std::vector<std::shared_ptr<QMEvent>> events;
  for (const platform::Value& element : data["notifications"].list()) {
    const auto id = idOf(element);
    if (!id) {
      platform::logWarning(kLog, "event without a numeric id left out");
      continue;
    }
    // An id that is already stored yields that record, so every field below overwrites it; a field
    // the element lacks is cleared, not kept.
    auto event = QMEvent::findOrCreateByPrimaryKey(platform::Value(static_cast<long long>(*id)));
    event->title = textOf(element, "title");
    event->create_date = QMEvent::_dateWithNumber(element["created_at"]);
    event->expire_date = QMEvent::_dateWithNumber(element["expired_at"]);
    event->sended_date = QMEvent::_dateWithNumber(element["sended_at"]);
    event->imageURL = textOf(element, "img_url");
    event->type = textOf(element, "type");
    event->body = textOf(element, "body");
    event->url = textOf(element, "h5_url");
    events.push_back(std::move(event));
  }
  // haveOld comes straight from "have_old", and the events keep the answer's order.
  std::move(completion)(events, data["have_old"].boolValue(), std::nullopt);
}

}  // namespace

// body is not in the schema, so it is never stored; eventId is the primary key that
// findOrCreateByPrimaryKey looks up.
platform::RecordSchema QMEvent::describeRecord() {
  return platform::RecordSchema::of<QMEvent>("QMEvent", {
                                                            {"eventId", &QMEvent::eventId},
                                                            {"url", &QMEvent::url},
                                                            {"title", &QMEvent::title},
                                                            {"content", &QMEvent::content},
                                                            {"type", &QMEvent::type},
                                                            {"imageURL", &QMEvent::imageURL},
                                                            {"create_date", &QMEvent::create_date},
                                                            {"expire_date", &QMEvent::expire_date},
                                                            {"sended_date", &QMEvent::sended_date},
                                                        })
      .primaryKey("eventId");
}

std::optional<platform::Date> QMEvent::_dateWithNumber(const platform::Value& value) {
  // Only numbers count, so a text such as "1400000000" gives no date.
  if (!value.isInteger() && !value.isReal()) return std::nullopt;
  return platform::Date{value.doubleValue()};
}

std::shared_ptr<QMEvent> QMEvent::latestEvent() {
  return firstInstanceWhere("sended_date IS NOT NULL ORDER BY sended_date DESC LIMIT 1");
}

std::shared_ptr<QMEvent> QMEvent::oldestEvent() {
  return firstInstanceWhere("sended_date IS NOT NULL ORDER BY sended_date ASC LIMIT 1");
}

std::vector<std::shared_ptr<QMEvent>> QMEvent::allEventsNewestFirst() {
  // "sended_date IS NULL" is 1 for undated rows, so sorting it descending puts them before every
  // dated row, and the dated rows then run newest first.
  return instancesWhere("ORDER BY sended_date IS NULL DESC, sended_date DESC");
}

void QMEvent::fetchListWithParameters(const platform::Value& parameters, ListCompletion completion) {
  auto done = std::make_shared<ListCompletion>(std::move(completion));
  sharedTundroClient()->GET(
      "notifications.json", parameters,
      [done](const auto&, const platform::Value& answer) {
        if (*done) didFetchList(*done, answer);
      },
      [done](const auto&, const platform::Error& error) {
        if (*done) std::move(*done)({}, false, error);
      });
}

void QMEvent::loadLatestEvents(bool newer, ListCompletion completion) {
  const std::string uid = QMUserInfo::getInstance().userID();
  // Without a user no request is sent and the completion is dropped uncalled.
  if (uid.empty()) return;
  platform::Value parameters{{"uid", uid},
                             {"type", "activity"},
                             {"fetch_type", "activity"},
                             {"fetch_more", newer ? "new" : "old"},
                             {"size", "1000"}};
  // A newer page anchors on the newest dated event and an older page on the oldest; an empty store
  // sends no "id".
  if (auto anchor = newer ? latestEvent() : oldestEvent()) parameters["id"] = std::to_string(anchor->eventId);
  fetchListWithParameters(parameters, std::move(completion));
}

void QMEventHelper::fetchLatestEvent(platform::OnceCallback<void()> done) {
  if (QMUserInfo::getInstance().userID().empty()) {
    if (done) std::move(done)();
    return;
  }
  // done moves into the completion, so it runs after the answer is handled, whether the answer
  // brought events, none or an error.
  QMEvent::loadLatestEvents(true, [done = std::move(done)](const std::vector<std::shared_ptr<QMEvent>>& events, bool,
                                                           const platform::OptionalError&) mutable {
    if (!events.empty()) {
      // All events are saved in one transaction. The unread count is then set to the batch size,
      // repeats included, so an empty batch or an error leaves the old count.
      QMEvent::inTransaction([&](platform::SQLiteDatabase&, bool&) {
        for (const auto& event : events) event->save();
      });
      QMUserInfo& user = QMUserInfo::getInstance();
      user.setUnreadEventsCount(events.size());
      user.synchronize();
    }
    if (done) std::move(done)();
  });
}
