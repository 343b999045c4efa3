// The usage tracker's online configuration: the consumers (businesses) of
// named configuration entries and the two managers that fetch them.
//
// This is the frame the runtime builds: each consumer is a runtime module
// that names the entries it wants and is told of a cached entry at start
// (`onPreLoad`), a fresh one (`onArrived`), a missing one (`onNoConfArrived`)
// and a failed fetch (`onFail`); the base class does nothing with any of
// them. The managers keep their consumers in the order added and pass the
// module steps on to them; fetching, the cache and the consumers' effects
// are filled in later. `emptyCachedEntry` empties a cached entry (content
// none, stamp 0) so that the next request asks for it from time 0; without
// a cache it finds nothing.
//
// Threads: every call from any thread; the consumer list is guarded.
// Ownership: a manager shares its consumers; a consumer holds its manager weakly.
// Failure: none; a null consumer is ignored.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/guarded.h"
#include "platform/core/value.h"
#include "tracking/Tracker/QKModule.h"

class QKOnlineConfManager;

class QKOnlineConfBusiness : public QKRuntimeModule {
 public:
  std::shared_ptr<QKOnlineConfManager> mConfManager() const { return manager_.lock()->lock(); }
  void setMConfManager(const std::shared_ptr<QKOnlineConfManager>& manager) { *manager_.lock() = manager; }

  virtual std::vector<std::string> requiredConfNameList() const { return {}; }
  virtual void onPreLoad(const std::string& name, const platform::Value& content) {}
  virtual void onArrived(const std::string& name, const platform::Value& content) {}
  virtual void onNoConfArrived(const std::string& name) {}
  virtual void onFail(const std::string& name) {}

 private:
  platform::Guarded<std::weak_ptr<QKOnlineConfManager>> manager_;
};

class QKOnlineConfManager : public QKRuntimeModule, public std::enable_shared_from_this<QKOnlineConfManager> {
 public:
  void addConfBusiness(const std::shared_ptr<QKOnlineConfBusiness>& business);
  void removeConfBusiness(const std::shared_ptr<QKOnlineConfBusiness>& business);
  std::vector<std::shared_ptr<QKOnlineConfBusiness>> mConfBusinessList() const { return *businesses_.lock(); }

  void emptyCachedEntry(const std::string& name) {}

 protected:
  void onPreStart() override;
  void onStart() override;
  void onSwitchForeground() override;
  void onSwitchBackground() override;
  void onPreStop() override;
  void onStop() override;

 private:
  platform::Guarded<std::vector<std::shared_ptr<QKOnlineConfBusiness>>> businesses_;
};

class QKOnlineTraceConfManager : public QKOnlineConfManager {};

class QKRealTimeDebugBusiness : public QKOnlineConfBusiness {};
class QKNetworkTimestampBusiness : public QKOnlineConfBusiness {};
class QKGrayReleaseBusiness : public QKOnlineConfBusiness {};
class QKConfCenter : public QKOnlineConfBusiness {};
class QKTPKBusiness : public QKOnlineConfBusiness {};
class QKTraceConfigBusiness : public QKOnlineConfBusiness {};
