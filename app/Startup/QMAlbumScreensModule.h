// QMAlbumScreensModule: what the screens below the album screens reach of
// them, as a narrow interface: the album picker that adds display photos to
// the album the person picks (presented by the caller inside a new
// navigation controller), and the place picker of a moment (presented by
// the caller inside a new navigation controller; a module without one
// answers nothing).
//
// The album screens install their module in their registering call; until
// then `shared()` answers nothing, and `sharedOrLog` writes a log line.
//
// Threads: main thread only; the slot itself is guarded.
// Ownership: the slot holds the installed module; a picker is the caller's.
// Failure: none; a missing module is logged by `sharedOrLog`.
#pragma once

#include <memory>
#include <vector>

namespace platform {
class ViewController;
}

class PXPhoto;
class PXMoment;

class QMAlbumScreensModule {
 public:
  virtual ~QMAlbumScreensModule() = default;

  virtual std::shared_ptr<platform::ViewController> albumPickerForAddPhotos(
      const std::vector<std::shared_ptr<PXPhoto>>& photos) = 0;
  virtual std::shared_ptr<platform::ViewController> placePickerForMoment(const std::shared_ptr<PXMoment>& moment) {
    return nullptr;
  }

  static std::shared_ptr<QMAlbumScreensModule> shared();
  static void install(std::shared_ptr<QMAlbumScreensModule> module);
  // `shared()`, or nothing with the log line "no album screens module installed: <call>".
  static std::shared_ptr<QMAlbumScreensModule> sharedOrLog(const char* call);
};
