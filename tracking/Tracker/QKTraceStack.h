// QKTraceStack: the page trail, the last pages and controls the user went
// through, which the crash-report upload reads.
//
// Entries (texts, oldest first) are written by the executor: "P:" + page on
// an automatic page enter, "C:" + page + "_" + control on a click reported
// through the public interface, "C2:" + control on an automatic click.
// `addTrace` ignores an empty text; otherwise, when the trail holds more
// entries than `capacity` (50), the oldest goes, then the text is appended,
// so the trail keeps at most 51 entries.
//
// The crash-report upload finds the trail by class name at run time:
// the first `defaultInstance` registers the optional component
// "QKTraceStack" (platform/core/optional_components.h), which answers
// "defaultInstance" with a component that answers "getTraceStack" with the
// entries as a list of texts.
//
// Threads: every call from any thread; appends and reads are guarded.
// Ownership: one trail for the process. Failure: none.
#pragma once

#include <mutex>
#include <string>
#include <vector>

class QKTraceStack {
 public:
  static QKTraceStack& defaultInstance();

  void addTrace(const std::string& trace);
  std::vector<std::string> getTraceStack() const;
  int capacity() const;
  void setCapacity(int capacity);

 private:
  mutable std::mutex mu_;
  std::vector<std::string> mTraceStack;
  int capacity_ = 50;
};
