// QKMCLogCacheManager: the mini tracker's store of log records waiting for
// upload, kept enciphered (QKMCLogAssemble.h) in the keyed file "QKMCLog" of
// ".QKSystemConfig" (tracking/Store/QKPersistentFile.h).
//
// A record is accepted (`shouldCacheEvent`) when it has an EVENTID and, once
// the globals hold a stream strategy (QKMCEventStreamStrategy.h), when the
// strategy gives it streams, none of them "drop". `addLog` removes the
// control keys "_log_priority_key_" and "__qkmc_abtest" from an accepted
// record, asks the uploader for its AB-test draw unless the record is itself
// an AB-test result, and stores the cached form under the key
// "_<priority>_<seconds since 1970>_<32-bit random number>" (priority "3"
// when the record names none). Keys sort as text, lowest priority and then
// oldest first; after each addition the cache is trimmed: at 1,006 entries
// the six first keys go, leaving 1,000, and the uploader is told which keys
// went. In real-time debug each accepted record asks the uploader for an
// upload.
//
// The file is written only by `saveCache2File`: on the way to the background
// (`switchBackGround`, which then asks for an emergency upload), after a
// successful upload and on a crash notice (their callers); everything else
// changes the cache in memory.
//
// There is one manager per process (`getInstance`): made, it reads the file
// left by earlier runs, starts the upload trigger (QKMCTimeAndCountShouldUpload.h)
// and attaches itself to the life-cycle hook (QKMCLifeCycle.h).
//
// Threads: every call from any thread; each cache operation is atomic under
// the file's lock, a sequence of them is not (a record added between the
// uploader's copy and its removal stays, as removal goes by key).
// Ownership: the manager lives for the process and owns the file and the
// trigger; the installed uploader (QKMCUploaderProtocol.h) is asked, never
// held.
// Failure: nothing is reported to callers; refused records and records that
// do not assemble (no device fields, no payload key) are dropped and logged
// at debug or dev level; a failed save leaves the file as it was.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/value.h"
#include "tracking/MiniTracker/QKMCLifeCycle.h"
#include "tracking/MiniTracker/QKMCTimeAndCountShouldUpload.h"
#include "tracking/Store/QKPersistentFile.h"
#include "tracking/Store/QKStoreNames.h"  // kQKMCLogCacheFile

inline constexpr const char* kQKMCLogCacheFolder = ".QKSystemConfig";

class QKMCLogCacheManager : public QKMCLifeCycleProtocol {
 public:
  static std::shared_ptr<QKMCLogCacheManager> getInstance();
  // Forgets the process's manager, as a new process would (tests).
  static void clearProcessCache();

  void addLog(const platform::Dict& record);
  bool shouldCacheEvent(const platform::Dict& record) const;
  static std::string generateCacheKey(const std::string& priority);
  void clearExtraLogs();
  platform::Dict getLogsCache() const;
  void removeLogs(const std::vector<std::string>& keys);
  void saveCache2File();
  std::size_t size() const;

  void switchBackGround() override;

  QKMCLogCacheManager();

 private:
  const std::shared_ptr<QKMCPersistentFile> mLogCacheFile;
  const std::shared_ptr<QKMCTimeAndCountShouldUpload> mShouldUploadDelegate;
};
