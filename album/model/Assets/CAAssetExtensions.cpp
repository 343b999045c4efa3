/*
 * Thin helpers over the photo library's asset, representation and library types. Most forward a
 * single property, while the fast hash, aspect ratio, permission request and thumbnail add null
 * checks, fallbacks or a once-only answer. The thumbnail path feeds the representation's ranged
 * reads into an image source, so decoding pulls only the bytes it needs.
 */
#include "album/model/Assets/CAAssetExtensions.h"

#include <algorithm>
#include <atomic>

#include "album/model/Assets/CAAssetInputStream.h"
#include "platform/core/log.h"
#include "platform/image/image_source.h"
#include "platform/photos/asset_library.h"
#include "platform/ui/map_view.h"
#include "platform/text/format.h"
#include "service/Core/Common/CommonUtil.h"

std::optional<std::string> buildFastMD5Hash(const std::shared_ptr<platform::ALAsset>& asset) {
  std::string hash = CommonUtil::getFileHashString(asset);
  // An empty string from the shared hash routine stands for failure and becomes no value.
  if (hash.empty()) return std::nullopt;
  return hash;
}

bool isPhoto(const platform::ALAsset& asset) { return fileType(asset) == platform::ALAssetTypePhoto; }

bool isVideo(const platform::ALAsset& asset) { return fileType(asset) == platform::ALAssetTypeVideo; }

std::string fileType(const platform::ALAsset& asset) { return asset.type(); }

std::optional<platform::Date> creationDate(const platform::ALAsset& asset) { return asset.date(); }

std::string assetURL(const platform::ALAsset& asset) {
  std::string url = asset.assetURL();
  // The representation's URL is the fallback; with neither, the answer is an empty string.
  if (!url.empty()) return url;
  auto rep = asset.defaultRepresentation();
  return rep ? rep->url() : std::string();
}

std::shared_ptr<const platform::CLLocation> location(const platform::ALAsset& asset) { return asset.location(); }

float aspectRatio(const platform::ALAsset& asset) { return aspectRatioOfRepresentation(asset.defaultRepresentation().get()); }

float aspectRatioOfRepresentation(const platform::ALAssetRepresentation* rep) {
  const auto size = rep ? rep->dimensions() : std::nullopt;
  // Non-positive sides give 0 instead of dividing; 4000 wide by 3000 high gives 3000 / 4000 =
  // 0.75.
  if (!size || size->width <= 0 || size->height <= 0) return 0;
  return static_cast<float>(static_cast<double>(size->height) / static_cast<double>(size->width));
}

std::optional<double> videoDuration(const platform::ALAsset& asset) { return asset.duration(); }

std::string description(const platform::ALAsset& asset) {
  auto rep = asset.defaultRepresentation();
  const auto date = asset.date();
  return platform::stringWithFormat("<ALAsset type:%@ date:%@ file:%@ size:%lld>", asset.type(),
                                    date ? std::to_string(date->seconds) : std::string("(null)"),
                                    rep ? rep->filename() : std::string("(null)"),
                                    rep ? static_cast<long long>(rep->size()) : 0LL);
}

std::shared_ptr<CAAssetInputStream> buildInputStream(const std::shared_ptr<platform::ALAsset>& asset) {
  return CAAssetInputStream::initWithAsset(asset);
}

void requestAssetLibraryPermission(CAPermissionCompletion completion) {
  auto library = platform::ALAssetsLibrary::create();
  // The enumeration stops at its first answer; the call that ends it is
  // ignored once answered.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  // Both callbacks hold one shared copy of the completion, so whichever runs first can call it.
  auto shared = std::make_shared<CAPermissionCompletion>(std::move(completion));
  library->enumerateGroupsWithTypes(
      platform::ALAssetsGroupSavedPhotos,
      [answered, shared](std::shared_ptr<platform::ALAssetsGroup>, bool* stop) {
        // Ends the enumeration at the first group; a call with no group, as at the end of the
        // enumeration, also counts as granted.
        if (stop) *stop = true;
        // exchange lets only the first of the group and failure callbacks reach the completion.
        if (!answered->exchange(true) && *shared) (*shared)(platform::Value(), std::nullopt);
      },
      [answered, shared](const platform::Error& error) {
        if (!answered->exchange(true) && *shared) (*shared)(platform::Value(), error);
      });
}

platform::ImagePtr thumbnailWithMaxPixelSize(const platform::ALAsset& asset, unsigned maxPixelSize) {
  static constexpr platform::LogCategory kLog{"album"};
  std::shared_ptr<platform::ALAssetRepresentation> rep = asset.defaultRepresentation();
  if (!rep) return nullptr;
  // The reader holds the representation for the source's life.
  auto source = platform::ImageSource::withReader(
      rep->size(), [rep](std::uint8_t* buffer, std::int64_t offset, std::size_t length, platform::OptionalError* out) {
        platform::OptionalError error;
        const std::size_t count = rep->getBytes(buffer, offset, length, &error);
        if (error) {
          platform::logError(kLog, "thumbnailForAsset:maxPixelSize: got an error reading an asset: " +
                                       error->localizedDescription());
          // The error goes back to the image source through out, and 0 bytes read ends the data at
          // that point.
          if (out) *out = error;
          return std::size_t{0};
        }
        return count;
      });
  platform::ThumbnailOptions options;
  // Clamped to the largest int before the cast, so 4,000,000,000 becomes 2,147,483,647 instead of
  // wrapping negative.
  options.maxPixelSize = static_cast<int>(std::min<unsigned>(maxPixelSize, 0x7FFFFFFF));
  // Applies the orientation to the pixels, so a photo turned by EXIF comes out upright.
  options.withTransform = true;
  return source->createThumbnail(options);
}

platform::ImagePtr buildThumbImage(const platform::ALAsset& asset) { return asset.aspectRatioThumbnail(); }

platform::ImagePtr buildFullImage(const platform::ALAsset& asset) {
  auto rep = asset.defaultRepresentation();
  return rep ? rep->fullScreenImage() : nullptr;
}

platform::ImagePtr renderToImage(const platform::MapView& mapView) { return mapView.renderToImage(); }
