// BuildPlatformService: the local stand-in of the internal build platform's
// latest-build query, "GET /<segment>/rpc/package/latestBuild.json" with the
// query parameters "projectTaskId" and "rpcKey".
//
// A project task is registered with its key and its latest build
// (`setLatestBuild`); a query of that task with that key answers
// {"success": true, "result": {"id", "buildStatus", "fileUrls"}}. An unknown
// task or another key answers {"success": false, "message": ...}.
//
// Threads: every call from any thread (one lock); handlers run on the
// server's worker threads.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "testing/local_service.h"

namespace localsvc {

class BuildPlatformService : public Service {
 public:
  struct Build {
    std::int64_t id = 0;
    std::string buildStatus = "SUCCESS";
    std::vector<std::string> fileUrls;
  };

  explicit BuildPlatformService(std::string segment) : segment_(std::move(segment)) {}

  std::string name() const override { return "build-platform"; }
  void install(LocalService& host) override;

  // The query's path, "/<segment>/rpc/package/latestBuild.json".
  std::string queryPath() const { return "/" + segment_ + "/rpc/package/latestBuild.json"; }
  void setLatestBuild(const std::string& projectTaskId, const std::string& rpcKey, Build build);

 private:
  struct Task {
    std::string rpcKey;
    Build latest;
  };

  const std::string segment_;
  mutable std::mutex mu_;
  std::map<std::string, Task> tasks_;
};

}  // namespace localsvc
