// ImageService: the local stand-in of the servers that hand out pictures
// (event and banner pictures, check-code images): "GET /images/<name>"
// answers the picture kept under the name with its content type, or 404.
//
// It starts with three fixtures, made with the platform's encoders:
// "event.png" (40 x 20, opaque red), "banner.jpg" (60 x 30, blue) and
// "checkcode.png" (80 x 30, grey); tests add their own with `addImage`
// (any bytes: a damaged picture is a fixture too). Every request is counted
// per name, answered or not (`requestCount`, from the host's record of
// requests, so a scripted or stalled answer counts too).
//
// Threads: every call from any thread (one lock); handlers run on the
// server's worker threads. Failure: requests never crash the service.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "testing/local_service.h"

namespace localsvc {

class ImageService : public Service {
 public:
  ImageService();

  std::string name() const override { return "images"; }
  void install(LocalService& host) override;

  void addImage(const std::string& name, std::string bytes, std::string contentType);
  // The bytes served under the name ("" when none).
  std::string imageBytes(const std::string& name) const;
  // "/images/<name>".
  static std::string pathFor(const std::string& name) { return "/images/" + name; }
  std::size_t requestCount(const std::string& name) const;
  std::size_t totalRequests() const;

 private:
  struct Picture {
    std::string bytes;
    std::string contentType;
  };
  mutable std::mutex mu_;
  std::map<std::string, Picture> pictures_;
  LocalService* host_ = nullptr;  // set by install; the host outlives its services' use

  std::vector<RecordedRequest> recorded() const;
};

}  // namespace localsvc
