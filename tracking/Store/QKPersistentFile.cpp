/*
 * Implements the keyed property-list file. The constructor makes the folder and reads the file
 * once; after that, calls work on the in-memory dictionary data_, and only save and clear write it
 * back. Two locks are used. The per-object recursive mutex_ guards data_ and readFailed_. The
 * process-wide diskMutex serialises every object's file writes with the removal of stale
 * temporaries. Where both are taken, as in save and in load under the constructor or reload,
 * mutex_ comes first.
 */
#include "tracking/Store/QKPersistentFile.h"

#include <algorithm>

#include "platform/core/log.h"
#include "platform/foundation/device.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/property_list.h"
#include "platform/text/format.h"
#include "platform/text/string_ops.h"
#include "service/Core/Common/CommonUtil.h"
#include "tracking/MiniTracker/QKMCLogger.h"

using platform::Dict;
using platform::Value;

namespace {

constexpr platform::LogCategory kLog{"trackerstore"};

// Writes of every file object and the removal of stale temporaries, so that
// one object never removes the temporary file another is writing.
std::mutex& diskMutex() {
  // A function-local static, so it is built once on first use, even when threads race to it.
  static std::mutex mutex;
  return mutex;
}

}  // namespace

std::shared_ptr<QKPersistentFile> QKPersistentFile::createWithFile(std::string_view folder, std::string_view file,
                                                                   Options options) {
  // Each name must pass isSafeFileName before any path is built; the tests show "", "a/b" and ".."
  // refused. Example: ".QKSystemConfig" and "QKMCLog" give "<documents>/.QKSystemConfig/QKMCLog".
  if (!CommonUtil::isSafeFileName(folder) || !CommonUtil::isSafeFileName(file)) return nullptr;
  const std::string folderPath = platform::stringWithFormat("%@/%@", platform::Paths::documents(), folder);
  const std::string filePath = platform::stringWithFormat("%@/%@", folderPath, file);
  return std::make_shared<QKPersistentFile>(folderPath, filePath, options);
}

QKPersistentFile::QKPersistentFile(std::string folderPath, std::string filePath, Options options)
    : folderPath_(std::move(folderPath)), filePath_(std::move(filePath)), options_(options) {
  // checkPath and load run with mutex_ held, the same state in which reload calls load.
  std::lock_guard hold(mutex_);
  checkPath();
  load();
}

void QKPersistentFile::checkPath() {
  platform::FileSystem& files = platform::fileSystem();
  // An existing folder returns here, so the backup marker goes only on a folder this call made.
  if (files.info(folderPath_)) return;
  platform::OptionalError error;
  // On failure the object still works in memory; load then finds no file and starts empty.
  if (!files.makeFolder(folderPath_, &error)) {
    platform::logWarning(kLog, "cannot make " + folderPath_ + ": " + (error ? error->localizedDescription() : ""));
    return;
  }
  if (!options_.excludeFolderFromBackup) return;
  // Systems before 5.0.1 keep no such marker.
  if (platform::numericCompare(platform::Device::current().systemVersion(), "5.0.1") < 0) return;
  if (!platform::setExcludedFromBackup(folderPath_, true, &error)) {
    platform::logError(kLog, platform::stringWithFormat("Error excluding %@ from backup %@", folderPath_,
                                                        error ? error->localizedDescription() : std::string()));
  }
}

void QKPersistentFile::load() {
  {
    // Under the disk lock, so this cannot remove the temporary file another object is writing.
    std::lock_guard disk(diskMutex());
    platform::removeStaleTemporaries(filePath_);
  }
  // Cleared on every load, so a reload that reads cleanly drops an earlier failure.
  readFailed_ = false;
  if (!platform::fileSystem().info(filePath_)) {
    // A missing file keeps the current content on reload and creates an empty one only at first
    // opening.
    if (!data_) data_ = std::make_shared<Dict>();
    return;
  }
  platform::OptionalError error;
  if (std::optional<Dict> stored = platform::PropertyList::dictionaryWithContentsOfFile(filePath_, &error)) {
    // A new shared dictionary replaces data_, so a live dictionary handed out earlier is no longer
    // the content.
    data_ = std::make_shared<Dict>(std::move(*stored));
    return;
  }
  readFailed_ = true;
  data_ = std::make_shared<Dict>();
  std::lock_guard disk(diskMutex());
  // Moved aside under the disk lock; the next save writes a fresh file at the old path. A failed
  // move is logged as "nowhere".
  const std::optional<std::string> aside = platform::moveAside(filePath_);
  platform::logWarning(kLog, filePath_ + " does not read as a dictionary (" +
                                 (error ? error->localizedDescription() : std::string()) + "); moved to " +
                                 aside.value_or("nowhere") + ", starting empty");
}

bool QKPersistentFile::readFailed() const {
  std::lock_guard hold(mutex_);
  return readFailed_;
}

std::shared_ptr<Dict> QKPersistentFile::dataDict() {
  std::lock_guard hold(mutex_);
  // The lock covers only the hand-out. With copies, each call gives a fresh dictionary whose
  // changes never reach the content. Otherwise it gives data_ itself, changed later without this
  // lock.
  return options_.handsOutCopies ? std::make_shared<Dict>(*data_) : data_;
}

void QKPersistentFile::setDataDict(const Dict& dict) {
  std::lock_guard hold(mutex_);
  data_ = std::make_shared<Dict>(dict);
}

void QKPersistentFile::setObject(const Value& value, std::string_view key) {
  // Checked before locking; a null value never enters the dictionary.
  if (value.isNull()) return;
  std::lock_guard hold(mutex_);
  (*data_)[std::string(key)] = value;
}

void QKPersistentFile::removeObjectForKey(std::string_view key) {
  std::lock_guard hold(mutex_);
  if (auto it = data_->find(key); it != data_->end()) data_->erase(it);
}

void QKPersistentFile::removeLogs(const std::vector<std::string>& keys) {
  std::lock_guard hold(mutex_);
  for (const std::string& key : keys) data_->erase(key);
}

std::optional<Value> QKPersistentFile::objectForKey(std::string_view key) const {
  std::lock_guard hold(mutex_);
  if (auto it = data_->find(key); it != data_->end()) return it->second;
  return std::nullopt;
}

std::vector<std::string> QKPersistentFile::allKeys() const {
  std::lock_guard hold(mutex_);
  std::vector<std::string> keys;
  keys.reserve(data_->size());
  for (const auto& entry : *data_) keys.push_back(entry.first);
  return keys;
}

std::size_t QKPersistentFile::size() const {
  std::lock_guard hold(mutex_);
  return data_->size();
}

std::optional<std::vector<std::string>> QKPersistentFile::clearExtraLogs() {
  if (options_.trimTo == 0) return std::nullopt;
  std::lock_guard hold(mutex_);
  // With the mini-tracker preset, 1005 entries stay and 1006 are trimmed.
  if (data_->size() <= options_.trimAbove) return std::nullopt;
  // The message shows trimTo (1000), not the threshold of 1005.
  QKMCLogger::d(2, "clearExtraLogs", "logcache number > %d, so clear the extra logs", options_.trimTo);
  // The dictionary's keys are in ascending text order already.
  std::vector<std::string> removed;
  // Example: 1006 entries minus trimTo 1000 gives 6 removed from the front.
  const std::size_t count = data_->size() - options_.trimTo;
  auto it = data_->begin();
  for (std::size_t n = 0; n < count; ++n) {
    removed.push_back(it->first);
    // erase answers the next entry, so the loop walks forward without revisiting.
    it = data_->erase(it);
  }
  return removed;
}

bool QKPersistentFile::save() {
  std::lock_guard hold(mutex_);
  // The object lock comes before the disk lock, the same order load follows when called from the
  // constructor or reload.
  std::lock_guard disk(diskMutex());
  platform::OptionalError error;
  if (platform::PropertyList::writeToFile(Value(*data_), filePath_, &error)) return true;
  platform::logWarning(kLog, "cannot write " + filePath_ + ": " + (error ? error->localizedDescription() : std::string()));
  return false;
}

bool QKPersistentFile::clear() {
  std::lock_guard hold(mutex_);
  data_ = std::make_shared<Dict>();
  // save locks mutex_ again; the mutex is recursive, so this does not deadlock.
  return save();
}

void QKPersistentFile::reload() {
  std::lock_guard hold(mutex_);
  load();
}

std::optional<Dict> QKPersistentFile::readStored() const {
  // Only the disk lock is taken: the content is not touched, and the read cannot overlap another
  // object's write.
  std::lock_guard disk(diskMutex());
  return platform::PropertyList::dictionaryWithContentsOfFile(filePath_);
}
