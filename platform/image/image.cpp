/*
 * Builds, derives, decodes and encodes images. The factories check a bitmap's size and scale
 * before wrapping it in a shared bitmap that does not change. The derived forms copy the `Image`
 * object, so they share that bitmap and keep its name and caps. Decoding goes through
 * `ImageSource`, taking the orientation from the source's EXIF property and the scale from the
 * file name. JPEG encoding keeps a non-Up orientation as an EXIF tag, while PNG encoding turns the
 * pixels instead.
 */
#include "platform/image/image.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/foundation/file_util.h"
#include "platform/image/bitmap_ops.h"
#include "platform/image/codec.h"
#include "platform/image/geometry.h"
#include "platform/image/image_properties.h"
#include "platform/image/image_source.h"

namespace platform {

namespace {

// Indexed by EXIF value minus one: EXIF 6 is index 5, `Right`. `exifOrientation` searches the same
// table the other way, so each orientation must appear exactly once for the round trip to hold.
constexpr ImageOrientation kFromExif[] = {
    ImageOrientation::Up,           ImageOrientation::UpMirrored,    ImageOrientation::Down,
    ImageOrientation::DownMirrored, ImageOrientation::LeftMirrored,  ImageOrientation::Right,
    ImageOrientation::RightMirrored, ImageOrientation::Left,
};

// Names for `description()`; the return after the switch covers a value outside the eight
// enumerators.
const char* orientationName(ImageOrientation o) {
  switch (o) {
    case ImageOrientation::Up: return "Up";
    case ImageOrientation::Down: return "Down";
    case ImageOrientation::Left: return "Left";
    case ImageOrientation::Right: return "Right";
    case ImageOrientation::UpMirrored: return "UpMirrored";
    case ImageOrientation::DownMirrored: return "DownMirrored";
    case ImageOrientation::LeftMirrored: return "LeftMirrored";
    case ImageOrientation::RightMirrored: return "RightMirrored";
  }
  return "Up";
}

}  // namespace

ImageOrientation orientationFromExif(std::int64_t exif) {
  // 0, negatives and anything above 8 read as Up before the table is indexed.
  if (exif < 1 || exif > 8) return ImageOrientation::Up;
  return kFromExif[exif - 1];
}

int exifOrientation(ImageOrientation orientation) {
  for (int i = 0; i < 8; ++i) {
    if (kFromExif[i] == orientation) return i + 1;
  }
  // Reached only for a value not in the table; it answers EXIF 1, Up.
  return 1;
}

bool swapsWidthAndHeight(ImageOrientation o) {
  return o == ImageOrientation::Left || o == ImageOrientation::Right || o == ImageOrientation::LeftMirrored ||
         o == ImageOrientation::RightMirrored;
}

Image::Image(std::shared_ptr<const Bitmap> bitmap, double scale, ImageOrientation orientation)
    : bitmap_(std::move(bitmap)), scale_(scale), orientation_(orientation) {}

ImagePtr Image::withBitmap(Bitmap bitmap, double scale, ImageOrientation orientation) {
  // Also rejects a buffer whose length is not 4 × width × height bytes, and a NaN scale, since
  // `!(scale > 0)` is true for NaN.
  if (bitmap.isEmpty() || !(scale > 0) ||
      bitmap.pixels.size() != static_cast<std::size_t>(bitmap.width) * bitmap.height * 4) {
    return nullptr;
  }
  return std::make_shared<Image>(std::make_shared<const Bitmap>(std::move(bitmap)), scale, orientation);
}

ImagePtr Image::withColor(const Color& color, Size size, double scale) {
  if (!(scale > 0) || !(size.width > 0) || !(size.height > 0)) return nullptr;
  // Pixels are rounded up: 7.5 points at scale 3 is 22.5, which gives 23. The product is checked
  // as a double against the limit before any conversion to int.
  const double w = std::ceil(size.width * scale);
  const double h = std::ceil(size.height * scale);
  if (w * h > static_cast<double>(kMaxImagePixels)) return nullptr;
  // Components are clamped to 0..1, then scaled and rounded: 0.5 gives 127.5, which `lround` makes
  // 128.
  auto component = [](double v) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
  };
  return withBitmap(Bitmap::filled(static_cast<int>(w), static_cast<int>(h),
                                   {component(color.red), component(color.green), component(color.blue),
                                    component(color.alpha)}),
                    scale);
}

ImagePtr Image::imageWithData(const Bytes& data, double scale, OptionalError* error) {
  auto source = ImageSource::withData(data);
  ImagePtr raw = source->createImage(error);
  if (!raw) return nullptr;
  const Value properties = source->properties();
  const ImageOrientation orientation =
      orientationFromExif(properties[kCGImagePropertyOrientation].intValue());
  // A scale that is not positive falls back to 1 here, so the nullptr case of
  // `withScaleAndOrientation` does not arise from this call.
  return raw->withScaleAndOrientation(scale > 0 ? scale : 1, orientation);
}

double Image::scaleFromFileName(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  // Drops the extension unless the dot is the name's first character. The size > 3 checks mean a
  // bare "@2x" gives 1.
  if (auto dot = name.find_last_of('.'); dot != std::string::npos && dot > 0) name.resize(dot);
  if (name.size() > 3 && name.compare(name.size() - 3, 3, "@2x") == 0) return 2;
  if (name.size() > 3 && name.compare(name.size() - 3, 3, "@3x") == 0) return 3;
  return 1;
}

ImagePtr Image::imageWithContentsOfFile(const std::string& path, OptionalError* error) {
  auto bytes = readFile(path, error);
  if (!bytes) return nullptr;
  return imageWithData(*bytes, scaleFromFileName(path), error);
}

ImagePtr Image::withScaleAndOrientation(double scale, ImageOrientation orientation) const {
  if (!(scale > 0)) return nullptr;
  // Copying the `Image` copies the `shared_ptr`, so the bitmap is shared, not duplicated.
  auto copy = std::make_shared<Image>(*this);
  copy->scale_ = scale;
  copy->orientation_ = orientation;
  return copy;
}

ImagePtr Image::withName(std::string name) const {
  auto copy = std::make_shared<Image>(*this);
  copy->name_ = std::move(name);
  return copy;
}

ImagePtr Image::resizableImageWithCapInsets(const EdgeInsets& capInsets, ImageResizingMode mode) const {
  auto copy = std::make_shared<Image>(*this);
  copy->resizable_ = true;
  copy->capInsets_ = capInsets;
  copy->resizingMode_ = mode;
  return copy;
}

ImagePtr Image::stretchableImage(int leftCapWidth, int topCapHeight) const {
  const Size shown = size();
  EdgeInsets caps;
  if (leftCapWidth > 0) {
    caps.left = leftCapWidth;
    // Example: a shown width of 5 with a left cap of 2 gives a right cap of 2, leaving one point
    // in the middle. The right cap is clamped at 0 when the left cap reaches width − 1.
    caps.right = std::max(0.0, shown.width - leftCapWidth - 1);
  }
  if (topCapHeight > 0) {
    caps.top = topCapHeight;
    caps.bottom = std::max(0.0, shown.height - topCapHeight - 1);
  }
  return resizableImageWithCapInsets(caps, ImageResizingMode::Stretch);
}

Size Image::size() const {
  // Stored pixels over the scale: 3 × 2 pixels at scale 1 shown `Right` is 2 × 3 points.
  const double w = bitmap_->width / scale_;
  const double h = bitmap_->height / scale_;
  return swapsWidthAndHeight(orientation_) ? Size{h, w} : Size{w, h};
}

std::string Image::description() const {
  std::string text = "<Image";
  if (name_) text += " \"" + *name_ + "\"";
  const Size s = size();
  text += " " + formatNumber(s.width) + "x" + formatNumber(s.height);
  if (scale_ != 1) text += " @" + formatNumber(scale_) + "x";
  if (orientation_ != ImageOrientation::Up) text += std::string(" ") + orientationName(orientation_);
  if (resizable_) {
    text += std::string(" caps ") + toString(capInsets_) +
            (resizingMode_ == ImageResizingMode::Stretch ? " stretch" : " tile");
  }
  return text + ">";
}

std::optional<Bytes> imageJPEGRepresentation(const Image& image, double quality, const Value& properties) {
  JPEGOptions options;
  options.quality = quality;
  if (properties.isDict()) {
    options.properties = properties;
    // Orientation entries from the caller's properties, both top-level and TIFF, are removed, so
    // the only orientation written is the image's own.
    Dict& dict = options.properties.mutableDict();
    dict.erase(kCGImagePropertyOrientation);
    if (auto tiff = dict.find(kCGImagePropertyTIFFDictionary); tiff != dict.end() && tiff->second.isDict()) {
      tiff->second.mutableDict().erase(kCGImagePropertyTIFFOrientation);
    }
  }
  if (image.imageOrientation() != ImageOrientation::Up) {
    if (!options.properties.isDict()) options.properties = Value(Dict{});
    // The pixels are encoded as stored; a reader applies this tag to show them.
    options.properties[kCGImagePropertyOrientation] = Value(exifOrientation(image.imageOrientation()));
  }
  return encodeJPEG(image.bitmap(), options);
}

std::optional<Bytes> imagePNGRepresentation(const Image& image) {
  // PNG output carries no orientation here, so a non-Up image is first turned into upright pixels.
  if (image.imageOrientation() == ImageOrientation::Up) return encodePNG(image.bitmap());
  return encodePNG(orientedBitmap(image.bitmap(), image.imageOrientation()));
}

}  // namespace platform
