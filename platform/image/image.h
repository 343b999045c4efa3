// Image: a picture of the platform: RGBA pixels with a scale (pixels per
// point) and an orientation, optionally a name, and, for resizable images,
// cap insets and a resizing mode.
//
// The pixels are a `Bitmap`: 8 bits per component, red, green, blue, alpha in
// that order, alpha not premultiplied, rows top first and packed (bytes per
// row = 4 × width). The bitmap is stored as the data gave it; the orientation
// says how it is shown (the platform's eight values, as on the phone: `Right`
// means the stored picture is shown turned a quarter clockwise, the camera's
// usual portrait). `size()` is the shown size in points: the pixel size over
// the scale, width and height swapped by the four turned orientations. The
// canvas (graphics_context.h) and the effects apply the orientation; the
// codecs keep it as EXIF orientation.
//
// A resizable image (`resizableImageWithCapInsets`, `stretchableImage`)
// drawn larger than its size keeps its caps (the insets, in points of the
// shown image) unscaled and fills the middle by stretching or tiling it.
//
// Decoding: `imageWithData` reads JPEG and PNG only (anything else, a
// malformed or truncated file, or one of more than `kMaxImagePixels` pixels
// gives nothing and an error, see codec.h); a JPEG's EXIF orientation becomes
// the image's orientation. `imageWithContentsOfFile` reads the file through
// the file-system seam, every time (nothing is cached), with the scale named
// by an "@2x" or "@3x" at the end of the file's base name, else 1.
//
// Threads: an image never changes after it is made; share it freely
// (`ImagePtr`) between threads. Its bitmap is shared by the images made
// from it (`withScaleAndOrientation`, the resizable forms).
// Failure: the factories answer nullptr (with `error` filled where they take
// one); an image of no pixels is never made.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/error.h"
#include "platform/core/value.h"
#include "platform/image/color.h"
#include "platform/image/geometry.h"

namespace platform {

// The platform's image orientations, in the order of its enumeration.
enum class ImageOrientation {
  Up = 0,
  Down = 1,           // turned half
  Left = 2,           // shown turned a quarter counter-clockwise
  Right = 3,          // shown turned a quarter clockwise
  UpMirrored = 4,     // mirrored left to right
  DownMirrored = 5,   // mirrored top to bottom
  LeftMirrored = 6,   // mirrored, then turned a quarter counter-clockwise
  RightMirrored = 7,  // mirrored, then turned a quarter clockwise
};

// EXIF orientation (1 to 8) and the platform's orientation: 1 Up, 2
// UpMirrored, 3 Down, 4 DownMirrored, 5 LeftMirrored, 6 Right, 7
// RightMirrored, 8 Left. Values outside 1 to 8 read as Up.
ImageOrientation orientationFromExif(std::int64_t exifOrientation);
int exifOrientation(ImageOrientation orientation);
// True for the four orientations that show the picture turned a quarter.
bool swapsWidthAndHeight(ImageOrientation orientation);

// RGBA8 pixels, straight alpha, rows top first, packed.
struct Bitmap {
  static constexpr int kBitsPerComponent = 8;
  static constexpr int kBitsPerPixel = 32;

  int width = 0;
  int height = 0;
  Bytes pixels;  // 4 × width × height bytes

  // A bitmap of the size, every pixel `rgba`.
  static Bitmap filled(int width, int height, std::array<std::uint8_t, 4> rgba = {0, 0, 0, 0});

  std::size_t bytesPerRow() const { return static_cast<std::size_t>(width) * 4; }
  bool isEmpty() const { return width <= 0 || height <= 0; }
  std::uint8_t* pixel(int x, int y) { return pixels.data() + static_cast<std::size_t>(y) * bytesPerRow() + x * 4; }
  const std::uint8_t* pixel(int x, int y) const {
    return pixels.data() + static_cast<std::size_t>(y) * bytesPerRow() + x * 4;
  }
  std::array<std::uint8_t, 4> rgba(int x, int y) const {
    const std::uint8_t* p = pixel(x, y);
    return {p[0], p[1], p[2], p[3]};
  }
  // True when every pixel's alpha is 255.
  bool isOpaque() const;

  friend bool operator==(const Bitmap&, const Bitmap&) = default;
};

enum class ImageResizingMode { Tile = 0, Stretch = 1 };

class Image;
using ImagePtr = std::shared_ptr<const Image>;

class Image {
 public:
  // An image over the bitmap (nullptr for an empty bitmap or a scale that is
  // not positive).
  static ImagePtr withBitmap(Bitmap bitmap, double scale = 1, ImageOrientation orientation = ImageOrientation::Up);
  // An image of one colour, `size` in points at `scale` (pixels rounded up).
  static ImagePtr withColor(const Color& color, Size size, double scale = 1);
  // Decodes JPEG or PNG data (see above).
  static ImagePtr imageWithData(const Bytes& data, double scale = 1, OptionalError* error = nullptr);
  static ImagePtr imageWithContentsOfFile(const std::string& path, OptionalError* error = nullptr);
  // The scale named at the end of a file's base name: "a@2x.png" 2, "a@3x" 3,
  // else 1.
  static double scaleFromFileName(const std::string& path);

  // The same pixels with another scale and orientation (nullptr for a scale
  // that is not positive); name and caps are kept.
  ImagePtr withScaleAndOrientation(double scale, ImageOrientation orientation) const;
  // The same image under a name (for dumps and messages).
  ImagePtr withName(std::string name) const;
  // A resizable form: the caps (points) stay unscaled when the image is
  // drawn larger; the middle is tiled or stretched.
  ImagePtr resizableImageWithCapInsets(const EdgeInsets& capInsets,
                                       ImageResizingMode mode = ImageResizingMode::Tile) const;
  // The stretchable form: a left cap of `leftCapWidth` points and a right
  // cap of width − left − 1, likewise top and bottom, the one point between
  // them stretched; a cap of 0 makes that direction stretch as a whole.
  ImagePtr stretchableImage(int leftCapWidth, int topCapHeight) const;

  Size size() const;  // points, as shown
  double scale() const { return scale_; }
  ImageOrientation imageOrientation() const { return orientation_; }
  const Bitmap& bitmap() const { return *bitmap_; }
  const std::shared_ptr<const Bitmap>& sharedBitmap() const { return bitmap_; }
  int pixelWidth() const { return bitmap_->width; }    // as stored
  int pixelHeight() const { return bitmap_->height; }  // as stored
  std::size_t bytesPerRow() const { return bitmap_->bytesPerRow(); }
  int bitsPerPixel() const { return Bitmap::kBitsPerPixel; }
  // A copy of the stored pixels.
  Bytes copyPixels() const { return bitmap_->pixels; }
  const std::optional<std::string>& name() const { return name_; }

  bool isResizable() const { return resizable_; }
  const EdgeInsets& capInsets() const { return capInsets_; }
  ImageResizingMode resizingMode() const { return resizingMode_; }

  // "<Image "name" 44x44 @2x Right>": name (when it has one), point size,
  // scale, orientation other than Up, and the caps of a resizable image.
  std::string description() const;

  Image(std::shared_ptr<const Bitmap> bitmap, double scale, ImageOrientation orientation);

 private:
  std::shared_ptr<const Bitmap> bitmap_;
  double scale_ = 1;
  ImageOrientation orientation_ = ImageOrientation::Up;
  std::optional<std::string> name_;
  bool resizable_ = false;
  EdgeInsets capInsets_;
  ImageResizingMode resizingMode_ = ImageResizingMode::Tile;
};

}  // namespace platform
