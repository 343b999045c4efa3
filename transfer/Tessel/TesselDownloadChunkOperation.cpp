/*
 * Turns a chunk answer into records and checks each one against the chunk names asked for. Only
 * when all records match are their bytes appended, in order, to the shared handle, with each chunk
 * reported to the client's API delegate. main resets the try count and calls tryOnce, which asks
 * the client for the chunks. The answer goes to didReceiveAnswer and a request error to
 * checkRetryWithError, which either schedules another tryOnce after a delay or ends the operation.
 * Every path ends in done, which stores the status before finishing.
 */
#include "transfer/Tessel/TesselDownloadChunkOperation.h"

#include "platform/core/dispatch.h"
#include "platform/core/log.h"
#include "transfer/Tessel/HttpTesselClient.h"
#include "transfer/Tessel/TesselExtensions.h"

namespace {

constexpr platform::LogCategory kLog{"tessel"};
constexpr double kRetryDelay = 1.0;

// Reads `width` bytes as a big-endian unsigned number, most significant byte first.
std::uint64_t bigEndian(const std::uint8_t* p, int width) {
  std::uint64_t v = 0;
  for (int i = 0; i < width; ++i) v = (v << 8) | p[i];
  return v;
}

platform::Error chunkError(std::int64_t code, const char* msg) {
  return platform::Error(TesselErrorDomain, code, platform::Value{{"msg", msg}});
}

// The chunk number of a name "<id>#<k>" (0 when it has none).
std::uint64_t chunkNumberOf(const std::string& name) {
  const auto hash = name.rfind('#');
  if (hash == std::string::npos) return 0;
  const std::string digits = name.substr(hash + 1);
  // More than 18 digits is treated as no number, which keeps stoull from going out of range. So
  // "abc#12" gives 12, while "abc" and "abc#x1" give 0.
  if (digits.empty() || digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  return std::stoull(digits);
}

}  // namespace

std::optional<TesselChunkRecord> TesselChunkRecord::parse(const platform::Bytes& answer, std::size_t offset) {
  // The offset is checked before subtracting, so an offset past the end cannot wrap the unsigned
  // difference.
  if (offset > answer.size() || answer.size() - offset < kHeaderSize) return std::nullopt;
  const std::uint8_t* h = answer.data() + offset;
  TesselChunkRecord r;
  std::size_t idLength = 0;
  while (idLength < 32 && h[idLength] != 0) ++idLength;
  r.fileId.assign(reinterpret_cast<const char*>(h), idLength);
  r.length = bigEndian(h + 32, 8);
  r.md5 = tessel_hexString(platform::Bytes(h + 40, h + 56));
  r.type = static_cast<std::uint16_t>(bigEndian(h + 56, 2));
  r.chunkNumber = bigEndian(h + 58, 8);
  r.dataOffset = offset + kHeaderSize;
  // The data must fit in what follows the header. For a 100-byte answer with a record at 0, data
  // starts at 66, and a length above 34 is rejected.
  if (r.length > answer.size() - r.dataOffset) return std::nullopt;
  return r;
}

std::string tesselChunkName(const std::string& fileId, std::uint64_t chunkNumber) {
  return fileId + "#" + std::to_string(chunkNumber);
}

std::string TesselDownloadChunkOperation::fileId() const {
  if (chunkArray.empty()) return {};
  // A name with no "#" gives the whole name, since rfind's npos makes substr take everything.
  return chunkArray.front().substr(0, chunkArray.front().rfind('#'));
}

void TesselDownloadChunkOperation::main() {
  triedTimes_ = 0;
  tryOnce();
}

void TesselDownloadChunkOperation::tryOnce() {
  if (isCancelled()) return done(Cancelled);
  ++triedTimes_;
  auto client = httpClient.lock();
  if (!client) return done(Failed);
  // The callbacks hold the operation alive until the answer or error arrives, even after the queue
  // lets it go.
  auto self = std::static_pointer_cast<TesselDownloadChunkOperation>(shared_from_this());
  client->downloadChunks(
      chunkArray, [self](const platform::Bytes& answer) { self->didReceiveAnswer(answer); },
      [self](const platform::Error& error) { self->checkRetryWithError(error); });
}

void TesselDownloadChunkOperation::didReceiveAnswer(const platform::Bytes& answer) {
  platform::logDebug(kLog, "data.length:" + std::to_string(answer.size()));
  if (answer.empty()) return checkRetryWithError(chunkError(kTesselErrorChunkMissing, "tessel server return empty"));
  // Every record is checked before any byte is written.
  std::vector<TesselChunkRecord> records;
  std::size_t offset = 0;
  for (const std::string& name : chunkArray) {
    auto record = TesselChunkRecord::parse(answer, offset);
    // A record that cannot be parsed stops the loop. The count check below then turns this into a
    // retry.
    if (!record) break;
    platform::logDebug(kLog, "fileId:" + record->fileId + " chunk no:" + std::to_string(record->chunkNumber) +
                                 " length:" + std::to_string(record->length) + " type:" + std::to_string(record->type) +
                                 " md5:" + record->md5);
    const platform::Bytes data(answer.begin() + static_cast<std::ptrdiff_t>(record->dataOffset),
                               answer.begin() + static_cast<std::ptrdiff_t>(record->dataOffset + record->length));
    // Each record must follow the order of chunkArray, because its chunk number is compared with
    // the name at the same position.
    if ((checksFileId && record->fileId != fileId()) || record->chunkNumber != chunkNumberOf(name) ||
        record->md5 != tessel_MD5String(data)) {
      return checkRetryWithError(chunkError(kTesselErrorChunkLength, "tessel server chunk download mismatch"));
    }
    offset = record->dataOffset + record->length;
    records.push_back(*record);
  }
  // Every name needs a record, and the records must use the answer exactly, with no trailing
  // bytes.
  if (records.size() != chunkArray.size() || offset != answer.size()) {
    return checkRetryWithError(chunkError(kTesselErrorChunkLength, "tessel server chunk download size mismatch"));
  }
  if (isCancelled()) return done(Cancelled);
  auto client = httpClient.lock();
  auto delegate = client ? client->APIDelegate() : nullptr;
  for (const auto& record : records) {
    platform::OptionalError error;
    // A failed write ends the operation without a retry, since earlier records may already be in
    // the file.
    if (!fileHandle->append(answer.data() + record.dataOffset, record.length, &error)) {
      platform::logError(kLog, "download chunk write failed:" + error->localizedDescription());
      return done(Failed);
    }
    if (delegate) delegate->sendDownloadedChunkId(record.fileId, record.chunkNumber, totalChunkNumber, record.md5);
  }
  done(Succeeded);
}

void TesselDownloadChunkOperation::checkRetryWithError(const platform::OptionalError& error) {
  if (error) platform::logWarning(kLog, "download chunk faild:" + error->localizedDescription());
  // triedTimes_ is counted in tryOnce, so with retryCount 3 a third failed try ends as Failed.
  // With retryCount 0 the first failure does.
  if (triedTimes_ < retryCount) {
    std::string names;
    for (const auto& n : chunkArray) names += (names.empty() ? "" : "|") + n;
    platform::logDebug(kLog, std::to_string(triedTimes_.load()) + " time retry to download chunks:" + names);
    auto self = std::static_pointer_cast<TesselDownloadChunkOperation>(shared_from_this());
    // The retry runs after kRetryDelay seconds on the main queue. The captured pointer keeps the
    // operation alive until then.
    platform::DispatchQueue::main().after(kRetryDelay, [self] { self->tryOnce(); });
    return;
  }
  done(Failed);
}

void TesselDownloadChunkOperation::done(Status status) {
  // The status is stored before finish, so anyone watching for the finish reads the final status.
  status_ = status;
  finish();
}
