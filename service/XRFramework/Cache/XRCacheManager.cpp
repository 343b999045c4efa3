/*
 * Named on-disk caches of archived values, with an optional in-memory copy and a meta list per
 * cache. Each name maps to one XRCacheManager in a process-wide registry, which calls setup once
 * to make its folder, queues and download client and to load the saved meta list. Values are
 * written on a concurrent disk queue; the meta list (key order plus a dictionary per key with
 * hit_count, file_size and last_updated) is changed on the serial operation queue and saved every
 * 201st update and when the application resigns active. getCachedDataForKey delivers cached or
 * default data, then refreshes through an update block or a URL download that waiting callers of
 * the same key share.
 */
#include "service/XRFramework/Cache/XRCacheManager.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "platform/core/clock.h"
#include "platform/core/log.h"
#include "platform/core/weak_ptr.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/application.h"
#include "service/Utils/DigestAdditions.h"
#include "service/XRFramework/APIClient/XRAPIClient.h"

namespace {

constexpr platform::LogCategory kLog{"cache"};
constexpr const char* kMetasFileName = "metas";
// A meta list is saved when an update finds the counter at this number.
constexpr int kMetaUpdatesPerSave = 200;
// The number of operations each cache's download queue runs at once.
constexpr int kConcurrentDownloads = 4;

// Entries are never removed, so each named cache lives for the rest of the process.
struct Registry {
  std::mutex mu;
  std::map<std::string, std::shared_ptr<XRCacheManager>> caches;
};

// Runs clearCachesOfAnotherVersion before the first cache exists, so a version change wipes the
// container before any setup reads a meta list. The registry is never destroyed.
Registry& registry() {
  static Registry* instance = [] {
    XRCacheManager::clearCachesOfAnotherVersion();
    return new Registry();
  }();
  return *instance;
}

// Data shorter than the prefix never matches.
bool hasPrefix(const platform::Bytes& data, std::initializer_list<std::uint8_t> prefix) {
  return data.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), data.begin());
}

// PNG, JPEG or GIF bytes.
bool isImageData(const platform::Bytes& data) {
  // The standard file signatures of PNG, JPEG, GIF87a and GIF89a.
  return hasPrefix(data, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}) || hasPrefix(data, {0xFF, 0xD8, 0xFF}) ||
         hasPrefix(data, {'G', 'I', 'F', '8', '7', 'a'}) || hasPrefix(data, {'G', 'I', 'F', '8', '9', 'a'});
}

// Removes a folder and everything in it (links are removed, not followed).
void removeFolder(const std::string& path) {
  // The error_code overload reports failure instead of throwing; a folder that does not exist is
  // not an error.
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec) platform::logWarning(kLog, "cannot remove " + path + ": " + ec.message());
}

// A download run by the cache's download queue: a plain GET whose end
// finishes the operation.
class DownloadOperation : public platform::Operation {
 public:
  // Gets the operation and the body (null on failure); called once.
  using Done = std::function<void(const platform::OperationPtr& self, const platform::Value& body)>;
  DownloadOperation(platform::HTTPClient::Ptr client, std::string url, Done done)
      : client_(std::move(client)), url_(std::move(url)), done_(std::move(done)) {}

  // Asynchronous: main() returns before the transfer ends, and the operation ends only when
  // answer() calls finish().
  bool isAsynchronous() const override { return true; }

  // Cancels the operation and its transfer.
  void stop() {
    // If main() has not stored the transfer yet, its isCancelled checks catch this cancel instead.
    cancel();
    if (auto op = transfer_.get()) op->cancel();
  }

 protected:
  void main() override {
    // Both transfer callbacks hold this pointer, keeping the operation alive until the transfer
    // answers.
    auto self = std::static_pointer_cast<DownloadOperation>(shared_from_this());
    auto request = client_->requestWithMethod("GET", url_, platform::Value());
    // Answering null here still calls done_ and finish(), so callers waiting on this download are
    // never left hanging.
    if (!request || isCancelled()) {
      answer(platform::Value());
      return;
    }
    auto op = client_->operationWithRequest(
        *request, [self](const auto&, const platform::Value& body) { self->answer(body); },
        [self](const auto&, const platform::Error& error) {
          platform::logInfo(kLog, "download failed: " + error.localizedDescription());
          self->answer(platform::Value());
        });
    // The transfer is stored before it is enqueued so that stop() can reach it; the check after
    // enqueue covers a stop that came in between.
    transfer_.set(op);
    client_->enqueue(op);
    if (isCancelled()) op->cancel();
  }

 private:
  void answer(const platform::Value& body) {
    // Anything but non-empty bytes is passed on as null, the failure value.
    if (done_) done_(shared_from_this(), body.isBytes() && !body.bytes().empty() ? body : platform::Value());
    finish();
  }

  const platform::HTTPClient::Ptr client_;
  const std::string url_;
  const Done done_;
  platform::Guarded<platform::HTTPRequestOperation::Ptr> transfer_;
};

}  // namespace

// --- the class ---

std::string XRCacheManager::cachesContainerPath() {
  // <caches>/<bundle identifier>/XRCacheManager; every named cache has a subfolder here.
  return platform::Paths::join(
      platform::Paths::join(platform::Paths::caches(), platform::Bundle::main().bundleIdentifier()), "XRCacheManager");
}

void XRCacheManager::clearCachesOfAnotherVersion() {
  auto& defaults = platform::UserDefaults::standard();
  // When the stored version string differs from kVersion, every cache's files are removed; the
  // current version is then recorded either way.
  if (defaults.stringForKey(kVersionKey) != kVersion) clearAllCache();
  defaults.setString(kVersionKey, kVersion);
}

void XRCacheManager::clearAllCache() { removeFolder(cachesContainerPath()); }

std::shared_ptr<XRCacheManager> XRCacheManager::cacheWithName(const std::string& name) {
  // make runs only when the name is not registered yet; later calls with the same name return the
  // same instance.
  return registeredCache(name, [&name] { return std::shared_ptr<XRCacheManager>(new XRCacheManager(name)); });
}

std::shared_ptr<XRCacheManager> XRCacheManager::registeredCache(
    const std::string& name, const std::function<std::shared_ptr<XRCacheManager>()>& make) {
  Registry& r = registry();
  // The lock is held through make and setup, so two threads asking for a new name get one
  // instance, set up once. setup runs after the shared_ptr exists because it uses weak_from_this.
  std::lock_guard lock(r.mu);
  auto& cache = r.caches[name];
  if (!cache) {
    cache = make();
    cache->setup();
  }
  return cache;
}

std::shared_ptr<XRCacheManager> XRCacheManager::sharedCacheManager() { return cacheWithName("shared"); }

std::shared_ptr<XRCacheManager> XRCacheManager::sharedImageCacheManager() {
  // Sets Image only while the class is still None, so a class set elsewhere is kept; this check
  // runs on every call.
  auto cache = cacheWithName("shared_images");
  cache->settings_.with([](Settings& s) {
    if (s.dataClass == DataClass::None) s.dataClass = DataClass::Image;
  });
  return cache;
}

// The name is the client's demangled dynamic type, so each client class gets its own cache; if
// demangling fails the mangled name is used.
std::shared_ptr<XRCacheManager> cacheManager(const XRAPIClient& client) {
  const char* mangled = typeid(client).name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : mangled;
  std::free(demangled);
  return XRCacheManager::cacheWithName(name);
}

XRCacheManager::XRCacheManager(std::string name) : cacheName_(std::move(name)) {}

XRCacheManager::~XRCacheManager() = default;

void XRCacheManager::setup() {
  cachesContainerPath_ = cachesContainerPath();
  cacheStorageFolder_ = platform::Paths::join(cachesContainerPath_, cacheName_);
  platform::Paths::ensureFolder(cacheStorageFolder_);

  // The serial queue orders meta-list changes and notification handling; reads and writes run on
  // separate concurrent queues.
  operationQueue_ = platform::DispatchQueue::serial("XRCacheManager.OperationQueue." + cacheName_);
  diskReadQueue_ = platform::DispatchQueue::concurrent("XRCacheManager.DiskReadQueue." + cacheName_);
  diskWriteQueue_ = platform::DispatchQueue::concurrent("XRCacheManager.DiskWriteQueue." + cacheName_);
  downloadQueue_ = platform::OperationQueue::create("XRCacheManager.DownloadQueue." + cacheName_, kConcurrentDownloads);
  downloadManager_ = platform::HTTPClient::create();
  downloadManager_->setResponseSerializer(std::make_shared<platform::HTTPResponseSerializer>());

  // The meta list as saved: items with a text "key" and a Dict "meta".
  const std::string metasPath = platform::Paths::join(cacheStorageFolder_, kMetasFileName);
  if (platform::fileSystem().exists(metasPath)) {
    platform::OptionalError error;
    auto saved = platform::KeyedUnarchiver::unarchiveObjectWithFile(metasPath, &error);
    if (!saved) platform::logWarning(kLog, "meta list of " + cacheName_ + " unreadable: " + error->localizedDescription());
    auto meta = meta_.lock();
    // Items without a text "key", or repeating an earlier key, are skipped; a "meta" that is not a
    // dictionary becomes an empty one. An unreadable file leaves the list empty.
    for (const platform::Value& item : saved ? saved->list() : platform::List{}) {
      const platform::Value* key = item.find("key");
      if (!key || !key->isText() || meta->items.count(key->text())) continue;
      meta->order.push_back(key->text());
      meta->items[key->text()] = item["meta"].isDict() ? item["meta"] : platform::Value(platform::Dict{});
    }
  }

  // The observers get only a weak pointer, so they do not keep the cache alive. Resigning active
  // saves the meta list, then drops the memory cache.
  std::weak_ptr<XRCacheManager> weak = weak_from_this();
  resignActiveObservation_ = platform::NotificationCenter::defaultCenter().addObserver(
      platform::kApplicationWillResignActiveNotification, nullptr, operationQueue_,
      platform::bindWeak(weak, [](XRCacheManager& cache, const platform::Notification&) {
        cache.saveCachedItemsMeta();
        cache.clearMemoryCache();
      }));
  memoryWarningObservation_ = platform::NotificationCenter::defaultCenter().addObserver(
      platform::kApplicationDidReceiveMemoryWarningNotification, nullptr, operationQueue_,
      platform::bindWeak(weak, [](XRCacheManager& cache, const platform::Notification&) { cache.clearMemoryCache(); }));
}

// --- values ---

std::string XRCacheManager::filePathForCacheKey(const std::string& key) const {
  // Files are named by the SHA-1 hash of the key, so any key text gives a valid file name.
  return platform::Paths::join(cacheStorageFolder_, sha1HashString(key));
}

// Memory first, then the file; a missing or unreadable file gives null. A value read from disk is
// kept in memory only when the secondary cache is on and the value is not null.
platform::Value XRCacheManager::readValue(const std::string& key) {
  {
    auto memory = secondaryMemoryCache_.lock();
    if (auto it = memory->find(key); it != memory->end()) return it->second;
  }
  const std::string path = filePathForCacheKey(key);
  if (!platform::fileSystem().exists(path)) return platform::Value();
  platform::OptionalError error;
  auto value = platform::KeyedUnarchiver::unarchiveObjectWithFile(path, &error);
  if (!value) {
    platform::logWarning(kLog, "unreadable value in " + cacheName_ + ": " + error->localizedDescription());
    return platform::Value();
  }
  if (useMemorySecondaryCache() && !value->isNull()) (*secondaryMemoryCache_.lock())[key] = *value;
  return *value;
}

// Runs on the operation queue. A miss removes the key's meta, so metas whose file is gone are
// dropped on their first read; a hit adds one to hit_count.
void XRCacheManager::didRead(const std::string& key, const platform::Value& value) {
  const bool found = !value.isNull();
  operationQueue_->async([self = shared_from_this(), key, found] {
    if (!found) {
      self->removeMetaForKey(key);
      return;
    }
    bool save;
    {
      auto list = self->meta_.lock();
      auto it = list->items.find(key);
      if (it == list->items.end()) return;  // removed since the read: a hit does not bring it back
      it->second["hit_count"] = it->second["hit_count"].intValue() + 1;
      // The counter goes up by one per update; the call that finds it at 200 resets it and asks
      // for a save, so every 201st update saves.
      save = self->countUpdate(list->updateCount);
    }
    // Saved after the lock is released, because saving reads the list through cachedItemsMeta,
    // which takes the same lock.
    if (save) self->saveCachedItemsMeta();
  });
}

platform::Value XRCacheManager::dataForKey(const std::string& key) {
  platform::Value value = readValue(key);
  didRead(key, value);
  return value;
}

void XRCacheManager::dataForKey(
    const std::string& key, platform::OnceCallback<void(const platform::Value&, bool, const platform::Value&)> completion) {
  // Without a completion nothing is read and no meta is updated.
  if (!completion) return;
  diskReadQueue_->async(
      [self = shared_from_this(), key,
       completion = std::make_shared<decltype(completion)>(std::move(completion))]() mutable {
        // The read runs on the disk-read queue; the completion runs on the main queue with
        // fromCache true whether or not the key was found.
        platform::Value value = self->dataForKey(key);
        platform::DispatchQueue::main().async(
            [completion, value] { std::move(*completion)(value, true, platform::Value()); });
      });
}

void XRCacheManager::cacheData(const platform::Value& data, const std::string& key) {
  cacheData(data, platform::Value(), key);
}

void XRCacheManager::cacheData(const platform::Value& data, const platform::Value& meta, const std::string& key) {
  // The file is written later, but the memory copy changes at once, so a read right after this
  // call sees the new value when the secondary cache is on. Null data removes the memory copy.
  diskWriteQueue_->async([self = shared_from_this(), data, meta, key] { self->writeValue(data, meta, key); });
  if (!useMemorySecondaryCache()) return;
  auto memory = secondaryMemoryCache_.lock();
  if (data.isNull()) {
    memory->erase(key);
  } else {
    (*memory)[key] = data;
  }
}

void XRCacheManager::writeValue(const platform::Value& data, const platform::Value& meta, const std::string& key) {
  // Recreates the folder in case clearCache removed it.
  platform::Paths::ensureFolder(cacheStorageFolder_);
  const std::string path = filePathForCacheKey(key);
  platform::OptionalError error;
  if (!platform::KeyedArchiver::archiveRootObject(data, path, &error)) {
    platform::logWarning(kLog, "cannot store a value in " + cacheName_ + ": " + error->localizedDescription());
    return;
  }
  const auto info = platform::fileSystem().info(path);
  // The given meta dictionary is extended: for example {"etag": "x"} is stored as etag, file_size
  // and last_updated. Failed archiving leaves the meta list unchanged.
  platform::Value facts = meta.isDict() ? meta : platform::Value(platform::Dict{});
  // 0 when the size cannot be read.
  facts["file_size"] = info ? info->size : 0;
  facts["last_updated"] = platform::Date{platform::Clock::now()};
  operationQueue_->async([self = shared_from_this(), facts, key] { self->updateMeta(facts, key); });
}

void XRCacheManager::removeCacheForKey(const std::string& key) {
  removeMetaForKey(key);
  secondaryMemoryCache_.lock()->erase(key);
  removeFile(key);
}

bool XRCacheManager::removeFile(const std::string& key) {
  platform::OptionalError error;
  const std::string path = filePathForCacheKey(key);
  // A file that does not exist counts as removed.
  if (!platform::fileSystem().exists(path) || platform::fileSystem().remove(path, &error)) return true;
  platform::logWarning(kLog, "cannot remove a value of " + cacheName_ + ": " + error->localizedDescription());
  return false;
}

// The predicate runs with the meta list locked, so it must not call methods of this cache that
// lock that list.
std::vector<std::string> XRCacheManager::removeCachesMatching(const MetaPredicate& matches) {
  auto meta = meta_.lock();
  std::vector<std::string> removed;
  for (const std::string& key : meta->order) {
    // A file that stays keeps its item, so that a later call tries again.
    if (matches(key, meta->items.at(key)) && removeFile(key)) removed.push_back(key);
  }
  // Keys are collected first because erasing from order while looping over it would invalidate the
  // loop.
  for (const std::string& key : removed) {
    meta->items.erase(key);
    std::erase(meta->order, key);
    secondaryMemoryCache_.lock()->erase(key);
  }
  return removed;
}

// writeValue and saveCachedItemsMeta make the folder again when they next run.
void XRCacheManager::clearCache() { removeFolder(cacheStorageFolder_); }

void XRCacheManager::clearMemoryCache() { secondaryMemoryCache_.lock()->clear(); }

// --- the meta list ---

bool XRCacheManager::cacheExistsForKey(const std::string& key) const { return meta_.lock()->items.count(key) > 0; }

platform::Value XRCacheManager::metaForKey(const std::string& key) const {
  auto meta = meta_.lock();
  auto it = meta->items.find(key);
  return it == meta->items.end() ? platform::Value() : it->second;
}

platform::Value XRCacheManager::metaDataWithName(const std::string& name, const std::string& key) const {
  return metaForKey(key)[name];
}

// Takes the counter by reference so the caller updates it under its own lock.
bool XRCacheManager::countUpdate(int& count) {
  if (count >= kMetaUpdatesPerSave) {
    count = 0;
    return true;
  }
  ++count;
  return false;
}

// Runs on the operation queue. A new key goes to the end of the order; given names overwrite
// stored ones and other stored names are kept.
void XRCacheManager::updateMeta(const platform::Value& meta, const std::string& key) {
  bool save;
  {
    auto list = meta_.lock();
    auto [it, made] = list->items.try_emplace(key, platform::Dict{});
    if (made) list->order.push_back(key);
    for (const auto& [name, value] : meta.dict()) it->second[name] = value;
    save = countUpdate(list->updateCount);
  }
  if (save) operationQueue_->async([self = shared_from_this()] { self->saveCachedItemsMeta(); });
}

// order is searched only when the key was present.
void XRCacheManager::removeMetaForKey(const std::string& key) {
  auto meta = meta_.lock();
  if (meta->items.erase(key)) std::erase(meta->order, key);
}

platform::List XRCacheManager::cachedItemsMeta() const {
  auto meta = meta_.lock();
  platform::List items;
  items.reserve(meta->order.size());
  // at() relies on order and items holding the same keys, which every change to the list keeps.
  for (const std::string& key : meta->order) items.push_back(platform::Value{{"key", key}, {"meta", meta->items.at(key)}});
  return items;
}

// Rewrites the whole list, in order, as key/meta pairs.
void XRCacheManager::saveCachedItemsMeta() {
  platform::Paths::ensureFolder(cacheStorageFolder_);
  platform::OptionalError error;
  if (!platform::KeyedArchiver::archiveRootObject(cachedItemsMeta(),
                                                  platform::Paths::join(cacheStorageFolder_, kMetasFileName), &error)) {
    platform::logWarning(kLog, "cannot save metas of " + cacheName_ + ": " + error->localizedDescription());
    return;
  }
  platform::logDebug(kLog, "Save metas of " + cacheName_ + " ...");
}

// --- read-then-refresh ---

platform::Value XRCacheManager::convertDataToCacheDataClass(const platform::Value& data) const {
  // None accepts anything; Image keeps only bytes starting with an image signature. Anything
  // rejected becomes null, which the refresh treats as no new data.
  switch (castCacheDataClass()) {
    case DataClass::None:
      return data;
    case DataClass::Image:
      return data.isBytes() && isImageData(data.bytes()) ? data : platform::Value();
  }
  return platform::Value();
}

// The completion may run twice: once with cached or default data, once with fresh data. Example: a
// miss with default D and an update that answers null delivers D twice; a hit without forceUpdate
// delivers once and never updates.
void XRCacheManager::getCachedDataForKey(const std::string& key, UpdateBlock update, bool forceUpdate,
                                         const platform::Value& defaultData, bool asyncRead, Completion completion) {
  auto deliver = [completion](const platform::Value& data, bool fromCache, const platform::Value& userInfo) {
    if (completion) completion(data, fromCache, userInfo);
  };
  auto proceed = [self = shared_from_this(), key, update = std::move(update), forceUpdate, defaultData,
                  deliver](const platform::Value& cached) {
    if (!cached.isNull()) {
      deliver(cached, true, platform::Value());
    } else if (!defaultData.isNull()) {
      deliver(defaultData, true, platform::Value());
    }
    // No refresh when a cached value exists and no update is forced, or when there is no update
    // block.
    if ((!cached.isNull() && !forceUpdate) || !update) return;
    update([self, key, cached, defaultData, deliver](const platform::Value& data, const platform::Value& userInfo) {
      const platform::Value fresh = data.isNull() ? data : self->convertDataToCacheDataClass(data);
      if (!fresh.isNull()) {
        // Fresh data is stored and delivered with fromCache false.
        self->cacheData(fresh, key);
        deliver(fresh, false, userInfo);
      } else if (cached.isNull()) {
        deliver(defaultData, true, userInfo);
      }
    });
  };
  // With asyncRead the read runs on the disk-read queue and proceed on the main queue; otherwise
  // both run on the caller's thread.
  if (asyncRead) {
    dataForKey(key, [proceed](const platform::Value& cached, bool, const platform::Value&) { proceed(cached); });
  } else {
    proceed(dataForKey(key));
  }
}

void XRCacheManager::getCachedDataForKey(const std::string& key, const std::string& url, bool forceUpdate,
                                         const platform::Value& defaultData, bool asyncRead, Completion completion) {
  UpdateBlock update = [weak = weak_from_this(), key, url](UpdateFinished finished) {
    // With an empty URL finished is never called, so only the cached or default delivery happens.
    if (url.empty()) return;
    if (auto self = weak.lock()) self->download(key, url, std::move(finished));
  };
  getCachedDataForKey(key, std::move(update), forceUpdate, defaultData, asyncRead, std::move(completion));
}

// A second request for the same key and URL joins the running download. A different URL replaces
// it: the old waiters move to the new download and get the new URL's body, and the old operation
// is stopped outside the lock.
void XRCacheManager::download(const std::string& key, const std::string& url, UpdateFinished finished) {
  platform::OperationPtr replaced;
  std::shared_ptr<DownloadOperation> operation;
  {
    auto downloads = downloadingOperations_.lock();
    auto it = downloads->find(key);
    if (it != downloads->end() && it->second.url == url) {
      it->second.waiting.push_back(std::move(finished));
      return;
    }
    Download entry{nullptr, url, {}};
    entry.waiting.push_back(std::move(finished));
    if (it != downloads->end()) {
      replaced = it->second.operation;
      for (auto& waiting : it->second.waiting) entry.waiting.push_back(std::move(waiting));
      downloads->erase(it);
    }
    operation = std::make_shared<DownloadOperation>(
        downloadManager_, url,
        [weak = weak_from_this(), key](const platform::OperationPtr& op, const platform::Value& body) {
          // The result goes to the main queue; a destroyed cache drops it.
          platform::DispatchQueue::main().async(platform::bindWeak(weak, &XRCacheManager::didDownload, key, op, body));
        });
    entry.operation = operation;
    (*downloads)[key] = std::move(entry);
  }
  if (replaced) std::static_pointer_cast<DownloadOperation>(replaced)->stop();
  downloadQueue_->addOperation(operation);
}

void XRCacheManager::didDownload(const std::string& key, const platform::OperationPtr& operation,
                                 const platform::Value& data) {
  std::vector<UpdateFinished> waiting;
  {
    auto downloads = downloadingOperations_.lock();
    auto it = downloads->find(key);
    // A result from a replaced operation is ignored, since its waiters now belong to the new one.
    if (it == downloads->end() || it->second.operation != operation) return;  // replaced by another URL
    waiting = std::move(it->second.waiting);
    // The entry is removed before the waiters run, so a waiter that downloads the same key again
    // starts a new download.
    downloads->erase(it);
  }
  for (auto& finished : waiting) std::move(finished)(data, platform::Value());
}
