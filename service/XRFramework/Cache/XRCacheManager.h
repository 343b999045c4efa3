// XRCacheManager: the framework's named disk cache. Each cache keeps values
// as keyed archives (platform/foundation/keyed_archive.h) in a folder of its
// own, a meta list with a dictionary of facts per key, an optional memory
// cache in front of the disk, and a read-then-refresh operation that answers
// the cached value at once and then asks an update block, or downloads a URL,
// for a fresh one; callers that wait for the same key and URL share one
// download.
//
// Files: "<caches>/<bundle id>/XRCacheManager/<cache name>/" holds one file
// per key, named by the upper-case hex SHA-1 of the key (so that no key, not
// even "../x" or "metas", names a file outside the folder or another file of
// the cache), and the meta list "metas". The user default
// "XRCacheManagerVersion" holds the layout version "4.2"; another version
// wipes every cache when the class starts.
//
// Meta list: an item per key, in the order keys were first recorded, with
// "hit_count" (a read that finds a value adds 1), "file_size" and
// "last_updated" (a finished write) and whatever callers add. A read that
// finds no value drops the key's item. The list is written after every 201st
// update, when the application resigns active (which also empties the memory
// cache, as memory warnings do) and by `saveCachedItemsMeta`.
//
// Read-then-refresh (`getCachedDataForKey`): the completion gets the cached
// value ("from cache" true), or the default value when nothing is cached;
// when nothing was cached or `forceUpdate` is set, the update block (or the
// download) runs, and a fresh value is turned into the cache's data class,
// stored and delivered ("from cache" false). A refresh that brings nothing
// (or nothing of the data class) delivers the default again when nothing was
// cached, and nothing more otherwise; it never replaces the stored value. A
// download of another URL for a key cancels the running one; the callers that
// waited for it get the new URL's data.
//
// Data classes: `None` keeps values as they are; `Image` keeps image data
// (PNG, JPEG or GIF bytes) and turns anything else into nothing.
//
// Hooks for subclasses: `tidyCacheContents` and `clearExpiredCaches` do
// nothing in this class (nothing here expires); a subclass overrides them and
// removes what it judges stale with `removeCachesMatching`, which takes the
// files, the memory-cache entries and the meta items of every matching key
// while the meta lock is held. A subclass's cache is made and registered by
// `cacheWithName<Subclass>(name)`.
//
// Threads: every call from any thread; the memory cache, the meta list, the
// download table and the registry are guarded. Meta changes of reads and
// writes and meta saves run in order on the cache's serial queue; reads of
// `dataForKey(key, completion)` run on a concurrent read queue, writes on a
// concurrent write queue (two writes of one key are not ordered). Completions
// of the read-then-refresh family run on the caller's thread for the cached
// value of a synchronous read, else on the main queue; downloads answer on the
// main queue, at most 4 at once per cache.
// Ownership: a cache lives from its first request until the process ends.
// Failure: read, write and delete failures are logged, never reported: a read
// gives nothing, a failed write leaves the previous file (or none) and the
// meta list as they were. A failed download delivers no data.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/callback.h"
#include "platform/core/dispatch.h"
#include "platform/core/guarded.h"
#include "platform/core/notification_center.h"
#include "platform/core/operation_queue.h"
#include "platform/core/value.h"
#include "platform/http/http_client.h"

class XRAPIClient;

class XRCacheManager : public std::enable_shared_from_this<XRCacheManager> {
 public:
  enum class DataClass { None, Image };
  // (value or null, from cache, user info or null); runs once or twice.
  using Completion = platform::RepeatingCallback<void(const platform::Value& data, bool fromCache,
                                                      const platform::Value& userInfo)>;
  // The finishing callback of an update block: (new data or null, user info or null).
  using UpdateFinished = platform::OnceCallback<void(const platform::Value& data, const platform::Value& userInfo)>;
  using UpdateBlock = std::function<void(UpdateFinished finished)>;

  static constexpr const char* kVersionKey = "XRCacheManagerVersion";
  static constexpr const char* kVersion = "4.2";

  // The registered cache of the name, made, set up and registered on first request.
  static std::shared_ptr<XRCacheManager> cacheWithName(const std::string& name);
  static std::shared_ptr<XRCacheManager> sharedCacheManager();  // "shared"
  // "shared_images", of the image data class.
  static std::shared_ptr<XRCacheManager> sharedImageCacheManager();
  // Deletes the folder of every cache (files and meta lists).
  static void clearAllCache();
  // The start of the class (run once, before the first cache is made): when
  // the stored layout version is not "4.2", every cache is deleted; then
  // "4.2" is stored.
  static void clearCachesOfAnotherVersion();
  // The folder that holds every cache's folder.
  static std::string cachesContainerPath();

  // The registered cache of the name when it is a T; else, when no cache of
  // the name exists yet, a new T (made with T(name), then set up and
  // registered); nothing when the name belongs to a cache of another class.
  template <typename T>
  static std::shared_ptr<T> cacheWithName(const std::string& name) {
    return std::dynamic_pointer_cast<T>(
        registeredCache(name, [&name] { return std::shared_ptr<XRCacheManager>(new T(name)); }));
  }

  virtual ~XRCacheManager();
  XRCacheManager(const XRCacheManager&) = delete;
  XRCacheManager& operator=(const XRCacheManager&) = delete;

  const std::string& cacheName() const { return cacheName_; }
  const std::string& cacheStorageFolder() const { return cacheStorageFolder_; }
  bool useMemorySecondaryCache() const { return settings_.lock()->useMemorySecondaryCache; }
  void setUseMemorySecondaryCache(bool use) { settings_.lock()->useMemorySecondaryCache = use; }
  DataClass castCacheDataClass() const { return settings_.lock()->dataClass; }
  void setCastCacheDataClass(DataClass dataClass) { settings_.lock()->dataClass = dataClass; }

  // The value of the key, or null (synchronous).
  platform::Value dataForKey(const std::string& key);
  // Reads on the read queue; the completion gets (value, true, null) on the main queue.
  void dataForKey(const std::string& key,
                  platform::OnceCallback<void(const platform::Value&, bool, const platform::Value&)> completion);
  void cacheData(const platform::Value& data, const std::string& key);
  // Stores the value; `meta` (a Dict or null) goes into the key's meta item.
  void cacheData(const platform::Value& data, const platform::Value& meta, const std::string& key);
  // True when the meta list has an item for the key (the file is not looked at).
  bool cacheExistsForKey(const std::string& key) const;
  // Removes the meta item, the memory-cache entry and the file.
  void removeCacheForKey(const std::string& key);
  platform::Value metaForKey(const std::string& key) const;  // a Dict, or null
  platform::Value metaDataWithName(const std::string& name, const std::string& key) const;
  // Adds the entries of `meta` to the key's item (made when missing, appended to the list).
  void updateMeta(const platform::Value& meta, const std::string& key);
  void removeMetaForKey(const std::string& key);
  // The meta list: {"key", "meta"} items in the order keys were first recorded.
  platform::List cachedItemsMeta() const;
  // Meta updates since the last counted save.
  int updateMetaCount() const { return meta_.lock()->updateCount; }
  std::string filePathForCacheKey(const std::string& key) const;
  void clearCache();
  void clearMemoryCache();
  void saveCachedItemsMeta();
  // Hooks for subclasses; nothing here.
  virtual void tidyCacheContents() {}
  virtual void clearExpiredCaches() {}

  // Read-then-refresh through an update block (see above). `asyncRead` reads
  // on the read queue; the rest then runs on the main queue.
  void getCachedDataForKey(const std::string& key, UpdateBlock update, bool forceUpdate,
                           const platform::Value& defaultData, bool asyncRead, Completion completion);
  void getCachedDataForKey(const std::string& key, UpdateBlock update, Completion completion) {
    getCachedDataForKey(key, std::move(update), false, {}, false, std::move(completion));
  }
  void getCachedDataForKey(const std::string& key, UpdateBlock update, bool forceUpdate, Completion completion) {
    getCachedDataForKey(key, std::move(update), forceUpdate, {}, false, std::move(completion));
  }
  void getCachedDataForKey(const std::string& key, UpdateBlock update, bool forceUpdate,
                           const platform::Value& defaultData, Completion completion) {
    getCachedDataForKey(key, std::move(update), forceUpdate, defaultData, false, std::move(completion));
  }
  // Read-then-refresh through a download of `url` (empty: no refresh).
  void getCachedDataForKey(const std::string& key, const std::string& url, bool forceUpdate,
                           const platform::Value& defaultData, bool asyncRead, Completion completion);
  void getCachedDataForKey(const std::string& key, const std::string& url, Completion completion) {
    getCachedDataForKey(key, url, false, {}, false, std::move(completion));
  }
  void getCachedDataForKey(const std::string& key, const std::string& url, bool forceUpdate, Completion completion) {
    getCachedDataForKey(key, url, forceUpdate, {}, false, std::move(completion));
  }
  void getCachedDataForKey(const std::string& key, const std::string& url, bool forceUpdate,
                           const platform::Value& defaultData, Completion completion) {
    getCachedDataForKey(key, url, forceUpdate, defaultData, false, std::move(completion));
  }

  // `data` in the cache's data class, or null.
  platform::Value convertDataToCacheDataClass(const platform::Value& data) const;

  // The HTTP client of the downloads (plain GET, the body as bytes, answers
  // on the main queue).
  const platform::HTTPClient::Ptr& downloadManager() const { return downloadManager_; }

 protected:
  explicit XRCacheManager(std::string name);

  // Removes the file, the memory-cache entry and the meta item of every key
  // whose meta (a Dict) `matches`, under the meta lock; answers the keys
  // removed, in the list's order. A file that cannot be removed is logged
  // and keeps its key's item and entry (a later call tries again).
  using MetaPredicate = std::function<bool(const std::string& key, const platform::Value& meta)>;
  std::vector<std::string> removeCachesMatching(const MetaPredicate& matches);

 private:
  static std::shared_ptr<XRCacheManager> registeredCache(
      const std::string& name, const std::function<std::shared_ptr<XRCacheManager>()>& make);
  void setup();
  // True when the key's file is gone (also when there was none).
  bool removeFile(const std::string& key);
  // The stored value of the key, or null.
  platform::Value readValue(const std::string& key);
  void didRead(const std::string& key, const platform::Value& value);
  void writeValue(const platform::Value& data, const platform::Value& meta, const std::string& key);
  // Counts one meta update (the meta lock held by the caller): true when the
  // list should be saved now.
  static bool countUpdate(int& count);
  void download(const std::string& key, const std::string& url, UpdateFinished finished);
  void didDownload(const std::string& key, const platform::OperationPtr& operation, const platform::Value& data);

  struct Settings {
    bool useMemorySecondaryCache = false;
    DataClass dataClass = DataClass::None;
  };
  struct Meta {
    std::vector<std::string> order;  // keys, in the order first recorded
    std::map<std::string, platform::Value> items;  // key -> its meta Dict
    int updateCount = 0;
  };
  struct Download {
    platform::OperationPtr operation;
    std::string url;
    std::vector<UpdateFinished> waiting;  // the one that started it first
  };

  const std::string cacheName_;
  std::string cachesContainerPath_;
  std::string cacheStorageFolder_;
  platform::Guarded<Settings> settings_;
  platform::Guarded<Meta> meta_;
  platform::Guarded<std::map<std::string, platform::Value>> secondaryMemoryCache_;
  platform::Guarded<std::map<std::string, Download>> downloadingOperations_;
  platform::HTTPClient::Ptr downloadManager_;
  platform::OperationQueuePtr downloadQueue_;
  platform::DispatchQueuePtr operationQueue_;
  platform::DispatchQueuePtr diskReadQueue_;
  platform::DispatchQueuePtr diskWriteQueue_;
  platform::Observation resignActiveObservation_;
  platform::Observation memoryWarningObservation_;
};

// The cache of a client's class, named by the class (made on first request).
std::shared_ptr<XRCacheManager> cacheManager(const XRAPIClient& client);
