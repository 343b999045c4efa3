// TesselUploadChunkOperation: sends one 4 MiB chunk of a chunked upload
// transaction (TesselUploadTransaction.h) on the client's upload queue.
//
// A try reads the chunk (from the asset's representation or the file, under
// the lock shared by the chunks of one file, so reads do not interleave),
// computes its MD5 and content id, asks the service whether it holds such a
// chunk (any failure of that query counts as "no"), then commits the chunk
// without data when it does and uploads the data when it does not. A failed
// try (a read that gives fewer bytes than the chunk's length, a failed commit
// or upload) is tried again one second later (platform clock) on the main
// queue until `retryCount` tries are used; the operation then ends with
// status Failed. A cancel is seen at the start of a try: a cancelled
// operation ends with status Cancelled without a network call; a try under
// way runs to its end.
//
// Chunk k (from 1) starts at (k - 1) x 4,194,304 and is 4,194,304 bytes long;
// the last chunk runs to the end of the file.
//
// Threads: the fields are set before the operation is queued. The first try
// runs on a worker of the upload queue, later ones on the main queue; the
// client's answers arrive on the main queue. `status` may be read from any
// thread once the operation has finished (its completion block).
// Ownership: the queue holds the operation until it finishes; the operation
// holds the client weakly (a client gone ends the try as failed) and shares
// the file, the representation and the lock with the other chunks.
// Failure: only through `status`; the last error is logged.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/core/operation_queue.h"
#include "platform/core/value.h"
#include "platform/foundation/file_system.h"
#include "platform/http/request_operation.h"
#include "platform/photos/asset.h"

class HttpTesselClient;

class TesselUploadChunkOperation : public platform::Operation {
 public:
  enum Status : std::int32_t { Succeeded = 0, Failed = 1, Cancelled = 2 };

  std::weak_ptr<HttpTesselClient> httpClient;
  std::string tesselId;
  std::string fileName;
  std::uint64_t fileLength = 0;
  std::uint64_t totalChunkNumber = 0;
  std::int32_t chunkNumber = 0;
  std::int32_t retryCount = 0;
  // The source: the asset's representation, else the file.
  std::shared_ptr<platform::ALAssetRepresentation> representation;
  std::shared_ptr<platform::RandomAccessFile> fileHandle;
  std::shared_ptr<std::mutex> lock;
  // Progress of this chunk's request body (main queue).
  platform::HTTPRequestOperation::ProgressBlock uploadProgressBlock;

  bool isAsynchronous() const override { return true; }
  Status status() const { return status_.load(); }
  std::int32_t triedTimes() const { return triedTimes_.load(); }
  // The chunk's place in the file.
  std::uint64_t offset() const;
  std::size_t length() const;

 protected:
  void main() override;

 private:
  void tryOnce();
  void checkRetryWithError(const platform::OptionalError& error);
  void done(Status status);
  // The chunk's bytes, or none when they cannot all be read.
  std::optional<platform::Bytes> readChunk();

  std::atomic<Status> status_{Succeeded};
  std::atomic<std::int32_t> triedTimes_{0};
};
