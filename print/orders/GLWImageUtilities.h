// GLWImageUtilities: the print kit's operations on pictures (GLWImage):
// reading a picture from the device's photo library, the upload data that
// fits a print surface, the checks that a picture is usable for a product,
// thumbnails, a dummy JPEG, and attaching a client project's pictures to
// the surfaces of the server project the controller holds.
//
// - Device library (`retreiveAssetImageForUrl`): only URLs whose path
//   extension is exactly "JPG" or "PNG" are asked for; the picture is the
//   asset's full-resolution image (the full-screen one for a thumbnail
//   request) at scale 1, orientation up, decoded on the library's queue and
//   handed over on the main queue. The delegate forms say nothing when the
//   library cannot serve the picture; `requestAssetImage` always answers,
//   once, on the main queue: the picture, or nullptr when the extension is
//   refused, the library fails, finds no asset or image, or does not answer
//   within kGLWAssetLibraryTimeLimit seconds of the platform clock.
// - Upload data (`sizeImageData`): a picture whose orientation conflicts
//   with the surface's (one wider than high, the other higher than wide) and
//   whose sides are exactly the surface's swapped is turned a quarter
//   clockwise (its raster, any orientation tag ignored); JPEG at 0.9.
// - Usability (`canUseImageData`): aspect ratios (longer side over shorter)
//   within 0.01, and at least 90 pixels per inch: the print size is the
//   controller's detail sheet's first surface category at 300 per inch
//   for "prints", "card" and "singleImageItem" products (the category of the
//   merchandise id in the catalogue), 7 × 5 inches for product id 2000 of
//   another category; any other product is not usable (error 20 inside).
//   Sizes are read from the data's header (as shown, EXIF orientation
//   applied), without decoding pixels; data that is no JPEG or PNG is not
//   usable.
// - Invalid pictures (`invalidImageListFromImageList`): each picture without
//   a URL or with a device-library URL is checked: no data 62 "Image data
//   corrupt", a cut JPEG 62, a JPEG not usable 64 "Image specs invalid",
//   another type (by the first byte: 0x47 gif, 0x4D tiff, 0x89 png, 0xFF
//   jpg) 63 "Image type invalid"; the error is kept on the picture. Data
//   made for the check is dropped after it for pictures that held none and
//   for device-library pictures. Nothing is invalid while the controller's
//   `areGlimperaImagesOnly` is set.
// - Thumbnails: the area is 150 points square on a tablet, 100 on a phone
//   when a side asked for is 0; the size rule is `getThumbnailSize`'s.
//
// The callers' protocols keep their spelling: GLWImageUtilitiesDelagate
// (pictures from the device library) and GLWImageValidationDelegate (the
// outcome of a client project's image validation, GLWProjectBase.h).
//
// Threads: the checks and conversions run on any thread (no state);
// `updateServerProjectWithImages`, `invalidImageListFromImageList` and the
// usability check read the controller: main thread. Device-library answers
// come on the main queue. Ownership: results are new objects; a request
// keeps its library and delegate until it answers. Failure: values, never a
// throw for bad data.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/value.h"
#include "platform/image/geometry.h"
#include "platform/image/image.h"
#include "platform/text/url.h"
#include "print/orders/GLWImage.h"

class GLWProjectSpec;
class GLWProjectSpecSurfaceCategory;
struct GLWProjectBase;

// A device-library request that has not answered by then counts as failed.
inline constexpr double kGLWAssetLibraryTimeLimit = 30;
inline constexpr std::int64_t kGLWErrorImageNotUsable = 20;
inline constexpr std::int64_t kGLWErrorImageDataCorrupt = 62;
inline constexpr std::int64_t kGLWErrorImageTypeInvalid = 63;
inline constexpr std::int64_t kGLWErrorImageSpecsInvalid = 64;
inline constexpr double kGLWUploadJPEGQuality = 0.9;

class GLWImageUtilitiesDelagate {
 public:
  virtual ~GLWImageUtilitiesDelagate() = default;
  virtual void imageRetrievedFromAssetLibraryWithImageAndData(const platform::ImagePtr& image,
                                                              const platform::Bytes& data) {}
  virtual void imageRetrievedFromAssetLibraryWithImageAndIndex(const platform::ImagePtr& image, std::int64_t index) {}
};

class GLWImageValidationDelegate {
 public:
  virtual ~GLWImageValidationDelegate() = default;
  virtual void imageValidationSucceeded() = 0;
  // The pictures that failed (their `imageValidationError` says why), or
  // none with the error of a failed detail sheet request.
  virtual void imageValidationFailedWithInvalidImageList(
      const std::optional<std::vector<std::shared_ptr<GLWImage>>>& invalidImages,
      const platform::OptionalError& error) = 0;
};

// A category's pictures: one picture fills one surface (`single`), a list
// one surface per picture.
struct GLWCategoryImages {
  bool single = false;
  std::vector<std::shared_ptr<GLWImage>> images;
};
using GLWCategoryImageMapping = std::map<std::string, GLWCategoryImages>;

class GLWImageUtilities {
 public:
  using AssetAnswer = std::function<void(platform::ImagePtr image)>;

  // See above: answers once on the main queue, nullptr when not served.
  static void requestAssetImage(const std::optional<platform::URL>& url, bool thumbnail, AssetAnswer answer);
  static void retreiveAssetImageForUrl(const std::optional<platform::URL>& url, std::int64_t index,
                                       std::shared_ptr<GLWImageUtilitiesDelagate> delegate);
  static void retreiveAssetImageForUrl(const std::optional<platform::URL>& url, bool isThumbnail,
                                       std::shared_ptr<GLWImageUtilitiesDelagate> delegate);

  static std::optional<platform::Bytes> sizeImageData(const platform::Bytes& data,
                                                      const GLWProjectSpecSurfaceCategory& surfaceSpec);
  // The same rule for a picture already decoded (no JPEG in between).
  static std::optional<platform::Bytes> sizeImage(const platform::Image& image,
                                                  const GLWProjectSpecSurfaceCategory& surfaceSpec);
  static platform::ImagePtr scaleAndRotateImage(const platform::Image& image);
  static bool isRotationValidForProduct(const GLWProjectBase& project, const GLWProjectSpecSurfaceCategory& surfaceSpec,
                                        const platform::Bytes& data);
  static bool canUseImageData(const platform::Bytes& data, const GLWProjectSpecSurfaceCategory* surfaceSpec,
                              std::int64_t mrchId);
  static bool _doesAspectRatioMatchForSize(platform::Size a, platform::Size b);
  // Longer side over shorter; 0 for a size with a side that is not positive.
  static double _aspectRatioForSize(platform::Size size);
  static bool _isSize(platform::Size size, std::int64_t mrchId, platform::OptionalError* error = nullptr);
  static std::vector<std::shared_ptr<GLWImage>> invalidImageListFromImageList(
      const std::vector<std::shared_ptr<GLWImage>>& images, const GLWProjectBase& project,
      const std::shared_ptr<GLWProjectSpec>& spec);
  // One picture of that check: its error (also kept on it), or none.
  static platform::OptionalError validationErrorForImage(GLWImage& image, const GLWProjectSpec* spec);
  static bool isJPEGDataValid(const platform::Bytes& data);
  static std::optional<std::string> contentTypeForImageData(const platform::Bytes& data);
  static void updateServerProjectWithImages(const GLWCategoryImageMapping& mapping);
  static platform::ImagePtr createThumbnail(const platform::Bytes& data, platform::Size size);
  static platform::Size getThumbnailSize(platform::Size imageSize, platform::Size area);
  static std::optional<platform::Bytes> createDummyJPEGForSize(platform::Size size);

  // The picture's size as shown, from its header; none for data that is no
  // JPEG or PNG.
  static std::optional<platform::Size> imageSizeOfData(const platform::Bytes& data);
  // The kit's error of the domain "com.glimpera.PublisherAuth" with the
  // text under the localized-description key.
  static platform::Error validationError(std::int64_t code, const std::string& text);
};
