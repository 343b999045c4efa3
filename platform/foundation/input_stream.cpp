/*
 * Provides the two concrete InputStream kinds behind the factory functions: one reads a file
 * through `fileSystem()` at a tracked offset, the other serves a byte buffer it holds. Both follow
 * one state machine: NotOpen until `open`, Open while reading, AtEnd after a zero-byte read for a
 * nonzero request, Closed after `close`; reads in any state but Open or AtEnd answer -1. The file
 * stream also moves to Error on a failure, keeps the error and drops its file handle.
 */
#include "platform/foundation/input_stream.h"

#include <algorithm>

#include "platform/foundation/file_system.h"

namespace platform {
namespace {

class FileInputStream : public InputStream {
 public:
  explicit FileInputStream(std::string path) : path_(std::move(path)) {}
  ~FileInputStream() override { close(); }

  // Does nothing after the first call; the size comes from `info` before the file is opened, so
  // the expected length is the size at open.
  void open() override {
    if (status_ != StreamStatus::NotOpen) return;
    FileSystem& fs = fileSystem();
    OptionalError error;
    auto info = fs.info(path_, &error);
    if (info) file_ = fs.openForReading(path_, &error);
    // Covers both failures: a failed `info` leaves `file_` empty, as does a failed open.
    if (!file_) {
      fail(std::move(error));
      return;
    }
    length_ = info->size;
    status_ = StreamStatus::Open;
  }

  std::int64_t read(std::uint8_t* buffer, std::size_t maxLength) override {
    if (status_ == StreamStatus::AtEnd) return 0;
    if (status_ != StreamStatus::Open) return -1;
    OptionalError error;
    auto n = file_->read(offset_, buffer, maxLength, &error);
    if (!n) {
      fail(std::move(error));
      return -1;
    }
    // A zero-length request answers 0 without ending the stream; only a zero-byte read for a
    // nonzero request sets AtEnd.
    if (*n == 0 && maxLength > 0) status_ = StreamStatus::AtEnd;
    offset_ += static_cast<std::int64_t>(*n);
    return static_cast<std::int64_t>(*n);
  }

  // True while Open even when every byte has been read, since this stream learns of the end only
  // from a read.
  bool hasBytesAvailable() const override { return status_ == StreamStatus::Open; }
  StreamStatus streamStatus() const override { return status_; }
  OptionalError streamError() const override { return error_; }
  std::optional<std::int64_t> expectedLength() const override { return length_; }

  void close() override {
    file_.reset();
    // Error survives close, so a failed stream still reports Error afterwards.
    if (status_ != StreamStatus::Error) status_ = StreamStatus::Closed;
  }

 private:
  void fail(OptionalError error) {
    error_ = std::move(error);
    status_ = StreamStatus::Error;
    file_.reset();
  }

  std::string path_;
  std::unique_ptr<RandomAccessFile> file_;
  std::int64_t offset_ = 0;
  StreamStatus status_ = StreamStatus::NotOpen;
  OptionalError error_;
  std::optional<std::int64_t> length_;
};

class DataInputStream : public InputStream {
 public:
  explicit DataInputStream(Bytes data) : data_(std::move(data)) {}

  void open() override {
    if (status_ == StreamStatus::NotOpen) status_ = StreamStatus::Open;
  }
  std::int64_t read(std::uint8_t* buffer, std::size_t maxLength) override {
    if (status_ == StreamStatus::AtEnd) return 0;
    if (status_ != StreamStatus::Open) return -1;
    // `offset_` never passes `data_.size()`, so this difference cannot wrap.
    const std::size_t n = std::min(maxLength, data_.size() - offset_);
    std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(offset_), n, buffer);
    offset_ += n;
    if (n == 0 && maxLength > 0) status_ = StreamStatus::AtEnd;
    return static_cast<std::int64_t>(n);
  }
  // Unlike the file stream, this one knows its end and answers false once every byte is served.
  bool hasBytesAvailable() const override { return status_ == StreamStatus::Open && offset_ < data_.size(); }
  StreamStatus streamStatus() const override { return status_; }
  std::optional<std::int64_t> expectedLength() const override { return static_cast<std::int64_t>(data_.size()); }
  void close() override { status_ = StreamStatus::Closed; }

 private:
  Bytes data_;
  std::size_t offset_ = 0;
  StreamStatus status_ = StreamStatus::NotOpen;
};

}  // namespace

std::shared_ptr<InputStream> InputStream::withFileAtPath(std::string path) {
  return std::make_shared<FileInputStream>(std::move(path));
}

std::shared_ptr<InputStream> InputStream::withData(Bytes data) {
  return std::make_shared<DataInputStream>(std::move(data));
}

}  // namespace platform
