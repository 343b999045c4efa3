/*
 * Produces synthetic camera frames from pictures. The pictures come from a folder of image files
 * (by default the scene folder chosen by camera position) or from images in memory, and one
 * picture is used per frame in a repeating loop. Each frame is the picture centred on mid-gray and
 * converted to bi-planar 4:2:0. The result is cached as a template per picture key and size, and
 * callers receive a copy. A Core, shared with timer and delivery callbacks through weak pointers,
 * holds all state under one mutex. deliver queues a count, and pump hands frames out only while no
 * earlier one is still with a delegate. startDelivering instead runs a timer that offers a frame
 * to every target on each tick.
 */
#include "platform/camera/frame_source.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/camera/capture_device.h"
#include "platform/camera/capture_session.h"
#include "platform/core/clock.h"
#include "platform/core/dispatch.h"
#include "platform/core/log.h"
#include "platform/core/timer_source.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/paths.h"
#include "platform/image/bitmap_ops.h"
#include "platform/image/yuv.h"

namespace platform {
namespace {

constexpr LogCategory kLog{"camera"};

// The picture laid on mid-gray, centred, reduced when larger than the frame.
std::shared_ptr<PixelBuffer> compose(const Bitmap* picture, int width, int height) {
  auto frame = std::make_shared<PixelBuffer>(width, height);
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  // Every byte starts at 128; the alpha bytes are set to 255 after the picture is drawn.
  std::vector<std::uint8_t> canvas(stride * static_cast<std::size_t>(height), 128);
  if (picture && !picture->isEmpty()) {
    Bitmap fitted;
    const Bitmap* use = picture;
    // Only pictures larger than the frame are reduced; smaller ones are centred at their own size.
    // For example, 1280x960 into 640x480 gives scale min(0.5, 0.5) = 0.5, so the result is
    // 640x480.
    if (picture->width > width || picture->height > height) {
      const double scale = std::min(static_cast<double>(width) / picture->width,
                                    static_cast<double>(height) / picture->height);
      // max(1, ...) keeps a very thin picture from scaling to zero width or height.
      fitted = resizeBitmap(*picture, std::max(1, static_cast<int>(picture->width * scale)),
                            std::max(1, static_cast<int>(picture->height * scale)));
      use = &fitted;
    }
    // Integer halves: a 300-pixel-wide picture in a 640-pixel frame starts at x0 = 170.
    const int x0 = (width - use->width) / 2, y0 = (height - use->height) / 2;
    for (int y = 0; y < use->height; ++y) {
      const std::uint8_t* src = use->pixels.data() + static_cast<std::size_t>(y) * use->bytesPerRow();
      std::uint8_t* dst = canvas.data() + static_cast<std::size_t>(y0 + y) * stride + static_cast<std::size_t>(x0) * 4;
      for (int x = 0; x < use->width; ++x, src += 4, dst += 4) {
        const unsigned a = src[3];
        // Blends over gray 128 by source alpha with rounding. a = 0 gives (0 + 32640 + 127) / 255
        // = 128, and a source byte of 255 with a = 255 gives (65025 + 0 + 127) / 255 = 255.
        for (int c = 0; c < 3; ++c) dst[c] = static_cast<std::uint8_t>((src[c] * a + 128u * (255u - a) + 127u) / 255u);
      }
    }
  }
  // Every pixel is made opaque before conversion, whatever alpha the picture had.
  for (std::size_t i = 3; i < canvas.size(); i += 4) canvas[i] = 255;
  rgbaToBiPlanar420(canvas.data(), stride, width, height,
                    {frame->writablePlane(0), frame->bytesPerRowOfPlane(0), frame->writablePlane(1),
                     frame->bytesPerRowOfPlane(1)});
  return frame;
}

std::shared_ptr<PixelBuffer> copyOf(const std::shared_ptr<PixelBuffer>& from) {
  auto frame = std::make_shared<PixelBuffer>(from->width(), from->height());
  for (std::size_t plane = 0; plane < 2; ++plane) {
    // Copies each plane whole, row padding included, as bytesPerRow times plane height.
    std::memcpy(frame->writablePlane(plane), from->writablePlane(plane),
                from->bytesPerRowOfPlane(plane) * from->heightOfPlane(plane));
  }
  return frame;
}

}  // namespace

struct CameraFrameSource::Core : std::enable_shared_from_this<Core> {
  struct Picture {
    std::string key;  // the file and its state, or the picture's place in memory
    ImagePtr image;
  };
  struct Decoded {
    // -1 differs from any file's size, so a new entry always decodes on first sight.
    std::int64_t size = -1;
    double modified = 0;
    ImagePtr image;  // nullptr: it does not decode
  };

  CaptureDevicePosition position;
  std::mutex mu;
  std::optional<std::string> folder;            // nothing: the scene folder
  std::optional<std::vector<ImagePtr>> memory;  // pictures in memory, when used
  std::vector<Picture> loop;                    // this round of the loop
  std::size_t next = 0;
  std::map<std::string, Decoded> decoded;  // by path
  // Keyed by picture key plus width and height, so one picture at two sizes gets two templates.
  std::map<std::pair<std::string, std::pair<int, int>>, std::shared_ptr<PixelBuffer>> templates;
  std::vector<std::weak_ptr<CaptureSession>> sessions;
  // pending counts frames requested by deliver and not yet handed out; inFlight counts frames an
  // output accepted whose done has not yet run.
  std::size_t pending = 0;
  std::size_t inFlight = 0;
  std::uint64_t made = 0;
  std::shared_ptr<TimerSource> timer;
  DispatchQueuePtr clockQueue = DispatchQueue::serial("camera.frames");

  std::string sceneFolder() const {
    return Paths::deviceRoot() + (position == CaptureDevicePosition::Front ? "/Camera-front" : "/Camera");
  }

  // The pictures of the next round: the folder's files that decode, in name order.
  void readLoop() {
    // Resets the index as well, so the next frame starts at the first picture of the new round.
    loop.clear();
    next = 0;
    if (memory) {
      for (std::size_t i = 0; i < memory->size(); ++i) {
        if ((*memory)[i]) loop.push_back({"memory:" + std::to_string(i), (*memory)[i]});
      }
      return;
    }
    const std::string path = folder.value_or(sceneFolder());
    auto names = fileSystem().list(path);
    // An unreadable folder leaves the loop empty, and nextFrame then makes plain gray frames.
    if (!names) return;
    std::sort(names->begin(), names->end());
    for (const std::string& name : *names) {
      // Files whose names start with a dot are skipped, along with empty names.
      if (name.empty() || name[0] == '.') continue;
      const std::string file = path + "/" + name;
      auto info = fileSystem().info(file);
      if (!info || info->isDirectory) continue;
      Decoded& d = decoded[file];
      // A file is decoded again only when its size or modification time changes. A failed decode
      // is cached with a null image, so an unchanged bad file warns once.
      if (d.size != info->size || d.modified != info->modificationDate.seconds) {
        d.size = info->size;
        d.modified = info->modificationDate.seconds;
        OptionalError error;
        d.image = Image::imageWithContentsOfFile(file, &error);
        if (!d.image) {
          logWarning(kLog, "the camera skips " + file + ": it is no picture it can decode" +
                               (error ? " (" + error->localizedDescription() + ")" : std::string()));
        }
      }
      if (d.image) {
        // The size and modification time are part of the key, so a replaced file gets a new
        // template instead of the old cached one.
        loop.push_back({file + "@" + std::to_string(d.size) + "@" + std::to_string(d.modified), d.image});
      }
    }
  }

  std::shared_ptr<PixelBuffer> nextFrame(Size size) {
    const int w = std::max(1, static_cast<int>(size.width)), h = std::max(1, static_cast<int>(size.height));
    // The loop is reread after its last picture, which picks up added or removed files. With 3
    // pictures, frames 0, 1 and 2 use them in turn and the fourth frame triggers a reread.
    if (next >= loop.size()) readLoop();
    const Picture* picture = next < loop.size() ? &loop[next++] : nullptr;
    const std::string key = picture ? picture->key : std::string("gray");
    const auto at = std::make_pair(key, std::make_pair(w, h));
    auto found = templates.find(at);
    if (found == templates.end()) {
      // Once 64 templates accumulate, the whole cache is emptied before the new one is added.
      if (templates.size() >= 64) templates.clear();  // pictures replaced again and again: start afresh
      found = templates.emplace(at, compose(picture ? &picture->image->bitmap() : nullptr, w, h)).first;
    }
    ++made;
    // Callers get a copy, so changes they write into a frame never reach the cached template.
    return copyOf(found->second);
  }

  // The outputs that receive this camera's frames now, with their sizes.
  std::vector<std::pair<std::shared_ptr<CaptureVideoDataOutput>, Size>> targets() {
    std::vector<std::pair<std::shared_ptr<CaptureVideoDataOutput>, Size>> out;
    // Expired sessions are erased while walking the list.
    for (auto it = sessions.begin(); it != sessions.end();) {
      auto session = it->lock();
      if (!session) {
        it = sessions.erase(it);
        continue;
      }
      ++it;
      auto size = session->frameSize();
      // Sessions not running, or without a video device and so without a frame size, get nothing
      // this round.
      if (!session->isRunning() || !size) continue;
      for (auto& output : session->videoDataOutputs()) out.emplace_back(output, *size);
    }
    return out;
  }

  void pump() {
    std::lock_guard<std::mutex> lock(mu);
    // Each pass hands one frame to every target and stops while any frame is in flight. With
    // deliver(3) and one output, the first accepted offer sets inFlight to 1; frameDone lowers it
    // and pumps the next frame.
    while (pending > 0 && inFlight == 0) {
      --pending;
      for (auto& [output, size] : targets()) {
        auto frame = std::make_shared<SampleBuffer>(nextFrame(size), Clock::now());
        std::weak_ptr<Core> self = weak_from_this();
        if (output->offer(std::move(frame), [self] {
              if (auto core = self.lock()) core->frameDone();
            })) {
          ++inFlight;
        }
      }
    }
  }

  void frameDone() {
    {
      // The lock is released before pump, which takes the same mutex itself.
      std::lock_guard<std::mutex> lock(mu);
      if (inFlight > 0) --inFlight;
    }
    pump();
  }

  void tick() {
    std::lock_guard<std::mutex> lock(mu);
    for (auto& [output, size] : targets()) {
      // Ticks ignore pending and inFlight and pass no done; the output's busy flag drops frames
      // that arrive while the delegate is still busy.
      output->offer(std::make_shared<SampleBuffer>(nextFrame(size), Clock::now()), nullptr);
    }
  }
};

CameraFrameSource::CameraFrameSource(CaptureDevice& device) : core_(std::make_shared<Core>()) {
  // Only the device's position is kept; it selects the scene folder.
  core_->position = device.position();
}

CameraFrameSource::~CameraFrameSource() { stopDelivering(); }

void CameraFrameSource::useSceneFolder() {
  std::lock_guard<std::mutex> lock(core_->mu);
  core_->folder.reset();
  core_->memory.reset();
  // Clearing the loop makes the next frame reread the pictures. Templates are kept here because
  // folder keys carry the path, size and time.
  core_->loop.clear();
}

void CameraFrameSource::useFolder(std::string folder) {
  std::lock_guard<std::mutex> lock(core_->mu);
  core_->folder = std::move(folder);
  core_->memory.reset();
  core_->loop.clear();
}

void CameraFrameSource::usePictures(std::vector<ImagePtr> pictures) {
  std::lock_guard<std::mutex> lock(core_->mu);
  core_->memory = std::move(pictures);
  core_->loop.clear();
  // Templates are cleared too, because memory keys are only indices and would match the previous
  // pictures.
  core_->templates.clear();
}

std::shared_ptr<PixelBuffer> CameraFrameSource::nextFrame(Size size) {
  std::lock_guard<std::mutex> lock(core_->mu);
  return core_->nextFrame(size);
}

void CameraFrameSource::deliver(std::size_t count) {
  {
    std::lock_guard<std::mutex> lock(core_->mu);
    core_->pending += count;
  }
  // Called after the lock is released, since pump locks the same mutex.
  core_->pump();
}

void CameraFrameSource::startDelivering(double framesPerSecond) {
  // Any running timer is replaced; a rate of zero or less only stops delivery.
  stopDelivering();
  if (framesPerSecond <= 0) return;
  auto timer = TimerSource::create(core_->clockQueue);
  std::weak_ptr<Core> weak = core_;
  // The handler captures Core weakly, so the timer does not keep it alive.
  timer->setEventHandler([weak] {
    if (auto core = weak.lock()) core->tick();
  });
  // The start delay and the repeat interval are both 1/fps; 30 frames per second gives about
  // 0.0333 s.
  timer->setTimer(1 / framesPerSecond, 1 / framesPerSecond, 0);
  timer->resume();
  std::lock_guard<std::mutex> lock(core_->mu);
  core_->timer = std::move(timer);
}

void CameraFrameSource::stopDelivering() {
  std::shared_ptr<TimerSource> timer;
  {
    std::lock_guard<std::mutex> lock(core_->mu);
    // The timer is moved out under the lock and cancelled after release, so the cancel never runs
    // with the mutex held.
    timer = std::move(core_->timer);
  }
  if (timer) timer->cancel();
}

std::uint64_t CameraFrameSource::framesMade() const {
  std::lock_guard<std::mutex> lock(core_->mu);
  return core_->made;
}

void CameraFrameSource::attach(std::weak_ptr<CaptureSession> session) {
  std::lock_guard<std::mutex> lock(core_->mu);
  // Each attach adds an entry; detach removes every entry for that session.
  core_->sessions.push_back(std::move(session));
}

void CameraFrameSource::detach(const CaptureSession* session) {
  std::lock_guard<std::mutex> lock(core_->mu);
  auto& all = core_->sessions;
  all.erase(std::remove_if(all.begin(), all.end(),
                           [&](const std::weak_ptr<CaptureSession>& w) {
                             auto s = w.lock();
                             // Expired entries are removed along with the matching session.
                             return !s || s.get() == session;
                           }),
            all.end());
}

}  // namespace platform
