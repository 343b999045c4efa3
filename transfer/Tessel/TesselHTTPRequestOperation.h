// TesselHTTPRequestOperation: the file-storage client's request operation, an
// HTTP request operation tagged with the file-storage id it is about and a
// kind (1: a thumbnail request), by which the client finds and cancels it.
//
// Threads: the tags are set before the operation is queued and read from any
// thread after (guarded). Everything else as platform::HTTPRequestOperation.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "platform/http/request_operation.h"

class TesselHTTPRequestOperation : public platform::HTTPRequestOperation {
 public:
  static constexpr std::uint64_t kTypeThumbnail = 1;

  using platform::HTTPRequestOperation::HTTPRequestOperation;

  std::string tesselId() const {
    std::lock_guard lock(tagMu_);
    return tesselId_;
  }
  void setTesselId(std::string id) {
    std::lock_guard lock(tagMu_);
    tesselId_ = std::move(id);
  }
  std::uint64_t type() const {
    std::lock_guard lock(tagMu_);
    return type_;
  }
  void setType(std::uint64_t type) {
    std::lock_guard lock(tagMu_);
    type_ = type;
  }

 private:
  mutable std::mutex tagMu_;
  std::string tesselId_;
  std::uint64_t type_ = 0;
};
