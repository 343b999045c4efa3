/*
 * Lays out one camera frame in a single zeroed block and answers queries about it. The constructor
 * fixes the format, strides and plane offsets and writes the '420f' header, and the plane queries
 * read those fields. A lock count gates the addresses given to readers, while writablePlane skips
 * the lock for whoever fills the frame.
 */
#include "platform/camera/pixel_buffer.h"

#include <cstring>

namespace platform {
namespace {

std::atomic<bool>& lockFailing() {
  static std::atomic<bool> failing{false};
  return failing;
}

// Rounds up to a multiple of 64 and adds 64 more: 100 bytes give 128 + 64 = 192, and 0 gives 64.
std::size_t paddedStride(std::size_t bytes) { return (bytes + 63) / 64 * 64 + 64; }

void putBigEndian(std::uint8_t out[4], std::size_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  out[0] = static_cast<std::uint8_t>(v >> 24);
  out[1] = static_cast<std::uint8_t>(v >> 16);
  out[2] = static_cast<std::uint8_t>(v >> 8);
  out[3] = static_cast<std::uint8_t>(v);
}

}  // namespace

std::uint32_t bigEndian32(const std::uint8_t bytes[4]) {
  return (static_cast<std::uint32_t>(bytes[0]) << 24) | (static_cast<std::uint32_t>(bytes[1]) << 16) |
         (static_cast<std::uint32_t>(bytes[2]) << 8) | bytes[3];
}

PixelBuffer::PixelBuffer(int width, int height) : PixelBuffer(width, height, kPixelFormat420YpCbCr8BiPlanarFullRange) {}

// Any format other than BGRA becomes '420f', and negative sizes become 0. Chroma rows hold one Cb,
// Cr pair per two pixels, so an odd width rounds up: 101 gives 102 bytes. Luma starts at 64, after
// the header.
PixelBuffer::PixelBuffer(int width, int height, std::uint32_t pixelFormat)
    : format_(pixelFormat == kPixelFormat32BGRA ? kPixelFormat32BGRA : kPixelFormat420YpCbCr8BiPlanarFullRange),
      width_(width < 0 ? 0 : width),
      height_(height < 0 ? 0 : height),
      lumaStride_(paddedStride(static_cast<std::size_t>(width_) * (isPlanar() ? 1 : 4))),
      chromaStride_(paddedStride(static_cast<std::size_t>((width_ + 1) / 2 * 2))),
      lumaOffset_(64),
      chromaOffset_(64 + lumaStride_ * static_cast<std::size_t>(height_)) {
  if (!isPlanar()) {
    // The rows alone: the luma fields stand for them.
    lumaOffset_ = 0;
    memory_.assign(lumaStride_ * static_cast<std::size_t>(height_), 0);
    return;
  }
  // Chroma has half the rows, rounded up: a 100 x 50 frame puts chroma at 64 + 50 x 192 = 9664,
  // and the block ends at 9664 + 25 x 192 = 14464.
  memory_.assign(chromaOffset_ + chromaStride_ * static_cast<std::size_t>((height_ + 1) / 2), 0);
  auto* header = reinterpret_cast<BiPlanarHeader*>(memory_.data());
  putBigEndian(header->lumaOffset, lumaOffset_);
  putBigEndian(header->lumaRowBytes, lumaStride_);
  putBigEndian(header->chromaOffset, chromaOffset_);
  putBigEndian(header->chromaRowBytes, chromaStride_);
}

std::size_t PixelBuffer::widthOfPlane(std::size_t plane) const {
  if (!isPlanar()) return 0;
  return plane == 0 ? static_cast<std::size_t>(width_) : plane == 1 ? static_cast<std::size_t>((width_ + 1) / 2) : 0;
}

std::size_t PixelBuffer::heightOfPlane(std::size_t plane) const {
  if (!isPlanar()) return 0;
  return plane == 0 ? static_cast<std::size_t>(height_) : plane == 1 ? static_cast<std::size_t>((height_ + 1) / 2) : 0;
}

std::size_t PixelBuffer::bytesPerRowOfPlane(std::size_t plane) const {
  if (!isPlanar()) return 0;
  return plane == 0 ? lumaStride_ : plane == 1 ? chromaStride_ : 0;
}

// Flags are ignored; locks nest by count, and a refused lock leaves the count unchanged.
std::int32_t PixelBuffer::lockBaseAddress(std::uint64_t) {
  if (lockFailing().load()) return kPixelBufferError;
  ++locks_;
  return kPixelBufferSuccess;
}

std::int32_t PixelBuffer::unlockBaseAddress(std::uint64_t) {
  // Takes one off only while the count is above zero, retrying if another thread changed it;
  // unlocking with no lock held answers the error.
  int held = locks_.load();
  while (held > 0 && !locks_.compare_exchange_weak(held, held - 1)) {
  }
  return held > 0 ? kPixelBufferSuccess : kPixelBufferError;
}

std::uint8_t* PixelBuffer::baseAddress() { return isLocked() ? memory_.data() : nullptr; }

std::uint8_t* PixelBuffer::baseAddressOfPlane(std::size_t plane) { return isLocked() ? writablePlane(plane) : nullptr; }

std::uint8_t* PixelBuffer::writablePlane(std::size_t plane) {
  if (!isPlanar()) return nullptr;
  if (plane == 0) return memory_.data() + lumaOffset_;
  if (plane == 1) return memory_.data() + chromaOffset_;
  return nullptr;
}

void PixelBufferTesting::setLockFailing(bool failing) { lockFailing().store(failing); }

}  // namespace platform
