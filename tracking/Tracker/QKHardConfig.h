// QKHardConfig: the module that opens the usage tracker's two keyed stores
// (tracking/Store/QKPersistentConf.h) when the modules pre-start and writes
// them when the application goes to the background and when the tracker
// stops.
//
//   - the device store "Zerph", written on every commit (always-sync), which
//     keeps the tracker's own device id under "a" beside the device-id
//     library's "c";
//   - the common store "K_<app key>" (the key the soft configuration holds
//     at pre-start), which keeps the launch count "DSC", the tracer's index
//     "IDX", the user id "uid" and the long-login nick "NK".
//
// `saveConfig` commits the device store, then the common store.
//
// Threads: the module steps run under the module lock; the stores are
// shared with every module that reads them and lock themselves.
// Ownership: the hard configuration shares its stores.
// Failure: a store that cannot be opened (an app key that is no plain file
// name) is absent (none), and callers treat it as holding nothing.
#pragma once

#include <memory>

#include "platform/core/guarded.h"
#include "tracking/Store/QKPersistentConf.h"
#include "tracking/Tracker/QKModule.h"

class QKHardConfig : public QKRuntimeModule {
 public:
  std::shared_ptr<QKPersistentConf> mDevicePersistentConfig() const { return stores_.lock()->device; }
  std::shared_ptr<QKPersistentConf> mCommonPersistentConfig() const { return stores_.lock()->common; }
  void saveConfig();

 protected:
  void onPreStart() override;
  void onSwitchBackground() override;
  void onStop() override;

 private:
  struct Stores {
    std::shared_ptr<QKPersistentConf> device;
    std::shared_ptr<QKPersistentConf> common;
  };
  platform::Guarded<Stores> stores_;
};
