/*
 * Keeps one log cache per process: getInstance builds it under a guarded slot and attaches it to
 * the life-cycle hook. addLog filters a record, strips its control keys, assembles its cached
 * bytes and stores them under a generated key, then trims the cache and tells the uploader which
 * keys went. Reads, removals and trimming act on the file object's in-memory data. Commit is
 * called only in saveCache2File, which switchBackGround runs before the emergency upload.
 */
#include "tracking/MiniTracker/QKMCLogCacheManager.h"

#include <algorithm>

#include "platform/core/guarded.h"
#include "platform/text/format.h"
#include "tracking/MiniTracker/QKMCGlobalVariables.h"
#include "tracking/MiniTracker/QKMCLogAssemble.h"
#include "tracking/MiniTracker/QKMCLogFieldsSchema.h"
#include "tracking/MiniTracker/QKMCLogger.h"
#include "tracking/MiniTracker/QKMCUploaderProtocol.h"
#include "tracking/MiniTracker/QKMCUtils.h"

using platform::Dict;

namespace {

constexpr const char* kTag = "QKMCLogCacheManager";

platform::Guarded<std::shared_ptr<QKMCLogCacheManager>>& shared() {
  static platform::Guarded<std::shared_ptr<QKMCLogCacheManager>> manager;
  return manager;
}

// "eventid:%@ ## page:%@ ## ..." of a record, for the debug lines.
std::string summary(const Dict& record) {
  auto f = [&](const char* key) { return QKMCLogFieldsSchema::fieldText(record, key); };
  // A missing ARGS reads as the null value, which fieldText prints as empty; a dictionary ARGS is
  // described key by key instead.
  const platform::Value& args = record.contains("ARGS") ? record.at("ARGS") : platform::nullValue();
  return platform::stringWithFormat("eventid:%@ ## page:%@ ## arg1:%@ ## arg2:%@ ## arg3:%@ ## args:%@", f("EVENTID"),
                                    f("PAGE"), f("ARG1"), f("ARG2"), f("ARG3"),
                                    args.isDict() ? QKMCLogAssemble::getDictDescribe(args.dict(), "")
                                                  : QKMCLogFieldsSchema::fieldText(args));
}

// Erases the key whatever its value, so it never reaches the assembled log; an absent or non-text,
// non-number value gives an empty text.
std::string takeControlKey(Dict& record, const char* key) {
  auto it = record.find(key);
  if (it == record.end()) return {};
  std::string value = QKMCLogFieldsSchema::fieldText(it->second);
  record.erase(it);
  return value;
}

}  // namespace

std::shared_ptr<QKMCLogCacheManager> QKMCLogCacheManager::getInstance() {
  auto slot = shared().lock();
  if (*slot) return *slot;
  *slot = std::make_shared<QKMCLogCacheManager>();
  if (auto hook = QKMCLifeCycleHook::shared()) hook->attach(*slot);
  return *slot;
}

// Later getInstance calls build a fresh manager that rereads the file, so unsaved changes are not
// seen; holders of the old pointer keep the old manager.
void QKMCLogCacheManager::clearProcessCache() { shared().set(nullptr); }

QKMCLogCacheManager::QKMCLogCacheManager()
    : mLogCacheFile(QKMCPersistentFile::createWithFile(kQKMCLogCacheFolder, kQKMCLogCacheFile,
                                                       QKPersistentFile::miniTrackerFile())),
      mShouldUploadDelegate(QKMCTimeAndCountShouldUpload::initWithTimer()) {
  QKMCLogger::d(2, kTag, "load logs from file when miniSDK init phase(%d logs)", static_cast<int>(size()));
}

bool QKMCLogCacheManager::shouldCacheEvent(const Dict& record) const {
  if (record.empty() || QKMCLogFieldsSchema::fieldText(record, "EVENTID").empty()) return false;
  const auto strategy = QKMCGlobalVariables::getInstance().mEventStreamStrategy.get();
  if (!strategy) return true;
  // With the test strategy, page Login matches only "drop" and is refused, while page Away matches
  // no stream and is refused too.
  const std::optional<std::vector<std::string>> streams = strategy->matchWhichStream(record);
  return streams && !streams->empty() && std::find(streams->begin(), streams->end(), "drop") == streams->end();
}

// For example, priority "3" at 1000.7 s with the draw 4000000000 gives "_3_1000_4000000000"; two
// records given an equal key leave only the later one.
std::string QKMCLogCacheManager::generateCacheKey(const std::string& priority) {
  return platform::stringWithFormat("_%@_%lld_%u", priority, static_cast<long long>(QKMCUtils::timestamp()),
                                    QKMCUtils::nextInt());
}

void QKMCLogCacheManager::addLog(const Dict& record) {
  if (record.empty()) return;
  // Copied so the control keys can be erased without changing the caller's record.
  Dict log = record;
  if (!shouldCacheEvent(log)) {
    // summary formats every field, so it is built only when a switch lets the line print.
    if (QKMCLogger::isDebug() || QKMCLogger::isDev()) {
      QKMCLogger::d(1, kTag, "skip (%@) by eventStrateger when addlog!", summary(log));
    }
    return;
  }
  if (QKMCLogger::isDebug() || QKMCLogger::isDev()) QKMCLogger::d(1, kTag, "add log (%@)", summary(log));
  std::string priority = takeControlKey(log, kQKMCLogPriorityKey);
  if (priority.empty()) priority = "3";
  const std::shared_ptr<QKMCUploaderProtocol> uploader = QKMCUploaderProtocol::shared();
  // takeControlKey runs first, so the flag is erased even with no uploader; any non-empty value,
  // not just "1", skips the draw.
  if (takeControlKey(log, kQKMCAbtestKey).empty() && uploader) uploader->abtest();

  const std::optional<platform::Bytes> cached = QKMCLogAssemble::trans2CacheLog(log);
  if (!cached) return;
  const std::string key = generateCacheKey(priority);
  mLogCacheFile->setObject(platform::Value(*cached), key);
  clearExtraLogs();
  QKMCLogger::d(2, kTag, "cached log under %@", key);
  // The upload is asked after the store and trim, so the new record is already cached.
  if (QKMCGlobalVariables::getInstance().mIsRealTimeDebug && uploader) uploader->upload();
}

void QKMCLogCacheManager::clearExtraLogs() {
  const std::optional<std::vector<std::string>> removed = mLogCacheFile->clearExtraLogs();
  if (!removed || removed->empty()) return;
  if (auto uploader = QKMCUploaderProtocol::shared()) uploader->removeDelayLogFileKeys(*removed);
}

Dict QKMCLogCacheManager::getLogsCache() const { return *mLogCacheFile->dataDict(); }

void QKMCLogCacheManager::removeLogs(const std::vector<std::string>& keys) {
  if (!keys.empty()) mLogCacheFile->removeLogs(keys);
}

void QKMCLogCacheManager::saveCache2File() {
  QKMCLogger::d(2, kTag, "cache content:(%d logs)", static_cast<int>(size()));
  // A failed commit only logs a warning; the in-memory cache stays as it was.
  if (!mLogCacheFile->commit()) QKMCLogger::w(2, kTag, "the log cache could not be written");
}

std::size_t QKMCLogCacheManager::size() const { return mLogCacheFile->size(); }

void QKMCLogCacheManager::switchBackGround() {
  QKMCLogger::d(2, kTag, "The App enter background,upload and save cache to file.");
  saveCache2File();
  if (auto uploader = QKMCUploaderProtocol::shared()) uploader->emergencyUpload();
}
