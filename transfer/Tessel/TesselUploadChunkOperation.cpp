#include "transfer/Tessel/TesselUploadChunkOperation.h"

#include <algorithm>

#include "platform/core/log.h"
#include "transfer/Tessel/HttpTesselClient.h"
#include "transfer/Tessel/TesselExtensions.h"

namespace {
constexpr platform::LogCategory kLog{"tessel"};
constexpr double kRetryDelay = 1.0;
}  // namespace

std::uint64_t TesselUploadChunkOperation::offset() const {
  return static_cast<std::uint64_t>(chunkNumber - 1) * kTesselDefaultChunkSize;
}

std::size_t TesselUploadChunkOperation::length() const {
  const std::uint64_t start = offset();
  if (static_cast<std::uint64_t>(chunkNumber) == totalChunkNumber) return static_cast<std::size_t>(fileLength - start);
  return static_cast<std::size_t>(kTesselDefaultChunkSize);
}

void TesselUploadChunkOperation::main() {
  triedTimes_ = 0;
  tryOnce();
}

std::optional<platform::Bytes> TesselUploadChunkOperation::readChunk() {
  const std::size_t want = length();
  const auto at = static_cast<std::int64_t>(offset());
  platform::Bytes data(want);
  std::lock_guard guard(*lock);
  if (representation) {
    platform::OptionalError error;
    const std::size_t got = representation->getBytes(data.data(), at, want, &error);
    if (!error && got == want) return data;
  }
  if (fileHandle) {
    platform::OptionalError error;
    const auto got = fileHandle->read(at, data.data(), want, &error);
    if (got && *got == want) return data;
  }
  return std::nullopt;
}

void TesselUploadChunkOperation::tryOnce() {
  if (isCancelled()) return done(Cancelled);
  ++triedTimes_;
  auto client = httpClient.lock();
  if (!client) return done(Failed);
  // A chunk read short is a failed try: it is never sent short.
  auto data = readChunk();
  if (!data) return checkRetryWithError(std::nullopt);
  const std::string md5 = tessel_MD5String(*data);
  const std::string cid = cid_hexString(*data);
  auto self = std::static_pointer_cast<TesselUploadChunkOperation>(shared_from_this());
  auto shared = std::make_shared<const platform::Bytes>(std::move(*data));
  client->queryChunkWithId(
      tesselId, md5, cid, static_cast<std::uint64_t>(chunkNumber),
      [self, md5](const platform::Value&) {
        auto client = self->httpClient.lock();
        if (!client) return self->done(Failed);
        client->commitChunkForId(
            self->tesselId, self->fileName, self->totalChunkNumber, md5, self->chunkNumber,
            [self](const platform::Bytes&) {
              platform::logDebug(kLog, "chunk:" + std::to_string(self->chunkNumber) + " skipped");
              self->done(Succeeded);
            },
            [self](const platform::Error& error) {
              platform::logWarning(kLog, "commit chunk:" + std::to_string(self->chunkNumber) + " failed");
              self->checkRetryWithError(error);
            });
      },
      [self, md5, shared](const platform::Error&) {
        // Whatever failed, the chunk is sent.
        auto client = self->httpClient.lock();
        if (!client) return self->done(Failed);
        client->uploadChunkForId(
            self->tesselId, self->fileName, self->totalChunkNumber, md5, self->chunkNumber, shared,
            self->uploadProgressBlock,
            [self](const platform::Bytes&) {
              platform::logDebug(kLog, "chunk:" + std::to_string(self->chunkNumber) + " uploaded");
              self->done(Succeeded);
            },
            [self](const platform::Error& error) {
              platform::logWarning(kLog, "upload chunk:" + std::to_string(self->chunkNumber) + " failed");
              self->checkRetryWithError(error);
            });
      });
}

void TesselUploadChunkOperation::checkRetryWithError(const platform::OptionalError& error) {
  if (error) platform::logWarning(kLog, "upload chunk faild:" + error->localizedDescription());
  if (triedTimes_ < retryCount) {
    platform::logDebug(kLog, "retry chunk:" + std::to_string(chunkNumber));
    auto self = std::static_pointer_cast<TesselUploadChunkOperation>(shared_from_this());
    platform::DispatchQueue::main().after(kRetryDelay, [self] { self->tryOnce(); });
    return;
  }
  done(Failed);
}

void TesselUploadChunkOperation::done(Status status) {
  status_ = status;
  finish();
}
