// QKHardConfig: the module that opens the usage tracker's two keyed stores
// when the modules pre-start and writes them when the application goes to
// the background and when the tracker stops.
//
//   - the device store "Zerph", written on every commit (always-sync), which
//     keeps the device's own id under "a";
//   - the common store "K_<app key>" (the key the soft configuration holds
//     at pre-start), which keeps the launch count "DSC", the tracer's index
//     "IDX", the user id "uid" and the long-login nick "NK".
//
// `saveConfig` commits the device store, then the common store. The stores
// are opened through the runtime's store opener (QKRuntime.h).
//
// Threads: the module steps run under the module lock; the stores are
// shared with every module that reads them and lock themselves.
// Ownership: the hard configuration shares its stores.
// Failure: a store that cannot be opened is absent (none), and callers
// treat it as holding nothing.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/core/guarded.h"
#include "platform/core/value.h"
#include "tracking/Tracker/QKModule.h"

// A keyed store of property-list values that outlives the process. Changes
// stay in memory until `commit` writes them (a store opened always-sync
// writes on every commit, changed or not).
class QKConfStore {
 public:
  virtual ~QKConfStore() = default;
  virtual platform::Value objectForKey(std::string_view key) const = 0;
  virtual void setObject(std::string_view key, platform::Value value) = 0;
  virtual bool commit() = 0;
};

class QKHardConfig : public QKRuntimeModule {
 public:
  static constexpr const char* kDeviceStoreIdentifier = "Zerph";

  std::shared_ptr<QKConfStore> mDevicePersistentConfig() const { return stores_.lock()->device; }
  std::shared_ptr<QKConfStore> mCommonPersistentConfig() const { return stores_.lock()->common; }
  void saveConfig();

 protected:
  void onPreStart() override;
  void onSwitchBackground() override;
  void onStop() override;

 private:
  struct Stores {
    std::shared_ptr<QKConfStore> device;
    std::shared_ptr<QKConfStore> common;
  };
  platform::Guarded<Stores> stores_;
};
