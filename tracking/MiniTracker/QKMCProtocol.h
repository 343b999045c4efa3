// QKMCProtocol: picks and encodes the cached logs of one upload pass of the
// mini tracker's uploader (QKMCUploader.h).
//
// `nextUploadData(window, whiteList)` reads a copy of the log cache
// (QKMCLogCacheManager.h) and walks its keys as text, descending (highest
// priority, then newest first), ascending in real-time debug. While fewer than
// `window` stream entries are taken, each log that is not on the delay list is
// deciphered to its line (QKMCLogAssemble.h), split into fields and given its
// streams: the globals' stream strategy (QKMCEventStreamStrategy.h) decides
// when there is one ("delay" puts the key on the delay list, no stream means
// "drop"); without one the event id chooses:
//   1 or 61006 -> "stm_x", 1001-2099 -> "stm_p", 2101-2199 -> "stm_c",
//   anything else -> "stm_nc".
// "drop" removes the log from the cache at once (whatever becomes of the
// request); "delay" takes nothing. Any other stream takes the line, one entry
// of the window per stream, unless a non-empty white list of event ids is
// given and lacks the log's. With the strategy's CEC switch on, a "19999" log
// is sent under the event id its ARG1 names: only the line's EVENTID field
// changes (an empty ARG1, "-" in the line, leaves the line as it is). The page
// event flag tells whether a taken log is a page event ("2001"); it is not
// looked for once the device counts as old.
//
// Stream bytes: the lines of a stream joined by "\n", gzipped (zlib, default
// level, window bits 31, memory level 8, default strategy), then under the
// payload cipher (QKMCUtils::rc4).
//
// The delay list lives in memory only: emptied by `clearDelayLogFileKeys`
// when a new stream strategy arrives, shrunk by `removeDelayLogFileKeys` when
// the cache trims logs.
//
// Threads: any; the delay list is guarded by the process-wide lock
// "s_clear_delay_keys_lock", the cache by its own.
// Ownership: the uploader owns its protocol; a result belongs to its caller.
// Failure: nothing to send (empty cache, nothing selected, no payload key)
// gives no result; a cached entry that does not decipher into a line of 34
// fields is logged and left in the cache.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"
#include "tracking/MiniTracker/QKMCTimeAndCountShouldUpload.h"

class QKMCProtocol {
 public:
  // The event ids a pass takes until the first configuration sync has ended.
  static const std::vector<std::string>& whiteEventIds();
  // The stream of an event id when there is no stream strategy.
  static std::string defaultStream(std::string_view eventId);
  // The gzip stream of `text`.
  static platform::Bytes gzip(std::string_view text);
  // gzip, then the payload cipher; nothing without a payload key.
  static std::optional<platform::Bytes> encodeStream(std::string_view text);

  std::shared_ptr<QKMCProtocolResult> nextUploadData(int window, const std::vector<std::string>& whiteKeyList);

  void clearDelayLogFileKeys();
  void removeDelayLogFileKeys(const std::vector<std::string>& keys);
  std::set<std::string> delayLogFileKeys() const;

 private:
  bool isDelayed(const std::string& key) const;
  void delay(const std::string& key);

  std::set<std::string> mDelayLogFileKeys;
};
