// FKGlobalFunction: the scanning kit's toolbox, class operations only: image
// conversion (camera frames to pictures, BT.601 fixed point), cropping and
// scaling, view geometry, string tests and escapes, dates as short texts,
// usage events forwarded to the current scan screen's delegate, flags in the
// user defaults, a short message over a view, and the jump to the kit's
// stand-alone app ("ferrik://", else its store page, the info key
// "FerrikStorePageURL" of the main bundle). Beside it `blur`, a box blur of
// 32-bit alpha-first bitmaps, and `tagYUVData`, the input of the frame
// conversion.
//
// The frame conversion (`uiimageFromYUVData`, and `dataFromSampleBuffer`
// for the camera's '420f' frames) reads bi-planar 4:2:0 luma/chroma as
// video range:
//   e = 298 Y - 4768; R = clamp(((409 V + e) >> 8) - 204);
//   G = clamp(((e - 208 V - 100 U) >> 8) + 154); B = clamp(((516 U + e) >> 8) - 258)
// with U, V the chroma pair of the pixel's column pair and row pair, clamp to
// 0..255 and arithmetic shifts.
//
// `blur` (source, destination, width, height, blurSize, passes): S, the
// largest power of two not above `blurSize`, is the window's side; each pass
// averages the colour bytes 1 to 3 of every pixel over the S x S window
// around it (rows y - S/2 .. y + S/2 - 1, columns x - S/2 + 1 .. x + S/2;
// outside pixels count as zero, the sum is always divided by S x S) and sets
// byte 0 to 255. The source rows feed the window while y < height - S, so
// the last rows average fewer real rows. Source and destination may be one
// buffer; later passes read the destination. Outside its domain (blurSize
// below 2, S not narrower than the image, fewer than S/2 rows) and when its
// work memory cannot be had it answers 0 and leaves the destination as it
// was; else 1. It reads only inside both bitmaps.
//
// Threads: the view, layer and HUD operations are for the main thread
// (`showHUDMessage` moves itself there); `stepwatch` may run on the capture
// queue and only forwards; everything else is pure and runs on any thread.
// Ownership: results are new values; nothing is kept but the formatters of
// the date category (per thread). Failure: bad input answers none, false or
// the input unchanged, as each operation says (a frame conversion answers
// none for a frame of another pixel format than it reads, or one that cannot
// be locked); an image orientation outside the eight raises
// platform::Exception "Invalid image orientation".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/camera/pixel_buffer.h"
#include "platform/core/value.h"
#include "platform/image/color.h"
#include "platform/image/geometry.h"
#include "platform/image/image.h"
#include "platform/text/encoding.h"

namespace platform {
class Layer;
class View;
}  // namespace platform

// The info key of the main bundle that names the stand-alone app's store
// page, and the build's placeholder for it.
inline constexpr const char* kFerrikStorePageURLKey = "FerrikStorePageURL";
inline constexpr const char* kFerrikStorePagePlaceholder = "https://ferrik.example.com/app";

// A bi-planar 4:2:0 frame: `data` is the luma plane; the interleaved chroma
// plane follows at `data` + `bytesPerRow` x `height`; both planes have the
// row stride `bytesPerRow`.
struct tagYUVData {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t bytesPerRow = 0;
  const std::uint8_t* data = nullptr;
};

int blur(std::uint8_t* source, std::uint8_t* destination, std::int32_t width, std::int32_t height,
         std::int32_t blurSize, std::int32_t passes);

class FKGlobalFunction {
 public:
  // Images.
  static platform::ImagePtr doBlurImg(const platform::ImagePtr& image, int blurSize, int passes);
  static platform::ImagePtr scaledUIImage(const platform::ImagePtr& image, platform::Size size);
  static platform::ImagePtr getSafeImage(const platform::ImagePtr& image);
  static std::uint8_t boundImageData(int value);
  static platform::ImagePtr uiimageFromYUVData(const tagYUVData& yuv);
  static platform::ImagePtr dataFromSampleBuffer(const platform::SampleBuffer& sampleBuffer, bool isFrontCam);
  // A 32-bit BGRA frame (kPixelFormat32BGRA) as an image over a copy of its
  // pixels (B, G, R, A read as R, G, B, A), orientation right, scale 1.
  static platform::ImagePtr imageFromSampleBuffer(const platform::SampleBuffer& sampleBuffer);
  static platform::ImagePtr imageWithColor(const platform::Color& color);
  static platform::ImagePtr bundleImageNamed(const std::string& name);
  static platform::Rect convertCropRect(const platform::Rect& rect, const platform::Image& image);
  static platform::ImagePtr cropImage(const platform::ImagePtr& image, const platform::Rect& rect);

  // Views and layers (main thread).
  static void changeViewToNewHeight(platform::View& view, double height);
  static void changeViewToNewWidth(platform::View& view, double width);
  static void offsetViewToNewX(platform::View& view, double x);
  static void offsetViewToNewY(platform::View& view, double y);
  static void setImageToView(const platform::ImagePtr& image, platform::View* parent, std::int64_t tag);
  static void addAdjustingAnimationToLayer(platform::Layer& layer, bool removeAnimation);
  static void showHUDMessage(const std::string& message, const std::shared_ptr<platform::View>& parent,
                             double seconds);

  // Texts.
  static std::string combineFormatString(const std::vector<std::string>& items);
  static bool isEmptyString(const platform::Value& object);
  static bool isURLString(const std::string& text);
  static std::string replaceSpecial(const std::string& text);
  static std::string replaceSpecialReverse(const std::string& text);
  static bool isValidUrl(const std::string& url, const std::string& host);
  static std::optional<std::string> URLEncodedStringWithCFStringEncoding(platform::TextEncoding encoding,
                                                                         const std::string& text);
  static std::string URLEncodedString(const std::string& text);
  static std::optional<std::string> pic60To80(const std::optional<std::string>& address);
  static std::string base64forData(const platform::Bytes& data);
  // The hardware address of the interface "en0" (the device's interface
  // list), "%02X:%02X:%02X:%02X:%02X:%02X"; none without the interface or
  // its address.
  static std::optional<std::string> macaddress();
  static bool canOpenURLSafely(const std::string& url) { return true; }

  // Dates.
  static std::optional<platform::Date> string2Date(const std::string& text);
  static std::string sinceNow(platform::Date date);
  static std::string getStringFromDate(platform::Date date);

  // The stand-alone app, usage events and flags.
  static void jumpToFerrik(const std::optional<std::string>& barcode);
  static void stepwatch(const std::string& name);
  static void stepwatch(const std::string& name, const platform::Dict& args);
  static bool isFirstAlert4Key(const std::string& key);
  static int getState4Key(const std::string& key);
  static void setState4Key(const std::string& key, int state);
};
