/*
 * Keeps string-keyed platform::Value entries up to a capacity, evicting by insertion age, and
 * either holds values in memory or, in disk mode, writes each value to its own keyed-archive file
 * while the map keeps only a placeholder. Named caches live in a process-wide registry and
 * round-trip through one archive file holding capacity, key order, map, name and mode. Every cache
 * is built through `made`, which subscribes it to the application's resign and terminate
 * notifications and drops registry entries nothing else holds. Dropping an entry destroys that
 * cache, and its destructor saves it, so named caches reach disk on notifications, on destruction
 * or on explicit `save`.
 */
#include "scan/kit/FKMemoryCache.h"

#include <algorithm>

#include "platform/core/log.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/paths.h"
#include "platform/text/percent_encoding.h"
#include "platform/ui/application.h"
#include "service/Utils/DigestAdditions.h"

namespace {

constexpr platform::LogCategory kLog{"scan-kit"};
constexpr const char* kArchiveClass = "FKMemoryCache";

std::map<std::string, std::shared_ptr<FKMemoryCache>>& registry() {
  // The map is heap-allocated and never deleted, so static destruction at exit never destroys the
  // registered caches or runs their saving destructors.
  static auto* caches = new std::map<std::string, std::shared_ptr<FKMemoryCache>>();  // lives for the process
  return *caches;
}

// A path with no slash gives an empty folder.
std::string parentFolder(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

std::shared_ptr<FKMemoryCache> FKMemoryCache::made(std::shared_ptr<FKMemoryCache> cache) {
  // The observers hold only a weak pointer, so they never keep a cache alive; after the cache is
  // gone, `lock` fails and the notification does nothing.
  std::weak_ptr<FKMemoryCache> weak = cache;
  for (const char* name : {platform::kApplicationWillTerminateNotification,
                           platform::kApplicationWillResignActiveNotification}) {
    cache->observations_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
        name, nullptr, nullptr, [weak](const platform::Notification&) {
          if (auto c = weak.lock()) c->saveCache();
        }));
  }
  auto& caches = registry();
  for (auto it = caches.begin(); it != caches.end();) {
    // A use count of 1 means the registry is the only holder. Erasing that entry destroys the
    // cache, and a named cache saves itself as it goes. Unregistered caches are never entries
    // here.
    it = it->second.use_count() == 1 ? caches.erase(it) : std::next(it);
  }
  return cache;
}

std::shared_ptr<FKMemoryCache> FKMemoryCache::init(std::uint64_t capacity) {
  return made(std::shared_ptr<FKMemoryCache>(new FKMemoryCache(capacity)));
}

std::shared_ptr<FKMemoryCache> FKMemoryCache::sharedCache() {
  // The shared caches are unnamed and unregistered, so their `save` answers false and writes
  // nothing unless a name is set.
  static auto* cache = new std::shared_ptr<FKMemoryCache>(init());
  return *cache;
}

std::shared_ptr<FKMemoryCache> FKMemoryCache::sharedImageCache() {
  static auto* cache = new std::shared_ptr<FKMemoryCache>(init());
  return *cache;
}

std::shared_ptr<FKMemoryCache> FKMemoryCache::sharedLargeImageCache() {
  static auto* cache = new std::shared_ptr<FKMemoryCache>(init(10));
  return *cache;
}

std::shared_ptr<FKMemoryCache> FKMemoryCache::cacheWithName(const std::string& name) { return initWithName(name); }

std::shared_ptr<FKMemoryCache> FKMemoryCache::initWithName(const std::string& name) {
  std::shared_ptr<FKMemoryCache> cache;
  // Lookup order is the registry, then the archive file, then a new default cache. The name is
  // always overwritten afterwards, so an archive's stored name never wins over the requested one.
  if (auto it = registry().find(name); it != registry().end()) cache = it->second;
  if (!cache) cache = memoryCacheFromArchivedFile(cacheFilePathForName(name));
  if (!cache) cache = init();
  cache->name_ = name;
  registry()[name] = cache;
  return cache;
}

std::vector<std::string> FKMemoryCache::registeredNames() {
  std::vector<std::string> names;
  for (const auto& [name, cache] : registry()) names.push_back(name);
  return names;
}

FKMemoryCache::~FKMemoryCache() {
  // The observations go first so that no notification can reach the cache while it saves itself
  // for the last time.
  observations_.clear();
  save();
}

std::string FKMemoryCache::cacheFilePathForName(const std::string& name) {
  // For example, "scan history" becomes ".../Caches/scan%20history", as the tests expect.
  return platform::Paths::join(platform::Paths::join(platform::Paths::caches(), "Caches"),
                               platform::percentEscape(name, platform::PercentEscapeSet::legacy()));
}

std::string FKMemoryCache::cacheDataFilePathForName(const std::string& name, const std::string& key) {
  // Hashing the key keeps any key's characters out of the file name; every value file of a cache
  // sits in the archive path plus "_files".
  return platform::Paths::join(cacheFilePathForName(name) + "_files", md5HashString(platform::Bytes(key.begin(), key.end())));
}

platform::Bytes FKMemoryCache::md5Hash(const platform::Bytes& data) { return ::md5Hash(data); }

std::string FKMemoryCache::md5HashString(const platform::Bytes& data) { return ::md5HashString(data); }

std::shared_ptr<FKMemoryCache> FKMemoryCache::memoryCacheFromArchivedFile(const std::string& path) {
  // A missing file gives null silently; only an unreadable archive or one of another class is
  // logged.
  if (!platform::fileSystem().exists(path)) return nullptr;
  platform::OptionalError error;
  auto root = platform::KeyedUnarchiver::unarchiveObjectWithFile(path, &error);
  if (!root || platform::archivedClassName(*root) != kArchiveClass) {
    platform::logWarning(kLog, "the cache archive " + path + " cannot be read (" +
                                   (error ? error->localizedDescription() : std::string("not a cache")) +
                                   "); a new cache is made");
    return nullptr;
  }
  const platform::Value& v = *root;
  // A missing, non-numeric or non-positive capacity falls back to the default. For example, an
  // absent value gives 0, and then 1001.
  const std::int64_t capacity = v["cacheCapacity"].isNumber() ? v["cacheCapacity"].intValue() : 0;
  auto cache = init(capacity > 0 ? static_cast<std::uint64_t>(capacity) : kDefaultCapacity);
  // Map entries are copied as stored, so in disk mode they are the empty-string placeholders and
  // the values stay in their files.
  for (const auto& [key, value] : v["maps"].dict()) cache->map_[key] = value;
  for (const auto& key : v["keys"].list()) {
    // Non-text entries and repeated keys are skipped, so the key list holds each key once.
    if (key.isText() && std::find(cache->keys_.begin(), cache->keys_.end(), key.text()) == cache->keys_.end()) {
      cache->keys_.push_back(key.text());
    }
  }
  cache->name_ = v["name"].text();
  cache->dataSaveToDisk_ = v["dataSaveToDisk"].boolValue();
  return cache;
}

platform::Value FKMemoryCache::objectForKey(const std::string& key) const {
  // Disk mode looks only for the key's value file, so a value written by an earlier process is
  // found even though `map_` holds just a placeholder.
  if (dataSaveToDisk_) {
    const std::string path = cacheDataFilePathForName(name_, key);
    if (!platform::fileSystem().exists(path)) return {};
    platform::OptionalError error;
    auto value = platform::KeyedUnarchiver::unarchiveObjectWithFile(path, &error);
    if (!value) {
      platform::logWarning(kLog, "the cached value file " + path + " cannot be read: " +
                                     (error ? error->localizedDescription() : std::string("unknown")));
      return {};
    }
    return *value;
  }
  auto it = map_.find(key);
  return it == map_.end() ? platform::Value() : it->second;
}

void FKMemoryCache::cacheObject(const platform::Value& value, const std::string& key) {
  // A null value changes nothing, and an already stored key is left as it was.
  if (value.isNull()) return;
  // Removing a present key first and appending it below makes a re-stored key the newest. With
  // capacity 2, storing a, b, a, c leaves a, c.
  if (map_.count(key)) {
    removeObjectForKey(key);
    keys_.erase(std::remove(keys_.begin(), keys_.end(), key), keys_.end());
  }
  platform::Value stored = value;
  if (dataSaveToDisk_) {
    const std::string path = cacheDataFilePathForName(name_, key);
    platform::Paths::ensureFolder(parentFolder(path));
    platform::OptionalError error;
    if (!platform::KeyedArchiver::archiveRootObject(value, path, &error)) {
      platform::logWarning(kLog, "a cached value could not be written to " + path + ": " +
                                     (error ? error->localizedDescription() : std::string("unknown")));
    }
    // In disk mode only an empty-string placeholder is kept in memory. The key is recorded even
    // when the file write failed, which is logged.
    stored = platform::Value(std::string());
  }
  map_[key] = std::move(stored);
  if (std::find(keys_.begin(), keys_.end(), key) == keys_.end()) keys_.push_back(key);
  // Each call adds at most one key, so one eviction restores the limit. With capacity 2, storing
  // a, b, c gives a, b, c, and then b, c.
  if (keys_.size() > capacity_) evictOldest();
}

void FKMemoryCache::evictOldest() {
  if (keys_.empty()) return;
  // The key is copied because `removeObjectForKey` erases it from `keys_`, which would leave a
  // reference dangling.
  const std::string oldest = keys_.front();
  removeObjectForKey(oldest);
}

void FKMemoryCache::removeObjectForKey(const std::string& key) {
  map_.erase(key);
  // The key goes too, so that it is neither listed nor counted against the capacity.
  keys_.erase(std::remove(keys_.begin(), keys_.end(), key), keys_.end());
  if (dataSaveToDisk_) platform::removeItem(cacheDataFilePathForName(name_, key));
}

void FKMemoryCache::removeAllObjects() {
  // The loop runs over a copy because each removal edits `keys_`.
  const auto keys = keys_;
  for (const auto& key : keys) removeObjectForKey(key);
  keys_.clear();
}

void FKMemoryCache::setCapacity(std::uint64_t capacity) {
  // Only shrinking evicts, oldest first. With keys b, c, capacity 1 leaves c; capacity 0 empties
  // the cache.
  if (capacity < capacity_) {
    while (keys_.size() > capacity) evictOldest();
  }
  capacity_ = capacity;
}

platform::Value FKMemoryCache::archived() const {
  platform::List keys;
  for (const auto& key : keys_) keys.push_back(platform::Value(key));
  platform::Dict maps;
  for (const auto& [key, value] : map_) maps[key] = value;
  return platform::archivedObject(kArchiveClass,
                                  {{"cacheCapacity", platform::Value(static_cast<std::int32_t>(capacity_))},
                                   {"keys", platform::Value(std::move(keys))},
                                   {"maps", platform::Value(std::move(maps))},
                                   {"name", platform::Value(name_)},
                                   {"dataSaveToDisk", platform::Value(dataSaveToDisk_)}});
}

bool FKMemoryCache::save() {
  // An unnamed cache has no archive path and answers false without writing.
  if (name_.empty()) return false;
  return saveToFile(cacheFilePathForName(name_));
}

bool FKMemoryCache::saveToFile(const std::string& path) {
  // The Caches folder is created first, since a fresh caches directory may lack it.
  platform::Paths::ensureFolder(parentFolder(path));
  platform::OptionalError error;
  if (!platform::KeyedArchiver::archiveRootObject(archived(), path, &error)) {
    platform::logWarning(kLog, "the cache " + name_ + " could not be saved: " +
                                   (error ? error->localizedDescription() : std::string("unknown")));
    return false;
  }
  return true;
}

void FKMemoryCache::saveCache() { save(); }

void FKMemoryCache::clearAllMemoryCache() {
  // Only the files go, that is, the value-file folder and then the archive. The keys and map stay,
  // so in disk mode the listed keys afterwards read as null.
  const std::string archive = cacheFilePathForName(name_);
  auto& fs = platform::fileSystem();
  if (fs.exists(archive + "_files")) platform::removeItem(archive + "_files");
  if (fs.exists(archive)) platform::removeItem(archive);
}
