// The copy of an uploaded file into the file cache of its new remote entry,
// and the asset copies with their previews.
#include <algorithm>
#include <string_view>

#include "platform/core/log.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/paths.h"
#include "platform/image/codec.h"
#include "platform/image/graphics_context.h"
#include "platform/image/image_source.h"
#include "platform/photos/asset_library.h"
#include "service/Core/Common/CommonUtil.h"
#include "transfer/Services/QMFileService/QMFile.h"
#include "transfer/Services/QMUploadManager/QMUploadTask+Cache.h"
#include "transfer/Services/QMUploadManager/QMUploadTask.h"

namespace {

constexpr platform::LogCategory kLog{"upload"};
constexpr int kPreviewSize = 5;
constexpr double kPreviewSide = 160;
constexpr double kPreviewQuality = 0.7;

// "<caches>/<first two>/<last two>/<gcid>", nothing for a gcid that is not a content id.
std::optional<std::string> assetCopyFolder(const std::string& gcid) {
  // The hashed two-level folder exists only for a usable gcid; the gcid itself then names the
  // innermost folder.
  auto hashPath = CommonUtil::getHashPathFromGcid(gcid);
  if (!hashPath) return std::nullopt;
  return platform::Paths::join(platform::Paths::caches(), *hashPath + "/" + gcid);
}

bool writeBytes(const std::string& path, const platform::Bytes& bytes, platform::OptionalError* error) {
  // The string_view only views the buffer, so the bytes are not copied before writing.
  return platform::writeFileAtomically(
      path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error);
}

}  // namespace

void QMUploadTask::copyToCache() {
  // A task whose asset is found keeps no cache copy. All other tasks try the move, which itself
  // does nothing for tasks that are not file tasks.
  if (!asset()) moveFileToCache();
}

void QMUploadTask::moveFileToCache() {
  auto source = localFilePath();
  if (!source) return;
  // The target is the cache path of the remote entry built from this task; without a path there is
  // nowhere to move to.
  auto target = temporaryFile()->storeCachePath();
  if (!target) return;
  platform::FileSystem& fs = platform::fileSystem();
  if (!fs.info(*source)) return;
  platform::OptionalError error;
  // rename moves rather than copies, so after success the local file is no longer at its original
  // path.
  if (!fs.rename(*source, *target, &error)) {
    platform::logWarning(kLog, "an uploaded file was not moved into the file cache: " + error->localizedDescription());
  }
}

// ---- asset copies ----

const platform::DispatchQueuePtr& copyToCacheQueue() {
  // A function-local static is built once, on first use, even when several threads call at the
  // same time.
  static const platform::DispatchQueuePtr queue = platform::DispatchQueue::concurrent("com.plimbo.copyToCacheQueue");
  return queue;
}

void copyAssetToCache(const std::shared_ptr<QMUploadTask>& task) {
  // The asset is looked up on the caller's thread to choose photo or video. The lambda holds the
  // shared task, so the task lives until its copy has run.
  auto asset = task ? task->asset() : nullptr;
  if (!asset) return;
  const bool photo = asset->type() == platform::ALAssetTypePhoto;
  copyToCacheQueue()->async([task, photo] {
    if (photo) {
      copyPhotoToCache(*task);
    } else {
      copyVideoToCache(*task);
    }
  });
}

namespace {

// Writes the asset's whole representation to its copy; answers the bytes
// read (also when the write failed), or nothing when the copy exists, there
// is no copy folder, or the read failed.
std::optional<platform::Bytes> copyAssetBytes(const std::shared_ptr<platform::ALAsset>& asset, const std::string& gcid) {
  auto representation = asset ? asset->defaultRepresentation() : nullptr;
  auto folder = assetCopyFolder(gcid);
  if (!representation || !folder) return std::nullopt;
  platform::FileSystem& fs = platform::fileSystem();
  const std::string copy = platform::Paths::join(*folder, gcid);
  // An existing copy stops everything, so its preview is not made again either.
  if (fs.exists(copy)) return std::nullopt;
  platform::Paths::ensureFolder(*folder);

  // A negative size counts as 0; the buffer is sized to the representation before reading.
  const std::int64_t size = std::max<std::int64_t>(representation->size(), 0);
  platform::Bytes bytes(static_cast<std::size_t>(size));
  platform::OptionalError error;
  const std::size_t got = representation->getBytes(bytes.data(), 0, bytes.size(), &error);
  // After a short or failed read nothing is written, but the folder created above stays.
  if (error || got != bytes.size()) {
    platform::logWarning(kLog, "the asset of " + gcid + " was not read whole; no copy kept");
    return std::nullopt;
  }
  if (!writeBytes(copy, bytes, &error)) {
    platform::logWarning(kLog, "the asset copy " + copy + " was not written: " + error->localizedDescription());
  }
  // The bytes are returned even after a failed write, so the caller can still make a preview from
  // them.
  return bytes;
}

// The orientation the library keeps for the asset (up when it keeps none).
platform::ImageOrientation assetOrientation(const platform::ALAsset& asset) {
  auto folderAsset = dynamic_cast<const platform::FolderAsset*>(&asset);
  // Only folder assets carry an orientation. Values outside 0 to 7, for example 9, fall back to
  // Up.
  const int orientation = folderAsset ? folderAsset->info().orientation : 0;
  if (orientation < 0 || orientation > 7) return platform::ImageOrientation::Up;
  return static_cast<platform::ImageOrientation>(orientation);
}

}  // namespace

void copyVideoToCache(QMUploadTask& task) {
  // Without a gcid there is no copy folder, so nothing is done.
  if (task.gcid) copyAssetBytes(task.asset(), *task.gcid);
}

void copyPhotoToCache(QMUploadTask& task) {
  if (!task.gcid) return;
  const std::string gcid = *task.gcid;
  auto photo = task.asset();
  auto bytes = copyAssetBytes(photo, gcid);
  if (!bytes) return;
  // The full picture as stored, at scale 1, with the asset's orientation.
  platform::OptionalError error;
  auto stored = platform::ImageSource::withData(*bytes)->createImage(&error);
  // Each step passes nothing on when the step before it failed. The orientation given to
  // fixRotationWithImage is ignored; the image's own orientation is used.
  auto image = stored ? stored->withScaleAndOrientation(1, assetOrientation(*photo)) : nullptr;
  auto preview = image ? fixRotationWithImage(reSizeImage(image, {kPreviewSide, kPreviewSide}),
                                              image->imageOrientation())
                       : nullptr;
  auto jpeg = preview ? platform::imageJPEGRepresentation(*preview, kPreviewQuality) : std::nullopt;
  auto path = getStorePathWithGcid(gcid, kPreviewSize);
  if (!jpeg || !path) {
    platform::logWarning(kLog, "no preview of the asset copy of " + gcid +
                                   (error ? ": " + error->localizedDescription() : std::string()));
    return;
  }
  if (!writeBytes(*path, *jpeg, &error)) {
    platform::logWarning(kLog, "the preview " + *path + " was not written: " + error->localizedDescription());
  }
}

std::optional<std::string> getStorePathWithGcid(const std::string& gcid, int size) {
  auto folder = assetCopyFolder(gcid);
  if (!folder) return std::nullopt;
  return platform::Paths::join(*folder, gcid + std::to_string(size));
}

platform::ImagePtr reSizeImage(const platform::ImagePtr& image, platform::Size size) {
  if (!image || !(size.width > 0) || !(size.height > 0)) return nullptr;
  const platform::Size shown = image->size();
  // A 400x300 image into 160x160 has 1.33 > 1, so the ratio is 300/160 = 1.875 and it is drawn at
  // 213.3x160. A 300x400 image gets the same ratio and is drawn at 160x213.3.
  const double ratio =
      shown.width / shown.height > size.width / size.height ? shown.height / size.height : shown.width / size.width;
  const platform::Size drawn{shown.width / ratio, shown.height / ratio};
  auto context = platform::GraphicsContext::make(drawn, false, 1);
  // A canvas that cannot be made gives nothing.
  if (!context) return nullptr;
  context->drawImage(*image, platform::Rect::make(0, 0, drawn.width, drawn.height));
  return context->makeImage();
}

platform::ImagePtr fixRotationWithImage(const platform::ImagePtr& image, platform::ImageOrientation) {
  // An upright image is returned as the same object, without drawing.
  if (!image || image->imageOrientation() == platform::ImageOrientation::Up) return image;
  // The canvas draws an image as it is shown: its turns and mirrorings applied.
  const platform::Size shown = image->size();
  auto context = platform::GraphicsContext::make(shown, false, 1);
  if (!context) return nullptr;
  context->drawImage(*image, platform::Rect::make(0, 0, shown.width, shown.height));
  return context->makeImage();
}
