/*
 * Backs the stream with the asset's default representation, fetched once at construction. read
 * copies from it at offset_, and each status change goes to the delegate through tell, inside the
 * calling thread. Reads give data only after open; close sets the offset back to 0, so a later
 * open starts again from the first byte.
 */
#include "album/model/Assets/CAAssetInputStream.h"

#include <algorithm>

#include "platform/core/log.h"

namespace {

constexpr platform::LogCategory kLog{"album"};

}  // namespace

std::shared_ptr<CAAssetInputStream> CAAssetInputStream::initWithAsset(std::shared_ptr<platform::ALAsset> asset) {
  return std::make_shared<CAAssetInputStream>(std::move(asset));
}

CAAssetInputStream::CAAssetInputStream(std::shared_ptr<platform::ALAsset> asset)
    : asset_(std::move(asset)), representation_(asset_ ? asset_->defaultRepresentation() : nullptr) {}

std::shared_ptr<platform::ALAssetRepresentation> CAAssetInputStream::defaultRepresentation() const {
  return representation_;
}

std::int64_t CAAssetInputStream::totalSize() const { return representation_ ? representation_->size() : 0; }

void CAAssetInputStream::open() {
  // The offset resets before the status check, so opening a stream that is already open rewinds it
  // without sending new events.
  offset_ = 0;
  if (status_ == platform::StreamStatus::Open) return;
  status_ = platform::StreamStatus::Open;
  tell(NSStreamEvent::OpenCompleted);
  tell(NSStreamEvent::HasBytesAvailable);
}

std::int64_t CAAssetInputStream::read(std::uint8_t* buffer, std::size_t maxLength) {
  if (status_ == platform::StreamStatus::Closed || status_ == platform::StreamStatus::NotOpen) return 0;
  // Example: size 1000, offset 600 and maxLength 600 give remaining 400 and count 400.
  const std::int64_t remaining = std::max<std::int64_t>(0, totalSize() - offset_);
  const auto count = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(maxLength), remaining));
  platform::OptionalError error;
  const std::size_t copied = count == 0 || !representation_ ? 0 : representation_->getBytes(buffer, offset_, count, &error);
  // On a short copy the offset does not move, so the bytes that failed are not skipped.
  if (copied != count) {
    error_ = error ? error : platform::OptionalError(platform::Error("NSCocoaErrorDomain", 256));
    status_ = platform::StreamStatus::Error;
    tell(NSStreamEvent::ErrorOccurred);
    return -1;
  }
  offset_ += static_cast<std::int64_t>(count);
  // Ending needs count to equal remaining, so a read that asks for less keeps the stream open.
  // With nothing left, as with an empty asset, a zero-byte read also ends it.
  if (static_cast<std::int64_t>(count) == remaining) {
    status_ = platform::StreamStatus::AtEnd;
    tell(NSStreamEvent::EndEncountered);
  }
  return static_cast<std::int64_t>(count);
}

bool CAAssetInputStream::hasBytesAvailable() const { return status_ == platform::StreamStatus::Open; }

void CAAssetInputStream::close() {
  status_ = platform::StreamStatus::Closed;
  offset_ = 0;
}

std::shared_ptr<CAAssetInputStream> CAAssetInputStream::copy() const { return initWithAsset(asset_); }

// Pending main-loop work runs only when this is called on the main thread; from any other thread
// the call only logs.
void CAAssetInputStream::scheduleInRunLoop(platform::MainLoop& loop, std::string_view mode) {
  platform::logInfo(kLog, "scheduleInRunLoop");
  if (loop.isMainThread()) loop.runUntilIdle();
}

void CAAssetInputStream::removeFromRunLoop(platform::MainLoop& loop, std::string_view mode) {
  platform::logInfo(kLog, "removeFromRunLoop");
}

void CAAssetInputStream::tell(NSStreamEvent event) {
  // The delegate is locked for each event; if it has gone, the event is dropped.
  if (auto d = delegate.lock()) d->stream(*this, event);
}
