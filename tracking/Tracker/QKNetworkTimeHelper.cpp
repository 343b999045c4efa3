/*
 * Keeps the server clock offset and answers corrected times from it.
 */
#include "tracking/Tracker/QKNetworkTimeHelper.h"

#include "platform/text/date_format.h"
#include "tracking/Tracker/QKUtils.h"

void QKNetworkTimeHelper::setServerTimestamp(std::int64_t serverMs) {
  mistiming_.store(serverMs - QKUtils::millseconds());
}

// With a server time of 1,000,500 and a local clock of 1,000,000 the offset is 500, so
// longTime(2,000,000) answers 2,000,500.
std::int64_t QKNetworkTimeHelper::longTime(std::int64_t localMs) {
  const std::int64_t corrected = localMs + mistiming_.load();
  currentLongTime_.store(corrected);
  return corrected;
}

std::string QKNetworkTimeHelper::fullTime() const {
  static const platform::DateFormatter formatter(kPattern, "en_US_POSIX",
                                                 platform::TimeZone::forSecondsFromGMT(kZoneSecondsFromGMT));
  // Integer division drops the milliseconds: 2,000,500 becomes 2,000 seconds.
  const std::int64_t seconds = currentLongTime_.load() / 1000;
  return formatter.stringFromDate(platform::Date{static_cast<double>(seconds)});
}
