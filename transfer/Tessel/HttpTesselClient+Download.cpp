// The client's downloads: into a file by one ranged, resumable request or
// chunk by chunk, from one answer of every chunk, and into memory.
#include "platform/core/guarded.h"
#include "platform/core/log.h"
#include "platform/core/weak_ptr.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/paths.h"
#include "platform/http/background_task_option.h"
#include "transfer/Tessel/HttpTesselClient.h"
#include "transfer/Tessel/TesselDownloadChunkOperation.h"
#include "transfer/Tessel/TesselDownloadRequestOperation.h"
#include "transfer/Tessel/TesselExtensions.h"

namespace {

constexpr platform::LogCategory kLog{"tessel"};

// Builds the endpoint key by prefixing "1_0.", so endpoint(kTesselDlFile) is "1_0." followed by
// that key; the result goes to addressForKeyPath or signedRequest.
std::string endpoint(const char* key) { return std::string("1_0.") + key; }

// The one error for a chunked or whole-answer download that cannot deliver the file: zero chunks,
// any failed chunk, or metadata without the requested id.
platform::Error downloadFailed() {
  return platform::Error(TesselErrorDomain, kTesselErrorChunkMissing, platform::Value{{"msg", "download failed"}});
}

// One chunked download into a file, until its last chunk operation finished.
struct ChunkedDownload {
  // Holds the file's storage id; chunk operations of this download are matched against it when one
  // chunk fails.
  std::string fileId;
  // The number of completions expected before the file is judged; the last completion is the one
  // that makes this count.
  std::uint64_t chunks = 0;
  // Shared by every chunk operation of the file, so all chunks write into one temporary file.
  std::shared_ptr<platform::WritableFile> handle;
  std::shared_ptr<HttpTesselClient::Reply<std::optional<std::string>>> reply;
  struct Tally {
    std::uint64_t finished = 0;
    bool failed = false;
  };
  // Completion blocks read and update this only through the guard, so counting and the sticky
  // failure flag stay consistent whichever thread runs them.
  platform::Guarded<Tally> tally;
};

}  // namespace

// Asks for the file's metadata first, then chooses the ranged download for sizes up to
// rangedDownloadLimit_ and the chunked one above it.
void HttpTesselClient::downloadFileWithId(const std::string& fileId, const std::string& destination,
                                          const std::optional<std::string>& source,
                                          Done<std::optional<std::string>> success, Fail fail) {
  // One reply for the whole download, including a ranged restart, so success or failure is
  // reported through it only.
  auto reply = PathReply::make(std::move(success), std::move(fail));
  getFileMetaWithId(
      {fileId},
      [weak = platform::weakFrom(this), fileId, destination, source,
       reply](const std::vector<TesselFileMetadata>& entries) {
        auto self = weak.lock();
        // If the client is gone, neither callback of the reply is called.
        if (!self) return;
        // A file the metadata does not know has no bytes to trust.
        const std::uint64_t size = entries.empty() ? 0 : entries.front().size;
        // Sizes at or under the limit take one ranged request that may restart once.
        if (size <= self->rangedDownloadLimit_) {
          return self->downloadRanged(fileId, destination, source, static_cast<std::int64_t>(size), reply, true);
        }
        // A gcid travels with a source; only a storage id is in the chunk records.
        self->downloadChunked(fileId, !source.has_value(), destination,
                              static_cast<std::uint64_t>(entries.front().chunkNumber), size, reply);
      },
      PathReply::failure(reply));
}

// A single GET of the whole file into `destination`, resumable through the operation's temporary
// file.
void HttpTesselClient::downloadRanged(const std::string& fileId, const std::string& destination,
                                      const std::optional<std::string>& source, std::int64_t expectedSize,
                                      const std::shared_ptr<PathReply>& reply, bool mayRestart) {
  // The metadata query has just checked the token.
  platform::Value parameters = parametersWithACLPrefix(fileId);
  parameters["fileIds"] = fileId;
  // The source travels only when given, and it also selects how chunk records are checked in the
  // chunked path.
  if (source) parameters["source"] = *source;
  platform::OptionalError error;
  auto request =
      requestSerializer()->requestWithMethod("GET", addressForKeyPath(endpoint(kTesselDlFile)), parameters, &error);
  std::shared_ptr<TesselDownloadRequestOperation> op;
  if (request) op = TesselDownloadRequestOperation::create(*request, destination, true, &error);
  // A null request or operation leaves its reason in `error`, which the reply then reports.
  if (!op) return reply->failWith(*error);
  // It goes on in the background; when that time runs out it is cancelled
  // (-999), and its temporary file waits for the next ranged request.
  platform::continueAsBackgroundTask(*op);
  op->setTesselId(fileId);
  // The size from the metadata, passed on to the operation as the length it should expect.
  op->setExpectedContentLength(expectedSize);
  auto weak = platform::weakFrom(this);
  // Each progress step is turned into a percentage of fileRead over fileTotal and sent to both the
  // API delegate and the progress block, if either is set.
  op->setProgressiveDownloadProgressBlock([weak, fileId](TesselDownloadRequestOperation&, std::int64_t, std::int64_t,
                                                         std::int64_t, std::int64_t fileRead, std::int64_t fileTotal) {
    auto self = weak.lock();
    if (!self) return;
    const double p = tessel_percentage(fileRead, fileTotal);
    if (auto delegate = self->APIDelegate()) delegate->sendDownloadPercentage(p, fileId);
    if (auto block = self->downloadProcessiveBlock()) block(fileId, fileRead, fileTotal, p);
  });
  configureOperation(
      *op,
      [weak, reply](const OperationPtr&, const platform::Value& path) {
        if (!weak.lock()) return;
        // A null path value is reported as no path; otherwise the operation's text is passed on.
        reply->succeed(path.isNull() ? std::nullopt : std::optional<std::string>(path.text()));
      },
      [weak, fileId, destination, source, expectedSize, reply, mayRestart](const OperationPtr&,
                                                                           const platform::Error& e) {
        auto self = weak.lock();
        if (!self) return;
        // The partial file did not belong to the file and is gone: once more, from the start.
        if (mayRestart && e.domain == TesselErrorDomain && e.code == kTesselErrorRangeNotSatisfiable) {
          return self->downloadRanged(fileId, destination, source, expectedSize, reply, false);
        }
        reply->failWith(e);
      });
  op->setAcceptableStatusCodes(TesselDownloadRequestOperation::acceptableStatusCodes());
  enqueue(op);
}

void HttpTesselClient::downloadChunked(const std::string& fileId, bool byStorageId, const std::string& destination,
                                       std::uint64_t chunkCount, std::uint64_t size,
                                       const std::shared_ptr<PathReply>& reply) {
  // The chunks go to the destination's temporary file, which is moved into
  // place once it holds the whole file.
  auto folder = TesselDownloadRequestOperation::cacheFolder();
  if (!folder) {
    return reply->failWith(platform::fileError(EACCES, platform::Paths::join(platform::Paths::tmp(), "Incomplete"),
                                               true, "Cannot make the folder"));
  }
  // The temporary name is the MD5 of the destination, so the same destination always maps to the
  // same file, and truncating it drops whatever an earlier attempt left there.
  const std::string temp =
      platform::Paths::join(*folder, TesselDownloadRequestOperation::md5StringForString(destination));
  platform::OptionalError error;
  std::shared_ptr<platform::WritableFile> handle =
      platform::fileSystem().openForWriting(temp, platform::WriteMode::Truncate, 0644, &error);
  if (!handle) return reply->failWith(*error);
  // Zero chunks cannot make a file: the empty temporary file is closed, removed and the download
  // fails.
  if (chunkCount == 0) {
    handle->close();
    platform::fileSystem().remove(temp);
    return reply->failWith(downloadFailed());
  }
  auto download = std::make_shared<ChunkedDownload>();
  download->fileId = fileId;
  download->chunks = chunkCount;
  download->handle = handle;
  download->reply = reply;
  auto weak = platform::weakFrom(this);
  // Chunks are numbered from 1, so for three chunks the names for k = 1, 2 and 3 are queued, each
  // with its own operation.
  for (std::uint64_t k = 1; k <= chunkCount; ++k) {
    auto op = std::make_shared<TesselDownloadChunkOperation>();
    op->chunkArray = {tesselChunkName(fileId, k)};
    op->fileHandle = handle;
    op->httpClient = std::static_pointer_cast<HttpTesselClient>(shared_from_this());
    op->retryCount = chunkRetryCount();
    op->totalChunkNumber = chunkCount;
    op->checksFileId = byStorageId;
    // The operation is held weakly so its completion block does not keep it alive; `download` is
    // held strongly and lives until the last block runs.
    op->setCompletionBlock([weak, download, temp, destination, size,
                            weakOp = std::weak_ptr<TesselDownloadChunkOperation>(op)] {
      auto self = weak.lock();
      auto finished = weakOp.lock();
      if (!self || !finished) return;
      platform::logDebug(kLog, "downloadQueue:" + std::to_string(self->downloadQueue()->operationCount()));
      const bool chunkFailed = finished->status() != TesselDownloadChunkOperation::Succeeded;
      // Counts this completion and returns whether it is the last one and whether any chunk so far
      // failed. With three chunks where the second fails, the counts go 1, 2 (failed) and 3, and
      // the third completion sees last = true and failed = true.
      const auto [last, failed] = download->tally.with([&](ChunkedDownload::Tally& t) {
        ++t.finished;
        t.failed = t.failed || chunkFailed;
        return std::make_pair(t.finished == download->chunks, t.failed);
      });
      if (chunkFailed) {
        // Only this file's chunks stop; other files' downloads go on.
        self->downloadQueue()->cancelOperations([&](const platform::Operation& o) {
          auto chunk = dynamic_cast<const TesselDownloadChunkOperation*>(&o);
          return chunk && chunk->fileId() == download->fileId;
        });
      }
      // Every completion but the last stops here; only the last closes, checks and moves the file.
      if (!last) return;
      auto& fs = platform::fileSystem();
      platform::OptionalError closing;
      // Closed before measuring, so the size read from disk includes every write.
      const bool closed = download->handle->close(&closing);
      const std::int64_t held = TesselDownloadRequestOperation::fileSizeForPath(temp);
      platform::OptionalError outcome;
      // The first problem wins: a failed chunk, then a failed close, then a size mismatch, and
      // only then the move into place.
      if (failed) {
        outcome = downloadFailed();
      } else if (!closed) {
        outcome = closing;
      } else if (held != static_cast<std::int64_t>(size)) {
        outcome = platform::Error(TesselErrorDomain, kTesselErrorChunkLength,
                                  platform::Value{{"msg", "the chunks hold " + std::to_string(held) + " of " +
                                                              std::to_string(size) + " bytes"}});
      } else {
        outcome = TesselDownloadRequestOperation::moveIntoPlace(temp, destination, false);
      }
      // Success reports no path, since the file is now at `destination`.
      if (!outcome) return download->reply->succeed(std::nullopt);
      // Chunks are fetched afresh every time: nothing of a failed download is kept.
      fs.remove(temp);
      download->reply->failWith(*outcome);
    });
    downloadQueue()->addOperation(op);
  }
}

// Fetches every chunk of the file in one request and writes them to `destination` in order.
void HttpTesselClient::downloadBigFileWithId(const std::string& fileId, const std::string& destination,
                                             Done<std::optional<std::string>> success, Fail fail) {
  auto reply = PathReply::make(std::move(success), std::move(fail));
  auto weak = platform::weakFrom(this);
  getFileMetaWithId(
      {fileId},
      [weak, fileId, destination, reply](const std::vector<TesselFileMetadata>& entries) {
        auto self = weak.lock();
        if (!self) return;
        // The entry is matched by its id rather than taken from the front of the list.
        auto entry = std::find_if(entries.begin(), entries.end(),
                                  [&](const TesselFileMetadata& m) { return m.tesselId == fileId; });
        if (entry == entries.end()) return reply->failWith(downloadFailed());
        std::vector<std::string> names;
        // Chunk names run from 1 to the entry's chunkNumber; a chunkNumber of zero or less gives
        // no names.
        for (std::int32_t k = 1; k <= entry->chunkNumber; ++k) names.push_back(tesselChunkName(fileId, k));
        self->downloadChunks(
            names,
            [weak, destination, count = names.size(), reply](const platform::Bytes& answer) {
              auto self = weak.lock();
              if (!self) return;
              // Every record is read and checked before the file is written.
              std::vector<TesselChunkRecord> records;
              std::size_t offset = 0;
              // Records are read one after another: each parse starts where the previous record's
              // data ended, so a record with data at offset 40 and length 100 moves the next parse
              // to offset 140.
              for (std::size_t i = 0; i < count; ++i) {
                auto record = TesselChunkRecord::parse(answer, offset);
                // A record that cannot be parsed, or whose data does not match its MD5, fails the
                // whole download before the destination is opened.
                if (!record || record->md5 != tessel_MD5String(platform::Bytes(
                                                  answer.begin() + record->dataOffset,
                                                  answer.begin() + record->dataOffset + record->length))) {
                  return reply->failWith(
                      platform::Error(TesselErrorDomain, kTesselErrorChunkLength,
                                      platform::Value{{"msg", "tessel server chunk download size mismatch"}}));
                }
                offset = record->dataOffset + record->length;
                records.push_back(*record);
              }
              platform::OptionalError error;
              // Truncating here only happens after every record has passed, so a bad answer leaves
              // an existing destination untouched.
              auto handle =
                  platform::fileSystem().openForWriting(destination, platform::WriteMode::Truncate, 0644, &error);
              if (!handle) return reply->failWith(*error);
              auto delegate = self->APIDelegate();
              for (std::size_t i = 0; i < records.size(); ++i) {
                const auto& r = records[i];
                if (!handle->append(answer.data() + r.dataOffset, r.length, &error)) return reply->failWith(*error);
                // The delegate hears of each chunk written, with its zero-based index, the record
                // count and the chunk's MD5.
                if (delegate) delegate->sendDownloadedChunkId(r.fileId, i, records.size(), r.md5);
              }
              if (!handle->close(&error)) return reply->failWith(*error);
              reply->succeed(std::nullopt);
            },
            PathReply::failure(reply));
      },
      PathReply::failure(reply));
}

// Downloads the whole file into memory, with kTesselMemoryDownloadLimit as the final argument to
// the signed request.
void HttpTesselClient::downloadFileWithId(const std::string& fileId, Done<platform::Bytes> success, Fail fail) {
  auto reply = Reply<platform::Bytes>::make(std::move(success), std::move(fail));
  signedRequest(
      "GET", endpoint(kTesselDlFile), fileId,
      [fileId](platform::Value& p) {
        p["fileIds"] = fileId;
        return platform::OptionalError();
      },
      [reply](const platform::Bytes& answer) { reply->succeed(answer); }, Reply<platform::Bytes>::failure(reply),
      kTesselMemoryDownloadLimit);
}

void HttpTesselClient::downloadChunks(const std::vector<std::string>& chunkIds, Done<platform::Bytes> success,
                                      Fail fail) {
  auto reply = Reply<platform::Bytes>::make(std::move(success), std::move(fail));
  // The joined names serve both as the id of the signed request and as the chunkIds parameter.
  const std::string names = joinedIds(chunkIds);
  signedRequest(
      "GET", endpoint(kTesselDlChunk), names,
      [names](platform::Value& p) {
        p["chunkIds"] = names;
        return platform::OptionalError();
      },
      [reply](const platform::Bytes& answer) { reply->succeed(answer); }, Reply<platform::Bytes>::failure(reply),
      static_cast<std::int64_t>(chunkIds.size() * (kTesselDefaultChunkSize + TesselChunkRecord::kHeaderSize)));
}
