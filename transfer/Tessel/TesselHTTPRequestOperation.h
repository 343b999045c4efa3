// TesselHTTPRequestOperation: the file-storage client's request operation, an
// HTTP request operation tagged with the file-storage id it is about and a
// kind (1: a thumbnail request), by which the client finds and cancels it.
// HttpTesselClient makes every one of its requests of this class.
//
// Threads: the tags may be set and read from any thread (guarded); they are
// set before the operation is queued. Everything else as
// platform::HTTPRequestOperation: its blocks run on the client's completion
// queue (the main queue).
// Ownership: shared, like every request operation; the network thread holds
// it until it finishes.
// Failure: as platform::HTTPRequestOperation (transport errors in
// NSURLErrorDomain, -999 when cancelled); the tags never fail.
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
