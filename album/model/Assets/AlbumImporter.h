// AlbumImporter: a development helper that fills the photo library from a
// folder of pictures. `performImport` lists the source folder on a global
// queue and writes every entry whose name ends with ".JPG" (upper case only)
// into the saved photos, with the picture's properties as its metadata, one
// file at a time, waiting for each write (at most `kWriteWaitLimit` seconds
// of platform clock time). It logs "image[<n>] Saved" or "image[<n>] Save
// Failed" with a running count from 1, and "source folder is empty: <folder>"
// for an empty or unreadable folder. Nothing in the application calls it.
//
// Threads: `performImport` from any thread; the work runs on a global queue.
// Ownership: the work holds the importer and its library until it ends.
// Failure: an unreadable file or a refused write is logged as a failed save.
#pragma once

#include <memory>
#include <string>

#include "platform/photos/asset_library.h"

class AlbumImporter : public std::enable_shared_from_this<AlbumImporter> {
 public:
  static constexpr double kWriteWaitLimit = 60;

  // The folder and a new photo library (the default one).
  static std::shared_ptr<AlbumImporter> initWithSourceFolder(const std::string& sourceFolderPath);

  const std::string& sourceFolderPath() const { return sourceFolderPath_; }
  const std::shared_ptr<platform::ALAssetsLibrary>& assetsLibrary() const { return assetsLibrary_; }

  void performImport();

  // Public for std::make_shared only.
  AlbumImporter(std::string folder, std::shared_ptr<platform::ALAssetsLibrary> library)
      : sourceFolderPath_(std::move(folder)), assetsLibrary_(std::move(library)) {}

 private:
  void importAll();

  std::string sourceFolderPath_;
  std::shared_ptr<platform::ALAssetsLibrary> assetsLibrary_;
};
