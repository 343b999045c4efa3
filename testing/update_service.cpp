/*
 * Serves fixture JSON and collects posted forms for one project slug. install registers six routes
 * whose handlers first pass hostIsRight, then read or append state under mu_. The setters replace
 * fixtures and the getters return copies, all under the same lock. answerEvents filters, orders
 * and pages the event fixtures for each request.
 */
#include "testing/update_service.h"

#include <algorithm>

#include "platform/foundation/json.h"
#include "platform/text/string_ops.h"

namespace localsvc {

namespace {

void reply(httplib::Response& res, int status, const platform::Value& body) {
  res.status = status;
  // A body that fails to serialize is sent as "{}".
  res.set_content(platform::JSONSerialization::stringWithJSONObject(body).value_or("{}"), "application/json");
}

std::string param(const httplib::Request& req, const std::string& name) {
  return req.has_param(name) ? req.get_param_value(name) : std::string();
}

std::multimap<std::string, std::string> formOf(const httplib::Request& req) {
  // Copies every parameter, keeping repeated names, so feedbacks and crashes hold each field the
  // client sent.
  return {req.params.begin(), req.params.end()};
}

}  // namespace

UpdateService::UpdateService(std::string slug, std::string expectedHost)
    : slug_(std::move(slug)), expectedHost_(std::move(expectedHost)) {}

void UpdateService::install(LocalService& host) {
  const std::string project = "/" + slug_;
  host.route("GET", project + "\\.json", [this](const httplib::Request& req, httplib::Response& res) {
    // hostIsRight takes mu_ itself and releases it before returning, so it must run before the
    // handler locks, since std::mutex is not recursive.
    if (!hostIsRight(req, res)) return;
    std::lock_guard lock(mu_);
    reply(res, 200, project_);
  });
  host.route("GET", project + "/updates\\.json", [this](const httplib::Request& req, httplib::Response& res) {
    if (!hostIsRight(req, res)) return;
    std::lock_guard lock(mu_);
    reply(res, 200, updates_);
  });
  host.route("POST", project + "/feedbacks\\.json", [this](const httplib::Request& req, httplib::Response& res) {
    if (!hostIsRight(req, res)) return;
    std::lock_guard lock(mu_);
    feedbacks_.push_back(formOf(req));
    // The id is the count after appending, so the first feedback gets 1, and crashes are numbered
    // separately.
    reply(res, 201, platform::Value{{"id", static_cast<long long>(feedbacks_.size())}});
  });
  host.route("POST", project + "/crashes\\.json", [this](const httplib::Request& req, httplib::Response& res) {
    if (!hostIsRight(req, res)) return;
    std::lock_guard lock(mu_);
    crashes_.push_back(formOf(req));
    reply(res, 201, platform::Value{{"id", static_cast<long long>(crashes_.size())}});
  });
  host.route("GET", "/notifications\\.json", [this](const httplib::Request& req, httplib::Response& res) {
    // answerEvents takes the lock itself, so no lock is held here.
    if (hostIsRight(req, res)) answerEvents(req, res);
  });
  host.route("GET", "/banners\\.json", [this](const httplib::Request& req, httplib::Response& res) {
    if (!hostIsRight(req, res)) return;
    std::lock_guard lock(mu_);
    reply(res, 200, platform::Value{{"data", platform::Value{{"banners", banners_}}}});
  });
}

bool UpdateService::hostIsRight(const httplib::Request& req, httplib::Response& res) {
  // The comparison is exact, so a Host value that carries a port differs from one without it.
  if (req.get_header_value("Host") == expectedHost_) return true;
  std::lock_guard lock(mu_);
  ++wrongHost_;
  reply(res, 421, platform::Value{{"error", "wrong host"}});
  return false;
}

void UpdateService::answerEvents(const httplib::Request& req, httplib::Response& res) {
  std::lock_guard lock(mu_);
  // A scripted nonzero code replaces the whole answer until setEventsCode(0) is called.
  if (eventsCode_ != 0) {
    reply(res, 200, platform::Value{{"code", eventsCode_}});
    return;
  }
  // Any "fetch_more" value other than "old", or none at all, selects newer events.
  const bool older = param(req, "fetch_more") == "old";
  const bool hasId = req.has_param("id");
  const long long id = platform::longLongValue(param(req, "id"));
  // A negative size is clamped to 0, which gives an empty page.
  const auto size = static_cast<std::size_t>(std::max(0LL, platform::longLongValue(param(req, "size"))));
  std::vector<platform::Value> chosen;
  for (const platform::Value& event : events_) {
    const long long eventId = event["id"].intValue();
    // Without an "id" parameter every event is chosen, whichever direction is asked for.
    if (!hasId || (older ? eventId < id : eventId > id)) chosen.push_back(event);
  }
  std::sort(chosen.begin(), chosen.end(),
            [](const platform::Value& a, const platform::Value& b) { return a["id"].intValue() > b["id"].intValue(); });
  // have_old only reports that the filtered list was longer than size, in both directions. With
  // ids 1 to 5, id 3, "old" and size 1, events 2 and 1 are chosen, 2 is kept and have_old is true.
  const bool haveOld = chosen.size() > size;
  if (haveOld) chosen.resize(size);
  reply(res, 200,
        platform::Value{{"code", 0},
                        {"data", platform::Value{{"have_old", haveOld}, {"notifications", platform::List(chosen)}}}});
}

void UpdateService::setProject(platform::Value project) {
  std::lock_guard lock(mu_);
  project_ = std::move(project);
}

void UpdateService::setUpdates(platform::Value updates) {
  std::lock_guard lock(mu_);
  updates_ = std::move(updates);
}

void UpdateService::setEvents(std::vector<platform::Value> events) {
  std::lock_guard lock(mu_);
  events_ = std::move(events);
}

void UpdateService::setEventsCode(std::int64_t code) {
  std::lock_guard lock(mu_);
  eventsCode_ = code;
}

void UpdateService::setBanners(platform::Value banners) {
  std::lock_guard lock(mu_);
  banners_ = std::move(banners);
}

std::vector<std::multimap<std::string, std::string>> UpdateService::feedbacks() const {
  std::lock_guard lock(mu_);
  // Returns a copy, so callers can inspect it while handlers keep appending.
  return feedbacks_;
}

std::vector<std::multimap<std::string, std::string>> UpdateService::crashes() const {
  std::lock_guard lock(mu_);
  return crashes_;
}

int UpdateService::wrongHostCount() const {
  std::lock_guard lock(mu_);
  return wrongHost_;
}

}  // namespace localsvc
