// QKVariables: the usage tracker's run-time switches and endpoint URLs,
// one instance per runtime, shared by every module.
//
// The four URLs start on the collection server of the deployment
// (QKTrackerDeployment), plain HTTP: "/rest/ur" (upload), "/rest/gc"
// (online configuration), "/rest/er" (exception reports), "/rest/tgc"
// (trace configuration). The session time-out starts at 30 seconds; the
// old tunnel starts closed and the new one open; the trace configuration
// cache is made with the variables. The TPK cache is read and replaced under
// the process-wide recursive lock "mTPKCacheLock".
//
// Threads: every call from any thread; each field is read and written whole.
// Ownership: values; the trace configuration cache is shared.
// Failure: none; `setTPKCache` with nothing keeps the old cache.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/guarded.h"
#include "platform/core/value.h"

class QKTraceConfigCache;

class QKVariables {
 public:
  QKVariables();

  std::string mUploadUrl() const { return fields_.lock()->uploadUrl; }
  void setMUploadUrl(std::string v) { fields_.lock()->uploadUrl = std::move(v); }
  std::string mConfigurationUrl() const { return fields_.lock()->configurationUrl; }
  void setMConfigurationUrl(std::string v) { fields_.lock()->configurationUrl = std::move(v); }
  std::string mExceptionRepoterURL() const { return fields_.lock()->exceptionReporterUrl; }
  void setMExceptionRepoterURL(std::string v) { fields_.lock()->exceptionReporterUrl = std::move(v); }
  std::string mTraceConfigurationUrl() const { return fields_.lock()->traceConfigurationUrl; }
  void setMTraceConfigurationUrl(std::string v) { fields_.lock()->traceConfigurationUrl = std::move(v); }

  std::int64_t mSessionTimeOutSec() const { return fields_.lock()->sessionTimeOutSec; }
  void setMSessionTimeOutSec(std::int64_t v) { fields_.lock()->sessionTimeOutSec = v; }

  bool mRealTimeDebug() const { return fields_.lock()->realTimeDebug; }
  void setMRealTimeDebug(bool v) { fields_.lock()->realTimeDebug = v; }
  bool mIsRunningBackground() const { return fields_.lock()->isRunningBackground; }
  void setMIsRunningBackground(bool v) { fields_.lock()->isRunningBackground = v; }
  bool mIs2G_3G() const { return fields_.lock()->is2G3G; }
  void setMIs2G_3G(bool v) { fields_.lock()->is2G3G = v; }
  bool mIsDelay() const { return fields_.lock()->isDelay; }
  void setMIsDelay(bool v) { fields_.lock()->isDelay = v; }
  bool mCloseOldTunnel() const { return fields_.lock()->closeOldTunnel; }
  void setMCloseOldTunnel(bool v) { fields_.lock()->closeOldTunnel = v; }
  bool mCloseNewTunnel() const { return fields_.lock()->closeNewTunnel; }
  void setMCloseNewTunnel(bool v) { fields_.lock()->closeNewTunnel = v; }

  std::shared_ptr<QKTraceConfigCache> mTraceConfigCache() const { return fields_.lock()->traceConfigCache; }

  std::optional<std::string> mTPKttid() const { return fields_.lock()->tpkTtid; }
  void setMTPKttid(std::optional<std::string> v) { fields_.lock()->tpkTtid = std::move(v); }
  std::optional<std::string> mSdkVersion() const { return fields_.lock()->sdkVersion; }

  // The TPK rules, under "mTPKCacheLock".
  std::optional<platform::List> getTPKCache() const;
  void setTPKCache(std::optional<platform::List> cache);

 private:
  struct Fields {
    std::string uploadUrl;
    std::string configurationUrl;
    std::string exceptionReporterUrl;
    std::string traceConfigurationUrl;
    std::int64_t sessionTimeOutSec = 30;
    bool realTimeDebug = false;
    bool isRunningBackground = false;
    bool is2G3G = false;
    bool isDelay = false;
    bool closeOldTunnel = true;
    bool closeNewTunnel = false;
    std::shared_ptr<QKTraceConfigCache> traceConfigCache;
    std::optional<std::string> tpkTtid;
    std::optional<std::string> sdkVersion;
  };
  platform::Guarded<Fields> fields_;
  std::optional<platform::List> tpkCache_;  // under "mTPKCacheLock"
};
