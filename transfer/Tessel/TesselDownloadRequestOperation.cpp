/*
 * Downloads one URL into a temporary file and moves it to the target once it is whole. The
 * temporary file sits in a shared Incomplete folder, named by the MD5 of the target path, and a
 * download resumes from the bytes it already holds. create picks the paths and sets a Range.
 * didReceiveResponse checks the status and Content-Range against the expected size and opens the
 * temporary file, didReceiveData appends each piece and batches progress reports, and pause closes
 * the file and moves the Range forward. error() settles the outcome by running finishLocked once
 * the operation has finished. writeMu_ guards the output and mu_ the fields, and writeMu_ is taken
 * first wherever both are held.
 */
#include "transfer/Tessel/TesselDownloadRequestOperation.h"

#include <filesystem>
#include <vector>

#include "platform/core/log.h"
#include "platform/foundation/paths.h"
#include "transfer/Tessel/TesselConstants.h"
#include "transfer/Tessel/TesselExtensions.h"

namespace {

constexpr platform::LogCategory kLog{"tessel"};

// "bytes <start>-<end>/<total>": start and total; none when it is not that.
std::optional<std::pair<std::int64_t, std::int64_t>> parseContentRange(const std::string& text) {
  if (text.rfind("bytes", 0) != 0) return std::nullopt;
  std::vector<std::string> parts(1);
  for (char c : text) {
    if (c == ' ' || c == '-' || c == '/') {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  if (parts.size() != 4) return std::nullopt;
  auto number = [](const std::string& s) -> std::optional<std::int64_t> {
    // Digits only, at most 18, so stoll cannot overflow or throw.
    if (s.empty() || s.size() > 18 || s.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    return std::stoll(s);
  };
  auto start = number(parts[1]);
  auto total = number(parts[3]);
  if (!start || !total) return std::nullopt;
  return std::make_pair(*start, *total);
}

platform::Error badAnswer(const std::string& why, const std::string& url) {
  return platform::urlError(platform::kURLErrorBadServerResponse, why, url);
}

}  // namespace

TesselDownloadRequestOperation::TesselDownloadRequestOperation(platform::URLRequest request, std::string targetPath,
                                                               std::string tempPath, bool shouldResume)
    : TesselHTTPRequestOperation(std::move(request)),
      targetPath_(std::move(targetPath)),
      tempPath_(std::move(tempPath)),
      shouldResume_(shouldResume) {}

std::shared_ptr<TesselDownloadRequestOperation> TesselDownloadRequestOperation::create(platform::URLRequest request,
                                                                                       const std::string& targetPath,
                                                                                       bool shouldResume,
                                                                                       platform::OptionalError* error) {
  auto& fs = platform::fileSystem();
  std::string target = targetPath;
  // A folder as target means the file is saved inside it, under the last path component of the
  // URL.
  if (auto info = fs.info(targetPath); info && info->isDirectory) {
    target = platform::Paths::join(targetPath,
                                   std::filesystem::path(platform::parseURL(request.url).path).filename().string());
  }
  auto folder = cacheFolder();
  if (!folder) {
    if (error)
      *error = platform::fileError(EACCES, platform::Paths::join(platform::Paths::tmp(), "Incomplete"), true,
                                   "Cannot make the folder");
    return nullptr;
  }
  // The temporary name depends only on the target path, so a later download to the same target
  // finds and resumes the same temporary file.
  const std::string temp = platform::Paths::join(*folder, md5StringForString(target));
  auto op = std::make_shared<TesselDownloadRequestOperation>(std::move(request), target, temp, shouldResume);
  op->setAcceptableStatusCodes(acceptableStatusCodes());
  // When no resume applies and no temporary file exists, an empty one is created. This gives
  // didReceiveResponse an empty file to append to rather than one to truncate.
  if (!op->updateByteStartRangeForRequest() && !fs.exists(temp)) {
    if (!fs.openForWriting(temp, platform::WriteMode::CreateNew, 0666, error)) return nullptr;
  }
  return op;
}

void TesselDownloadRequestOperation::setProgressiveDownloadProgressBlock(ProgressiveBlock block) {
  std::lock_guard lock(mu_);
  progressBlock_ = std::move(block);
}

void TesselDownloadRequestOperation::setProgressiveDownloadCallbackQueue(platform::DispatchQueuePtr queue) {
  std::lock_guard lock(mu_);
  callbackQueue_ = std::move(queue);
}

void TesselDownloadRequestOperation::setShouldOverwrite(bool overwrite) {
  std::lock_guard lock(mu_);
  shouldOverwrite_ = overwrite;
}

void TesselDownloadRequestOperation::setDeleteTempFileOnCancel(bool remove) {
  std::lock_guard lock(mu_);
  deleteTempFileOnCancel_ = remove;
}

bool TesselDownloadRequestOperation::isDeletingTempFileOnCancel() const {
  std::lock_guard lock(mu_);
  return deleteTempFileOnCancel_;
}

void TesselDownloadRequestOperation::setExpectedContentLength(std::int64_t length) {
  std::lock_guard lock(mu_);
  expectedContentLength_ = length;
}

std::int64_t TesselDownloadRequestOperation::totalContentLength() const {
  std::lock_guard lock(mu_);
  return totalContentLength_;
}

std::int64_t TesselDownloadRequestOperation::offsetContentLength() const {
  std::lock_guard lock(mu_);
  return offsetContentLength_;
}

std::int64_t TesselDownloadRequestOperation::totalBytesReadPerDownload() const {
  std::lock_guard lock(mu_);
  return totalBytesReadPerDownload_;
}

bool TesselDownloadRequestOperation::updateByteStartRangeForRequest() {
  if (!shouldResume_) return false;
  const std::int64_t size = fileSizeForPath(tempPath_);
  // Anything under 2 bytes is downloaded from the start.
  if (size < 2) return false;
  platform::URLRequest r = request();
  // The request starts at the last byte held rather than just past it. A held file of 1000 bytes
  // asks for "bytes=999-", so a file already complete still has a satisfiable range, and
  // didReceiveResponse truncates to 999 before rewriting that byte.
  r.setValue("bytes=" + std::to_string(size - 1) + "-", "Range");
  setRequest(std::move(r));
  return true;
}

void TesselDownloadRequestOperation::didReceiveResponse(const platform::HTTPURLResponse& response) {
  TesselHTTPRequestOperation::didReceiveResponse(response);
  std::lock_guard writing(writeMu_);
  std::lock_guard lock(mu_);
  status_ = response.statusCode;
  std::int64_t start = 0;
  std::int64_t total = 0;
  // Only 206 and 200 open the output. Any other status, including 416, leaves out_ empty, so its
  // body is ignored and finishLocked judges the result.
  if (status_ == 206) {
    auto range = parseContentRange(response.valueForHTTPHeaderField("Content-Range").value_or(""));
    if (!range) {
      fileError_ = badAnswer("A partial answer without a usable Content-Range.", response.url);
      return;
    }
    std::tie(start, total) = *range;
  } else if (status_ == 200) {
    // A 200 gives the whole file from offset 0, with the size taken from Content-Length.
    total = response.expectedContentLength;
  } else {
    return;
  }
  // The answer must be the file the metadata describes; without a size from
  // the metadata, the size the answer announces is the file's.
  if (expectedContentLength_ >= 0 && total >= 0 && total != expectedContentLength_) {
    fileError_ = badAnswer("The answer announces a file of " + std::to_string(total) + " bytes; the file has " +
                               std::to_string(expectedContentLength_) + ".",
                           response.url);
    return;
  }
  fileSize_ = expectedContentLength_ >= 0 ? expectedContentLength_ : total;
  totalBytesReadPerDownload_ = 0;
  // The previous output is dropped before anything is reopened, so a second response never appends
  // through the first one's handle.
  offsetContentLength_ = std::max<std::int64_t>(start, 0);
  totalContentLength_ = total;
  out_.reset();
  auto& fs = platform::fileSystem();
  const std::int64_t held = fileSizeForPath(tempPath_);
  // A range can only continue bytes already held. A start of 2000 over 1500 held bytes would leave
  // a gap.
  if (offsetContentLength_ > held) {
    fileError_ = badAnswer("A partial answer that starts past the bytes held.", response.url);
    return;
  }
  platform::OptionalError error;
  // Bytes past the range start are cut off, so the answer overwrites them. For example, 1000 held
  // and a start of 999 truncates to 999.
  if (offsetContentLength_ > 0 && held != offsetContentLength_ &&
      !fs.truncate(tempPath_, offsetContentLength_, &error)) {
    fileError_ = error;
    return;
  }
  // An empty temporary file is continued rather than emptied: a file emptied
  // when opened is written out to the disk as a whole when it is closed (the
  // file system's guard for files replaced by truncation), which would hold
  // up the thread that closes it for every megabyte downloaded.
  const bool keep = offsetContentLength_ > 0 || held == 0;
  // A 200 over a non-empty temporary file truncates it. A range, or an empty file, is appended to.
  out_ = fs.openForWriting(tempPath_, keep ? platform::WriteMode::Append : platform::WriteMode::Truncate, 0666,
                           &error);
  if (!out_) fileError_ = error;
}

bool TesselDownloadRequestOperation::didReceiveData(const std::uint8_t* data, std::size_t size) {
  // The piece is written under the writer's lock only, so a slow disk holds
  // up neither the progress reports nor the getters, which take the
  // operation's lock; `pause` and a new response wait for the piece.
  std::unique_lock writing(writeMu_);
  std::unique_lock lock(mu_);
  if (fileError_) return false;
  // out_ is empty after a non-file status or after the overflow case below. Without a recorded
  // error, that body is accepted and discarded.
  if (!out_) return true;  // the body of an answer that is not the file's
  platform::OptionalError error;
  // With fileSize_ 1000, offset 999 and nothing read yet, a 2-byte piece reaches 1001. The
  // download is cut back to 999 and fails.
  if (fileSize_ >= 0 && offsetContentLength_ + totalBytesReadPerDownload_ + static_cast<std::int64_t>(size) > fileSize_) {
    // Bytes beyond the file's end: the answer is not the file, and what it
    // wrote is taken back.
    out_.reset();
    platform::fileSystem().truncate(tempPath_, offsetContentLength_);
    auto r = response();
    fileError_ = badAnswer("The answer is longer than the file of " + std::to_string(fileSize_) + " bytes.",
                           r ? r->url : request().url);
    return false;
  }
  // The reference stays valid while mu_ is released, because writeMu_ is still held and the
  // methods that reset out_ take writeMu_ first.
  platform::WritableFile& out = *out_;
  lock.unlock();
  const bool written = out.append(data, size, &error);
  lock.lock();
  if (!written) {
    fileError_ = error;
    return false;
  }
  totalBytesReadPerDownload_ += static_cast<std::int64_t>(size);
  if (!progressBlock_) return true;
  // One report waits on the callback queue at a time; it carries every piece
  // that came meanwhile.
  unreportedBytes_ += static_cast<std::int64_t>(size);
  // With a report already queued, this piece joins it. Three 100-byte pieces before the report
  // runs give one report of 300 bytes.
  if (progressPosted_) return true;
  progressPosted_ = true;
  auto queue = callbackQueue_ ? callbackQueue_ : platform::DispatchQueue::mainQueue();
  lock.unlock();
  auto self = std::static_pointer_cast<TesselDownloadRequestOperation>(shared_from_this());
  queue->async([self] { self->reportProgress(); });
  return true;
}

void TesselDownloadRequestOperation::reportProgress() {
  // The report is taken as a snapshot under the lock, and the block runs after it is released, so
  // the block may call the getters that take mu_.
  std::unique_lock lock(mu_);
  progressPosted_ = false;
  auto block = progressBlock_;
  const std::int64_t bytes = unreportedBytes_;
  unreportedBytes_ = 0;
  const std::int64_t read = totalBytesReadPerDownload_;
  // The progress within the whole file counts the bytes held before this response began.
  const std::int64_t fileRead = read + offsetContentLength_;
  const std::int64_t fileTotal = totalContentLength_;
  lock.unlock();
  auto r = response();
  const std::int64_t expected = r ? r->expectedContentLength : -1;
  if (block) block(*this, bytes, read, expected, fileRead, fileTotal);
}

void TesselDownloadRequestOperation::pause() {
  TesselHTTPRequestOperation::pause();
  {
    std::lock_guard writing(writeMu_);
    std::lock_guard lock(mu_);
    out_.reset();
  }
  // The temporary file now holds the bytes written, so the next request resumes from them.
  updateByteStartRangeForRequest();
}

platform::OptionalError TesselDownloadRequestOperation::error() const {
  {
    std::lock_guard lock(mu_);
    // A file error recorded during the download comes before any transport error.
    if (fileError_) return fileError_;
  }
  if (auto e = TesselHTTPRequestOperation::error()) {
    if (isCancelled() && isDeletingTempFileOnCancel()) {
      std::lock_guard lock(mu_);
      // finished_ makes the removal happen once, and also keeps finishLocked from moving the file
      // afterwards.
      if (!finished_) {
        finished_ = true;
        platform::OptionalError removal;
        if (platform::fileSystem().exists(tempPath_) && !platform::fileSystem().remove(tempPath_, &removal)) {
          fileError_ = removal;
        }
      }
    }
    return e;
  }
  // Until the operation finishes, no outcome is settled and there is no error to report.
  if (!isFinished()) return std::nullopt;
  std::lock_guard lock(mu_);
  finishLocked();
  return fileError_;
}

void TesselDownloadRequestOperation::finishLocked() const {
  if (finished_) return;
  finished_ = true;
  auto& fs = platform::fileSystem();
  if (out_) {
    platform::OptionalError error;
    // The file is closed before its size is read, so the size includes every written byte.
    if (!out_->close(&error)) {
      fileError_ = error;
      return;
    }
  }
  const std::int64_t held = fileSizeForPath(tempPath_);
  // A 416 means the range is past the file's end. This is accepted only when the held bytes are
  // exactly the expected size, for example 1000 of 1000, which the move then treats as complete.
  if (status_ == 416 && held != expectedContentLength_) {
    // What the temporary file holds does not belong to this file.
    platform::logWarning(kLog, "partial download of " + targetPath_ + " does not match the file; starting again");
    fs.remove(tempPath_);
    fileError_ = platform::Error(TesselErrorDomain, kTesselErrorRangeNotSatisfiable,
                                 platform::Value{{"msg", "the partial download does not match the file"}});
    return;
  }
  // A negative fileSize_ (no size known) skips this check and moves whatever was received.
  if (status_ != 416 && fileSize_ >= 0 && held != fileSize_) {
    // The answer ended early (a closed connection, a Content-Length that
    // lies): a transport failure; the bytes stay for a request with a range.
    fileError_ = platform::urlError(platform::kURLErrorNetworkConnectionLost,
                                    "The download ended after " + std::to_string(held) + " of " +
                                        std::to_string(fileSize_) + " bytes.",
                                    request().url);
    return;
  }
  if (auto error = moveIntoPlace(tempPath_, targetPath_, shouldOverwrite_)) {
    fileError_ = error;
    return;
  }
  responseObject_ = platform::Value(targetPath_);
}

platform::OptionalError TesselDownloadRequestOperation::moveIntoPlace(const std::string& from, const std::string& to,
                                                                      bool overwrite) {
  auto& fs = platform::fileSystem();
  platform::OptionalError error;
  // With overwrite, an existing target is removed first. Without it, an existing target is an
  // EEXIST error and the temporary file stays.
  if (overwrite && fs.exists(to) && !fs.remove(to, &error)) return error;
  if (fs.exists(to)) return platform::fileError(EEXIST, to, true, "Cannot move the download into place");
  if (!fs.rename(from, to, &error)) return error;
  return std::nullopt;
}

platform::Value TesselDownloadRequestOperation::responseObject() const {
  // error() settles the download when needed, so the path is returned only for a download that was
  // moved into place.
  if (error()) return platform::Value();
  std::lock_guard lock(mu_);
  return responseObject_;
}

bool TesselDownloadRequestOperation::deleteTempFileWithError(platform::OptionalError* error) {
  std::lock_guard lock(mu_);
  auto& fs = platform::fileSystem();
  if (!fs.exists(tempPath_)) return true;
  return fs.remove(tempPath_, error);
}

std::int64_t TesselDownloadRequestOperation::fileSizeForPath(const std::string& path) {
  auto info = platform::fileSystem().info(path);
  // A missing file counts as 0 bytes, which makes a missing temporary file the same as starting
  // over.
  return info ? info->size : 0;
}

std::optional<std::string> TesselDownloadRequestOperation::cacheFolder() {
  const std::string folder = platform::Paths::join(platform::Paths::tmp(), "Incomplete");
  if (!platform::fileSystem().makeFolder(folder)) {
    platform::logError(kLog, "Failed to create cache directory at " + folder);
    return std::nullopt;
  }
  return folder;
}

std::string TesselDownloadRequestOperation::md5StringForString(const std::string& text) {
  return tessel_MD5String(std::string_view(text));
}

platform::StatusCodeSet TesselDownloadRequestOperation::acceptableStatusCodes() {
  // 416 is accepted along with the successful codes and judged by finishLocked against the held
  // bytes.
  return platform::StatusCodeSet::successful().add(416);
}
