// XRTimeProfiler: named stopwatches that log how long a code path took, on
// the platform clock (virtual in tests).
//
// A timer's key comes from its identifier (`processIdentifier`): split at the
// first blank into a head and a rest; from the rest, the text from one
// character before its first "[" to the first "]" after it; the key is the
// head, a blank and that text. "main -[QMFolder load] line 12" gives
// "main -[QMFolder load]". An identifier without a blank, without a "[" (or
// with the "[" first in the rest) or without a "]" after it is its own key.
//
// `startTimer` stores now under the key (replacing any earlier start);
// `logTime` logs "\n<41 "=">\n<msg> cost <ms>ms\n<41 "=">" for a started key,
// else "not exists start time for <key>", and keeps the start;
// `logTimeAndReset` logs and starts again. Lines go to the log at Info level
// in the category "profiler".
//
// Threads: main thread only; no lock. Ownership: one shared instance for the
// run. Failure: none.
#pragma once

#include <map>
#include <string>

class XRTimeProfiler {
 public:
  static XRTimeProfiler& sharedProfiler();
  XRTimeProfiler() = default;

  static std::string processIdentifier(const std::string& identifier);
  void startTimer(const std::string& identifier);
  void logTime(const std::string& identifier, const std::string& message);
  void logTimeAndReset(const std::string& identifier, const std::string& message);

 private:
  std::map<std::string, double> savedTimer_;
};
