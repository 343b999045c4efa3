// QKMCTimeAndCountShouldUpload: the mini tracker's upload rhythm. Made, it
// waits 5 seconds on its queue (the globals' upload queue unless given),
// then starts a repeating timer source there whose first firing is at once
// and every 30 seconds after (no leeway): each firing asks the installed
// uploader (QKMCUploaderProtocol.h) for an upload, also when the cache is
// empty. So uploads come about 5, 35, 65 ... seconds after creation.
//
// `shouldUpload` is the count trigger: true when the log cache
// (QKMCLogCacheManager.h) holds at least 45 records and the installed
// uploader is not uploading ("Upload occured by log number(<count>)
// threshold(45)" logged); a busy uploader gives false ("isUploading!!,so can
// not trigger another upload" logged), fewer records false.
//
// QKMCProtocolResult: what the batch builder hands to one upload: per stream
// its data (the stream's log text in UTF-8, gzip-compressed, then under the
// payload cipher), the cache keys the upload covers (removed from the cache
// when it succeeds), and whether it holds a page event (event id "2001").
//
// Threads: a trigger's firings run on its queue; the result's members from
// any thread, each read and written whole.
// Ownership: the log cache holds the trigger; the timer lives while the
// trigger does (a dropped trigger fires no more).
// Failure: without an installed uploader a firing does nothing.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/dispatch.h"
#include "platform/core/guarded.h"
#include "platform/core/timer_source.h"
#include "platform/core/value.h"

class QKMCTimeAndCountShouldUpload : public std::enable_shared_from_this<QKMCTimeAndCountShouldUpload> {
 public:
  static constexpr double kFirstDelaySeconds = 5;
  static constexpr double kIntervalSeconds = 30;
  static constexpr int kUploadCountThreshold = 45;

  static std::shared_ptr<QKMCTimeAndCountShouldUpload> initWithTimer(platform::DispatchQueuePtr queue = nullptr);

  void upload();
  bool shouldUpload() const;

  explicit QKMCTimeAndCountShouldUpload(platform::DispatchQueuePtr queue);

 private:
  void startTimer();

  const platform::DispatchQueuePtr mQueue;
  platform::Guarded<platform::TimerSourcePtr> mTimer;
};

struct QKMCProtocolResult {
  platform::Guarded<std::map<std::string, platform::Bytes>> mStreamsDataDict;
  platform::Guarded<std::vector<std::string>> mUploadKeys;
  std::atomic<bool> mHasPageEvent{false};
};
