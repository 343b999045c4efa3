// ImageCache: the image download cache of the application, a memory store
// in front of a disk store, keyed by text (for downloads, the URL).
//
// Memory: a MemoryCache (memory_cache.h), so a memory warning empties it
// and only it. Disk: a folder ("<caches>/ImageCache/<namespace>"), one file
// per key named by the lower-case hexadecimal MD5 of the key, written and
// read through the file-system seam (platform/foundation/file_system.h),
// and an index ("index.json" in the folder) of each file's size and the
// time it was stored, on the platform clock (the seam keeps no dates, and
// the clock is virtual in tests). When the cache opens, files the index
// does not know are taken in as stored now, and index entries without a
// file are dropped, so a crash between a write and the index's save loses
// nothing but the age of a few files.
//
// Limits: `setMaxCacheSize` (bytes of files, 0 none) and `setMaxCacheAge`
// (seconds, 0 none; one week by default). The clean pass (`cleanDisk`)
// removes every entry older than the age limit, then the oldest entries
// until the files take no more than the size limit; it runs when the
// application enters the background or is about to terminate, and on
// demand. A store that takes the files past the size limit removes the
// oldest entries at once, so the disk never stays above it.
//
// Queries: `imageFromMemoryCacheForKey` answers the memory store at once.
// `queryDiskCacheForKey(key, done)` answers a memory hit at once (kind 2),
// else reads and decodes the file on the cache's serial queue and answers
// on the main queue: the image (then also kept in memory) with kind 1, or
// none with kind 0. It returns a query whose `cancel` (on the main thread)
// means `done` is never called. A file that no longer decodes is a miss
// and is removed. `imageFromDiskCacheForKey` is the blocking form (memory,
// then disk, waiting for the serial queue).
//
// Stores: `storeImage(image, key, toDisk)` keeps the image in memory and,
// with `toDisk`, its PNG form on disk; `storeImage(image, bytes, key)`
// keeps the downloaded bytes as the disk form. Disk writes, removals,
// `clearDisk` and `cleanDisk` run in order on the serial queue, their
// optional completions on the main queue. `diskSize` and `diskCount` wait
// for the queue and answer the index's totals after every earlier call,
// the index saved.
//
// Threads: every call from any thread, except that query completions and
// `cancel` belong to the main thread. Ownership: caches are shared
// (`create`, `sharedImageCache`); queued work holds the cache.
// `resetSharedImageCache` (tests) lets the next `sharedImageCache` open a
// new one under the current `Paths::caches()`.
// Failure: a failed write or read is logged and acts as a miss; a damaged
// index is rebuilt from the folder; nothing is thrown.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/core/callback.h"
#include "platform/core/dispatch.h"
#include "platform/core/guarded.h"
#include "platform/core/notification_center.h"
#include "platform/image/image.h"
#include "platform/ui/memory_cache.h"

namespace platform {

// The kind of a cache hit: none (a miss, or a download), disk, memory.
enum class ImageCacheType { None = 0, Disk = 1, Memory = 2 };

inline constexpr double kImageCacheDefaultMaxAge = 60 * 60 * 24 * 7;

// A running disk query; `cancel` before the answer means no answer.
class ImageCacheQuery {
 public:
  void cancel() { cancelled_ = true; }
  bool isCancelled() const { return cancelled_; }

 private:
  std::atomic<bool> cancelled_{false};
};

class ImageCache : public std::enable_shared_from_this<ImageCache> {
 public:
  using QueryDone = OnceCallback<void(ImagePtr image, ImageCacheType cacheType)>;

  static std::shared_ptr<ImageCache> sharedImageCache();
  static void resetSharedImageCache();
  // A cache whose disk store is the folder "<caches>/ImageCache/<name>".
  static std::shared_ptr<ImageCache> create(const std::string& nameSpace);
  ~ImageCache();
  ImageCache(const ImageCache&) = delete;
  ImageCache& operator=(const ImageCache&) = delete;

  const std::string& diskFolder() const { return folder_; }
  // The file a key is kept in.
  std::string cachePathForKey(const std::string& key) const;

  std::int64_t maxCacheSize() const { return maxSize_; }
  void setMaxCacheSize(std::int64_t bytes) { maxSize_ = bytes; }
  double maxCacheAge() const { return maxAge_; }
  void setMaxCacheAge(double seconds) { maxAge_ = seconds; }

  ImagePtr imageFromMemoryCacheForKey(const std::string& key) const;
  ImagePtr imageFromDiskCacheForKey(const std::string& key);
  std::shared_ptr<ImageCacheQuery> queryDiskCacheForKey(const std::string& key, QueryDone done);

  void storeImage(ImagePtr image, const std::string& key, bool toDisk = true);
  void storeImage(ImagePtr image, Bytes bytes, const std::string& key);
  void removeImageForKey(const std::string& key, bool fromDisk = true, OnceCallback<void()> done = {});

  void clearMemory();
  void clearDisk(OnceCallback<void()> done = {});
  void cleanDisk(OnceCallback<void()> done = {});
  std::int64_t diskSize();
  std::size_t diskCount();

 private:
  struct Entry {
    std::int64_t size = 0;
    double storedAt = 0;
  };
  explicit ImageCache(std::string folder);
  void start();
  // On the serial queue.
  void loadIndex();
  void saveIndexSoon();
  void saveIndex();
  void writeFile(const std::string& key, const Bytes& bytes);
  void removeFile(const std::string& name);
  ImagePtr readFromDisk(const std::string& key);
  void trimTo(std::int64_t maxSize);
  void clean();
  void answerOnMain(OnceCallback<void()> done);

  const std::string folder_;
  DispatchQueuePtr io_;
  MemoryCache<std::string, ImagePtr> memory_;
  std::atomic<std::int64_t> maxSize_{0};
  std::atomic<double> maxAge_{kImageCacheDefaultMaxAge};
  // Serial queue only.
  std::map<std::string, Entry> index_;
  std::int64_t total_ = 0;
  bool savePending_ = false;
  Observation background_;
  Observation terminate_;
};

}  // namespace platform
