// The images and properties of an asset, made from its representation's
// bytes (see asset.h).
#include <algorithm>
#include <cmath>

#include "platform/core/log.h"
#include "platform/image/bitmap_ops.h"
#include "platform/image/color.h"
#include "platform/image/image_properties.h"
#include "platform/image/image_source.h"
#include "platform/photos/asset.h"

namespace platform {
namespace {

constexpr LogCategory kLog{"photos"};

// One picture of a representation: its source over `getBytes`, and what its
// header says.
struct Picture {
  // Reads bytes lazily through the representation's getBytes; the reader holds a reference to the
  // representation, so a Picture must not outlive it.
  std::shared_ptr<ImageSource> source;
  int width = 0;   // as stored
  int height = 0;  // as stored
  ImageOrientation orientation = ImageOrientation::Up;
};

// Names a representation in logs by its file name, or by its URL when the file name is empty.
std::string nameOf(const ALAssetRepresentation& representation) {
  std::string name = representation.filename();
  return name.empty() ? representation.url() : name;
}

// With no error set, the codec reported nothing but the header still gave no usable size, such as
// zero.
void logFailure(const ALAssetRepresentation& representation, const char* what, const OptionalError& error) {
  logWarning(kLog, std::string("no ") + what + " of \"" + nameOf(representation) +
                       "\": " + (error ? error->localizedDescription() : std::string("the data gives no picture")));
}

// Reads only the header's properties, not the pixels; a codec error or a width or height of zero
// or less logs a warning and gives none.
std::optional<Picture> openPicture(ALAssetRepresentation& representation, const char* what) {
  const std::int64_t size = representation.size();
  Picture picture;
  picture.source = ImageSource::withReader(
      size, [&representation](std::uint8_t* buffer, std::int64_t offset, std::size_t length, OptionalError* error) {
        return representation.getBytes(buffer, offset, length, error);
      });
  OptionalError error;
  const Value properties = picture.source->properties(&error);
  picture.width = static_cast<int>(properties[kCGImagePropertyPixelWidth].intValue());
  picture.height = static_cast<int>(properties[kCGImagePropertyPixelHeight].intValue());
  if (error || picture.width <= 0 || picture.height <= 0) {
    logFailure(representation, what, error);
    return std::nullopt;
  }
  const Value& exif = properties[kCGImagePropertyOrientation];
  // The file's EXIF orientation wins; only a header without one falls back to the representation's
  // orientation, converted by its number.
  picture.orientation = exif.isNull() ? static_cast<ImageOrientation>(representation.orientation())
                                      : orientationFromExif(exif.intValue());
  return picture;
}

// The picture decoded with its longer stored side at most `longSide`, the
// pixels as stored (the source's own turning follows only EXIF, and the
// asset's orientation may come from elsewhere). The decoded image is handed
// on as it is: a full-resolution bitmap is never copied.
ImagePtr decode(ALAssetRepresentation& representation, Picture& picture, std::optional<int> longSide,
                const char* what) {
  ThumbnailOptions options;
  // None decodes every stored pixel; a number caps the longer stored side.
  options.maxPixelSize = longSide;
  OptionalError error;
  ImagePtr image = picture.source->createThumbnail(options, &error);
  if (!image) logFailure(representation, what, error);
  return image;
}

bool isVideo(const ALAsset& asset) { return asset.type() == ALAssetTypeVideo; }

}  // namespace

// Sizes below 1 are raised to 1, so a zero or negative request still makes a one-pixel image.
ImagePtr videoPlaceholderImage(int width, int height) {
  auto image = Image::withBitmap(
      Bitmap::filled(std::max(1, width), std::max(1, height), {128, 128, 128, 255}));
  return image ? image->withName(kAssetVideoPlaceholderName) : nullptr;
}

ImagePtr ALAssetRepresentation::fullScreenImage() {
  auto picture = openPicture(*this, "full-screen image");
  if (!picture) return nullptr;
  // For a 4000 x 3000 file with EXIF orientation 6 (Right, which swaps sides): shown 3000 x 4000,
  // portrait, fit = min(1, 750/3000, 1334/4000) = 0.25, so longSide is 1000 and the stored-order
  // 1000 x 750 decode turns into 750 x 1000.
  const bool turned = swapsWidthAndHeight(picture->orientation);
  const double shownWidth = turned ? picture->height : picture->width;
  const double shownHeight = turned ? picture->width : picture->height;
  const bool landscape = shownWidth > shownHeight;
  // The 1.0 bound keeps small pictures at their size: an upright 64 x 48 gives fit = min(1,
  // 1334/64, 750/48) = 1 and longSide 64.
  const double fit = std::min({1.0, (landscape ? kAssetFullScreenLongSide : kAssetFullScreenShortSide) / shownWidth,
                               (landscape ? kAssetFullScreenShortSide : kAssetFullScreenLongSide) / shownHeight});
  // max(1, ...) keeps the cap positive for a picture so thin that its scaled side rounds to zero.
  const int longSide = std::max(1, static_cast<int>(std::lround(std::max(shownWidth, shownHeight) * fit)));
  auto decoded = decode(*this, *picture, longSide, "full-screen image");
  if (!decoded) return nullptr;
  return Image::withBitmap(orientedBitmap(decoded->bitmap(), picture->orientation));
}

ImagePtr ALAssetRepresentation::fullResolutionImage() {
  auto picture = openPicture(*this, "full-resolution image");
  if (!picture) return nullptr;
  // No cap, so every stored pixel is decoded, and no bitmap is turned here.
  auto decoded = decode(*this, *picture, std::nullopt, "full-resolution image");
  if (!decoded) return nullptr;
  // The same pixels under the picture's orientation (shared, not copied).
  return decoded->withScaleAndOrientation(1, picture->orientation);
}

Value ALAssetRepresentation::metadata() {
  // Opens its own source instead of calling openPicture, so a header without a usable size still
  // answers whatever properties it holds.
  auto source = ImageSource::withReader(
      size(), [this](std::uint8_t* buffer, std::int64_t offset, std::size_t length, OptionalError* error) {
        return getBytes(buffer, offset, length, error);
      });
  OptionalError error;
  Value properties = source->properties(&error);
  // The properties read are returned even after an error; for random bytes that is an empty
  // dictionary.
  if (error) logFailure(*this, "metadata", error);
  return properties;
}

ImagePtr ALAsset::thumbnail() const {
  // Videos are never decoded; the placeholder is returned before the representation is even
  // fetched.
  if (isVideo(*this)) return videoPlaceholderImage(kAssetThumbnailPixelSize, kAssetThumbnailPixelSize);
  auto representation = defaultRepresentation();
  if (!representation) return nullptr;
  auto picture = openPicture(*representation, "thumbnail");
  if (!picture) return nullptr;
  // Decoded so that the shorter side just covers the square.
  const int shorter = std::min(picture->width, picture->height);
  const int longer = std::max(picture->width, picture->height);
  // For 4000 x 3000: ceil(4000 * 150 / 3000) = 200, so the decode is 200 x 150 and its shorter
  // side equals the square's.
  const int longSide = static_cast<int>(
      std::ceil(static_cast<double>(longer) * kAssetThumbnailPixelSize / static_cast<double>(shorter)));
  auto decoded = decode(*representation, *picture, longSide, "thumbnail");
  if (!decoded) return nullptr;
  const Bitmap& bitmap = decoded->bitmap();
  const int side = std::min(bitmap.width, bitmap.height);
  // The centred crop of a 200 x 150 decode starts at x 25, y 0; cropping works in stored order,
  // and the orientation is applied only after any resize.
  Bitmap square = cropBitmap(bitmap, (bitmap.width - side) / 2, (bitmap.height - side) / 2, side, side);
  // A decode whose shorter side is not 150, such as one from a smaller picture, is resized so that
  // every thumbnail is 150 square.
  if (side != kAssetThumbnailPixelSize) square = resizeBitmap(square, kAssetThumbnailPixelSize, kAssetThumbnailPixelSize);
  return Image::withBitmap(orientedBitmap(square, picture->orientation));
}

ImagePtr ALAsset::aspectRatioThumbnail() const {
  auto representation = defaultRepresentation();
  if (isVideo(*this)) {
    // The placeholder keeps the stored proportions: 1920 x 1080 gives fit = 300/1920 = 0.15625 and
    // a 300 x 169 image; unknown or non-positive dimensions give a 300 square.
    auto dimensions = representation ? representation->dimensions() : std::nullopt;
    if (!dimensions || dimensions->width <= 0 || dimensions->height <= 0) {
      return videoPlaceholderImage(kAssetAspectRatioThumbnailPixelSize, kAssetAspectRatioThumbnailPixelSize);
    }
    const double longer = static_cast<double>(std::max(dimensions->width, dimensions->height));
    const double fit = std::min(1.0, kAssetAspectRatioThumbnailPixelSize / longer);
    return videoPlaceholderImage(static_cast<int>(std::lround(dimensions->width * fit)),
                                 static_cast<int>(std::lround(dimensions->height * fit)));
  }
  // Checked after the video case, since a video without a representation still gets a placeholder.
  if (!representation) return nullptr;
  auto picture = openPicture(*representation, "aspect-ratio thumbnail");
  if (!picture) return nullptr;
  // The cap bounds the stored longer side, which stays the longer side once turned, so the shown
  // longer side is 300 as well.
  auto decoded = decode(*representation, *picture, kAssetAspectRatioThumbnailPixelSize, "aspect-ratio thumbnail");
  if (!decoded) return nullptr;
  return Image::withBitmap(orientedBitmap(decoded->bitmap(), picture->orientation));
}

}  // namespace platform
