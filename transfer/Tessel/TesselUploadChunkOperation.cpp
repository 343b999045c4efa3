/*
 * Splits a file into fixed-size chunks numbered from 1 and uploads them, each chunk through its
 * own operation. The reader reads a chunk from the asset representation or the file, hashes it
 * (MD5 and content id) and, on request, does so ahead of time on a global queue. Prepared chunks
 * are kept in slots that move from Queued to Reading to Ready. It also asks the service early
 * whether it already holds the chunk, through a Question whose answer can arrive before or after
 * someone waits for it. The operation takes its chunk, starts the read-ahead, waits for the
 * held/not-held answer, and then either commits the chunk without data or uploads its bytes. A
 * failed try is retried after one second on the main queue until `retryCount` tries are used up.
 */
#include "transfer/Tessel/TesselUploadChunkOperation.h"

#include <algorithm>
#include <chrono>

#include "platform/core/log.h"
#include "transfer/Tessel/HttpTesselClient.h"
#include "transfer/Tessel/TesselExtensions.h"

namespace {
constexpr platform::LogCategory kLog{"tessel"};
// Delay in seconds before a failed chunk is tried again.
constexpr double kRetryDelay = 1.0;

// Chunks are numbered from 1: k=1 starts at 0 and k=3 at twice the chunk size.
std::uint64_t chunkOffset(std::int32_t k) { return static_cast<std::uint64_t>(k - 1) * kTesselDefaultChunkSize; }

std::size_t chunkLength(std::int32_t k, std::uint64_t fileLength) {
  const std::uint64_t start = chunkOffset(k);
  // Only the last chunk is shorter: for a file 2.5 chunk sizes long, k=3 is half a chunk size.
  return static_cast<std::size_t>(std::min<std::uint64_t>(kTesselDefaultChunkSize, fileLength - start));
}

}  // namespace

// ---- TesselChunkReader ----

void TesselChunkReader::Question::whenAnswered(std::function<void(bool held)> then) {
  std::unique_lock lock(mu_);
  // No answer yet: the callback is stored for `answer` to run; a second waiter before the answer
  // replaces the first.
  if (!held_) {
    then_ = std::move(then);
    return;
  }
  const bool held = *held_;
  // The callback runs outside the lock, so it may call back into this question.
  lock.unlock();
  then(held);
}

void TesselChunkReader::Question::answer(bool held) {
  std::unique_lock lock(mu_);
  held_ = held;
  // The stored callback is moved out, so it runs at most once even if `answer` is called again.
  auto then = std::move(then_);
  lock.unlock();
  if (then) then(held);
}

TesselChunkReader::TesselChunkReader(std::shared_ptr<platform::ALAssetRepresentation> representation,
                                     std::shared_ptr<platform::RandomAccessFile> file, std::uint64_t fileLength,
                                     Ask ask)
    : representation_(std::move(representation)),
      file_(std::move(file)),
      fileLength_(fileLength),
      ask_(std::move(ask)) {}

std::uint64_t TesselChunkReader::chunkCount() const {
  // Rounds up: a length of 0 gives 0 chunks, and one byte over a chunk size gives 2.
  return (fileLength_ + kTesselDefaultChunkSize - 1) / kTesselDefaultChunkSize;
}

std::optional<TesselChunkReader::Chunk> TesselChunkReader::read(std::int32_t k) {
  const std::size_t want = chunkLength(k, fileLength_);
  const auto at = static_cast<std::int64_t>(chunkOffset(k));
  platform::Bytes data(want);
  bool whole = false;
  {
    // Reads of the shared source are serialised across worker and operation threads.
    std::lock_guard guard(readLock_);
    if (representation_) {
      platform::OptionalError error;
      // The asset representation is tried first; the file is used when there is no representation
      // or its read came back short or with an error.
      whole = representation_->getBytes(data.data(), at, want, &error) == want && !error;
    }
    if (!whole && file_) {
      platform::OptionalError error;
      const auto got = file_->read(at, data.data(), want, &error);
      whole = got && *got == want;
    }
  }
  // A short read from both sources yields nothing rather than a partial chunk.
  if (!whole) return std::nullopt;
  Chunk chunk;
  chunk.md5 = tessel_MD5String(data);
  chunk.cid = cid_hexString(data);
  chunk.bytes = std::make_shared<const platform::Bytes>(std::move(data));
  return chunk;
}

std::optional<TesselChunkReader::Chunk> TesselChunkReader::take(std::int32_t k) {
  {
    std::unique_lock lock(mu_);
    if (auto it = slots_.find(k); it != slots_.end()) {
      Slot& slot = it->second;
      if (slot.state == State::Queued) {
        // A slot still Queued is dropped, so `readQueued` finds no slot and does no read.
        slots_.erase(it);  // not started: read here; the worker finds no slot
      } else if (ready_.wait_for(lock, std::chrono::seconds(60), [&] { return slot.state == State::Ready; })) {
        // Read on a worker: that ends with the read (a local read and two
        // hashes); the limit only guards against a source that hangs.
        auto chunk = std::move(slot.chunk);
        slots_.erase(it);
        return chunk;
      }
    }
  }
  // Reached when there was no slot, it was still queued, or the wait timed out.
  return read(k);
}

void TesselChunkReader::readAhead(std::int32_t k) {
  // Only chunk numbers from 1 to `chunkCount()` are read ahead.
  if (k < 1 || static_cast<std::uint64_t>(k) > chunkCount()) return;
  {
    std::lock_guard lock(mu_);
    // A chunk already in a slot is not read twice, and at most `kAhead` slots are pending at once.
    if (slots_.count(k) || slots_.size() >= kAhead) return;
    slots_[k] = Slot{};
  }
  // The worker holds a shared pointer, so the reader lives until the read ends.
  platform::DispatchQueue::global().async([self = shared_from_this(), k] { self->readQueued(k); });
}

void TesselChunkReader::readQueued(std::int32_t k) {
  {
    std::lock_guard lock(mu_);
    auto it = slots_.find(k);
    if (it == slots_.end() || it->second.state != State::Queued) return;  // its operation read it itself
    // Marking the slot Reading makes `take` wait for this read instead of reading the chunk again.
    it->second.state = State::Reading;
  }
  auto chunk = read(k);
  if (chunk && ask_) {
    auto question = std::make_shared<Question>();
    // The question travels with the chunk, so the operation waits for this answer rather than
    // asking the service again.
    chunk->question = question;
    ask_(k, chunk->md5, chunk->cid, [question](bool held) { question->answer(held); });
  }
  std::lock_guard lock(mu_);
  auto it = slots_.find(k);
  if (it == slots_.end()) return;
  // A failed read stores nothing in the chunk, and `take` then returns nothing for it.
  it->second.chunk = std::move(chunk);
  it->second.state = State::Ready;
  // Every waiting `take` wakes and checks its own slot's state.
  ready_.notify_all();
}

// ---- TesselUploadChunkOperation ----

void TesselUploadChunkOperation::main() {
  // Each run starts its try count from zero, so it gets all `retryCount` tries.
  triedTimes_ = 0;
  tryOnce();
}

TesselChunkReader::Ask TesselUploadChunkOperation::askingService(std::weak_ptr<HttpTesselClient> client,
                                                                 std::string tesselId) {
  return [client = std::move(client), tesselId = std::move(tesselId)](
             std::int32_t k, const std::string& md5, const std::string& cid, std::function<void(bool held)> answered) {
    auto strong = client.lock();
    // Without a client the chunk counts as not held.
    if (!strong) return answered(false);
    strong->queryChunkWithId(
        tesselId, md5, cid, static_cast<std::uint64_t>(k),
        [answered](const platform::Value&) { answered(true); },
        [answered](const platform::Error&) { answered(false); });
  };
}

void TesselUploadChunkOperation::tryOnce() {
  // Checked on every try, retries included, so a cancel stops further retries.
  if (isCancelled()) return done(Cancelled);
  ++triedTimes_;
  auto client = httpClient.lock();
  // A client that is gone ends the operation without retrying.
  if (!client) return done(Failed);
  // A chunk read short is a failed try: it is never sent short.
  auto chunk = reader ? reader->take(chunkNumber) : std::nullopt;
  // There is no transport error to log for a missing reader or a short read, but the try still
  // counts.
  if (!chunk) return checkRetryWithError(std::nullopt);
  // The chunk the queue starts next is read, hashed and asked about while
  // this one is sent.
  if (auto queue = client->uploadQueue()) {
    // With 3 operations running and this chunk 5, chunk 8 is read ahead; `max` keeps the step at
    // least 1.
    reader->readAhead(chunkNumber + std::max(1, queue->maxConcurrentOperationCount()));
  }
  auto self = std::static_pointer_cast<TesselUploadChunkOperation>(shared_from_this());
  // The callback holds the operation alive until the answer arrives, and owns the chunk's bytes
  // from here on.
  auto then = [self, md5 = chunk->md5, bytes = std::move(chunk->bytes)](bool held) mutable {
    self->send(held, md5, std::move(bytes));
  };
  // A chunk read ahead already carries its question; otherwise the service is asked now.
  if (chunk->question) return chunk->question->whenAnswered(std::move(then));
  askingService(httpClient, tesselId)(chunkNumber, chunk->md5, chunk->cid, std::move(then));
}

// Commits the chunk without data when the service holds it, else sends it
// (whatever failed in the question).
void TesselUploadChunkOperation::send(bool held, const std::string& md5, std::shared_ptr<const platform::Bytes> bytes) {
  auto client = httpClient.lock();
  if (!client) return done(Failed);
  auto self = std::static_pointer_cast<TesselUploadChunkOperation>(shared_from_this());
  // The response body is not used; any success finishes the chunk.
  auto succeeded = [self, held](const platform::Bytes&) {
    platform::logDebug(kLog, "chunk:" + std::to_string(self->chunkNumber) + (held ? " skipped" : " uploaded"));
    self->done(Succeeded);
  };
  auto failed = [self, held](const platform::Error& error) {
    platform::logWarning(kLog, std::string(held ? "commit" : "upload") + " chunk:" +
                                   std::to_string(self->chunkNumber) + " failed");
    self->checkRetryWithError(error);
  };
  if (held) {
    client->commitChunkForId(tesselId, fileName, totalChunkNumber, md5, chunkNumber, succeeded, failed);
  } else {
    client->uploadChunkForId(tesselId, fileName, totalChunkNumber, md5, chunkNumber, std::move(bytes),
                             uploadProgressBlock, succeeded, failed);
  }
}

void TesselUploadChunkOperation::checkRetryWithError(const platform::OptionalError& error) {
  if (error) platform::logWarning(kLog, "upload chunk faild:" + error->localizedDescription());
  // The first try counts: with a `retryCount` of 3 there are at most 3 tries before Failed.
  if (triedTimes_ < retryCount) {
    platform::logDebug(kLog, "retry chunk:" + std::to_string(chunkNumber));
    auto self = std::static_pointer_cast<TesselUploadChunkOperation>(shared_from_this());
    // Retrying goes through `tryOnce`, which checks for cancellation again.
    platform::DispatchQueue::main().after(kRetryDelay, [self] { self->tryOnce(); });
    return;
  }
  done(Failed);
}

void TesselUploadChunkOperation::done(Status status) {
  // The status is set before `finish`, so anything notified by the finish sees the outcome.
  status_ = status;
  finish();
}
