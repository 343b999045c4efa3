/*
 * Adapts a photo-library asset representation to the platform input stream. `open` fixes the
 * length from the representation's size, and each read copies from the current offset and advances
 * it. The first failed copy is kept, so every later read answers -1 and the status turns Error.
 */
#include "transfer/Tessel/RZALAssetRepresentationInputStream.h"

#include <algorithm>

RZALAssetRepresentationInputStream::RZALAssetRepresentationInputStream(
    std::shared_ptr<platform::ALAssetRepresentation> representation)
    : representation_(std::move(representation)) {}

void RZALAssetRepresentationInputStream::open() {
  offset_ = 0;
  // A missing representation or a negative size gives length 0, so reads answer 0 (the end) at
  // once and never touch a null representation.
  dataLength_ = representation_ ? std::max<std::int64_t>(representation_->size(), 0) : 0;
  opened_ = true;
}

std::int64_t RZALAssetRepresentationInputStream::read(std::uint8_t* buffer, std::size_t maxLength) {
  if (error_ || !opened_ || closed_) return -1;
  // Clamps to what remains: with length 10, offset 8 and maxLength 4, want is 2. Comparing as
  // int64 keeps a large maxLength from wrapping.
  const auto want = static_cast<std::size_t>(std::min<std::int64_t>(
      static_cast<std::int64_t>(maxLength), dataLength_ - offset_));
  if (want == 0) return 0;
  platform::OptionalError error;
  const std::size_t got = representation_->getBytes(buffer, offset_, want, &error);
  if (error) {
    error_ = std::move(error);
    return -1;
  }
  offset_ += static_cast<std::int64_t>(got);
  return static_cast<std::int64_t>(got);
}

bool RZALAssetRepresentationInputStream::hasBytesAvailable() const {
  return opened_ && !closed_ && !error_ && offset_ < dataLength_;
}

platform::StreamStatus RZALAssetRepresentationInputStream::streamStatus() const {
  // Error outranks Closed, so a stream that failed and was then closed still reports Error.
  if (error_) return platform::StreamStatus::Error;
  if (closed_) return platform::StreamStatus::Closed;
  if (!opened_) return platform::StreamStatus::NotOpen;
  return offset_ < dataLength_ ? platform::StreamStatus::Open : platform::StreamStatus::AtEnd;
}

void RZALAssetRepresentationInputStream::close() { closed_ = true; }

std::optional<std::int64_t> RZALAssetRepresentationInputStream::expectedLength() const {
  if (!opened_) return std::nullopt;
  return dataLength_;
}

std::shared_ptr<platform::InputStream> inputStreamWithALAssetRepresentation(
    std::shared_ptr<platform::ALAssetRepresentation> representation) {
  return std::make_shared<RZALAssetRepresentationInputStream>(std::move(representation));
}
