/*
 * Splits each call into work done at once on the memory store and work queued on the serial queue
 * io_. Only queued jobs read or change index_, total_ and savePending_, so those fields need no
 * lock. create calls start before handing out the cache, and start queues loadIndex, so every
 * later job sees the folder already reconciled with index.json. writeFile and removeFile keep
 * total_ equal to the sum of the entry sizes, and each asks saveIndexSoon for one deferred save.
 * Calls that must wait use io_->sync; completions are posted to the main queue.
 */
#include "platform/ui/image_cache.h"

#include <openssl/evp.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/core/check.h"
#include "platform/core/clock.h"
#include "platform/core/log.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/json.h"
#include "platform/foundation/paths.h"
#include "platform/image/codec.h"

namespace platform {

namespace {
constexpr LogCategory kLog{"imagecache"};
constexpr const char* kIndexName = "index.json";
constexpr const char* kTemporarySuffix = ".part";

// Hashes the key with OpenSSL's MD5 and spells each digest byte as two lower-case hex digits, high
// nibble first, so the 16-byte digest gives a 32-character name; a byte 0xA7 yields 10 → 'a', then
// 7 → '7'.
std::string md5Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

// Neither the mutex nor the slot is ever deleted, so a call made while static objects are being
// destroyed still finds them.
std::mutex& sharedMutex() {
  static std::mutex* mu = new std::mutex();  // lives for the whole process
  return *mu;
}
std::shared_ptr<ImageCache>& sharedSlot() {
  static auto* slot = new std::shared_ptr<ImageCache>();  // lives for the whole process
  return *slot;
}
}  // namespace

std::shared_ptr<ImageCache> ImageCache::sharedImageCache() {
  std::lock_guard lock(sharedMutex());
  auto& slot = sharedSlot();
  if (!slot) slot = create("default");
  return slot;
}

void ImageCache::resetSharedImageCache() {
  std::lock_guard lock(sharedMutex());
  sharedSlot().reset();
}

// start runs only once the shared_ptr owns the cache, because weak_from_this and shared_from_this
// have no owner to refer to while the constructor runs.
std::shared_ptr<ImageCache> ImageCache::create(const std::string& nameSpace) {
  std::shared_ptr<ImageCache> cache(new ImageCache(Paths::join(Paths::join(Paths::caches(), "ImageCache"), nameSpace)));
  cache->start();
  return cache;
}

ImageCache::ImageCache(std::string folder)
    : folder_(std::move(folder)), io_(DispatchQueue::serial("ImageCache.io")) {}

ImageCache::~ImageCache() = default;

void ImageCache::start() {
  // The observers capture a weak pointer, so the notification center never keeps the cache alive;
  // once the cache is gone they do nothing.
  std::weak_ptr<ImageCache> weak = weak_from_this();
  auto onLeave = [weak](const Notification&) {
    if (auto self = weak.lock()) self->cleanDisk();
  };
  background_ = NotificationCenter::defaultCenter().addObserver(kApplicationDidEnterBackgroundNotification, nullptr,
                                                                nullptr, onLeave);
  terminate_ = NotificationCenter::defaultCenter().addObserver(
      kApplicationWillTerminateNotification, nullptr, nullptr, [weak](const Notification&) {
        // The process is about to end: the clean finishes before the answer.
        if (auto self = weak.lock()) self->io_->sync([self] { self->clean(); });
      });
  // The job holds a strong reference, so the cache lives until its index is loaded even if the
  // caller drops it at once.
  io_->async([self = shared_from_this()] { self->loadIndex(); });
}

std::string ImageCache::cachePathForKey(const std::string& key) const { return Paths::join(folder_, md5Hex(key)); }

// --- the index (serial queue) ---

void ImageCache::loadIndex() {
  Paths::ensureFolder(folder_);
  // known holds what index.json records; it stays empty when the file is absent, unreadable or
  // damaged, and then every file is taken in as stored now.
  std::map<std::string, Entry> known;
  if (auto data = readFile(Paths::join(folder_, kIndexName))) {
    auto json = JSONSerialization::JSONObjectWithData(*data);
    if (json && json->isDict()) {
      for (const auto& [name, v] : (*json)["entries"].dict()) {
        known[name] = Entry{v["size"].intValue(), v["time"].doubleValue()};
      }
    } else {
      logWarning(kLog, "the image cache's index is damaged; it is made again from the folder");
    }
  }
  index_.clear();
  total_ = 0;
  bool changed = false;
  const double now = Clock::now();
  for (const std::string& name : fileSystem().list(folder_).value_or(std::vector<std::string>{})) {
    if (name == kIndexName) continue;
    const std::string path = Paths::join(folder_, name);
    // Files with the temporary suffix or ".tmp" are writes that never reached their rename; they
    // are deleted, not indexed.
    if (name.ends_with(kTemporarySuffix) || name.ends_with(".tmp")) {
      fileSystem().remove(path);
      continue;
    }
    auto info = fileSystem().info(path);
    if (!info || info->isDirectory) continue;
    auto it = known.find(name);
    // The size is always the file's real size; only the stored time comes from the index. A file
    // the index lacks, or whose size differs, marks the index as changed.
    Entry entry{static_cast<std::int64_t>(info->size), it != known.end() ? it->second.storedAt : now};
    if (it == known.end() || it->second.size != entry.size) changed = true;
    index_[name] = entry;
    total_ += entry.size;
  }
  // The count test catches entries dropped because their file is gone: an index of three names
  // over a folder holding two of them, sizes unchanged, leaves changed false, but 2 ≠ 3, so it is
  // saved.
  if (changed || index_.size() != known.size()) saveIndexSoon();
}

void ImageCache::saveIndexSoon() {
  // However many changes a run of jobs makes, only one save job is queued, behind the jobs already
  // waiting. The flag check inside skips the save when diskSize or diskCount has already written
  // it.
  if (savePending_) return;
  savePending_ = true;
  io_->async([self = shared_from_this()] {
    if (self->savePending_) self->saveIndex();
  });
}

void ImageCache::saveIndex() {
  // The flag is cleared first, so a failed save is tried again only when a later change calls
  // saveIndexSoon.
  savePending_ = false;
  Value entries = Dict{};
  for (const auto& [name, e] : index_) entries[name] = Value{{"size", e.size}, {"time", e.storedAt}};
  Value root{{"entries", entries}};
  auto text = JSONSerialization::stringWithJSONObject(root);
  OptionalError error;
  if (!text || !writeFileAtomically(Paths::join(folder_, kIndexName), *text, &error)) {
    logWarning(kLog, "the image cache's index was not saved: " + (error ? error->localizedDescription() : std::string("?")));
  }
}

// --- files (serial queue) ---

void ImageCache::writeFile(const std::string& key, const Bytes& bytes) {
  Paths::ensureFolder(folder_);
  const std::string name = md5Hex(key);
  const std::string path = Paths::join(folder_, name);
  // Writes go to "<name>.part" and are renamed only after a full write and close, so the final
  // name never holds a partial file; on failure the part file is removed and the index is left
  // alone.
  const std::string part = path + kTemporarySuffix;
  OptionalError error;
  auto file = fileSystem().openForWriting(part, WriteMode::Truncate, 0644, &error);
  bool ok = file && file->append(bytes.data(), bytes.size(), &error) && file->close(&error);
  ok = ok && fileSystem().rename(part, path, &error);
  if (!ok) {
    logWarning(kLog, "an image was not written to the disk cache: " + (error ? error->localizedDescription() : std::string("?")));
    fileSystem().remove(part);
    return;
  }
  // Replacing a key subtracts its old size first, so total_ counts each name once.
  if (auto it = index_.find(name); it != index_.end()) total_ -= it->second.size;
  index_[name] = Entry{static_cast<std::int64_t>(bytes.size()), Clock::now()};
  total_ += static_cast<std::int64_t>(bytes.size());
  // maxSize_ is read once, so the test and the trim use the same limit even if a setter runs on
  // another thread. The new entry has the newest time and goes last: with a limit of 100 and
  // entries of 40 (oldest), 50 and the new 30, the total of 120 drops to 80 once the 40 is
  // removed.
  if (const std::int64_t max = maxSize_; max > 0 && total_ > max) trimTo(max);
  saveIndexSoon();
}

void ImageCache::removeFile(const std::string& name) {
  fileSystem().remove(Paths::join(folder_, name));
  if (auto it = index_.find(name); it != index_.end()) {
    total_ -= it->second.size;
    index_.erase(it);
    saveIndexSoon();
  }
}

ImagePtr ImageCache::readFromDisk(const std::string& key) {
  const std::string name = md5Hex(key);
  if (!index_.contains(name)) return nullptr;
  auto data = readFile(Paths::join(folder_, name));
  if (!data) {
    removeFile(name);
    return nullptr;
  }
  OptionalError error;
  ImagePtr image = Image::imageWithData(*data, Image::scaleFromFileName(key), &error);
  if (!image) {
    logWarning(kLog, "a cached image no longer decodes and is removed: " + (error ? error->localizedDescription() : std::string()));
    removeFile(name);
    return nullptr;
  }
  return image;
}

void ImageCache::trimTo(std::int64_t maxSize) {
  // Pairs sort by stored time and then by name, so removal goes oldest first and stops as soon as
  // total_ is at or below maxSize.
  std::vector<std::pair<double, std::string>> byAge;
  for (const auto& [name, e] : index_) byAge.emplace_back(e.storedAt, name);
  std::sort(byAge.begin(), byAge.end());
  for (const auto& [time, name] : byAge) {
    if (total_ <= maxSize) break;
    removeFile(name);
  }
}

void ImageCache::clean() {
  // Expired names are gathered first because removeFile erases from index_ while the loop walks
  // it. Only ages strictly above the limit expire: with a limit of 100 at now = 110, an entry
  // stored at 0 (age 110) goes and one stored at 50 (age 60) stays.
  if (const double maxAge = maxAge_; maxAge > 0) {
    const double now = Clock::now();
    std::vector<std::string> expired;
    for (const auto& [name, e] : index_) {
      if (now - e.storedAt > maxAge) expired.push_back(name);
    }
    for (const auto& name : expired) removeFile(name);
  }
  if (const std::int64_t max = maxSize_; max > 0 && total_ > max) trimTo(max);
}

void ImageCache::answerOnMain(OnceCallback<void()> done) {
  if (!done) return;
  auto held = std::make_shared<OnceCallback<void()>>(std::move(done));
  DispatchQueue::main().async([held] { std::move(*held)(); });
}

// --- the public calls ---

ImagePtr ImageCache::imageFromMemoryCacheForKey(const std::string& key) const {
  return memory_.objectForKey(key).value_or(nullptr);
}

ImagePtr ImageCache::imageFromDiskCacheForKey(const std::string& key) {
  if (ImagePtr image = imageFromMemoryCacheForKey(key)) return image;
  ImagePtr image;
  // sync waits for every job queued before it, so a store issued earlier from this thread has
  // reached the disk before the read runs.
  io_->sync([&] { image = readFromDisk(key); });
  if (image) memory_.setObject(image, key);
  return image;
}

std::shared_ptr<ImageCacheQuery> ImageCache::queryDiskCacheForKey(const std::string& key, QueryDone done) {
  auto query = std::make_shared<ImageCacheQuery>();
  // With no callback nothing is read. A memory hit is answered on the calling thread before the
  // query is returned.
  if (!done) return query;
  if (ImagePtr image = imageFromMemoryCacheForKey(key)) {
    std::move(done)(image, ImageCacheType::Memory);
    return query;
  }
  auto held = std::make_shared<QueryDone>(std::move(done));
  io_->async([self = shared_from_this(), key, query, held] {
    // Cancellation is checked twice: before the read, to skip the disk work, and on the main
    // queue, so a cancel that lands after the read still suppresses done.
    if (query->isCancelled()) return;
    ImagePtr image = self->readFromDisk(key);
    if (image) self->memory_.setObject(image, key);
    DispatchQueue::main().async([query, image, held] {
      if (query->isCancelled()) return;
      std::move(*held)(image, image ? ImageCacheType::Disk : ImageCacheType::None);
    });
  });
  return query;
}

void ImageCache::storeImage(ImagePtr image, const std::string& key, bool toDisk) {
  if (!image) return;
  // Memory is filled synchronously, so a memory query right after this call hits while the disk
  // write is still queued.
  memory_.setObject(image, key);
  if (!toDisk) return;
  io_->async([self = shared_from_this(), image, key] {
    if (auto bytes = imagePNGRepresentation(*image)) {
      self->writeFile(key, *bytes);
    } else {
      logWarning(kLog, "an image could not be encoded for the disk cache");
    }
  });
}

void ImageCache::storeImage(ImagePtr image, Bytes bytes, const std::string& key) {
  if (!image) return;
  memory_.setObject(image, key);
  if (bytes.empty()) {
    storeImage(std::move(image), key, true);
    return;
  }
  io_->async([self = shared_from_this(), bytes = std::move(bytes), key] { self->writeFile(key, bytes); });
}

void ImageCache::removeImageForKey(const std::string& key, bool fromDisk, OnceCallback<void()> done) {
  memory_.removeObjectForKey(key);
  if (!fromDisk) {
    answerOnMain(std::move(done));
    return;
  }
  auto held = std::make_shared<OnceCallback<void()>>(std::move(done));
  io_->async([self = shared_from_this(), key, held] {
    self->removeFile(md5Hex(key));
    self->answerOnMain(std::move(*held));
  });
}

void ImageCache::clearMemory() { memory_.removeAllObjects(); }

void ImageCache::clearDisk(OnceCallback<void()> done) {
  auto held = std::make_shared<OnceCallback<void()>>(std::move(done));
  io_->async([self = shared_from_this(), held] {
    std::vector<std::string> names;
    for (const auto& [name, e] : self->index_) names.push_back(name);
    for (const auto& name : names) self->removeFile(name);
    self->answerOnMain(std::move(*held));
  });
}

void ImageCache::cleanDisk(OnceCallback<void()> done) {
  auto held = std::make_shared<OnceCallback<void()>>(std::move(done));
  io_->async([self = shared_from_this(), held] {
    self->clean();
    self->answerOnMain(std::move(*held));
  });
}

std::int64_t ImageCache::diskSize() {
  std::int64_t size = 0;
  io_->sync([&] {
    // Flushing a pending save here means that once these calls return, index.json agrees with the
    // totals they report.
    if (savePending_) saveIndex();
    size = total_;
  });
  return size;
}

std::size_t ImageCache::diskCount() {
  std::size_t count = 0;
  io_->sync([&] {
    if (savePending_) saveIndex();
    count = index_.size();
  });
  return count;
}

}  // namespace platform
