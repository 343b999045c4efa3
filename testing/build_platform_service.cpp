/*
 * Answers the latest-build query route from a task table that setLatestBuild fills, with both
 * sides holding mu_ so registration and queries may run on different threads. A query succeeds
 * only when its task id is registered and the stored key equals its "rpcKey" parameter.
 */
#include "testing/build_platform_service.h"

#include "platform/core/value.h"
#include "platform/foundation/json.h"

namespace localsvc {

void BuildPlatformService::setLatestBuild(const std::string& projectTaskId, const std::string& rpcKey, Build build) {
  std::lock_guard lock(mu_);
  // Registering a task again replaces both its key and its build.
  tasks_[projectTaskId] = Task{rpcKey, std::move(build)};
}

void BuildPlatformService::install(LocalService& host) {
  host.route("GET", queryPath(), [this](const httplib::Request& req, httplib::Response& res) {
    // The failure answer stays when the task is unknown or the key differs; a missing parameter
    // reads as an empty text and so matches no registration.
    platform::Value answer{{"success", false}, {"message", "unknown project task or key"}};
    {
      std::lock_guard lock(mu_);
      auto it = tasks_.find(req.get_param_value("projectTaskId"));
      if (it != tasks_.end() && it->second.rpcKey == req.get_param_value("rpcKey")) {
        const Build& build = it->second.latest;
        platform::List files(build.fileUrls.begin(), build.fileUrls.end());
        answer = platform::Value{
            {"success", true},
            {"result",
             platform::Value{{"id", build.id}, {"buildStatus", build.buildStatus}, {"fileUrls", std::move(files)}}}};
      }
    }
    // Serialized after the lock is released; "{}" goes out if serialization fails.
    res.set_content(platform::JSONSerialization::stringWithJSONObject(answer).value_or("{}"), "application/json");
  });
}

}  // namespace localsvc
