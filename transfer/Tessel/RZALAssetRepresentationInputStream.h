// RZALAssetRepresentationInputStream: an input stream over one photo-library
// asset representation, so that the same code digests and uploads library
// photos and files alike.
//
// `open` takes the representation's size (the expected length); each read
// copies straight from the library into the caller's buffer at the stream's
// offset. A copy the library reports as failed ends the stream with status
// Error and the library's error (a short read at the end of the data is the
// normal end).
//
// Threads: one thread at a time (the representation allows calls from any
// thread, one at a time).
// Ownership: the stream holds the representation.
// Failure: see above; a stream without representation is empty.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/foundation/input_stream.h"
#include "platform/photos/asset.h"

class RZALAssetRepresentationInputStream : public platform::InputStream {
 public:
  explicit RZALAssetRepresentationInputStream(std::shared_ptr<platform::ALAssetRepresentation> representation);

  void open() override;
  std::int64_t read(std::uint8_t* buffer, std::size_t maxLength) override;
  bool hasBytesAvailable() const override;
  platform::StreamStatus streamStatus() const override;
  platform::OptionalError streamError() const override { return error_; }
  void close() override;
  std::optional<std::int64_t> expectedLength() const override;
  // Back to the start.
  void resetOffset() { offset_ = 0; }

  const std::shared_ptr<platform::ALAssetRepresentation>& representation() const { return representation_; }
  std::int64_t dataLength() const { return dataLength_; }
  std::int64_t offset() const { return offset_; }

 private:
  std::shared_ptr<platform::ALAssetRepresentation> representation_;
  std::int64_t dataLength_ = 0;
  std::int64_t offset_ = 0;
  bool opened_ = false;
  bool closed_ = false;
  platform::OptionalError error_;
};

// inputStreamWithALAssetRepresentation:
std::shared_ptr<platform::InputStream> inputStreamWithALAssetRepresentation(
    std::shared_ptr<platform::ALAssetRepresentation> representation);
