// PixelBuffer and SampleBuffer: one camera frame as the platform hands it
// over. The camera's frames are full-range 4:2:0 bi-planar pixel buffers
// (pixel format '420f', kPixelFormat420YpCbCr8BiPlanarFullRange): plane 0
// the luma, one byte per pixel; plane 1 the chroma, interleaved Cb and Cr
// bytes, one pair per 2 x 2 block (platform/image/yuv.h). Each plane's rows
// are wider than their pixels (`bytesPerRowOfPlane` > the width: the row is
// rounded up to 64 bytes, then 64 more), so a reader that ignores the stride
// reads padding.
//
// One block of memory holds, in order, the bi-planar header, plane 0 and
// plane 1. `baseAddress` points at the header: the offsets of both planes
// from the header's start and their row strides, as 32-bit big-endian
// numbers, as the platform writes them (`BiPlanarHeader`).
//
// A buffer of the packed 32-bit format 'BGRA' (kPixelFormat32BGRA, made
// with that format) has no planes: `baseAddress` points at its first row,
// four bytes per pixel in the order B, G, R, A, rows `bytesPerRow` apart
// (padded as above); the plane queries answer 0 and nullptr, as for an
// index out of range.
//
// The base address may be read only between `lockBaseAddress` and
// `unlockBaseAddress`; outside a lock the addresses answer nullptr. A lock
// answers kPixelBufferSuccess, or kPixelBufferError while the test surface
// makes locks fail (`PixelBufferTesting::setLockFailing`).
//
// A sample buffer carries one pixel buffer (`imageBuffer`) and its
// presentation time (seconds of the platform clock).
//
// Threads: a buffer is used by one thread at a time (the delivery queue's
// receiver); the test switch from any thread. Ownership: shared; a sample
// buffer keeps its pixel buffer. Failure: a failed lock answers its status
// and the addresses stay nullptr; plane indices out of range answer 0 and
// nullptr.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

// '420f'
inline constexpr std::uint32_t kPixelFormat420YpCbCr8BiPlanarFullRange = 875704422;
// 'BGRA'
inline constexpr std::uint32_t kPixelFormat32BGRA = 1111970369;
inline constexpr std::int32_t kPixelBufferSuccess = 0;
inline constexpr std::int32_t kPixelBufferError = -6660;
inline constexpr std::uint64_t kPixelBufferLockReadOnly = 1;

// The header at the base address: big-endian values.
struct BiPlanarHeader {
  std::uint8_t lumaOffset[4];
  std::uint8_t lumaRowBytes[4];
  std::uint8_t chromaOffset[4];
  std::uint8_t chromaRowBytes[4];
};

// A big-endian 32-bit value of the header.
std::uint32_t bigEndian32(const std::uint8_t bytes[4]);

class PixelBuffer {
 public:
  // A frame of `width` x `height` pixels, every byte of its planes zero.
  PixelBuffer(int width, int height);
  // The same in `pixelFormat`: kPixelFormat32BGRA, or else '420f'.
  PixelBuffer(int width, int height, std::uint32_t pixelFormat);
  PixelBuffer(const PixelBuffer&) = delete;
  PixelBuffer& operator=(const PixelBuffer&) = delete;

  std::uint32_t pixelFormatType() const { return format_; }
  int width() const { return width_; }
  int height() const { return height_; }
  bool isPlanar() const { return format_ != kPixelFormat32BGRA; }
  std::size_t planeCount() const { return isPlanar() ? 2 : 0; }
  std::size_t widthOfPlane(std::size_t plane) const;
  std::size_t heightOfPlane(std::size_t plane) const;
  std::size_t bytesPerRowOfPlane(std::size_t plane) const;
  // The row stride of a packed buffer; 0 for a planar one.
  std::size_t bytesPerRow() const { return isPlanar() ? 0 : lumaStride_; }

  std::int32_t lockBaseAddress(std::uint64_t flags);
  std::int32_t unlockBaseAddress(std::uint64_t flags);
  bool isLocked() const { return locks_.load() > 0; }
  // The header (a packed buffer: its first row), while locked.
  std::uint8_t* baseAddress();
  std::uint8_t* baseAddressOfPlane(std::size_t plane);

  // For whoever fills the frame (the camera): the planes, lock or not.
  std::uint8_t* writablePlane(std::size_t plane);

 private:
  std::uint32_t format_;
  int width_, height_;
  std::size_t lumaStride_, chromaStride_, lumaOffset_, chromaOffset_;
  std::vector<std::uint8_t> memory_;
  std::atomic<int> locks_{0};
};

class SampleBuffer {
 public:
  SampleBuffer(std::shared_ptr<PixelBuffer> image, double presentationTime)
      : image_(std::move(image)), time_(presentationTime) {}
  const std::shared_ptr<PixelBuffer>& imageBuffer() const { return image_; }
  double presentationTime() const { return time_; }
  bool isValid() const { return image_ != nullptr; }

 private:
  std::shared_ptr<PixelBuffer> image_;
  double time_;
};

class PixelBufferTesting {
 public:
  static void setLockFailing(bool failing);
};

}  // namespace platform
