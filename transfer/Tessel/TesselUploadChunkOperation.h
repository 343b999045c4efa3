// TesselUploadChunkOperation: sends one 4 MiB chunk of a chunked upload
// transaction (TesselUploadTransaction.h) on the client's upload queue.
//
// A try takes the chunk from the upload's chunk reader (below): its bytes,
// MD5 and content id, read and hashed ahead while earlier chunks were being
// sent, or now; it then asks the service whether it holds such a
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
// The chunk reader (`TesselChunkReader`), shared by the chunk operations of
// one file: reads from the asset's representation, else the file, one chunk at
// a time (reads never interleave). Once a try has its chunk, it has the chunk
// that the upload queue's next operation will send read and hashed on a
// worker of the global queue, so the queue's operations do not wait for their
// hashes; at most `kAhead` chunks wait read ahead (the memory stays bounded
// whatever the file's size). A chunk asked for whose reading ahead has not
// started is read by the asker itself (so no try waits for a worker the
// pool has not given yet); one being read is waited for. A later try of a
// chunk reads it again.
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
#include <condition_variable>
#include <cstdint>
#include <map>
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

class TesselChunkReader : public std::enable_shared_from_this<TesselChunkReader> {
 public:
  static constexpr std::size_t kAhead = 2;

  struct Chunk {
    std::shared_ptr<const platform::Bytes> bytes;
    std::string md5;
    std::string cid;
  };

  TesselChunkReader(std::shared_ptr<platform::ALAssetRepresentation> representation,
                    std::shared_ptr<platform::RandomAccessFile> file, std::uint64_t fileLength);

  std::uint64_t chunkCount() const;
  // Chunk k (from 1) read whole and hashed; none when it cannot be read whole.
  std::optional<Chunk> take(std::int32_t k);
  // Reads and hashes chunk k on a worker, unless it is past the last chunk,
  // already asked for, or `kAhead` chunks wait already.
  void readAhead(std::int32_t k);

 private:
  enum class State { Queued, Reading, Ready };
  struct Slot {
    State state = State::Queued;
    std::optional<Chunk> chunk;
  };

  std::optional<Chunk> read(std::int32_t k);
  void readQueued(std::int32_t k);

  const std::shared_ptr<platform::ALAssetRepresentation> representation_;
  const std::shared_ptr<platform::RandomAccessFile> file_;
  const std::uint64_t fileLength_;
  std::mutex readLock_;  // one read of the source at a time
  std::mutex mu_;        // guards slots_
  std::condition_variable ready_;
  std::map<std::int32_t, Slot> slots_;
};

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
  // The source, shared by the chunks of the file.
  std::shared_ptr<TesselChunkReader> reader;
  // Progress of this chunk's request body (main queue).
  platform::HTTPRequestOperation::ProgressBlock uploadProgressBlock;

  bool isAsynchronous() const override { return true; }
  Status status() const { return status_.load(); }
  std::int32_t triedTimes() const { return triedTimes_.load(); }
 protected:
  void main() override;

 private:
  void tryOnce();
  void checkRetryWithError(const platform::OptionalError& error);
  void done(Status status);

  std::atomic<Status> status_{Succeeded};
  std::atomic<std::int32_t> triedTimes_{0};
};
