/*
 * Holds the print kit's picture helpers, all static and without shared state of their own.
 * Device-library reads go through requestAssetImage, which wraps one caller callback in a shared
 * AssetRequest so that the library's answer, its failure, a refused URL and a timer all race to
 * call it, and only the first one counts. Upload data, usability checks and thumbnails work on
 * bytes or decoded images and return new values. The validation and surface-attaching steps read
 * the shared GLWWidgetController's product info, detail sheet and server project.
 */
#include "print/orders/GLWImageUtilities.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/core/dispatch.h"
#include "platform/core/log.h"
#include "platform/core/main_loop.h"
#include "platform/image/bitmap_ops.h"
#include "platform/image/codec.h"
#include "platform/image/image_properties.h"
#include "platform/image/image_source.h"
#include "platform/photos/asset_library.h"
#include "print/GLWWidgetController.h"
#include "print/Networking/GLWOAuth2.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/orders/GLWProductInfo.h"
#include "print/orders/GLWProjectBase.h"
#include "print/orders/GLWProjectDetailSheet.h"
#include "print/orders/GLWServerProject.h"

using platform::Bytes;
using platform::ImagePtr;
using platform::Size;

namespace {

constexpr platform::LogCategory kLog{"print-kit"};
// Surface sizes are in pixels at 300 per inch; a picture must reach 90 pixels per inch along both
// its long and short sides to be usable.
constexpr double kPrintDotsPerInch = 300;
constexpr double kMinimumDotsPerInch = 90;
constexpr double kAspectRatioTolerance = 0.01;
constexpr double kTabletThumbnailSide = 150;
constexpr double kPhoneThumbnailSide = 100;

// The two sides conflict when one is wider than high and the other higher
// than wide; equal sides conflict with nothing.
bool orientationsConflict(Size surface, Size picture) {
  return (surface.width > surface.height && picture.height > picture.width) ||
         (surface.height > surface.width && picture.width > picture.height);
}

// Turns the category's width and height pair into a platform Size so it can be compared with
// picture sizes.
Size sizeOf(const GLWProjectSpecSurfaceCategory& category) {
  const auto [width, height] = category.size();
  return Size{width, height};
}

// One device-library request: its answer goes out once, on the main
// thread, whichever comes first of the library's answer and the time limit.
struct AssetRequest {
  // Moved out and cleared before it is called, so the callback and anything it captures, such as a
  // delegate, are released after the single call.
  GLWImageUtilities::AssetAnswer answer;
  bool answered = false;
  void finish(ImagePtr image) {
    // The timer, the library answer and the failure path can each call finish; only the first one
    // reaches the caller.
    if (answered) return;
    answered = true;
    auto call = std::move(answer);
    answer = nullptr;
    if (call) call(std::move(image));
  }
};

}  // namespace

// Every check error in this file is built here, so all of them share kGLWPublisherAuthDomain and
// differ only by code and text.
platform::Error GLWImageUtilities::validationError(std::int64_t code, const std::string& text) {
  return platform::Error(kGLWPublisherAuthDomain, code, text);
}

// --- the device library ---

void GLWImageUtilities::requestAssetImage(const std::optional<platform::URL>& url, bool thumbnail,
                                          AssetAnswer answer) {
  // The request is shared by the timer and both library callbacks, and it lives until the last of
  // them has run.
  auto request = std::make_shared<AssetRequest>();
  request->answer = std::move(answer);
  const std::string extension = url ? url->pathExtension() : std::string();
  // The extension comparison is exact and case-sensitive. For example, "IMG_1.JPG" is requested,
  // but "img_1.jpg" is refused.
  if (!url || url->absoluteString().empty() || (extension != "JPG" && extension != "PNG")) {
    platform::logWarning(kLog, "device library: not asked for " + (url ? url->absoluteString() : std::string("none")) +
                                   " (only JPG and PNG)");
    // Even a refused URL is answered asynchronously on the main queue, never inside this call, so
    // callers see the same timing on every path.
    platform::DispatchQueue::main().async([request] { request->finish(nullptr); });
    return;
  }
  // If the library has not answered after kGLWAssetLibraryTimeLimit, the caller gets nullptr. A
  // later library answer then hits the answered guard and is dropped.
  platform::MainLoop::shared().postAfter(kGLWAssetLibraryTimeLimit, [request, text = url->absoluteString()] {
    if (request->answered) return;
    platform::logWarning(kLog, "device library: no answer for " + text + " in time");
    request->finish(nullptr);
  });
  // The library is captured by both callbacks, so it stays alive until the library answers or
  // fails.
  auto library = platform::ALAssetsLibrary::create();
  library->assetForURL(
      url->absoluteString(),
      [request, library, thumbnail](std::shared_ptr<platform::FolderAsset> asset) {
        ImagePtr image;
        if (asset) {
          if (auto representation = asset->defaultRepresentation()) {
            // A thumbnail request takes the full-screen representation; otherwise the
            // full-resolution one is used.
            image = thumbnail ? representation->fullScreenImage() : representation->fullResolutionImage();
            // The image is reset to scale 1 and orientation up, so receivers can use its bitmap as
            // it stands.
            if (image) image = image->withScaleAndOrientation(1, platform::ImageOrientation::Up);
          }
        }
        // The picture moves on: nothing here keeps a decoded photo alive
        // once its receiver lets it go.
        platform::DispatchQueue::main().async(
            [request, image = std::move(image)]() mutable { request->finish(std::move(image)); });
      },
      [request, library](const platform::Error& error) {
        // Errors are only logged; the caller just receives nullptr.
        platform::logWarning(kLog, "device library: the request failed: " + error.localizedDescription());
        platform::DispatchQueue::main().async([request] { request->finish(nullptr); });
      });
}

void GLWImageUtilities::retreiveAssetImageForUrl(const std::optional<platform::URL>& url, std::int64_t index,
                                                 std::shared_ptr<GLWImageUtilitiesDelagate> delegate) {
  // The delegate hears nothing when no picture comes back.
  requestAssetImage(url, false, [delegate, index](ImagePtr image) {
    if (image && delegate) delegate->imageRetrievedFromAssetLibraryWithImageAndIndex(image, index);
  });
}

void GLWImageUtilities::retreiveAssetImageForUrl(const std::optional<platform::URL>& url, bool isThumbnail,
                                                 std::shared_ptr<GLWImageUtilitiesDelagate> delegate) {
  requestAssetImage(url, isThumbnail, [delegate](ImagePtr image) {
    if (!image || !delegate) return;
    // Re-encoded at quality 1.0. If encoding fails, the delegate is not called.
    auto data = platform::imageJPEGRepresentation(*image, 1.0);
    if (data) delegate->imageRetrievedFromAssetLibraryWithImageAndData(image, *data);
  });
}

// --- upload data ---

ImagePtr GLWImageUtilities::scaleAndRotateImage(const platform::Image& image) {
  // Rotates the raw bitmap one quarter turn, ignoring any orientation tag on the image, and marks
  // the result up at scale 1.
  return platform::Image::withBitmap(platform::rotateQuarterTurns(image.bitmap(), 1), 1,
                                     platform::ImageOrientation::Up);
}

std::optional<Bytes> GLWImageUtilities::sizeImageData(const Bytes& data,
                                                      const GLWProjectSpecSurfaceCategory& surfaceSpec) {
  ImagePtr image = platform::Image::imageWithData(data);
  if (!image) return std::nullopt;
  return sizeImage(*image, surfaceSpec);
}

std::optional<Bytes> GLWImageUtilities::sizeImage(const platform::Image& image,
                                                  const GLWProjectSpecSurfaceCategory& surfaceSpec) {
  const Size surface = sizeOf(surfaceSpec);
  const Size picture = image.size();
  // The picture is rotated only when its sides are exactly the surface's swapped. For example,
  // with a 1200×1800 surface, an 1800×1200 picture is turned, while a 3600×2400 one is encoded
  // unrotated.
  if (orientationsConflict(surface, picture) && surface.height == picture.width && surface.width == picture.height) {
    ImagePtr turned = scaleAndRotateImage(image);
    if (!turned) return std::nullopt;
    return platform::imageJPEGRepresentation(*turned, kGLWUploadJPEGQuality);
  }
  return platform::imageJPEGRepresentation(image, kGLWUploadJPEGQuality);
}

// --- checks ---

std::optional<Size> GLWImageUtilities::imageSizeOfData(const Bytes& data) {
  // Reads only the header properties through a reader over the bytes, so no pixels are decoded.
  // The reader returns 0 for offsets past the end.
  auto source = platform::ImageSource::withReader(
      static_cast<std::int64_t>(data.size()),
      [&data](std::uint8_t* buffer, std::int64_t offset, std::size_t length, platform::OptionalError*) -> std::size_t {
        if (offset < 0 || static_cast<std::size_t>(offset) >= data.size()) return 0;
        const std::size_t n = std::min(length, data.size() - static_cast<std::size_t>(offset));
        std::memcpy(buffer, data.data() + offset, n);
        return n;
      });
  // Data the image source cannot read, or that holds no image, gives no size.
  if (!source || source->count() == 0) return std::nullopt;
  const platform::Value properties = source->properties();
  const double width = properties[platform::kCGImagePropertyPixelWidth].doubleValue();
  const double height = properties[platform::kCGImagePropertyPixelHeight].doubleValue();
  if (width <= 0 || height <= 0) return std::nullopt;
  const auto orientation = platform::orientationFromExif(properties["Orientation"].intValue());
  // An EXIF orientation that swaps the axes gives the displayed size. For example, 4000×3000
  // stored with a rotating tag yields 3000×4000.
  if (platform::swapsWidthAndHeight(orientation)) return Size{height, width};
  return Size{width, height};
}

bool GLWImageUtilities::isRotationValidForProduct(const GLWProjectBase& project,
                                                  const GLWProjectSpecSurfaceCategory& surfaceSpec,
                                                  const Bytes& data) {
  // An unreadable size becomes 0×0, which conflicts with no orientation, so such data passes this
  // check.
  const Size picture = imageSizeOfData(data).value_or(Size{});
  if (orientationsConflict(sizeOf(surfaceSpec), picture)) return project.isAutoRotationAllowed();
  return true;
}

double GLWImageUtilities::_aspectRatioForSize(Size size) {
  if (!(size.width > 0) || !(size.height > 0)) return 0;
  // For example, 3000×2000 gives 1.5, and 2000×3000 gives the same.
  return std::max(size.width, size.height) / std::min(size.width, size.height);
}

bool GLWImageUtilities::_doesAspectRatioMatchForSize(Size a, Size b) {
  const double ra = _aspectRatioForSize(a);
  const double rb = _aspectRatioForSize(b);
  if (ra == 0 || rb == 0) return false;
  // The difference must be strictly below 0.01. Ratios 1.5 and 1.51 differ by 0.01 and do not
  // match.
  return std::fabs(ra - rb) < kAspectRatioTolerance;
}

bool GLWImageUtilities::_isSize(Size size, std::int64_t mrchId, platform::OptionalError* error) {
  auto& controller = GLWWidgetController::sharedController();
  auto info = controller.productInfoUtil()->getProductInfoWithMrchId(mrchId);
  // A product without info or without an sdk category falls through with an empty category.
  const std::string category = info && info->sdkCategory ? *info->sdkCategory : std::string();
  double longInches = 0;
  double shortInches = 0;
  if (category == "prints" || category == "card" || category == "singleImageItem") {
    const auto& spec = controller.projectSpec();
    auto first = spec ? spec->firstSurfaceCategory() : nullptr;
    if (!first) return false;
    const Size surface = sizeOf(*first);
    // Surface height over 300 gives longInches and width over 300 gives shortInches. With a
    // 1200×1800 surface, that is 6 and 4 inches.
    longInches = surface.height / kPrintDotsPerInch;
    shortInches = surface.width / kPrintDotsPerInch;
  } else if (info && info->sdkProductId == 2000) {
    longInches = 7;
    shortInches = 5;
  } else {
    if (error) *error = platform::Error(kGLWPublisherAuthDomain, kGLWErrorImageNotUsable);
    return false;
  }
  if (!(longInches > 0) || !(shortInches > 0)) return false;
  const double longSide = std::max(size.width, size.height);
  const double shortSide = std::min(size.width, size.height);
  // Continuing the example, a 1000×600 picture gives 1000/6 ≈ 166.7 and 600/4 = 150. The lower
  // value, 150, is at least 90, so the size passes.
  return std::min(longSide / longInches, shortSide / shortInches) >= kMinimumDotsPerInch;
}

bool GLWImageUtilities::canUseImageData(const Bytes& data, const GLWProjectSpecSurfaceCategory* surfaceSpec,
                                        std::int64_t mrchId) {
  if (!surfaceSpec) return false;
  const auto picture = imageSizeOfData(data);
  if (!picture) return false;
  const bool aspect = _doesAspectRatioMatchForSize(*picture, sizeOf(*surfaceSpec));
  // The resolution check always runs, even when the aspect ratio already failed, and any error it
  // would report is discarded.
  const bool resolution = _isSize(*picture, mrchId, nullptr);
  return aspect && resolution;
}

bool GLWImageUtilities::isJPEGDataValid(const Bytes& data) {
  const std::size_t n = data.size();
  // Checks only the JPEG start-of-image marker FF D8 at the front and end-of-image marker FF D9 at
  // the back; data under two bytes fails.
  return n >= 2 && data[0] == 0xFF && data[1] == 0xD8 && data[n - 2] == 0xFF && data[n - 1] == 0xD9;
}

std::optional<std::string> GLWImageUtilities::contentTypeForImageData(const Bytes& data) {
  if (data.empty()) return std::nullopt;
  // Only the first byte is looked at, so a "jpg" answer still needs isJPEGDataValid and the
  // usability check after it.
  switch (data[0]) {
    case 0x47:
      return "gif";
    case 0x4D:
      return "tiff";
    case 0x89:
      return "png";
    case 0xFF:
      return "jpg";
    default:
      return std::nullopt;
  }
}

platform::OptionalError GLWImageUtilities::validationErrorForImage(GLWImage& image, const GLWProjectSpec* spec) {
  if (image.hasURL() && !image.hasAssetURL()) return std::nullopt;  // a web picture is not checked here
  // Recorded before getImageData, so the cleanup at the end decides by what the image held before
  // the check.
  const bool heldData = image.hasImageData();
  const auto data = image.getImageData();
  platform::OptionalError error;
  if (!data) {
    error = validationError(kGLWErrorImageDataCorrupt, "Image data corrupt");
  } else if (contentTypeForImageData(*data) == "jpg") {
    if (!isJPEGDataValid(*data)) {
      error = validationError(kGLWErrorImageDataCorrupt, "Image data corrupt");
    } else {
      auto first = spec ? spec->firstSurfaceCategory() : nullptr;
      // Without a spec, there is also no first surface category, so canUseImageData returns false
      // and the picture gets "Image specs invalid".
      const std::int64_t mrchId = spec ? spec->mrchId.intValue() : -1;
      if (!canUseImageData(*data, first.get(), mrchId))
        error = validationError(kGLWErrorImageSpecsInvalid, "Image specs invalid");
    }
  } else {
    error = validationError(kGLWErrorImageTypeInvalid, "Image type invalid");
  }
  // Only failures are stored on the image and logged; a passing image keeps whatever error it had
  // before.
  if (error) {
    image.setImageValidationError(error);
    platform::logInfo(kLog, "image check: " + image.description() + ": " + std::to_string(error->code) + " " +
                                error->localizedDescription());
  }
  // What was made for the check goes again.
  if (!heldData || image.hasAssetURL()) image.setImageData(std::nullopt);
  return error;
}

std::vector<std::shared_ptr<GLWImage>> GLWImageUtilities::invalidImageListFromImageList(
    const std::vector<std::shared_ptr<GLWImage>>& images, const GLWProjectBase& /*project*/,
    const std::shared_ptr<GLWProjectSpec>& spec) {
  std::vector<std::shared_ptr<GLWImage>> invalid;
  // While the controller reports Glimpera-only images, no picture is checked and the list is
  // empty.
  if (GLWWidgetController::sharedController().areGlimperaImagesOnly()) return invalid;
  for (const auto& image : images)
    if (image && validationErrorForImage(*image, spec.get())) invalid.push_back(image);
  return invalid;
}

// --- the server project's surfaces ---

void GLWImageUtilities::updateServerProjectWithImages(const GLWCategoryImageMapping& mapping) {
  const auto& project = GLWWidgetController::sharedController().serverProject();
  // Nothing happens without a server project or its surface categories.
  if (!project || !project->surfaceCategories) return;
  auto photoOf = [](const std::shared_ptr<GLWImage>& image) {
    auto photo = std::make_shared<GLWUserPhotoImage>();
    photo->uploadStatus = 0;
    photo->img = image;
    return std::vector<std::shared_ptr<GLWUserPhotoImage>>{photo};
  };
  for (const auto& category : *project->surfaceCategories) {
    if (!category || !category->name) continue;
    auto entry = mapping.find(*category->name);
    if (entry == mapping.end()) continue;
    const auto& images = entry->second.images;
    const std::size_t surfaces = category->surfaces ? category->surfaces->size() : 0;
    // A single category attaches at most its first picture. For example, 3 images with single set
    // give a count of 1.
    const std::size_t count = entry->second.single ? std::min<std::size_t>(images.size(), 1) : images.size();
    if (count > surfaces)
      platform::logWarning(kLog, "server project: the category " + *category->name + " has " +
                                     std::to_string(surfaces) + " surfaces for " + std::to_string(count) +
                                     " pictures; the rest are not attached");
    // Surface i takes picture i, and its previous photos are replaced by a one-element list. With
    // 4 pictures and 2 surfaces, pictures 0 and 1 are attached, and a warning is logged for the
    // rest.
    for (std::size_t i = 0; i < std::min(count, surfaces); ++i)
      if (auto& surface = (*category->surfaces)[i]) surface->userPhotoImages = photoOf(images[i]);
  }
}

// --- thumbnails and the dummy picture ---

Size GLWImageUtilities::getThumbnailSize(Size imageSize, Size area) {
  const double w = imageSize.width, h = imageSize.height;
  const double aw = area.width, ah = area.height;
  // A portrait picture taller than the area fits the area's height. For 300×600 in 100×100, this
  // gives 300·100/600 = 50 by 100.
  if (h > w && h > ah) return Size{w > aw ? w * aw / h : w, ah};
  // Landscape 400×300 in 100×100 gives 100 by 300·100/400 = 75.
  if (w > h && w > aw) return Size{aw, h > ah ? h * ah / w : h};
  if (w < aw && h < ah) return Size{w, h};
  // Square pictures that are not smaller than the area on both sides, such as 200×200, take the
  // whole area.
  return Size{aw, ah};
}

ImagePtr GLWImageUtilities::createThumbnail(const Bytes& data, Size size) {
  // A zero side in either dimension switches to the device's default square.
  if (size.width == 0 || size.height == 0) {
    const double side = GLWUIUtils::isTablet() ? kTabletThumbnailSide : kPhoneThumbnailSide;
    size = Size{side, side};
  }
  ImagePtr image = platform::Image::imageWithData(data);
  if (!image) return nullptr;
  const Size target = getThumbnailSize(image->size(), size);
  const int width = static_cast<int>(std::lround(target.width));
  const int height = static_cast<int>(std::lround(target.height));
  if (width <= 0 || height <= 0) return nullptr;
  // The orientation is applied to the bitmap before resizing, so the thumbnail is drawn upright.
  const platform::Bitmap shown = platform::orientedBitmap(image->bitmap(), image->imageOrientation());
  return platform::Image::withBitmap(platform::resizeBitmap(shown, width, height));
}

std::optional<Bytes> GLWImageUtilities::createDummyJPEGForSize(Size size) {
  const int width = static_cast<int>(std::lround(size.width));
  const int height = static_cast<int>(std::lround(size.height));
  if (width <= 0 || height <= 0) return std::nullopt;
  platform::JPEGOptions options;
  options.quality = 0;
  options.progressive = true;
  options.greyscale = true;
  // A solid opaque black bitmap of the rounded size, encoded at the lowest quality, greyscale and
  // progressive; sizes that round to zero or below give none.
  return platform::encodeJPEG(platform::Bitmap::filled(width, height, {0, 0, 0, 255}), options);
}
