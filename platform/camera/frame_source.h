// CameraFrameSource: what one camera sees, headless, and the frames it
// delivers to the running sessions that use it (capture_session.h).
//
// What it sees, one of:
//   (a) a folder of pictures, PNG or JPEG, decoded with the image codecs
//       (platform/image), taken in the order of their file names and looped;
//       the folder is read again each time the loop starts over, so pictures
//       put there later come too. By default the device's scene folder
//       ("Camera" in `Paths::deviceRoot()`, capture_device.h). A file that
//       does not decode is skipped with a warning naming it (once until the
//       file changes); the others keep coming.
//   (b) pictures handed in memory (`usePictures`), looped.
// With no picture (an empty or missing folder, no file that decodes, an
// empty list) every frame is uniform mid-gray (Y, Cb and Cr 128), so a
// reader sees "no code", never a stall.
//
// Each picture becomes a full-range 4:2:0 bi-planar frame of the session
// preset's size (pixel_buffer.h), in landscape as the platform delivers it:
// a picture no larger than the frame keeps its pixels (no scaling); a larger
// one is first reduced to fit (aspect kept, resampled). It is centred: its
// top-left pixel at ((W - w) / 2, (H - h) / 2), rounded down; the rest of the
// frame is mid-gray (128, 128, 128); pixels with alpha are laid over the
// gray. The frame of each picture and size is made once (platform/image/
// yuv.h) and copied into a new pixel buffer for every frame.
//
// Delivery to the video-data outputs of the running sessions whose video
// input is this camera:
//   - `deliver(n)`: n frames, one after another: the next is made once every
//     receiver has finished with the previous one, so none is late;
//   - `startDelivering(fps)`: a frame every 1 / fps seconds of the platform
//     clock (virtual in tests, real in the main job), on the camera's own
//     queue, each offered whether or not the receiver is still busy (then
//     dropped as late by the output); `stopDelivering` ends it.
// A frame for a session without a receiving output goes nowhere.
// `nextFrame(size)` makes the next frame without delivering it (the still
// image output uses it).
//
// Threads: any thread; the source's state is under its own lock, and the
// work that a frame's delivery finishes runs on the delivery queue. The
// device owns its source. Failure: an undecodable file is a log line and a
// skip; a missing folder is an empty scene; nothing throws.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/camera/pixel_buffer.h"
#include "platform/image/geometry.h"
#include "platform/image/image.h"

namespace platform {

class CaptureDevice;
class CaptureSession;

class CameraFrameSource {
 public:
  explicit CameraFrameSource(CaptureDevice& device);
  ~CameraFrameSource();
  CameraFrameSource(const CameraFrameSource&) = delete;
  CameraFrameSource& operator=(const CameraFrameSource&) = delete;

  // The device's scene folder (the default).
  void useSceneFolder();
  void useFolder(std::string folder);
  void usePictures(std::vector<ImagePtr> pictures);

  std::shared_ptr<PixelBuffer> nextFrame(Size size);

  void deliver(std::size_t count = 1);
  void startDelivering(double framesPerSecond);
  void stopDelivering();
  // Frames made (delivered, dropped, or going nowhere).
  std::uint64_t framesMade() const;

  // The sessions whose frames come from here (capture_session.h).
  void attach(std::weak_ptr<CaptureSession> session);
  void detach(const CaptureSession* session);

 private:
  struct Core;
  std::shared_ptr<Core> core_;
};

}  // namespace platform
