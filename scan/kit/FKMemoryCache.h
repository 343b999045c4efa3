// FKMemoryCache: the scanning kit's key-value cache with a capacity (keys
// beyond it evict the oldest by insertion age; reading does not reorder;
// storing a key again makes it the newest), optionally named, archivable
// and, in disk mode (`setDataSaveToDisk`), keeping each value in a file of
// its own rather than in memory.
//
// Files of a cache named N, under the caches folder D (`Paths::caches()`):
// the archive "D/Caches/<N percent-escaped>" (a keyed archive of the class
// "FKMemoryCache" with "cacheCapacity", "keys", "maps", "name" and
// "dataSaveToDisk"), and in disk mode the value files
// "D/Caches/<N escaped>_files/<upper-case MD5 of the key>", each a keyed
// archive of one value. A named cache saves itself when the application is
// about to resign being active or to terminate, and when it goes.
//
// Registry: `initWithName` answers the registered cache of that name, else
// the one archived under it, else a new one, and registers it under the
// name. Making any cache drops from the registry the caches that nothing
// else holds. The three shared caches (`sharedCache`, `sharedImageCache`,
// capacity 1001, `sharedLargeImageCache`, 10) live for the process.
//
// Values are platform::Value trees; live objects have no archive form and
// make `save` fail (logged).
//
// Threads: one thread at a time (the main thread in this application),
// registry included. Ownership: caches are shared; the registry holds the
// registered ones. Failure: a damaged, truncated or foreign archive gives a
// new, empty cache and a log line; a missing or unreadable value file gives
// no value; a failed save answers false and logs why. Never throws.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/notification_center.h"
#include "platform/core/value.h"

class FKMemoryCache : public std::enable_shared_from_this<FKMemoryCache> {
 public:
  static constexpr std::uint64_t kDefaultCapacity = 1001;

  static std::shared_ptr<FKMemoryCache> sharedCache();
  static std::shared_ptr<FKMemoryCache> sharedImageCache();
  static std::shared_ptr<FKMemoryCache> sharedLargeImageCache();
  static std::shared_ptr<FKMemoryCache> cacheWithName(const std::string& name);

  static std::string cacheFilePathForName(const std::string& name);
  static std::string cacheDataFilePathForName(const std::string& name, const std::string& key);
  static platform::Bytes md5Hash(const platform::Bytes& data);
  static std::string md5HashString(const platform::Bytes& data);
  // The cache kept in the archive at `path`; none when there is no file or
  // it cannot be read as a cache (logged).
  static std::shared_ptr<FKMemoryCache> memoryCacheFromArchivedFile(const std::string& path);

  // `init` and `initWithCapacity`: a new, unnamed, empty cache.
  static std::shared_ptr<FKMemoryCache> init(std::uint64_t capacity = kDefaultCapacity);
  static std::shared_ptr<FKMemoryCache> initWithName(const std::string& name);
  static void initWithCapacity() = delete;

  ~FKMemoryCache();
  FKMemoryCache(const FKMemoryCache&) = delete;
  FKMemoryCache& operator=(const FKMemoryCache&) = delete;

  // Null when the key holds nothing.
  platform::Value objectForKey(const std::string& key) const;
  void cacheObject(const platform::Value& value, const std::string& key);
  void removeObjectForKey(const std::string& key);
  void removeAllObjects();
  std::vector<std::string> allKeys() const { return keys_; }
  void setCapacity(std::uint64_t capacity);
  std::uint64_t capacity() const { return capacity_; }

  bool save();
  bool saveToFile(const std::string& path);
  void saveCache();
  void clearAllMemoryCache();

  const std::string& name() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }
  bool dataSaveToDisk() const { return dataSaveToDisk_; }
  void setDataSaveToDisk(bool onDisk) { dataSaveToDisk_ = onDisk; }

  // The registry's names (tests).
  static std::vector<std::string> registeredNames();

 private:
  explicit FKMemoryCache(std::uint64_t capacity) : capacity_(capacity) {}
  // Observes the application's notifications and sweeps the registry.
  static std::shared_ptr<FKMemoryCache> made(std::shared_ptr<FKMemoryCache> cache);
  platform::Value archived() const;
  void evictOldest();

  std::uint64_t capacity_;
  std::map<std::string, platform::Value> map_;
  std::vector<std::string> keys_;
  std::string name_;
  bool dataSaveToDisk_ = false;
  std::vector<platform::Observation> observations_;
};
