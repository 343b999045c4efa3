// QKNetworkTimeHelper: the tracer's clock offset from the server time that
// arrives with every configuration answer.
//
//   - `setServerTimestamp(ms)`: `mMistiming` becomes the server time minus
//     the local millisecond clock (QKUtils::millseconds);
//   - `longTime(localMs)`: the local time plus `mMistiming`, kept as
//     `mCurrentLongTime` and answered;
//   - `fullTime`: `mCurrentLongTime` in whole seconds (the remainder dropped)
//     as "yyyy-MM-dd HH:mm:ss" in the zone "GMT +8", taken as a fixed offset
//     of eight hours east of UTC whatever the device's zone.
// Both values are 0 until set.
//
// Threads: every call from any thread; each value is read and written whole.
// Ownership: a plain object; the tracer keeps one.
// Failure: none.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

class QKNetworkTimeHelper {
 public:
  static constexpr const char* kPattern = "yyyy-MM-dd HH:mm:ss";
  static constexpr int kZoneSecondsFromGMT = 8 * 3600;

  void setServerTimestamp(std::int64_t serverMs);
  std::int64_t longTime(std::int64_t localMs);
  std::string fullTime() const;

  std::int64_t mMistiming() const { return mistiming_.load(); }
  std::int64_t mCurrentLongTime() const { return currentLongTime_.load(); }

 private:
  std::atomic<std::int64_t> mistiming_{0};
  std::atomic<std::int64_t> currentLongTime_{0};
};
