/*
 * Named stopwatches keyed by a shortened identifier. startTimer stores the platform clock's
 * current time under the key that processIdentifier derives. logTime looks that key up and logs
 * the elapsed milliseconds between two rules, or a not-started line, and leaves the start in
 * place. logTimeAndReset chains the two calls.
 */
#include "app/Utilities/XRTimeProfiler.h"

#include "platform/core/clock.h"
#include "platform/core/log.h"
#include "platform/text/format.h"

namespace {

constexpr platform::LogCategory kLog{"profiler"};

// The start of the UTF-8 character before byte `index` (index > 0).
std::size_t previousCharacter(const std::string& text, std::size_t index) {
  // Steps back over UTF-8 continuation bytes (bit pattern 10xxxxxx) to the lead byte, so the kept
  // text never starts inside a multibyte character; for "-[" and index 1 the result is 0.
  std::size_t at = index - 1;
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

}  // namespace

XRTimeProfiler& XRTimeProfiler::sharedProfiler() {
  // Made once on first call and never deleted, so the instance is not destroyed at program exit.
  static auto* profiler = new XRTimeProfiler();
  return *profiler;
}

std::string XRTimeProfiler::processIdentifier(const std::string& identifier) {
  const std::size_t blank = identifier.find(' ');
  if (blank == std::string::npos) return identifier;
  const std::string head = identifier.substr(0, blank);
  const std::string rest = identifier.substr(blank + 1);
  const std::size_t open = rest.find('[');
  // An open bracket at 0 has no character before it, and previousCharacter requires an index above
  // 0.
  if (open == std::string::npos || open == 0) return identifier;
  const std::size_t close = rest.find(']', open);
  if (close == std::string::npos) return identifier;
  const std::size_t from = previousCharacter(rest, open);
  return platform::stringWithFormat("%@ %@", head, rest.substr(from, close + 1 - from));
}

void XRTimeProfiler::startTimer(const std::string& identifier) {
  savedTimer_[processIdentifier(identifier)] = platform::Clock::now();
}

void XRTimeProfiler::logTime(const std::string& identifier, const std::string& message) {
  const std::string key = processIdentifier(identifier);
  auto found = savedTimer_.find(key);
  if (found == savedTimer_.end()) {
    platform::logInfo(kLog, platform::stringWithFormat("not exists start time for %@", key));
    return;
  }
  const std::string line(41, '=');
  // The clock difference is in seconds (0.25 logs as 250ms); %0.0f rounds to whole milliseconds.
  const double milliseconds = (platform::Clock::now() - found->second) * 1000;
  platform::logInfo(kLog, platform::stringWithFormat("\n%@\n%@ cost %0.0fms\n%@", line, message, milliseconds, line));
}

void XRTimeProfiler::logTimeAndReset(const std::string& identifier, const std::string& message) {
  logTime(identifier, message);
  // Logs before restarting, so the reported cost runs from the previous start and the next one
  // from now.
  startTimer(identifier);
}
