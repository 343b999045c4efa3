// QKTraceWritter: one writer of the usage tracker's packages. It keeps the
// current session record and the trace lines written since the last
// package, and turns them into a package that it hands to the package store
// (QKRecordManager.h).
//
// A trace line in the buffer is its UTF-8 length (2 bytes, big-endian) and
// its bytes. A package (all integers big-endian):
//
//   offset  size  field
//   0       4     the writer's package number (0 for its first package)
//   4       2     C, the length of the zlib stream
//   6       2     the uncompressed length: 2 + session record + trace lines
//   8       2     record count, always 0
//   10      12    zero bytes
//   22      C     zlib stream (deflate at the default level, with the preset
//                 dictionary) of: the session record's length (2 bytes), the
//                 session record, the trace lines
//
// The preset dictionary is 1,024 bytes, each the exclusive-or of the bytes
// at its place in the deployment's two tables "package_dictionary_a" and
// "package_dictionary_b" (tracking/Common/QKTrackerSettings.h); the
// collection server holds the same tables.
//
// Rules:
//   - `writeSession`: a record over 2,047 bytes is ignored (the previous one
//     stays); when both buffers hold data a level-5 package is saved first.
//   - `writeTrace`: when the buffered bytes plus the new line's UTF-8 bytes
//     pass the buffer limit (4,096 bytes at creation), "Buffer fill full." is
//     logged and a level-5 package saved first; a line longer than the limit
//     still goes into an empty buffer. Answers whether it saved a package.
//   - A package never breaks its own format: a line of 65,536 bytes or
//     more, or one that with the session record passes the 65,535 bytes of
//     the uncompressed length, or whose stream alone would not end within
//     30,720 bytes, is refused (logged, dropped, nothing saved); a line that
//     would bring the buffered package past one of those limits closes the
//     package first and starts the next one. A stream that does not end
//     within 30,720 bytes is never stored.
//   - `saveProtocolPackage` / `flush` (the same): makes a package when both
//     buffers hold data, stores it at the level (with the writer's delay
//     flag) and answers its key; the trace buffer is emptied in every case.
//     The package number goes up for every package made.
//   - `traceBufferSize`: only a value above 1,000 that differs from the
//     limit counts; when it is below the buffered bytes a level-5 package is
//     saved first.
//
// Threads: every call from any thread; a writer serialises its calls on its
// own lock (the store is called under it; the store never calls back).
// Ownership: the writer shares its store.
// Failure: without the dictionary settings no package can be made: the
// error is logged, the trace buffer emptied and no key answered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/core/value.h"

class QKRecordManager;

class QKTraceWritter {
 public:
  static constexpr std::size_t kDictionarySize = 1024;
  static constexpr std::size_t kHeaderSize = 22;
  static constexpr std::size_t kMaxStreamSize = 30720;
  static constexpr std::size_t kMaxSessionSize = 2047;
  static constexpr std::size_t kMaxFieldValue = 65535;
  static constexpr std::int32_t kInitialTraceBufferSize = 4096;

  // Nothing without a store.
  static std::shared_ptr<QKTraceWritter> createWithRecordManager(std::shared_ptr<QKRecordManager> store, bool delay);
  // The preset dictionary of the deployment; nothing when a table is missing
  // or is not 2,048 hex digits.
  static std::optional<platform::Bytes> presetDictionary();
  // A package key as the store makes them (QKRecordManager::generateKey).
  static std::string generateAFileKey(int level, bool delay);

  void writeSession(const platform::Bytes& session);
  bool writeTrace(const std::string& trace);
  std::optional<std::string> saveProtocolPackage(int level);
  std::optional<std::string> flush(int level) { return saveProtocolPackage(level); }
  void traceBufferSize(std::int32_t size);

  std::int32_t mMaxTraceBufferSize() const;
  bool mDelay() const { return delay_; }

  QKTraceWritter(std::shared_ptr<QKRecordManager> store, bool delay);

 private:
  // The package of the buffers (numbered, then the number goes up); nothing
  // when a buffer is empty or no stream could be made.
  std::optional<platform::Bytes> makeAProtocolPackage();
  // The body that the session record and these lines make.
  platform::Bytes body(const platform::Bytes& traces) const;
  // Whether the body's stream surely ends within the limit (judged by the
  // deflate bound, or by compressing it when the bound says no).
  bool streamFits(const platform::Bytes& traces) const;

  const std::shared_ptr<QKRecordManager> store_;
  const bool delay_;
  const std::optional<platform::Bytes> dictionary_;
  mutable std::recursive_mutex mutex_;
  platform::Bytes sessionBuffer_;
  platform::Bytes tracesBuffer_;
  std::int32_t maxTraceBufferSize_ = kInitialTraceBufferSize;
  std::int32_t packageSequence_ = 0;
};

// The zlib stream of `body` made with `dictionary`, or nothing when it does
// not end within `limit` bytes.
std::optional<platform::Bytes> QKDeflateWithDictionary(const platform::Bytes& body, const platform::Bytes& dictionary,
                                                       std::size_t limit);
