/*
 * Copies pictures from a folder into the saved photos on a global queue, one at a time.
 * performImport captures a shared pointer to the importer, so the work outlives the caller's
 * reference. importAll then reads each matching file, attaches its image properties as metadata,
 * and blocks on the library's answer before moving to the next name.
 */
#include "album/model/Assets/AlbumImporter.h"

#include <algorithm>

#include "platform/core/dispatch.h"
#include "platform/core/log.h"
#include "platform/core/pending_answer.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/file_util.h"
#include "platform/image/image_source.h"
#include "platform/text/format.h"

namespace {
const platform::LogCategory kImportLog{"album"};
}

std::shared_ptr<AlbumImporter> AlbumImporter::initWithSourceFolder(const std::string& sourceFolderPath) {
  return std::make_shared<AlbumImporter>(sourceFolderPath, platform::ALAssetsLibrary::create());
}

void AlbumImporter::performImport() {
  // shared_from_this requires the importer to be owned by a shared_ptr, as initWithSourceFolder
  // makes it.
  platform::DispatchQueue::global().async([self = shared_from_this()] { self->importAll(); });
}

void AlbumImporter::importAll() {
  auto names = platform::fileSystem().list(sourceFolderPath_);
  if (!names || names->empty()) {
    platform::logInfo(kImportLog, platform::stringWithFormat("source folder is empty: %@", sourceFolderPath_));
    return;
  }
  std::sort(names->begin(), names->end());
  int count = 0;
  for (const auto& name : *names) {
    // Case-sensitive: for a.JPG, b.jpg and c.JPG the counter logs image[1] and image[2], and b.jpg
    // is neither counted nor logged.
    if (!name.ends_with(".JPG")) continue;
    ++count;
    bool saved = false;
    if (auto bytes = platform::readFile(sourceFolderPath_ + "/" + name)) {
      platform::Value metadata;
      if (auto source = platform::ImageSource::withData(*bytes)) metadata = source->properties();
      auto pending = platform::PendingAnswer<bool>::start(kWriteWaitLimit);
      assetsLibrary_->writeImageDataToSavedPhotosAlbum(
          *bytes, metadata, [pending](std::string, platform::OptionalError error) { pending->answer(!error); });
      // A missing answer, such as one that did not arrive within the wait limit, counts as a
      // failed save.
      saved = pending->wait().value_or(false);
    }
    platform::logInfo(kImportLog, saved ? platform::stringWithFormat("image[%d] Saved", count)
                                        : platform::stringWithFormat("image[%d] Save Failed", count));
  }
}
