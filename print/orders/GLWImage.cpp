/*
 * Holds one picture as any of a URL, raw bytes, a decoded image or an id, each optional and set by
 * the matching factory. Asking for the decoded image or the bytes builds the missing form from the
 * others, reading the URL through the connection when needed, and caches what it got so later
 * calls reuse it. Only the URL and the id survive the retry JSON, so a restored image must read
 * its URL again. The static helpers turn a list of GLWImage values into an array of one property,
 * and throw when any element is something else.
 */
#include "print/orders/GLWImage.h"

#include "platform/image/codec.h"
#include "print/Networking/GLWTask.h"

using platform::Dict;
using platform::List;
using platform::Value;

namespace {
constexpr const char* kAssetScheme = "assets-library";
}

GLWImage::GLWImage() : connection_(std::make_shared<GLWConnectionImpl>()) {}

std::shared_ptr<GLWImage> GLWImage::imageFromURL(platform::URL url) {
  auto image = std::make_shared<GLWImage>();
  image->url_ = std::move(url);
  return image;
}

std::shared_ptr<GLWImage> GLWImage::imageFromData(platform::Bytes data) {
  auto image = std::make_shared<GLWImage>();
  image->imageData_ = std::move(data);
  return image;
}

std::shared_ptr<GLWImage> GLWImage::imageFromUIImage(platform::ImagePtr picture) {
  auto image = std::make_shared<GLWImage>();
  image->uiImage_ = std::move(picture);
  return image;
}

std::shared_ptr<GLWImage> GLWImage::imageFromGlimperaId(std::string glimperaId) {
  auto image = std::make_shared<GLWImage>();
  image->glimperaId_ = std::move(glimperaId);
  return image;
}

bool GLWImage::hasAssetURL() const {
  if (!url_) return false;
  // The scheme as written: the parsed URL's scheme is lower-cased.
  const std::string& text = url_->absoluteString();
  const auto colon = text.find(':');
  return colon != std::string::npos && text.compare(0, colon, kAssetScheme) == 0;
}

std::optional<platform::Bytes> GLWImage::readURL() const {
  // Asset URLs are never fetched through the connection, so for them this gives nothing.
  if (!url_ || hasAssetURL() || !connection_) return std::nullopt;
  return connection_->getDataFromUrl(*url_);
}

platform::ImagePtr GLWImage::getUIImage() {
  // The cached image comes first, then the bytes, then the URL. Only a successful decode is
  // cached, so a failed one is tried again on the next call, reading the URL again too.
  if (uiImage_) return uiImage_;
  platform::ImagePtr decoded;
  if (imageData_) {
    decoded = platform::Image::imageWithData(*imageData_);
  } else if (auto bytes = readURL()) {
    decoded = platform::Image::imageWithData(*bytes);
  }
  if (decoded) uiImage_ = decoded;
  return decoded;
}

std::optional<platform::Bytes> GLWImage::getImageData() {
  if (imageData_) return imageData_;
  std::optional<platform::Bytes> data;
  // A decoded image that is already held is encoded as JPEG at full quality; otherwise the URL is
  // read. The result is cached only when there is one.
  if (uiImage_)
    data = platform::imageJPEGRepresentation(*uiImage_, 1.0);
  else
    data = readURL();
  if (data) imageData_ = data;
  return data;
}

Dict GLWImage::toJSONForRetry() const {
  // The bytes, the decoded image and the validation error are not written; only the type name, the
  // URL text and the id are.
  Dict json{{"typeName", Value("GLWImage")}};
  if (url_) json["glwImageURL"] = Value(url_->absoluteString());
  if (glimperaId_) json["glimperaId"] = Value(*glimperaId_);
  return json;
}

std::shared_ptr<GLWImage> GLWImage::glwImageFromJSONForRetry(const Value& json) {
  auto image = std::make_shared<GLWImage>();
  // A key that is missing or not text leaves its field unset instead of failing.
  if (const Value* url = json.find("glwImageURL"); url && url->isText()) image->url_ = platform::URL::parse(url->text());
  if (const Value* id = json.find("glimperaId"); id && id->isText()) image->glimperaId_ = id->text();
  return image;
}

std::vector<std::shared_ptr<GLWImage>> GLWImage::picturesIn(const List& images) {
  std::vector<std::shared_ptr<GLWImage>> pictures;
  pictures.reserve(images.size());
  for (const auto& element : images) {
    auto picture = element.object<GLWImage>();
    // One bad element throws before any picture is returned, and the exception carries that
    // element under kGLWBadImageObjectKey.
    if (!picture)
      throw GLWException(kGLWBadObjectType, "Given array contained an object that was not a GLWImage object.",
                         Value(Dict{{kGLWBadImageObjectKey, element}}));
    pictures.push_back(std::move(picture));
  }
  return pictures;
}

List GLWImage::getArrayFromImages(const List& images, std::int32_t property) {
  const auto pictures = picturesIn(images);
  List out;
  // A picture that lacks the asked property is skipped, so the result can be shorter than the
  // input and its indexes need not line up with it.
  for (const auto& p : pictures) {
    switch (property) {
      case ImageData:
        if (p->imageData_) out.push_back(Value(*p->imageData_));
        break;
      case UIImage:
        if (p->uiImage_) out.push_back(Value::object(p->uiImage_));
        break;
      case URL:
        if (p->url_) out.push_back(Value(p->url_->absoluteString()));
        break;
      case GlimperaId:
        if (p->glimperaId_) out.push_back(Value(*p->glimperaId_));
        break;
      case ValidationError:
        if (p->imageValidationError_)
          out.push_back(Value::object(std::make_shared<platform::Error>(*p->imageValidationError_)));
        break;
      default:
        // An unknown property gives an empty list, even when earlier pictures were already added.
        return {};
    }
  }
  return out;
}

std::vector<platform::Bytes> GLWImage::getDataArray(const List& images) {
  std::vector<platform::Bytes> out;
  for (const auto& v : getArrayFromImages(images, ImageData)) out.push_back(v.bytes());
  return out;
}

std::vector<platform::ImagePtr> GLWImage::getUIImagesArray(const List& images) {
  std::vector<platform::ImagePtr> out;
  for (const auto& v : getArrayFromImages(images, UIImage)) out.push_back(v.object<const platform::Image>());
  return out;
}

std::vector<platform::URL> GLWImage::getURLArray(const List& images) {
  // The URLs themselves, not their texts parsed again.
  std::vector<platform::URL> out;
  for (const auto& p : picturesIn(images))
    if (p->url_) out.push_back(*p->url_);
  return out;
}

std::vector<std::string> GLWImage::getGlimperaIdArray(const List& images) {
  std::vector<std::string> out;
  for (const auto& v : getArrayFromImages(images, GlimperaId)) out.push_back(v.text());
  return out;
}

std::string GLWImage::description() const {
  // A fixed first line, then one line for each part that is present.
  std::string text = "GLWImage\n";
  if (imageData_) text += "  Has Image Data:\n";
  if (uiImage_) text += "  Has UIImage:\n";
  if (url_) text += "  Has URL: " + url_->absoluteString() + "\n";
  if (glimperaId_) text += "  Has Glimpera ID: " + *glimperaId_ + "\n";
  if (imageValidationError_) text += "  Has Image Validation Error: " + imageValidationError_->localizedDescription() + "\n";
  return text;
}
