// TesselDownloadChunkOperation: fetches chunks of a stored file with the
// chunk request and writes their bytes, in order, through a writing handle
// shared by the chunk operations of one file (the download queue runs one at
// a time, so chunks land in order).
//
// The chunk record: the answer is a sequence of records, each a 66-byte
// header and the chunk's bytes, integers big-endian: file id (32 bytes of
// text), data length L (8), MD5 of the data (16, raw), type (2, logged only),
// chunk number (8), then the L data bytes. An answer must be exactly one
// record per chunk asked for. A try fails, and is tried again one second
// later (platform clock) on the main queue until `retryCount` tries are used,
// when the answer is empty (704 "tessel server return empty"), has the wrong
// length (705 "tessel server chunk download size mismatch"), or when the
// record's MD5 does not match its data, its chunk number is not the one
// asked for, or (only when the chunks were named by a storage id, which the
// record's 32-byte field can hold; a 40-digit gcid it cannot) its file id is
// not the one asked for (705 "tessel server chunk download mismatch"); then the
// operation ends with status Failed. A cancel is seen at the start of a try
// and before the bytes are written: the operation ends with status Cancelled.
//
// Threads: fields are set before the operation is queued; the first try runs
// on a worker of the download queue, answers and retries on the main queue;
// `status` may be read from any thread once finished.
// Ownership: the queue holds the operation until it finishes; the client is
// held weakly (a client gone ends the try as failed); the handle is shared.
// Failure: only through `status`; errors are logged. A write that fails ends
// the operation as failed at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/operation_queue.h"
#include "platform/core/value.h"
#include "platform/foundation/file_system.h"

class HttpTesselClient;

// One record of a chunk answer.
struct TesselChunkRecord {
  static constexpr std::size_t kHeaderSize = 66;
  std::string fileId;  // the header's 32 bytes, up to the first zero byte
  std::uint64_t length = 0;
  std::string md5;  // 32 lower-case hexadecimal digits
  std::uint16_t type = 0;
  std::uint64_t chunkNumber = 0;
  std::size_t dataOffset = 0;  // where the data begins in the answer

  // The record at `offset` of `answer`; none when the header or the data
  // would run past the end of the answer.
  static std::optional<TesselChunkRecord> parse(const platform::Bytes& answer, std::size_t offset);
};

// The name of chunk k of a file: "<id>#<k>".
std::string tesselChunkName(const std::string& fileId, std::uint64_t chunkNumber);

class TesselDownloadChunkOperation : public platform::Operation {
 public:
  enum Status : std::int32_t { Succeeded = 0, Failed = 1, Cancelled = 2 };

  std::weak_ptr<HttpTesselClient> httpClient;
  std::vector<std::string> chunkArray;  // names "<id>#<k>"
  std::shared_ptr<platform::WritableFile> fileHandle;
  std::uint64_t totalChunkNumber = 0;
  std::int32_t retryCount = 0;
  // Whether the records' file id must be the one asked for: the chunks are
  // named by a storage id (not by a gcid).
  bool checksFileId = true;

  bool isAsynchronous() const override { return true; }
  Status status() const { return status_.load(); }
  std::int32_t triedTimes() const { return triedTimes_.load(); }
  // The file id of the chunks (the part of the first name before "#").
  std::string fileId() const;

 protected:
  void main() override;

 private:
  void tryOnce();
  void didReceiveAnswer(const platform::Bytes& answer);
  void checkRetryWithError(const platform::OptionalError& error);
  void done(Status status);

  std::atomic<Status> status_{Succeeded};
  std::atomic<std::int32_t> triedTimes_{0};
};
