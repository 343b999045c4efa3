/*
 * Holds the scanning kit's helpers. They turn camera frames and YUV data into images, blur, scale
 * and crop images, adjust view frames and layers, show text HUDs, escape and build texts, format
 * dates, open the kit's app, and keep flags in user defaults. Frame reads go through `readFrame`,
 * which keeps the pixel buffer locked only while its pixels are copied into a fresh bitmap. The
 * returned image therefore holds no reference to that buffer. The blur works on alpha-first
 * pixels, so `doBlurImg` turns each pixel's bytes around before and after calling it.
 * `showHUDMessage` moves itself onto the main thread when called from elsewhere.
 */
#include "scan/kit/FKGlobalFunction.h"

#include <cmath>
#include <functional>
#include <new>

#include "platform/core/clock.h"
#include "platform/core/dispatch.h"
#include "platform/core/log.h"
#include "platform/core/main_loop.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/device.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/json.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/user_defaults.h"
#include "platform/image/graphics_context.h"
#include "platform/image/named_images.h"
#include "platform/text/date_format.h"
#include "platform/text/format.h"
#include "platform/text/percent_encoding.h"
#include "platform/text/string_ops.h"
#include "platform/text/url.h"
#include "platform/text/utf16.h"
#include "platform/ui/animation.h"
#include "platform/ui/application.h"
#include "platform/ui/exception.h"
#include "platform/ui/image_view.h"
#include "platform/ui/layer.h"
#include "platform/ui/progress_overlay.h"
#include "platform/ui/view.h"
#include "scan/kit/ferrikSingleTon.h"
#include "service/Utils/DigestAdditions.h"

using platform::Bitmap;
using platform::Image;
using platform::ImageOrientation;
using platform::ImagePtr;
using platform::Rect;
using platform::Size;

namespace {

constexpr platform::LogCategory kLog{"scan-kit"};

// The kit's escaping: the platform's legacy set less the reserved characters
// = , ! $ & ' ( ) * + ; @ ? / : (so only letters, digits and - . _ ~ stay).
const platform::PercentEscapeSet& kitEscapeSet() {
  // The set is made once on the heap and never destroyed, so every caller shares it.
  static const auto* set = new platform::PercentEscapeSet(platform::PercentEscapeSet::legacy().removing("=,!$&'()*+;@?/:"));
  return *set;
}

// One pixel of a video-range frame as R, G, B.
inline void convertPixel(int y, int u, int v, std::uint8_t* rgba) {
  // The luma term is computed once and shared by all three channels. Each channel is shifted down
  // by 8 and then clamped to 0..255 by `boundImageData`; alpha is always opaque.
  const int e = 298 * y - 4768;
  rgba[0] = FKGlobalFunction::boundImageData(((409 * v + e) >> 8) - 204);
  rgba[1] = FKGlobalFunction::boundImageData(((e - 208 * v - 100 * u) >> 8) + 154);
  rgba[2] = FKGlobalFunction::boundImageData(((516 * u + e) >> 8) - 258);
  rgba[3] = 255;
}

// The frame's pixels as RGBA rows, bottom-up when mirrored; both planes with
// one stride.
Bitmap convertFrame(const std::uint8_t* luma, const std::uint8_t* chroma, std::size_t stride, int width, int height,
                    bool mirrored) {
  Bitmap bitmap;
  bitmap.width = width;
  bitmap.height = height;
  bitmap.pixels.resize(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* lumaRow = luma + static_cast<std::size_t>(y) * stride;
    // One chroma row serves two luma rows. Each chroma row holds interleaved pairs, one pair per
    // two pixels: x = 5 reads the pair at byte 4. The first byte of the pair goes in as u and the
    // second as v.
    const std::uint8_t* chromaRow = chroma + static_cast<std::size_t>(y / 2) * stride;
    // When mirrored, the rows are flipped vertically: with a height of 480, source row 0 lands in
    // row 479.
    std::uint8_t* out = bitmap.pixel(0, mirrored ? height - 1 - y : y);
    for (int x = 0; x < width; ++x, out += 4) {
      const std::uint8_t* pair = chromaRow + (x / 2) * 2;
      convertPixel(lumaRow[x], pair[0], pair[1], out);
    }
  }
  return bitmap;
}

double screenScale() { return platform::Device::current().screenScale(); }

// The image `read` makes of the frame's pixel buffer, locked for reading
// meanwhile; none without a buffer, for a buffer of another pixel format
// than `format` (its memory is laid out otherwise) and when the lock fails.
ImagePtr readFrame(const platform::SampleBuffer& sampleBuffer, std::uint32_t format,
                   const std::function<ImagePtr(platform::PixelBuffer&)>& read) {
  const auto& buffer = sampleBuffer.imageBuffer();
  if (!buffer) return nullptr;
  if (buffer->pixelFormatType() != format) {
    platform::logWarning(kLog, "a camera frame is not in the pixel format its conversion reads");
    return nullptr;
  }
  if (buffer->lockBaseAddress(platform::kPixelBufferLockReadOnly) != platform::kPixelBufferSuccess) {
    platform::logWarning(kLog, "a camera frame could not be locked for its pixels");
    return nullptr;
  }
  // The bitmap made here is a copy, so unlocking right after the read leaves the image intact.
  ImagePtr image = read(*buffer);
  buffer->unlockBaseAddress(platform::kPixelBufferLockReadOnly);
  return image;
}

}  // namespace

// The box blur.

int blur(std::uint8_t* source, std::uint8_t* destination, std::int32_t width, std::int32_t height,
         std::int32_t blurSize, std::int32_t passes) {
  // A zero return means the image was not blurred; this covers null buffers, a `blurSize` below 2
  // and empty sizes.
  if (!source || !destination || blurSize < 2 || width <= 0 || height <= 0) return 0;
  int shift = 0;
  while ((std::int64_t{2} << shift) <= blurSize) ++shift;
  // S is the largest power of two not above `blurSize`. For 5 the loop stops at shift 2, so S is
  // 4; for 8 it stops at shift 3, so S is 8.
  const std::int64_t side = std::int64_t{1} << shift;  // S
  // The window must be narrower than the image, and half of it must fit in the height; otherwise
  // nothing is done.
  if (side >= width || side / 2 > height) return 0;
  const int half = static_cast<int>(side / 2);
  const int window = static_cast<int>(side);
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
  // `columns` holds, for each column, the running sums of its three colour channels over the rows
  // now in the window. `ring` keeps copies of those rows so they can be subtracted later.
  std::vector<std::uint32_t> columns;
  std::vector<std::uint8_t> ring;
  try {
    columns.resize(static_cast<std::size_t>(width) * 3);
    ring.resize(rowBytes * window);
  } catch (const std::bad_alloc&) {
    platform::logWarning(kLog, "blur: no work memory for the window");
    return 0;
  }
  // Each output divides the window sum by S * S as a shift: for S = 4 it shifts right by 4, which
  // divides by 16.
  const int divideShift = 2 * shift;
  auto addRow = [&](const std::uint8_t* row, int sign) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < 3; ++c) {
        // Bytes 1 to 3 of each pixel are the colours, because byte 0 is alpha. A sign of -1 takes
        // a row out of the sums.
        columns[x * 3 + c] += sign * row[x * 4 + 1 + c];
      }
    }
  };
  for (int pass = 0; pass < passes; ++pass) {
    // Later passes read the previous pass's output, so the blur works in place when source and
    // destination are the same buffer, as in `doBlurImg`.
    const std::uint8_t* in = pass == 0 ? source : destination;
    std::fill(columns.begin(), columns.end(), 0u);
    std::fill(ring.begin(), ring.end(), std::uint8_t{0});
    auto feed = [&](int row) {
      std::uint8_t* slot = ring.data() + static_cast<std::size_t>(row % window) * rowBytes;
      std::copy(in + static_cast<std::size_t>(row) * rowBytes, in + static_cast<std::size_t>(row + 1) * rowBytes,
                slot);
      addRow(slot, 1);
    };
    // Only the first S/2 rows are summed before row 0. After that, each row y adds row y + S/2, so
    // from y = S/2 on the vertical window covers rows y - S/2 .. y + S/2 - 1, which is S rows.
    for (int row = 0; row < half && row < height; ++row) feed(row);
    for (int y = 0; y < height; ++y) {
      std::uint8_t* out = destination + static_cast<std::size_t>(y) * rowBytes;
      // The running sum over columns x - h + 1 .. x + h.
      std::uint64_t sum[3] = {0, 0, 0};
      for (int x = 0; x <= half && x < width; ++x) {
        for (int c = 0; c < 3; ++c) sum[c] += columns[x * 3 + c];
      }
      for (int x = 0; x < width; ++x) {
        // Every output pixel's alpha is set to 255.
        out[x * 4] = 255;
        for (int c = 0; c < 3; ++c) out[x * 4 + 1 + c] = static_cast<std::uint8_t>(sum[c] >> divideShift);
        // After writing x, the sum slides one column: with S = 4 (h = 2), column x - 1 leaves and
        // column x + 3 enters, so x = 1 covers columns 0..3.
        const int leaving = x - half + 1;
        const int entering = x + half + 1;
        for (int c = 0; c < 3; ++c) {
          if (leaving >= 0) sum[c] -= columns[leaving * 3 + c];
          if (entering < width) sum[c] += columns[entering * 3 + c];
        }
      }
      // The row that leaves the window, from the ring (the buffer may hold
      // output by now); then the next source row, down to the last.
      if (y >= half) addRow(ring.data() + static_cast<std::size_t>((y - half) % window) * rowBytes, -1);
      // Row y + S/2 uses the same ring slot as the row just taken out, so the subtraction must
      // come first. That source row has not been overwritten yet, because output has only reached
      // row y.
      if (y + half < height) feed(y + half);
    }
  }
  return 1;
}

// Images.

ImagePtr FKGlobalFunction::doBlurImg(const ImagePtr& image, int blurSize, int passes) {
  if (!image) return nullptr;
  const Size size = image->size();
  // The canvas always puts the shorter side across and the longer side down. A 640 x 480 image is
  // drawn, and stretched, into 480 x 640 at scale 1.
  const int width = static_cast<int>(std::min(size.width, size.height));
  const int height = static_cast<int>(std::max(size.width, size.height));
  if (width <= 0 || height <= 0) return nullptr;
  auto context = platform::GraphicsContext::make(Size{double(width), double(height)}, false, 1);
  context->drawImage(*image, Rect::make(0, 0, width, height));
  Bitmap bitmap = context->bitmap();
  // The blur works on alpha-first pixels: RGBA becomes ARGB and back.
  for (std::size_t i = 0; i + 3 < bitmap.pixels.size(); i += 4) {
    // Rotating each pixel's bytes one place right turns RGBA into ARGB, the order `blur` expects.
    std::rotate(bitmap.pixels.begin() + i, bitmap.pixels.begin() + i + 3, bitmap.pixels.begin() + i + 4);
  }
  // A canvas too small for the window, or too little memory, gives no image.
  if (!blur(bitmap.pixels.data(), bitmap.pixels.data(), width, height, blurSize, passes)) return nullptr;
  for (std::size_t i = 0; i + 3 < bitmap.pixels.size(); i += 4) {
    // Rotating one place left turns ARGB back into RGBA. The result keeps the source's
    // orientation.
    std::rotate(bitmap.pixels.begin() + i, bitmap.pixels.begin() + i + 1, bitmap.pixels.begin() + i + 4);
  }
  return Image::withBitmap(std::move(bitmap), 1, image->imageOrientation());
}

ImagePtr FKGlobalFunction::scaledUIImage(const ImagePtr& image, Size size) {
  if (!image) return nullptr;
  const int orientation = static_cast<int>(image->imageOrientation());
  // An orientation outside 0..7 throws instead of drawing.
  if (orientation < 0 || orientation > 7) {
    throw platform::Exception("NSInternalInconsistencyException", "Invalid image orientation");
  }
  const Size picture = image->size();
  Size target = picture;
  // The image is only ever shrunk, keeping its aspect. A 1000 x 500 picture asked to fit 200 x 200
  // gets a ratio of min(0.2, 0.4) = 0.2 and becomes 200 x 100. A picture that already fits keeps
  // its size but is still redrawn.
  if (size.width < picture.width || size.height < picture.height) {
    const double ratio = std::min(size.width / picture.width, size.height / picture.height);
    target = Size{picture.width * ratio, picture.height * ratio};
  }
  auto context = platform::GraphicsContext::make(target, false, image->scale());
  context->drawImage(*image, Rect::make(0, 0, target.width, target.height));
  return context->makeImage();
}

ImagePtr FKGlobalFunction::getSafeImage(const ImagePtr& image) {
  if (!image) return nullptr;
  const Size size = image->size();
  // The image is redrawn at its own point size into a new context at the device's screen scale.
  auto context = platform::GraphicsContext::make(size, false, screenScale());
  context->drawImage(*image, Rect::make(0, 0, size.width, size.height));
  return context->makeImage();
}

std::uint8_t FKGlobalFunction::boundImageData(int value) {
  // Values are clamped: -5 gives 0, 300 gives 255.
  return static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

ImagePtr FKGlobalFunction::uiimageFromYUVData(const tagYUVData& yuv) {
  if (!yuv.data || yuv.width <= 0 || yuv.height <= 0 || yuv.bytesPerRow < yuv.width) return nullptr;
  const std::size_t stride = static_cast<std::size_t>(yuv.bytesPerRow);
  // The chroma plane is taken to start right after the luma plane: 640 x 480 with a stride of 640
  // puts it at byte 307200.
  Bitmap bitmap = convertFrame(yuv.data, yuv.data + stride * yuv.height, stride, yuv.width, yuv.height, false);
  return getSafeImage(Image::withBitmap(std::move(bitmap), screenScale(), ImageOrientation::Right));
}

ImagePtr FKGlobalFunction::dataFromSampleBuffer(const platform::SampleBuffer& sampleBuffer, bool isFrontCam) {
  return readFrame(sampleBuffer, platform::kPixelFormat420YpCbCr8BiPlanarFullRange,
                   [isFrontCam](platform::PixelBuffer& buffer) {
                     const std::uint8_t* base = buffer.baseAddress();
                     const auto* header = reinterpret_cast<const platform::BiPlanarHeader*>(base);
                     // The plane offsets and the chroma row length are read from the big-endian
                     // header at the buffer's start. That one stride is used for both planes.
                     const std::size_t stride = platform::bigEndian32(header->chromaRowBytes);
                     Bitmap bitmap = convertFrame(base + platform::bigEndian32(header->lumaOffset),
                                                  base + platform::bigEndian32(header->chromaOffset), stride,
                                                  buffer.width(), buffer.height(), isFrontCam);
                     // Unlike the BGRA path, this image gets the screen scale.
                     return Image::withBitmap(std::move(bitmap), screenScale(), ImageOrientation::Right);
                   });
}

ImagePtr FKGlobalFunction::imageFromSampleBuffer(const platform::SampleBuffer& sampleBuffer) {
  return readFrame(sampleBuffer, platform::kPixelFormat32BGRA, [](platform::PixelBuffer& buffer) -> ImagePtr {
    Bitmap bitmap;
    bitmap.width = buffer.width();
    bitmap.height = buffer.height();
    if (bitmap.isEmpty()) return nullptr;
    bitmap.pixels.resize(static_cast<std::size_t>(bitmap.width) * bitmap.height * 4);
    const std::uint8_t* base = buffer.baseAddress();
    for (int y = 0; y < bitmap.height; ++y) {
      const std::uint8_t* in = base + static_cast<std::size_t>(y) * buffer.bytesPerRow();
      std::uint8_t* out = bitmap.pixel(0, y);
      for (int x = 0; x < bitmap.width; ++x, in += 4, out += 4) {
        // BGRA becomes RGBA by swapping bytes 0 and 2.
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
        out[3] = in[3];
      }
    }
    return Image::withBitmap(std::move(bitmap), 1, ImageOrientation::Right);
  });
}

ImagePtr FKGlobalFunction::imageWithColor(const platform::Color& color) {
  return Image::withColor(color, Size{1, 1}, 1);
}

ImagePtr FKGlobalFunction::bundleImageNamed(const std::string& name) {
  if (name.empty()) return nullptr;
  // ".png" is added unless the name already ends in ".png" or ".PNG", so "scan_net" looks for
  // "scan_net.png" in the kit's bundle.
  const bool typed = platform::hasSuffix(name, ".png") || platform::hasSuffix(name, ".PNG");
  const std::string file = typed ? name : name + ".png";
  const std::string path = platform::Paths::join(ferrikSingleTon::sharedResBundle().resourcePath, file);
  if (platform::fileSystem().exists(path)) return Image::imageWithContentsOfFile(path);
  // The kit's pictures are listed in its folder's manifest.
  return platform::imageNamed(typed ? name.substr(0, name.size() - 4) : name);
}

Rect FKGlobalFunction::convertCropRect(const Rect& rect, const Image& image) {
  const Size size = image.size();
  const double W = size.width, H = size.height;
  const double x = rect.origin.x, y = rect.origin.y, w = rect.size.width, h = rect.size.height;
  // The rectangle is mapped through the image's orientation. Left and Right swap width and height.
  // With Right and W = 300, (10, 20, 50, 40) becomes (20, 240, 40, 50).
  switch (image.imageOrientation()) {
    case ImageOrientation::Down:
    case ImageOrientation::DownMirrored:
      return Rect::make(W - w - x, H - h - y, w, h);
    case ImageOrientation::Left:
    case ImageOrientation::LeftMirrored:
      return Rect::make(H - h - y, x, h, w);
    case ImageOrientation::Right:
    case ImageOrientation::RightMirrored:
      return Rect::make(y, W - w - x, h, w);
    default:
      return rect;
  }
}

ImagePtr FKGlobalFunction::cropImage(const ImagePtr& image, const Rect& rect) {
  if (!image) return nullptr;
  // Each side is rounded to the nearest multiple of 8: 101 becomes 104 and 99 becomes 96. The
  // origin moves by half the change to keep the centre, so 101 to 104 moves x back by 1.5.
  const double width = std::trunc((rect.size.width + 4) / 8) * 8;
  const double height = std::trunc((rect.size.height + 4) / 8) * 8;
  const Rect rounded = Rect::make(rect.origin.x + (rect.size.width - width) / 2,
                                  rect.origin.y + (rect.size.height - height) / 2, width, height);
  const Rect mapped = convertCropRect(rounded, *image);
  const double scale = image->scale();
  const Bitmap& source = image->bitmap();
  // The part of the bitmap inside it, in whole pixels.
  const int x0 = std::max(0, static_cast<int>(std::floor(mapped.origin.x * scale)));
  const int y0 = std::max(0, static_cast<int>(std::floor(mapped.origin.y * scale)));
  const int x1 = std::min(source.width, static_cast<int>(std::floor((mapped.origin.x + mapped.size.width) * scale)));
  const int y1 = std::min(source.height, static_cast<int>(std::floor((mapped.origin.y + mapped.size.height) * scale)));
  if (x1 <= x0 || y1 <= y0) return nullptr;
  Bitmap part;
  part.width = x1 - x0;
  part.height = y1 - y0;
  part.pixels.reserve(static_cast<std::size_t>(part.width) * part.height * 4);
  for (int y = y0; y < y1; ++y) {
    part.pixels.insert(part.pixels.end(), source.pixel(x0, y), source.pixel(x0, y) + part.width * 4);
  }
  return Image::withBitmap(std::move(part), 1, image->imageOrientation());
}

// Views and layers.

void FKGlobalFunction::changeViewToNewHeight(platform::View& view, double height) {
  Rect frame = view.frame();
  frame.size.height = height;
  view.setFrame(frame);
}

void FKGlobalFunction::changeViewToNewWidth(platform::View& view, double width) {
  Rect frame = view.frame();
  frame.size.width = width;
  view.setFrame(frame);
}

void FKGlobalFunction::offsetViewToNewX(platform::View& view, double x) {
  Rect frame = view.frame();
  frame.origin.x = x;
  view.setFrame(frame);
}

void FKGlobalFunction::offsetViewToNewY(platform::View& view, double y) {
  Rect frame = view.frame();
  frame.origin.y = y;
  view.setFrame(frame);
}

void FKGlobalFunction::setImageToView(const ImagePtr& image, platform::View* parent, std::int64_t tag) {
  // A tag of 0 or below, a missing image or a missing parent does nothing. So does a tagged view
  // that is not an image view.
  if (tag <= 0 || !image || !parent) return;
  if (auto* imageView = dynamic_cast<platform::ImageView*>(parent->viewWithTag(tag))) imageView->setImage(image);
}

void FKGlobalFunction::addAdjustingAnimationToLayer(platform::Layer& layer, bool removeAnimation) {
  if (removeAnimation) layer.removeAnimationForKey("animateOpacity");
  // A running fade is left alone unless `removeAnimation` asked for its removal.
  if (layer.animationForKey("animateOpacity")) return;
  layer.setHidden(false);
  auto animation = platform::BasicAnimation::animationWithKeyPath("opacity");
  animation->fromValue = 1.0;
  animation->toValue = 0.0;
  animation->duration = 0.3;
  // Opacity fades from 1 to 0 in 0.3 s and back again, twice: about 1.2 s of blinking.
  animation->repeatCount = 2;
  animation->autoreverses = true;
  layer.addAnimation(*animation, "animateOpacity");
}

void FKGlobalFunction::showHUDMessage(const std::string& message, const std::shared_ptr<platform::View>& parent,
                                      double seconds) {
  if (!parent) return;
  if (!platform::isMainThread()) {
    // The parent is held weakly for the hop, so a view gone by then gets no HUD.
    std::weak_ptr<platform::View> weakParent = parent;
    platform::DispatchQueue::main().async([message, weakParent, seconds] {
      if (auto view = weakParent.lock()) showHUDMessage(message, view, seconds);
    });
    return;
  }
  // Any overlay already on the parent is hidden first, so only one message shows. The new one
  // hides after `seconds` and removes itself.
  platform::ProgressOverlay::hideAllOverlaysForView(*parent, false);
  auto hud = platform::ProgressOverlay::showOverlayAddedTo(*parent, true);
  hud->setMode(platform::ProgressOverlayMode::Text);
  hud->setLabelText(message);
  hud->setMargin(10);
  hud->setYOffset(10);
  hud->setRemoveFromSuperViewOnHide(true);
  hud->hide(true, seconds);
}

// Texts.

std::string FKGlobalFunction::combineFormatString(const std::vector<std::string>& items) {
  std::string out;
  // Items are read in pairs of (class, text); a trailing odd item is ignored. Every span is
  // followed by a space.
  for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
    const std::string& cls = items[i];
    const std::string& text = items[i + 1];
    if (cls == " ") {
      // For the " " class, the text is the number of blanks to write; negative numbers count as 0.
      const int blanks = std::max(0, platform::intValue(text));
      out += platform::stringWithFormat("<span class=\"Arial14Color51\">%@</span> ", std::string(blanks, ' '));
    } else if (cls == "priceTextYellow12") {
      const auto dot = text.find('.');
      out += platform::stringWithFormat("<span class=\"priceTextYellow12\">%@</span> ",
                                        dot == std::string::npos ? std::string() : text.substr(dot));
    } else {
      out += platform::stringWithFormat("<span class=\"%@\">%@</span> ", cls, text);
    }
  }
  return out;
}

bool FKGlobalFunction::isEmptyString(const platform::Value& object) {
  // Any value that is not text counts as empty.
  return !object.isText() || object.text().empty();
}

bool FKGlobalFunction::isURLString(const std::string& text) {
  if (isEmptyString(platform::Value(text))) return false;
  // The scheme is checked case-insensitively on the first 8 characters only.
  const std::string lower = platform::lowercaseString(text.substr(0, 8));
  return platform::hasPrefix(lower, "http://") || platform::hasPrefix(lower, "https://");
}

std::string FKGlobalFunction::replaceSpecial(const std::string& text) {
  return platform::replacingOccurrences(text, "&", "&amp;");
}

std::string FKGlobalFunction::replaceSpecialReverse(const std::string& text) {
  return platform::replacingOccurrences(text, "&amp;", "&");
}

bool FKGlobalFunction::isValidUrl(const std::string& url, const std::string& host) {
  if (url.empty()) return false;
  // The URL is escaped before parsing so characters like spaces do not stop the parse.
  auto parsed = platform::URL::parse(platform::percentEscape(url, platform::PercentEscapeSet::legacy()));
  if (!parsed || !parsed->host() || parsed->host()->empty()) return false;
  const std::string lower = platform::lowercaseString(*parsed->host());
  // The host matches exactly or as a subdomain: "example.com" accepts "shop.example.com" but not
  // "badexample.com". The `host` argument is compared as given, so it only matches when written in
  // lower case.
  return lower == host || platform::hasSuffix(lower, "." + host);
}

std::optional<std::string> FKGlobalFunction::URLEncodedStringWithCFStringEncoding(platform::TextEncoding encoding,
                                                                                  const std::string& text) {
  auto bytes = platform::encode(text, encoding);
  // Text the encoding cannot represent gives none.
  if (!bytes) return std::nullopt;
  return platform::percentEscape(platform::bytesView(*bytes), kitEscapeSet());
}

std::string FKGlobalFunction::URLEncodedString(const std::string& text) {
  return platform::percentEscape(text, kitEscapeSet());
}

std::optional<std::string> FKGlobalFunction::pic60To80(const std::optional<std::string>& address) {
  if (!address) return std::nullopt;
  std::string out = *address;
  const auto at = out.find("60x60");
  // Only the first "60x60" is replaced: "a_60x60.jpg" becomes "a_160x160.jpg".
  if (at != std::string::npos) out.replace(at, 5, "160x160");
  return out;
}

std::string FKGlobalFunction::base64forData(const platform::Bytes& data) { return base64EncodedString(data); }

std::optional<std::string> FKGlobalFunction::macaddress() {
  for (const platform::NetworkInterface& i : platform::Device::current().networkInterfaces()) {
    // The first interface named "en0" that has a link-layer address wins; its first six bytes are
    // written as colon-separated upper-case hex.
    if (i.name != "en0" || !i.linkLayerAddress) continue;
    const auto& a = *i.linkLayerAddress;
    return platform::stringWithFormat("%02X:%02X:%02X:%02X:%02X:%02X", a[0], a[1], a[2], a[3], a[4], a[5]);
  }
  return std::nullopt;
}

// Dates.

std::optional<platform::Date> FKGlobalFunction::string2Date(const std::string& text) {
  // The text needs at least 16 UTF-16 units. Only those first 16 are parsed, so anything after the
  // minutes is ignored.
  if (platform::utf16Length(text) < 16) return std::nullopt;
  auto head = platform::substring(text, {0, 16});
  if (!head) return std::nullopt;
  return platform::DateFormatter("yyyy-MM-dd HH:mm").dateFromString(*head);
}

std::string FKGlobalFunction::sinceNow(platform::Date date) {
  const long long s = static_cast<long long>(platform::Clock::now() - date.seconds);
  // Anything within an hour on either side gives "刚刚". Otherwise whole hours, days or weeks are
  // used: 7200 s gives "2小时前" and 90000 s gives "1天前".
  if (s > -3600 && s < 3600) return "刚刚";
  if (s < 86400) return platform::stringWithFormat("%d小时前", static_cast<int>(s / 3600));
  if (s < 604800) return platform::stringWithFormat("%d天前", static_cast<int>(s / 86400));
  return platform::stringWithFormat("%d周前", static_cast<int>(s / 604800));
}

std::string FKGlobalFunction::getStringFromDate(platform::Date date) {
  const auto c = platform::Calendar::current().components(date);
  // The result is "MM-dd HH:mm" in the current calendar, with no year.
  return platform::stringWithFormat("%02d-%02d %02d:%02d", c.month, c.day, c.hour, c.minute);
}

// The stand-alone app, usage events and flags.

void FKGlobalFunction::jumpToFerrik(const std::optional<std::string>& barcode) {
  auto& application = platform::Application::shared();
  const auto scheme = platform::URL::parse("ferrik://");
  if (scheme && application.canOpenURL(*scheme)) {
    std::string link = "ferrik://";
    if (barcode) {
      // The text travels as a JSON string, so quotes and backslashes in it
      // stay inside the value.
      const auto json = platform::JSONSerialization::stringWithJSONObject(platform::Value(platform::Dict{{"barcode", platform::Value(*barcode)}}));
      if (!json) {
        platform::logWarning(kLog, "a barcode text has no JSON form; the app is opened without it");
      } else {
        link = platform::percentEscape("ferrik://barcode/?data=" + URLEncodedString(*json),
                                       platform::PercentEscapeSet::legacy());
      }
    }
    if (auto url = platform::URL::parse(link)) application.openURL(*url);
    return;
  }
  // Without the app, the store page address is read from the main bundle's info dictionary. If it
  // is empty or unparsable, only a warning is logged.
  const std::string store = platform::Bundle::main().objectForInfoDictionaryKey(kFerrikStorePageURLKey).stringValue();
  auto url = platform::URL::parse(store);
  if (store.empty() || !url) {
    platform::logWarning(kLog, "the kit's app is not installed and its store page is not known");
    return;
  }
  application.openURL(*url);
}

void FKGlobalFunction::stepwatch(const std::string& name) {
  auto screen = ferrikSingleTon::sharedInstance().currentFerrikVC();
  if (!screen) return;
  // The event reaches the current scan screen's delegate. Without a screen or a delegate it is
  // dropped.
  if (auto delegate = screen->delegate()) delegate->ferrikStepwatch(name);
}

void FKGlobalFunction::stepwatch(const std::string& name, const platform::Dict& args) {
  auto screen = ferrikSingleTon::sharedInstance().currentFerrikVC();
  if (!screen) return;
  if (auto delegate = screen->delegate()) delegate->ferrikStepwatch(name, args);
}

bool FKGlobalFunction::isFirstAlert4Key(const std::string& key) {
  auto& defaults = platform::UserDefaults::standard();
  const platform::Value stored = defaults.objectForKey(key);
  // This gives true and stores false, unless a stored number already reads false. So it is true
  // the first time, and again after anything but a false number was stored.
  if (stored.isNumber() && !stored.boolValue()) return false;
  defaults.setBool(key, false);
  return true;
}

int FKGlobalFunction::getState4Key(const std::string& key) {
  const platform::Value stored = platform::UserDefaults::standard().objectForKey(key);
  // A missing or non-number value gives -1.
  return stored.isNumber() ? static_cast<int>(stored.intValue()) : -1;
}

void FKGlobalFunction::setState4Key(const std::string& key, int state) {
  platform::UserDefaults::standard().setInteger(key, state);
}
