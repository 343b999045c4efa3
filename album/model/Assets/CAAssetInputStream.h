// CAAssetInputStream: an input stream (platform/foundation/input_stream.h)
// over the bytes of a photo-library asset's default representation, telling
// a delegate of its events as the platform's streams do.
//
// - `open`: offset 0; a stream already open does nothing more; otherwise the
//   status becomes open and the delegate hears open-completed, then
//   has-bytes-available.
// - `read`: a stream that is not open (never opened or closed) answers 0.
//   Otherwise it copies min(maxLength, size - offset) bytes from the offset.
//   A read that fails (or copies less) sets `streamError` and the error
//   status, the delegate hears error-occurred, and the answer is -1.
//   Otherwise the offset moves on; when the count reaches the end the status
//   becomes at-end and the delegate hears end-encountered; the count is
//   answered.
// - `hasBytesAvailable`: the status is open. `getBuffer` answers false,
//   `propertyForKey` none, `setProperty` false. `close`: status closed,
//   offset 0. `copy`: a new stream over the same asset.
// - `scheduleInRunLoop` logs "scheduleInRunLoop" and, on the main thread,
//   runs what the main loop has ready; `removeFromRunLoop` logs
//   "removeFromRunLoop".
//
// Threads: one stream is used by one thread at a time; the delegate is called
// on that thread, inside the call.
// Ownership: the stream holds its asset; the delegate is held weakly.
// Failure: reads answer -1 with `streamError` (the library's file error).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/core/error.h"
#include "platform/core/main_loop.h"
#include "platform/core/value.h"
#include "platform/foundation/input_stream.h"
#include "platform/photos/asset.h"

// The platform's stream events.
enum class NSStreamEvent : unsigned {
  None = 0,
  OpenCompleted = 1u << 0,
  HasBytesAvailable = 1u << 1,
  HasSpaceAvailable = 1u << 2,
  ErrorOccurred = 1u << 3,
  EndEncountered = 1u << 4,
};

class CAAssetInputStream;

class CAAssetInputStreamDelegate {
 public:
  virtual ~CAAssetInputStreamDelegate() = default;
  virtual void stream(CAAssetInputStream& stream, NSStreamEvent event) {}
};

class CAAssetInputStream : public platform::InputStream {
 public:
  static std::shared_ptr<CAAssetInputStream> initWithAsset(std::shared_ptr<platform::ALAsset> asset);
  explicit CAAssetInputStream(std::shared_ptr<platform::ALAsset> asset);

  const std::shared_ptr<platform::ALAsset>& asset() const { return asset_; }
  std::int64_t offset() const { return offset_; }
  std::shared_ptr<platform::ALAssetRepresentation> defaultRepresentation() const;
  // The representation's size; 0 without one.
  std::int64_t totalSize() const;

  std::weak_ptr<CAAssetInputStreamDelegate> delegate;
  void setStreamStatus(platform::StreamStatus status) { status_ = status; }
  void setStreamError(platform::OptionalError error) { error_ = std::move(error); }

  void open() override;
  std::int64_t read(std::uint8_t* buffer, std::size_t maxLength) override;
  bool hasBytesAvailable() const override;
  platform::StreamStatus streamStatus() const override { return status_; }
  platform::OptionalError streamError() const override { return error_; }
  void close() override;
  std::optional<std::int64_t> expectedLength() const override { return totalSize(); }

  bool getBuffer(std::uint8_t** buffer, std::size_t* length) const { return false; }
  platform::Value propertyForKey(std::string_view key) const { return {}; }
  bool setProperty(const platform::Value& property, std::string_view key) { return false; }
  std::shared_ptr<CAAssetInputStream> copy() const;
  void scheduleInRunLoop(platform::MainLoop& loop, std::string_view mode);
  void removeFromRunLoop(platform::MainLoop& loop, std::string_view mode);

 private:
  void tell(NSStreamEvent event);

  std::shared_ptr<platform::ALAsset> asset_;
  std::shared_ptr<platform::ALAssetRepresentation> representation_;
  std::int64_t offset_ = 0;
  platform::StreamStatus status_ = platform::StreamStatus::NotOpen;
  platform::OptionalError error_;
};
