// TesselDownloadRequestOperation: carries a whole file from the download
// server into a local file, streaming the body into a temporary file and
// resuming an interrupted download with an HTTP byte range.
//
// The temporary file is "Incomplete/<md5 of the target path>" in the
// application's temporary folder, so one target path always maps to the same
// temporary file, also in a later run. With resuming on and a temporary file
// of S >= 2 bytes the request asks for "Range: bytes=<S-1>-" (the last byte
// held is asked for again, so that a complete temporary file still gets a
// partial answer). The answer decides where the body goes:
//   - 206 with "Content-Range: bytes <start>-<end>/<total>": the temporary
//     file is cut to <start> and continued there; a 206 without a usable
//     Content-Range, or one starting past the end of the temporary file,
//     fails the request (-1011) and leaves the temporary file as it was:
//     its bytes are never written as if they began at offset 0;
//   - 200: the temporary file is written from its start;
//   - 416: nothing is written; the temporary file is moved into place only
//     when its size equals `expectedContentLength` (the size the file's
//     metadata gives); otherwise it is removed and the operation fails with
//     TesselErrorDomain 416, after which the download starts again without a
//     range;
//   - any other status fails the request; the temporary file keeps what it had.
// Once the temporary file holds exactly the file's size it is moved to the
// target path (an existing file there is removed first when
// `shouldOverwrite` is set); a move that fails is a failure (the move's
// error), never a success without a file.
// `pause` stops the request and re-arms its range from the temporary file.
//
// Threads: every public call from any thread. The response and body steps
// run on the network thread; the progress block on its callback queue (the
// main queue by default), one report at a time: a report covers the pieces
// that came since the last one, and never waits for a piece being written;
// completions on the completion queue. The move into
// place runs once, under the operation's lock, when the outcome is first
// asked for (`error`, `responseObject`, the completion).
// Ownership: as platform::HTTPRequestOperation (made by `create`).
// Failure: `create` answers none, with the error, when the temporary folder
// or file cannot be made; file errors of the temporary file take the place of
// the request's error.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/file_system.h"
#include "transfer/Tessel/TesselHTTPRequestOperation.h"

// The code of a 416 answer whose temporary file does not match the file.
inline constexpr std::int64_t kTesselErrorRangeNotSatisfiable = 416;

class TesselDownloadRequestOperation : public TesselHTTPRequestOperation {
 public:
  // (operation, bytes of this piece, bytes of this request so far, bytes this
  // request expects, bytes of the file so far, the file's total bytes)
  using ProgressiveBlock = std::function<void(
      TesselDownloadRequestOperation& operation, std::int64_t bytes, std::int64_t totalBytesRead,
      std::int64_t totalBytesExpected, std::int64_t totalBytesReadForFile, std::int64_t totalBytesExpectedForFile)>;

  static std::shared_ptr<TesselDownloadRequestOperation> create(platform::URLRequest request,
                                                                const std::string& targetPath, bool shouldResume,
                                                                platform::OptionalError* error = nullptr);

  void setProgressiveDownloadProgressBlock(ProgressiveBlock block);
  // nullptr: the main queue.
  void setProgressiveDownloadCallbackQueue(platform::DispatchQueuePtr queue);
  void setShouldOverwrite(bool overwrite);
  void setDeleteTempFileOnCancel(bool remove);
  bool isDeletingTempFileOnCancel() const;
  // The file's size as its metadata gives it (-1: unknown, then the size the
  // answer announces, when it does, is the file's).
  void setExpectedContentLength(std::int64_t length);

  void pause() override;
  platform::OptionalError error() const override;
  // The target path once the file is in place; null otherwise.
  platform::Value responseObject() const override;
  // True when there was nothing to remove or the removal worked.
  bool deleteTempFileWithError(platform::OptionalError* error = nullptr);

  const std::string& targetPath() const { return targetPath_; }
  const std::string& tempPath() const { return tempPath_; }
  bool shouldResume() const { return shouldResume_; }
  std::int64_t totalContentLength() const;
  std::int64_t offsetContentLength() const;
  std::int64_t totalBytesReadPerDownload() const;

  // The size of a file, 0 when it does not exist or cannot be read.
  static std::int64_t fileSizeForPath(const std::string& path);
  // "<temporary folder>/Incomplete", made when missing; none when it cannot be.
  static std::optional<std::string> cacheFolder();
  static std::string md5StringForString(const std::string& text);
  static platform::StatusCodeSet acceptableStatusCodes();
  // Moves a finished download from `from` to `to`: never over a file already
  // there unless `overwrite`; the error when it cannot.
  static platform::OptionalError moveIntoPlace(const std::string& from, const std::string& to, bool overwrite);

  // Made by `create`; public for std::make_shared only.
  TesselDownloadRequestOperation(platform::URLRequest request, std::string targetPath, std::string tempPath,
                                 bool shouldResume);

 protected:
  void didReceiveResponse(const platform::HTTPURLResponse& response) override;
  bool didReceiveData(const std::uint8_t* data, std::size_t size) override;
  // The body goes to the temporary file, never into memory.
  bool keepsBodyInMemory() const override { return false; }

 private:
  // Sets the range from the temporary file; true when one was set.
  bool updateByteStartRangeForRequest();
  // Moves the finished file into place (once).
  void finishLocked() const;
  // Hands the pieces received since the last report to the progress block
  // (on the callback queue).
  void reportProgress();

  const std::string targetPath_;
  const std::string tempPath_;
  const bool shouldResume_;

  // Held while a piece is written to the temporary file and while the file
  // is replaced or dropped; taken before `mu_`, which the write does not hold.
  std::mutex writeMu_;
  mutable std::mutex mu_;
  ProgressiveBlock progressBlock_;
  platform::DispatchQueuePtr callbackQueue_;
  bool shouldOverwrite_ = false;
  bool deleteTempFileOnCancel_ = false;
  std::int64_t expectedContentLength_ = -1;
  std::int64_t fileSize_ = -1;  // the size that completes the download (-1: unknown)
  std::int64_t totalContentLength_ = 0;
  std::int64_t offsetContentLength_ = 0;
  std::int64_t totalBytesReadPerDownload_ = 0;
  std::int64_t unreportedBytes_ = 0;  // received since the last progress report
  bool progressPosted_ = false;       // a report waits on the callback queue
  long status_ = 0;
  // The temporary file while a 200 or 206 body is written.
  std::unique_ptr<platform::WritableFile> out_;
  mutable bool finished_ = false;
  mutable platform::OptionalError fileError_;
  mutable platform::Value responseObject_;
};
