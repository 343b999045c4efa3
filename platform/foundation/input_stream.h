// InputStream: the platform's byte stream for reading, as the upload and
// digest code consume it: open, read pieces until the end, close.
//
//   auto s = platform::InputStream::withFileAtPath(path);
//   s->open();
//   std::uint8_t buf[4096];
//   while (auto n = s->read(buf, sizeof buf); n > 0) use(buf, n);
//   if (s->streamStatus() == StreamStatus::Error) report(*s->streamError());
//   s->close();
//
// `read` answers the count copied (1 .. maxLength; it may be fewer than asked
// even before the end), 0 at the end, or -1 on an error (then `streamStatus`
// is Error and `streamError` tells why). `expectedLength` is the size the
// stream knows it will deliver, when it knows one (a file's size at open, an
// asset's size), so that a reader can tell an early end from the real one.
//
// Threads: one stream is used by one thread at a time (not synchronised);
// distinct streams on distinct threads.
// Ownership: streams are shared (`std::shared_ptr`); a file stream reads
// through the file system in use (file_system.h), owns its open file and
// closes it at `close` or destruction.
// Failure: a file that cannot be opened gives status Error at `open` (domain
// "NSCocoaErrorDomain", 260 missing, 256 other) and reads answer -1.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/error.h"
#include "platform/core/value.h"

namespace platform {

enum class StreamStatus { NotOpen, Open, AtEnd, Closed, Error };

class InputStream {
 public:
  virtual ~InputStream() = default;

  virtual void open() = 0;
  virtual std::int64_t read(std::uint8_t* buffer, std::size_t maxLength) = 0;
  virtual bool hasBytesAvailable() const = 0;
  virtual StreamStatus streamStatus() const = 0;
  virtual OptionalError streamError() const { return std::nullopt; }
  virtual void close() = 0;
  // Bytes the stream will deliver from its start when it knows it (valid
  // after `open`); none when it does not.
  virtual std::optional<std::int64_t> expectedLength() const { return std::nullopt; }

  // A stream over the file at `path` (its size at open is the expected length).
  static std::shared_ptr<InputStream> withFileAtPath(std::string path);
  // A stream over bytes in memory.
  static std::shared_ptr<InputStream> withData(Bytes data);
};

using InputStreamPtr = std::shared_ptr<InputStream>;

}  // namespace platform
