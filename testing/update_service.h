// UpdateService: the local stand-in of the update and feedback service.
//
// Routes, for one project slug:
//   GET  /<slug>.json           the project fixture (JSON object)
//   GET  /<slug>/updates.json   the update fixture (JSON object)
//   POST /<slug>/feedbacks.json a feedback form; kept, answered 201 with {"id": n}
//   POST /<slug>/crashes.json   a crash form; kept, answered 201 with {"id": n}
//   GET  /notifications.json    a page of the event fixtures: "fetch_more" "new"
//                               gives the events whose id is above "id" (all
//                               without "id"), "old" those below it, at most
//                               "size", newest first; "have_old" tells whether
//                               older events remain. {"code": 0, "data":
//                               {"have_old", "notifications"}}, or {"code": n}
//                               when a code is scripted.
//   GET  /banners.json          {"data": {"banners": the banner fixtures}}
//
// Every request must carry the header "Host" with the expected host name
// (`expectedHost`); any other answers 421 {"error": "wrong host"} and is
// counted (`wrongHostCount`).
//
// Threads: every call from any thread (one lock); handlers run on the
// server's worker threads.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/core/value.h"
#include "testing/local_service.h"

namespace localsvc {

class UpdateService : public Service {
 public:
  UpdateService(std::string slug, std::string expectedHost);

  std::string name() const override { return "update"; }
  void install(LocalService& host) override;

  void setProject(platform::Value project);
  void setUpdates(platform::Value updates);
  // Event objects ("id", "title", "h5_url", ...), by their numeric "id".
  void setEvents(std::vector<platform::Value> events);
  // Answers {"code": code} to the next event requests (0: the events again).
  void setEventsCode(std::int64_t code);
  void setBanners(platform::Value banners);

  // The feedback and crash forms received (decoded fields), in order.
  std::vector<std::multimap<std::string, std::string>> feedbacks() const;
  std::vector<std::multimap<std::string, std::string>> crashes() const;
  int wrongHostCount() const;

 private:
  bool hostIsRight(const httplib::Request& req, httplib::Response& res);
  void answerEvents(const httplib::Request& req, httplib::Response& res);

  const std::string slug_;
  const std::string expectedHost_;
  mutable std::mutex mu_;
  platform::Value project_;
  platform::Value updates_;
  std::vector<platform::Value> events_;
  std::int64_t eventsCode_ = 0;
  platform::Value banners_;
  std::vector<std::multimap<std::string, std::string>> feedbacks_;
  std::vector<std::multimap<std::string, std::string>> crashes_;
  int wrongHost_ = 0;
};

}  // namespace localsvc
