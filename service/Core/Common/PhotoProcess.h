// PhotoProcess: the services' road to the photo library: one library for the
// whole process, and the forms the services need of its callback-style
// answers, above all a blocking lookup of an asset by its URL (the upload
// task reaches the camera-roll photo it uploads with it). FileProcess reads a
// byte range of a local file.
//
// The blocking lookup waits for the library's answer, which comes on the
// library's own queue (platform/photos/asset_library.h), so any thread may
// wait, the main one included; it always ends: with the answer, or after
// `kLookupTimeLimit` seconds of the platform clock with an error, and at once
// with an error when called from the library's own queue, which could never
// answer. `waitForLibrary` is that wait, for any request of the library.
// The limit is virtual in tests: the wait ends once the clock is moved past
// it; on the thread that moves the virtual clock (the main thread of a test)
// it is real time.
//
// Threads: every call from any thread. The enumerations start on the global
// queue; their blocks run on the library's queue.
// Ownership: both are process-wide singletons without user state; assets
// handed out stay usable after the library is gone.
// Failure: errors of the library (ALAssetsLibraryErrorDomain) and of the
// file system; a URL that names no asset answers none without an error.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/error.h"
#include "platform/core/guarded.h"
#include "platform/core/value.h"
#include "platform/photos/asset_library.h"

class PhotoProcess {
 public:
  static constexpr double kLookupTimeLimit = 30;

  static PhotoProcess& sharedInstance();
  PhotoProcess(const PhotoProcess&) = delete;
  PhotoProcess& operator=(const PhotoProcess&) = delete;

  std::shared_ptr<platform::ALAssetsLibrary> library() const { return *library_.lock(); }

  // Blocks until the library has answered (see above).
  std::shared_ptr<platform::FolderAsset> getAlAssetFromUrl(const std::string& url,
                                                           platform::OptionalError* error = nullptr);
  // Starts `request`, handing it `done` to call (from any thread) once the
  // library's answer is complete, and blocks until `done` was called (true)
  // or `limitSeconds` have passed (false; see above). False at once on the
  // library's own queue.
  bool waitForLibrary(double limitSeconds, const std::function<void(std::function<void()> done)>& request);
  // Every group, then none; a failure of the library goes to `failure`.
  void getAllAlbum(platform::ALAssetsLibrary::GroupBlock groupBlock,
                   std::function<void(const platform::Error&)> failure);
  // Every asset of the group under its filter, then none with finished true.
  void getAllPhotoFromAlbum(const std::shared_ptr<platform::ALAssetsGroup>& group,
                            std::function<void(std::shared_ptr<platform::FolderAsset> asset, bool finished)> block);
  // The URL of the asset's default representation ("" without one).
  std::string getFileUrl(const std::shared_ptr<platform::ALAsset>& asset);
  // Bytes copied from the asset's default representation; 0 without asset or buffer.
  std::size_t getBytes(const std::shared_ptr<platform::ALAsset>& asset, std::uint8_t* buffer, std::int64_t offset,
                       std::size_t length, platform::OptionalError* error = nullptr);

  // The shared instance's library, for tests that point it at a folder of
  // their own (none: the default folder again).
  void setLibrary(std::shared_ptr<platform::ALAssetsLibrary> library);

 private:
  PhotoProcess();
  platform::Guarded<std::shared_ptr<platform::ALAssetsLibrary>> library_;
};

class FileProcess {
 public:
  static FileProcess& sharedFileProcess();
  // min(length, size - offset) bytes of the file from `offset` (a file URL
  // "file://..." or a path); none when the file cannot be read or is shorter
  // than `offset`.
  std::optional<platform::Bytes> dataOfURL(const std::string& url, std::uint64_t length, std::uint64_t offset);
};
