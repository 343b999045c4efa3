// The client's uploads: instant upload by the head query, the single
// multipart request, and the chunked transaction (begin, one chunk operation
// per 4 MiB chunk on the upload queue, the tally, end).
#include <filesystem>
#include <map>

#include "platform/core/guarded.h"
#include "platform/core/log.h"
#include "platform/core/weak_ptr.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/file_util.h"
#include "platform/http/background_task_option.h"
#include "transfer/Tessel/HttpTesselClient.h"
#include "transfer/Tessel/RZALAssetRepresentationInputStream.h"
#include "transfer/Tessel/TesselExtensions.h"
#include "transfer/Tessel/TesselUploadChunkOperation.h"

namespace {

constexpr platform::LogCategory kLog{"tessel"};

using TransactionReply = HttpTesselClient::Reply<std::optional<TesselTransaction>>;
using BytesReply = HttpTesselClient::Reply<platform::Bytes>;

// Builds the key path for a version 1.0 endpoint. For example, endpoint(kTesselUpChunk) gives
// "1_0." plus that key, which addressForKeyPath resolves through the "1_0" table to the upload
// host's /rest/1.0/file/chunk.
std::string endpoint(const char* key) { return std::string("1_0.") + key; }

// The path extension of a name, without the dot ("" when it has none).
std::string extensionOf(const std::string& name) {
  // std::filesystem gives the extension with its leading dot. For example, "a/photo.JPG" gives
  // ".JPG", and the substr below turns it into "JPG".
  const std::string ext = std::filesystem::path(name).extension().string();
  // Without the empty check, substr(1) would be applied to a name that has no extension.
  return ext.empty() ? ext : ext.substr(1);
}

// For example, "dir/clip.mp4" gives "clip.mp4". It is used as the multipart file name and as each
// chunk's file name.
std::string lastPathComponent(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// The same percentage goes to the delegate and to the processive block. The block gets no
// identifier as its first argument, then the raw byte counts.
void reportUploadProgress(HttpTesselClient& client, std::int64_t done, std::int64_t total) {
  const double p = tessel_percentage(done, total);
  if (auto delegate = client.APIDelegate()) delegate->sendUploadPercentage(p);
  if (auto block = client.uploadProcessiveBlock()) block(std::nullopt, done, total, p);
}

// Checked once per chunked upload, so no per-chunk progress blocks are installed when nobody
// listens.
bool reportsUploadProgress(const HttpTesselClient& client) {
  return client.APIDelegate() || client.uploadProcessiveBlock();
}

// The envelope, then the record of the stored file. A record that does not
// map succeeds with none when `unmappedSucceeds`, else fails.
void answerTransaction(const platform::Bytes& answer, TransactionReply& reply, bool unmappedSucceeds) {
  platform::OptionalError error;
  auto json = HttpTesselClient::JSONDictWithData(answer, &error);
  // JSONDictWithData sets an error when decoding fails or the envelope's code is nonzero. An empty
  // answer sets none and goes on to mapping an empty value.
  if (error) return reply.failWith(*error);
  auto transaction = TesselTransaction::JSONKeyPathsByPropertyKey().model(json.value_or(platform::Value()), &error);
  // The end of a transaction and the single request pass true, so an answer without a mappable
  // record still succeeds, with no transaction.
  if (!transaction && !unmappedSucceeds) return reply.failWith(*error);
  reply.succeed(transaction);
}

// How a multipart POST goes on when the application leaves the foreground:
// a whole file's single request as a platform background task (cancelled
// when the background time runs out); a chunk's request as the chunk's
// transaction has it.
enum class InBackground { AsBackgroundTask, AsIs };

// A multipart POST of `parameters` and the part "file" carrying `data`,
// directly (the body shares the bytes) or, in the background, through the
// background session.
void postMultipart(HttpTesselClient& client, const std::string& address, const platform::Value& parameters,
                   const std::string& partName, const std::shared_ptr<const platform::Bytes>& data,
                   platform::HTTPRequestOperation::ProgressBlock progress, HttpTesselClient::BytesBlock success,
                   HttpTesselClient::ErrorBlock fail, InBackground inBackground) {
  // In this branch the whole buffer goes to the background session, and `inBackground` plays no
  // part. The session's answer is unwrapped to bytes before `success`.
  if (HttpTesselClient::shouldUploadUsingBackgroundSessionTask()) {
    client.uploadDataWithSessionTask(
        *data, partName, address, parameters, std::move(progress),
        [success, fail](const platform::Value& answer, const platform::OptionalError& error) {
          if (error) return fail(*error);
          success(answer.bytes());
        });
    return;
  }
  platform::OptionalError error;
  // The part is always named "file", with `partName` as its file name. If the serializer cannot
  // build the request, `fail` runs and nothing is enqueued.
  auto request = client.requestSerializer()->multipartFormRequestWithMethod(
      "POST", address, parameters,
      [&](platform::MultipartFormData& form) {
        form.appendPartWithFileData(data, "file", partName, "application/octet-stream");
      },
      &error);
  if (!request) return fail(*error);
  // Both callbacks go through this weak reference. Once the client is gone, neither `success` nor
  // `fail` is called.
  auto weak = platform::weakFrom(&client);
  auto op = client.operationWithRequest(
      std::move(*request),
      [weak, success](const platform::HTTPClient::OperationPtr&, const platform::Value& answer) {
        if (weak.lock()) success(answer.bytes());
      },
      [weak, fail](const platform::HTTPClient::OperationPtr&, const platform::Error& e) {
        if (weak.lock()) fail(e);
      });
  // A progress block is attached only when the caller gave one. Chunk uploads without a listener
  // pass none.
  if (progress) op->setUploadProgressBlock(std::move(progress));
  // Only the whole-file single request asks to keep running as a background task. Chunks are
  // enqueued as they are.
  if (inBackground == InBackground::AsBackgroundTask) platform::continueAsBackgroundTask(*op);
  client.enqueue(op);
}

}  // namespace

// One chunked upload, from the begin answer to the tally of its last chunk.
// The tally and the progress table are guarded: chunks finish on the main
// queue and on the upload queue's workers.
class TesselUploadTransaction : public std::enable_shared_from_this<TesselUploadTransaction> {
 public:
  // `chunks_` is the ceiling of size over the chunk size C. For example, a size of 2.5·C gives 3
  // chunks, and exactly 2·C gives 2.
  TesselUploadTransaction(const HttpTesselClient::Ptr& client, std::string path,
                          std::shared_ptr<platform::ALAssetRepresentation> representation, std::uint64_t size,
                          std::string ext, std::shared_ptr<TransactionReply> reply)
      : client_(client),
        path_(std::move(path)),
        representation_(std::move(representation)),
        size_(size),
        chunks_((size + kTesselDefaultChunkSize - 1) / kTesselDefaultChunkSize),
        ext_(std::move(ext)),
        reply_(std::move(reply)) {}

  // If the client is already gone, nothing is sent and the reply is never answered. Both callbacks
  // hold `self`, which keeps the transaction alive until the begin request answers. No md5 is sent
  // for the whole file.
  void begin() {
    auto client = client_.lock();
    if (!client) return;
    platform::logDebug(kLog, "total chunk:" + std::to_string(chunks_));
    auto self = shared_from_this();
    client->beginUploadTransactionWithChunk(
        chunks_, std::nullopt, ext_, size_, [self](const platform::Bytes& answer) { self->began(answer); },
        [self](const platform::Error& error) { self->reply_->failWith(error); });
  }

 private:
  // Decodes the begin answer the same way answerTransaction does. Here, though, a record that does
  // not map always fails.
  void began(const platform::Bytes& answer) {
    auto client = client_.lock();
    if (!client) return;
    platform::OptionalError error;
    auto json = HttpTesselClient::JSONDictWithData(answer, &error);
    std::optional<TesselTransaction> transaction;
    if (!error)
      transaction = TesselTransaction::JSONKeyPathsByPropertyKey().model(json.value_or(platform::Value()), &error);
    if (!transaction) return reply_->failWith(*error);
    // The server already has the file, so the reply succeeds at once and no chunk is uploaded.
    if (transaction->status == kTesselStatusUploaded) return reply_->succeed(transaction);
    // Stored before any chunk operation is made, so every operation and the reader see the same
    // id.
    tesselId_ = transaction->tesselId;

    // A plain file is opened once and shared by all chunks. An asset is read through its
    // representation instead.
    std::shared_ptr<platform::RandomAccessFile> file;
    if (!representation_) {
      file = platform::fileSystem().openForReading(path_, &error);
      if (!file) return reply_->failWith(*error);
    }
    // Decided once, so a delegate or block set after this point gets no per-chunk progress from
    // this transaction.
    const bool progress = reportsUploadProgress(*client);
    // One reader serves every chunk operation, whatever order the upload queue runs them in.
    auto reader = std::make_shared<TesselChunkReader>(
        representation_, file, size_, TesselUploadChunkOperation::askingService(client, tesselId_));
    auto self = shared_from_this();
    // Chunk numbers run from 1 to chunks_, inclusive.
    for (std::uint64_t k = 1; k <= chunks_; ++k) {
      auto op = std::make_shared<TesselUploadChunkOperation>();
      op->httpClient = client;
      op->chunkNumber = static_cast<std::int32_t>(k);
      op->totalChunkNumber = chunks_;
      op->reader = reader;
      op->fileLength = size_;
      op->tesselId = tesselId_;
      op->fileName = lastPathComponent(path_);
      // The retry count comes from the client's configuration and is copied into each operation.
      op->retryCount = client->chunkRetryCount();
      if (progress) {
        // The block keeps `self` alive, and `k` tells chunkProgress which row of the table to
        // update.
        op->uploadProgressBlock = [self, k](std::int64_t, std::int64_t written, std::int64_t) {
          self->chunkProgress(static_cast<std::int32_t>(k), written);
        };
      }
      // The operation is captured weakly. A strong capture would make the operation own itself
      // through its own completion block.
      op->setCompletionBlock([self, weakOp = std::weak_ptr<TesselUploadChunkOperation>(op)] {
        if (auto finished = weakOp.lock()) self->chunkFinished(finished->status());
      });
      // How many chunks run at once is set by the upload queue's width, which comes from
      // maxUploadConcurrentCount.
      client->uploadQueue()->addOperation(op);
    }
  }

  // Each report replaces the chunk's previous entry, so every chunk is counted once in the sum.
  // For example, chunk 1 at 3 MiB and chunk 2 at 1 MiB report 4 MiB out of size_.
  void chunkProgress(std::int32_t chunk, std::int64_t written) {
    auto client = client_.lock();
    if (!client) return;
    const std::int64_t all = tally_.with([&](Tally& t) {
      t.progress[chunk] = written;
      std::int64_t sum = 0;
      for (const auto& [k, w] : t.progress) sum += w;
      return sum;
    });
    reportUploadProgress(*client, all, static_cast<std::int64_t>(size_));
  }

  // Every chunk counts as finished, whether it succeeded or not. Only the call that brings the
  // count to chunks_ goes on.
  void chunkFinished(TesselUploadChunkOperation::Status status) {
    auto client = client_.lock();
    if (!client) return;
    platform::logDebug(kLog, "uploadQueue.count:" + std::to_string(client->uploadQueue()->operationCount()));
    // The count and the success flag are read under the same lock as the increment, so exactly one
    // call sees `last` as true.
    const auto [last, allSucceeded] = tally_.with([&](Tally& t) {
      ++t.finished;
      if (status != TesselUploadChunkOperation::Succeeded) t.allSucceeded = false;
      return std::make_pair(t.finished == chunks_, t.allSucceeded);
    });
    if (!last) return;
    // A single failed chunk fails the whole upload with kTesselErrorChunkUploadFailed, and the end
    // request is not sent.
    if (!allSucceeded) {
      platform::logWarning(kLog, "some chunk uploaded failed");
      return reply_->failWith(platform::Error(TesselErrorDomain, kTesselErrorChunkUploadFailed));
    }
    // Only the reply is captured for the end request, so the transaction itself is not kept alive
    // by it.
    auto reply = reply_;
    client->endUploadTransactionWithId(
        tesselId_, [reply](const platform::Bytes& answer) { answerTransaction(answer, *reply, true); },
        [reply](const platform::Error& error) {
          platform::logWarning(kLog, "end transaction failed");
          reply->failWith(error);
        });
  }

  // `finished` counts completed chunks. `allSucceeded` drops to false for good on the first
  // failure. `progress` maps chunk number to the bytes written so far.
  struct Tally {
    std::uint64_t finished = 0;
    bool allSucceeded = true;
    std::map<std::int32_t, std::int64_t> progress;
  };

  const std::weak_ptr<HttpTesselClient> client_;
  const std::string path_;
  const std::shared_ptr<platform::ALAssetRepresentation> representation_;
  const std::uint64_t size_;
  const std::uint64_t chunks_;
  const std::string ext_;
  const std::shared_ptr<TransactionReply> reply_;
  std::string tesselId_;  // set by the begin answer, before any chunk runs
  platform::Guarded<Tally> tally_;
};

// ---- entry points ----

void HttpTesselClient::uploadFileWithPath(const std::string& path, const std::optional<std::string>& fileName,
                                          const std::optional<std::string>& gcid, const std::optional<std::string>& md5,
                                          TransactionDone success, Fail fail) {
  // With neither digest there is nothing to ask the server about, so the content is uploaded
  // directly.
  if (!gcid && !md5) return uploadFileWithPath(path, fileName, std::move(success), std::move(fail));
  auto reply = TransactionReply::make(std::move(success), std::move(fail));
  // The extension comes from the given name when there is one, otherwise from the path.
  const std::string ext = extensionOf(fileName ? *fileName : path);
  // A missing digest is sent as an empty string. Success means the server already holds the
  // content, and no bytes are sent.
  queryFileWithMd5(
      md5.value_or(""), gcid.value_or(""), ext, [reply](const TesselTransaction& held) { reply->succeed(held); },
      [weak = platform::weakFrom(this), path, fileName, reply](const platform::Error&) {
        if (auto self = weak.lock()) {
          self->uploadFileWithPath(
              path, fileName, [reply](const std::optional<TesselTransaction>& t) { reply->succeed(t); },
              TransactionReply::failure(reply));
        }
      });
}

void HttpTesselClient::uploadFileWithAsset(const std::shared_ptr<platform::ALAsset>& asset, TransactionDone success,
                                           Fail fail) {
  // A null asset, or one without a default representation, skips hashing and goes to the path-less
  // upload.
  auto representation = asset ? asset->defaultRepresentation() : nullptr;
  std::string md5, gcid;
  if (representation) {
    auto stream = inputStreamWithALAssetRepresentation(representation);
    // The digest dictionary's "md5" and "gcid" entries become the query's keys. If calcMD5AndGCID
    // gives nothing, both stay empty.
    if (auto digests = calcMD5AndGCID(*stream)) {
      md5 = (*digests)["md5"].text();
      gcid = (*digests)["gcid"].text();
    }
  }
  if (md5.empty() && gcid.empty()) {
    return uploadFileWithPath(std::nullopt, std::nullopt, asset, std::move(success), std::move(fail));
  }
  auto reply = TransactionReply::make(std::move(success), std::move(fail));
  // This point is reached only with a representation, because at least one digest came from it.
  queryFileWithMd5(
      md5, gcid, extensionOf(representation->filename()),
      [reply](const TesselTransaction& held) { reply->succeed(held); },
      [weak = platform::weakFrom(this), asset, reply](const platform::Error&) {
        if (auto self = weak.lock()) {
          self->uploadFileWithPath(
              std::nullopt, std::nullopt, asset,
              [reply](const std::optional<TesselTransaction>& t) { reply->succeed(t); },
              TransactionReply::failure(reply));
        }
      });
}

void HttpTesselClient::uploadFileWithPath(const std::string& path, const std::optional<std::string>& fileName,
                                          TransactionDone success, Fail fail) {
  // Wraps the path as an optional and passes no asset, so the size and bytes come from the file
  // system.
  uploadFileWithPath(std::optional<std::string>(path), fileName, nullptr, std::move(success), std::move(fail));
}

void HttpTesselClient::uploadFileWithPath(const std::optional<std::string>& givenPath,
                                          const std::optional<std::string>& givenName,
                                          const std::shared_ptr<platform::ALAsset>& asset, TransactionDone success,
                                          Fail fail) {
  auto reply = TransactionReply::make(std::move(success), std::move(fail));
  auto representation = asset ? asset->defaultRepresentation() : nullptr;
  std::optional<std::string> path = givenPath, fileName = givenName;
  // An asset fills in a missing name from its representation. A missing path then falls back to
  // that name, which becomes the chunk file name and the name in read errors.
  if (representation) {
    if (!fileName) fileName = representation->filename();
    if (!path) path = *fileName;
  }
  // The name's extension wins only when it has one. For example, name "report" with path
  // "/tmp/x.pdf" gives "pdf".
  const std::string ext = extensionOf(fileName && !extensionOf(*fileName).empty() ? *fileName : path.value_or(""));

  std::uint64_t size = 0;
  if (representation) {
    // A negative representation size is clamped to 0.
    size = static_cast<std::uint64_t>(std::max<std::int64_t>(representation->size(), 0));
  } else {
    platform::OptionalError error;
    auto info = platform::fileSystem().info(path.value_or(""), &error);
    // A path that cannot be examined fails the reply before anything is sent.
    if (!info) return reply->failWith(*error);
    size = static_cast<std::uint64_t>(info->size);
  }

  // Content strictly larger than kTesselSmallFileThreshold is chunked. Content of exactly the
  // threshold size goes in one request.
  if (size > kTesselSmallFileThreshold) {
    auto transaction =
        std::make_shared<TesselUploadTransaction>(std::static_pointer_cast<HttpTesselClient>(shared_from_this()),
                                                  path.value_or(""), representation, size, ext, reply);
    // The transaction keeps itself alive through the lambdas that begin() and its chunks capture.
    return transaction->begin();
  }
  // Small content goes whole, in one request.
  platform::OptionalError error;
  std::optional<platform::Bytes> data;
  if (representation) {
    data.emplace(size);
    // The whole asset is read from offset 0. A short read with no reported error becomes an EIO
    // file error.
    const std::size_t got = representation->getBytes(data->data(), 0, data->size(), &error);
    if (!error && got != size) {
      error = platform::fileError(EIO, path.value_or(""), false, "Cannot read the asset");
    }
    if (error) data.reset();
  } else {
    data = platform::readFile(*path, &error);
  }
  if (!data) return reply->failWith(*error);
  // The md5 of the exact bytes being sent goes with them as the "md5" parameter.
  const std::string md5 = tessel_MD5String(*data);
  uploadSmallFileWithPath(
      path.value_or(""), fileName, md5, *data,
      [reply](const std::optional<TesselTransaction>& t) { reply->succeed(t); }, TransactionReply::failure(reply));
}

void HttpTesselClient::uploadSmallFileWithPath(const std::string& path, const std::optional<std::string>& fileName,
                                               const std::optional<std::string>& md5, const platform::Bytes& data,
                                               TransactionDone success, Fail fail) {
  auto reply = TransactionReply::make(std::move(success), std::move(fail));
  // The part's file name is the given name, or else the last component of the path.
  const std::string partName = fileName ? *fileName : lastPathComponent(path);
  // The shared buffer is what the request and its lambdas keep while the upload is pending.
  auto bytes = std::make_shared<const platform::Bytes>(data);
  auto weak = platform::weakFrom(this);
  // No ACL prefix is used: the token is checked first, then the parameters carry the token and,
  // when known, the md5.
  signedCall(
      std::nullopt,
      [md5](platform::Value& p) {
        if (md5) p["md5"] = *md5;
        return platform::OptionalError();
      },
      [weak, partName, bytes, reply](platform::Value parameters) {
        auto self = weak.lock();
        if (!self) return;
        postMultipart(
            *self, self->addressForKeyPath(endpoint(kTesselUpFilePath)), parameters, partName, bytes,
            [weak](std::int64_t, std::int64_t written, std::int64_t total) {
              if (auto client = weak.lock()) reportUploadProgress(*client, written, total);
            },
            [reply](const platform::Bytes& answer) { answerTransaction(answer, *reply, true); },
            TransactionReply::failure(reply), InBackground::AsBackgroundTask);
      },
      TransactionReply::failure(reply));
}

// ---- the transaction's requests ----

void HttpTesselClient::beginUploadTransactionWithChunk(std::uint64_t chunkCount, const std::optional<std::string>& md5,
                                                       const std::optional<std::string>& fileExtension,
                                                       std::uint64_t size, Done<platform::Bytes> success, Fail fail) {
  auto reply = BytesReply::make(std::move(success), std::move(fail));
  // Begin is a GET on the transaction endpoint, and end is a POST on the same endpoint. The answer
  // is passed on undecoded, and TesselUploadTransaction::began parses it.
  signedRequest(
      "GET", endpoint(kTesselUpTransaction), std::nullopt,
      [chunkCount, md5, fileExtension, size](platform::Value& p) {
        p["size"] = size;
        p["number"] = chunkCount;
        if (md5) p["md5"] = *md5;
        if (fileExtension) p["ext"] = *fileExtension;
        return platform::OptionalError();
      },
      [reply](const platform::Bytes& answer) { reply->succeed(answer); }, BytesReply::failure(reply));
}

namespace {
// After a chunk's upload or commit: the delegate hears of the chunk.
void tellChunkSent(HttpTesselClient& client, const std::string& fileId, std::int64_t sequence,
                   std::uint64_t chunkNumber, const std::optional<std::string>& md5) {
  // The signed sequence is handed to the delegate as unsigned. A missing md5 is reported as an
  // empty string.
  if (auto delegate = client.APIDelegate()) {
    delegate->sendUploadedChunkId(fileId, static_cast<std::uint64_t>(sequence), chunkNumber, md5.value_or(""));
  }
}

// Shared by chunk upload and chunk commit. It never refuses, so signedCall always goes on to send.
platform::OptionalError addChunkFields(platform::Value& p, const std::string& fileId, std::int64_t sequence,
                                       const std::optional<std::string>& md5) {
  p["fileId"] = fileId;
  p["sequence"] = sequence;
  if (md5) p["md5"] = *md5;
  return std::nullopt;
}
}  // namespace

void HttpTesselClient::uploadChunkForId(const std::string& fileId, const std::string& name, std::uint64_t chunkNumber,
                                        const std::optional<std::string>& md5, std::int64_t sequence,
                                        std::shared_ptr<const platform::Bytes> data,
                                        platform::HTTPRequestOperation::ProgressBlock uploadProgressBlock,
                                        Done<platform::Bytes> success, Fail fail) {
  auto reply = BytesReply::make(std::move(success), std::move(fail));
  // A null buffer becomes an empty one, so the multipart part always has data to point at.
  auto bytes = data ? std::move(data) : std::make_shared<const platform::Bytes>();
  auto weak = platform::weakFrom(this);
  signedCall(
      std::nullopt, [fileId, sequence, md5](platform::Value& p) { return addChunkFields(p, fileId, sequence, md5); },
      [weak, fileId, name, chunkNumber, md5, sequence, bytes, uploadProgressBlock, reply](platform::Value parameters) {
        auto self = weak.lock();
        if (!self) return;
        // A chunk's POST is sent AsIs, not as a background task of its own.
        postMultipart(
            *self, self->addressForKeyPath(endpoint(kTesselUpChunk)), parameters, name, bytes, uploadProgressBlock,
            [weak, fileId, chunkNumber, md5, sequence, reply](const platform::Bytes& answer) {
              // The delegate hears of the chunk before the reply succeeds. This is skipped if the
              // client is gone, but the reply still succeeds.
              if (auto client = weak.lock()) tellChunkSent(*client, fileId, sequence, chunkNumber, md5);
              reply->succeed(answer);
            },
            BytesReply::failure(reply), InBackground::AsIs);
      },
      BytesReply::failure(reply));
}

// A commit sends only the chunk's fields, with no body. The name parameter is unused.
void HttpTesselClient::commitChunkForId(const std::string& fileId, const std::string&, std::uint64_t chunkNumber,
                                        const std::optional<std::string>& md5, std::int64_t sequence,
                                        Done<platform::Bytes> success, Fail fail) {
  auto reply = BytesReply::make(std::move(success), std::move(fail));
  signedRequest(
      "POST", endpoint(kTesselUpChunk), std::nullopt,
      [fileId, sequence, md5](platform::Value& p) { return addChunkFields(p, fileId, sequence, md5); },
      [weak = platform::weakFrom(this), fileId, chunkNumber, md5, sequence, reply](const platform::Bytes& answer) {
        // Same order as after an upload: the delegate is told first, then the reply succeeds.
        if (auto client = weak.lock()) tellChunkSent(*client, fileId, sequence, chunkNumber, md5);
        reply->succeed(answer);
      },
      BytesReply::failure(reply));
}

void HttpTesselClient::endUploadTransactionWithId(const std::string& fileId, Done<platform::Bytes> success, Fail fail) {
  auto reply = BytesReply::make(std::move(success), std::move(fail));
  signedRequest(
      "POST", endpoint(kTesselUpTransaction), std::nullopt,
      [fileId](platform::Value& p) {
        // Only the transaction id is sent. The answer is decoded by the caller, for example
        // through answerTransaction.
        p["fileId"] = fileId;
        return platform::OptionalError();
      },
      [reply](const platform::Bytes& answer) { reply->succeed(answer); }, BytesReply::failure(reply));
}
