/*
 * Stores packages of bytes in a persistent keyed file under keys that carry a level, a time stamp
 * and a random number, and hands them out in batches. Every public call first takes the shared
 * recursive lock "opt_lock", so saving, batching, releasing and cleaning never interleave. A batch
 * from nextPackedPackage goes back to releaseRecordPackage, which removes exactly the keys listed
 * in its handles. checkTotalPackageSize fills the two counters that checkAndcleanRecordPackages
 * and onSwitchBackground read, so the count has to run before the clean.
 */
#include "tracking/Tracker/QKRecordManager.h"

#include <algorithm>

#include "platform/core/named_lock.h"
#include "platform/text/format.h"
#include "tracking/Store/QKStoreNames.h"
#include "tracking/Tracker/QKLogger.h"
#include "tracking/Tracker/QKRuntime.h"
#include "tracking/Tracker/QKUtils.h"
#include "tracking/Tracker/QKVariables.h"

using platform::Bytes;

namespace {

// The lock is looked up by name on each call, so every QKRecordManager instance shares the same
// one.
std::recursive_mutex& optLock() { return platform::namedLock("opt_lock"); }

// The package bytes under `key`; nothing for a missing, empty or non-bytes value.
std::optional<Bytes> packageBytes(const QKPersistentFile& file, const std::string& key) {
  const std::optional<platform::Value> value = file.objectForKey(key);
  // A non-bytes or zero-length value counts as absent, so callers skip it; checkTotalPackageSize
  // still counts its key.
  if (!value || !value->isBytes() || value->bytes().empty()) return std::nullopt;
  return value->bytes();
}

// Keys compare as plain text, so descending order puts "Res_9_" before "Res_8_". Within one level,
// for time stamps of equal length, the later package comes first.
std::vector<std::string> sortedKeys(const QKPersistentFile& file, bool ascending) {
  std::vector<std::string> keys = file.allKeys();
  if (ascending) {
    std::sort(keys.begin(), keys.end());
  } else {
    std::sort(keys.begin(), keys.end(), std::greater<>());
  }
  return keys;
}

bool endsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

QKRecordManager::QKRecordManager()
    : file_(QKPersistentFile::createWithFile(kQKSystemConfigFolder, kQKPackageFile, QKPersistentFile::trackerFile())) {}

std::string QKRecordManager::generateKey(int level, bool delay) {
  // The clamp keeps the level to one digit: 12 becomes 9 and -1 becomes 0. The cast makes a random
  // 0xFFFFFFFE print as -2. Keys saved in the same second differ only in the random part.
  const std::string key = platform::stringWithFormat("Res_%d_%lld_%d", std::clamp(level, 0, 9), QKUtils::timestamp(),
                                                     static_cast<std::int32_t>(QKUtils::nextInt()));
  return delay ? key + "_delay" : key;
}

bool QKRecordManager::isPackageLevelEqual(std::string_view key, std::string_view expect) {
  // This is a substring test, not a parse: it answers true when `expect` appears anywhere in the
  // key, for example "_9_" in "Res_9_1700000000_7".
  return key.find(expect) != std::string_view::npos;
}

bool QKRecordManager::delayMode() const {
  // Delay mode is off when there is no runtime or no variables.
  auto runtime = mRuntime();
  auto variables = runtime ? runtime->mVariables() : nullptr;
  return variables && variables->mIsDelay();
}

std::optional<std::string> QKRecordManager::saveRecordPackage(int level, const Bytes& data, bool delay) {
  // Empty data is refused before the lock is taken, so no key is made for it.
  if (data.empty() || !file_) return std::nullopt;
  std::lock_guard hold(optLock());
  const std::string key = generateKey(level, delay);
  file_->setObject(platform::Value(data), key);
  // On a failed commit the value stays set in the file object, but the caller gets no key.
  if (!file_->commit()) return std::nullopt;
  QKLogger::i(1, "SaveRecordPackage", "Size:%d", data.size());
  return key;
}

std::shared_ptr<QKPackedPackageResult> QKRecordManager::package(const std::string& key) const {
  if (!file_) return nullptr;
  std::lock_guard hold(optLock());
  const std::optional<Bytes> bytes = packageBytes(*file_, key);
  if (!bytes) return nullptr;
  auto result = std::make_shared<QKPackedPackageResult>();
  result->appendData(*bytes);
  result->addHandle(key);
  return result;
}

std::shared_ptr<QKPackedPackageResult> QKRecordManager::nextPackedPackage(std::int32_t window) const {
  if (!file_) return nullptr;
  std::lock_guard hold(optLock());
  const std::vector<std::string> keys = sortedKeys(*file_, false);
  if (keys.empty()) return nullptr;
  // Delay mode is read once, so it stays the same for the whole walk.
  const bool delay = delayMode();
  auto batch = std::make_shared<QKPackedPackageResult>();
  std::shared_ptr<QKPackedPackageResult> first;
  std::string level;
  for (const std::string& key : keys) {
    // In delay mode, delayed packages stay in the store for a later call made outside delay mode.
    if (delay && endsWith(key, "delay")) continue;
    // Once level 9 or 8 is fixed, a key of another level or a full level batch ends the walk.
    // Lower levels never set `level`, so they mix freely and only the window stops them.
    if (!level.empty()) {
      const std::size_t count = batch->mHandles().size();
      if (!isPackageLevelEqual(key, level) || (level == "_9_" && count >= kMaxLevel9Batch) ||
          (level == "_8_" && count >= kMaxLevel8Batch))
        break;
    } else if (isPackageLevelEqual(key, "_9_")) {
      level = "_9_";
    } else if (isPackageLevelEqual(key, "_8_")) {
      level = "_8_";
    }
    // The level is fixed before the bytes are checked, so a key without usable bytes can still fix
    // the level.
    const std::optional<Bytes> bytes = packageBytes(*file_, key);
    if (!bytes) continue;
    // `first` keeps the first usable package, whatever the window, as the fallback.
    if (!first) {
      first = std::make_shared<QKPackedPackageResult>();
      first->appendData(*bytes);
      first->addHandle(key);
    }
    // The window is checked before appending. With a window of 3000 and three 1000-byte packages,
    // adding the third would reach 3000, so the batch holds two.
    if (static_cast<std::int64_t>(batch->mData().size() + bytes->size()) >= window) break;
    batch->appendData(*bytes);
    batch->addHandle(key);
    QKLogger::i(1, "NextPackedPackage", "%@", key);
  }
  // An empty batch means the first usable package already met the window, so it goes out alone.
  // When no key held bytes, `first` is null as well.
  return batch->mData().empty() ? first : batch;
}

bool QKRecordManager::releaseRecordPackage(const std::shared_ptr<QKPackedPackageResult>& result) {
  if (!result || result->mHandles().empty() || !file_) return false;
  std::lock_guard hold(optLock());
  for (const std::string& key : result->mHandles()) {
    file_->removeObjectForKey(key);
    QKLogger::i(1, "ReleaseRecordPackage", "%@", key);
  }
  // One commit runs after all removals, so the answer covers the whole batch.
  return file_->commit();
}

bool QKRecordManager::saveData() {
  std::lock_guard hold(optLock());
  return file_ && file_->commit();
}

bool QKRecordManager::clear() {
  std::lock_guard hold(optLock());
  return file_ && file_->clear();
}

void QKRecordManager::checkTotalPackageSize() {
  std::lock_guard hold(optLock());
  // The counters are reset before the file check, so a missing file reads as zero packages of zero
  // bytes.
  totalPackageSize_ = 0;
  packageCount_ = 0;
  if (!file_) return;
  for (const std::string& key : file_->allKeys()) {
    // Every key adds to the count; only usable bytes add to the size.
    ++packageCount_;
    if (const std::optional<Bytes> bytes = packageBytes(*file_, key)) totalPackageSize_ += bytes->size();
  }
}

void QKRecordManager::checkAndcleanRecordPackages() {
  std::lock_guard hold(optLock());
  // This uses the counters from the last checkTotalPackageSize and does not recount.
  if (!file_ || totalPackageSize_ <= kCleanThreshold) return;
  // For example, 10 packages give 2.5; two removals bring it to 1.5 and then 0.5, and the walk
  // stops.
  double allowance = static_cast<double>(packageCount_) * 0.25;
  bool removed = false;
  for (const std::string& key : sortedKeys(*file_, true)) {
    // Only levels 1 to 5 can be removed. Keys of levels 0 and 6 to 9 are passed over, and the walk
    // moves on to the next key.
    for (const char* level : {"_5_", "_4_", "_3_", "_2_", "_1_"}) {
      if (!isPackageLevelEqual(key, level)) continue;
      file_->removeObjectForKey(key);
      QKLogger::i(1, "CleanRecordPackage", "%@", key);
      allowance -= 1;
      removed = true;
      break;
    }
    // This runs after every key, removed or not. With fewer than 4 packages the allowance starts
    // below 1, so only the oldest key is examined.
    if (allowance < 1) break;
  }
  if (removed) {
    file_->commit();
  } else {
    // When nothing could be removed, the whole store is dropped, level-9 packages included.
    file_->clear();
  }
}

std::int64_t QKRecordManager::mTotalPackageSize() const {
  std::lock_guard hold(optLock());
  return totalPackageSize_;
}

std::uint64_t QKRecordManager::mPackageCount() const {
  std::lock_guard hold(optLock());
  return packageCount_;
}

void QKRecordManager::onPreStart() {
  checkTotalPackageSize();
  checkAndcleanRecordPackages();
}

void QKRecordManager::onSwitchBackground() {
  // This reads the size from the last count, so growth since then goes unseen until the next
  // count.
  if (mTotalPackageSize() <= kCleanThreshold) return;
  checkTotalPackageSize();
  checkAndcleanRecordPackages();
}
