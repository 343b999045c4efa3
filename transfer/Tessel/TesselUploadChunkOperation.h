// TesselUploadChunkOperation: sends one 4 MiB chunk of a chunked upload
// transaction (TesselUploadTransaction.h) on the client's upload queue.
//
// A try takes the chunk from the upload's chunk reader (below): its bytes,
// MD5 and content id, read and hashed ahead while earlier chunks were being
// sent, or now. Whether the service holds such a chunk (any failure of that
// query counts as "no") was asked when the chunk was read ahead, or is asked
// now; the try commits the chunk without data when it does and uploads the
// data when it does not. A failed try (a read that gives fewer bytes than the
// chunk's length, a failed commit or upload) is tried again one second later
// (platform clock) on the main queue until `retryCount` tries are used; the
// operation then ends with status Failed. A cancel is seen at the start of a
// try: a cancelled operation ends with status Cancelled without a network
// call; a try under way runs to its end.
//
// Chunk k (from 1) starts at (k - 1) x 4,194,304 and is 4,194,304 bytes long;
// the last chunk runs to the end of the file.
//
// The chunk reader (`TesselChunkReader`), shared by the chunk operations of
// one file: reads from the asset's representation, else the file, one chunk at
// a time (reads never interleave). Once a try has its chunk, it has the chunk
// that the upload queue's next operation will send read and hashed on a
// worker of the global queue, and, when the reader has an `Ask`, asks the
// service about it at once, so the queue's operations do not wait for their
// hashes nor for that question; at most `kAhead` chunks wait read ahead (the
// memory stays bounded whatever the file's size). A chunk asked for whose
// reading ahead has not started is read by the asker itself (so no try waits
// for a worker the pool has not given yet); one being read is waited for. A
// later try of a chunk reads it, and asks about it, again. The answer asked
// ahead may be stale by the time the chunk is sent: a chunk said to be held
// that is gone by then fails its commit, and its next try asks again.
//
// Threads: the fields are set before the operation is queued. The first try
// runs on a worker of the upload queue, later ones on the main queue; the
// client's answers arrive on the main queue. A try goes on from the answer
// asked ahead on the thread it runs on when the answer has come, else on the
// main queue when it comes. The reader's `Ask` runs on a worker of the global
// queue. `status` may be read from any thread once the operation has finished
// (its completion block).
// Ownership: the queue holds the operation until it finishes; the operation
// holds the client weakly (a client gone ends the try as failed) and shares
// the chunk reader with the other chunks of the file; the reader's `Ask`
// holds the client weakly too (a client gone answers "no"), and a question
// lives until its answer has come.
// Failure: only through `status`; the last error is logged.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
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

  // Whether the service holds a chunk, asked when the chunk was read ahead.
  class Question {
   public:
    // Calls `then` with the answer: now when it has come, else when it comes.
    void whenAnswered(std::function<void(bool held)> then);
    void answer(bool held);

   private:
    std::mutex mu_;
    std::optional<bool> held_;
    std::function<void(bool held)> then_;
  };

  struct Chunk {
    std::shared_ptr<const platform::Bytes> bytes;
    std::string md5;
    std::string cid;
    std::shared_ptr<Question> question;  // none when not asked yet
  };

  // Asks the service whether it holds chunk k with these digests, then calls
  // `answered` once (any failure counts as "no").
  using Ask = std::function<void(std::int32_t k, const std::string& md5, const std::string& cid,
                                 std::function<void(bool held)> answered)>;

  TesselChunkReader(std::shared_ptr<platform::ALAssetRepresentation> representation,
                    std::shared_ptr<platform::RandomAccessFile> file, std::uint64_t fileLength, Ask ask = nullptr);

  std::uint64_t chunkCount() const;
  // Chunk k (from 1) read whole and hashed; none when it cannot be read whole.
  std::optional<Chunk> take(std::int32_t k);
  // Reads and hashes chunk k on a worker, then asks about it (with an `Ask`),
  // unless it is past the last chunk, already asked for, or `kAhead` chunks
  // wait already.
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
  const Ask ask_;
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

  // The reader's `Ask` for the chunks of transaction `tesselId` through
  // `client` (held weakly: a client gone answers "no").
  static TesselChunkReader::Ask askingService(std::weak_ptr<HttpTesselClient> client, std::string tesselId);

 protected:
  void main() override;

 private:
  void tryOnce();
  void send(bool held, const std::string& md5, std::shared_ptr<const platform::Bytes> bytes);
  void checkRetryWithError(const platform::OptionalError& error);
  void done(Status status);

  std::atomic<Status> status_{Succeeded};
  std::atomic<std::int32_t> triedTimes_{0};
};
