// GLWImage: one user picture as the print kit sees it, known by any of four
// forms: a URL (a web address, or a device-library address of the scheme
// "assets-library"), encoded image bytes, a decoded picture, or the id under
// which the print service already stores the photo (`glimperaId`). It also
// carries the validation error the image checks found for it.
//
// - The forms are read on demand: `getUIImage` decodes the bytes, or reads
//   the URL through the picture's own connection and decodes that;
//   `getImageData` JPEG-encodes the decoded picture at quality 1.0, or reads
//   the URL. What a read produced is kept, so a picture is fetched and
//   decoded at most once; a failed read keeps nothing and is tried again at
//   the next call. A device-library address is never read through the
//   connection (the device library hands its pictures over decoded).
// - `hasAssetURL`: the URL's scheme, as written, is exactly
//   "assets-library" (another letter case is not a device-library address).
// - Retry record (`toJSONForRetry` / `glwImageFromJSONForRetry`):
//   {"typeName": "GLWImage", "glwImageURL"?, "glimperaId"?}; the bytes, the
//   decoded picture and the error are not part of it.
// - Lists of pictures (`getArrayFromImages` and its shortcuts) are
//   platform::Lists whose pictures travel as Value::object of a
//   std::shared_ptr<GLWImage> (a subclass's picture cast to the base). An
//   element of any other kind raises GLWException "GLWBadObjectType" whose
//   user info holds the element under "badImageObject"; nothing is fetched
//   or converted while collecting.
//
// Threads: a picture takes no locks: one thread at a time. `getUIImage` and
// `getImageData` block their caller while a URL is read (up to the
// connection's time limit); call them off the main thread in the
// application. Ownership: pictures are shared; each owns its connection.
// Failure: unreadable or undecodable content gives nothing, never a throw;
// only a list holding a non-picture raises.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/value.h"
#include "platform/image/image.h"
#include "platform/text/url.h"
#include "print/Networking/GLWConnectionImpl.h"

inline constexpr const char* kGLWBadObjectType = "GLWBadObjectType";
inline constexpr const char* kGLWBadImageObjectKey = "badImageObject";

class GLWImage {
 public:
  // Which form `getArrayFromImages` collects.
  enum Property : std::int32_t { ImageData = 0, UIImage = 1, URL = 2, GlimperaId = 3, ValidationError = 4 };

  GLWImage();
  virtual ~GLWImage() = default;

  static std::shared_ptr<GLWImage> imageFromURL(platform::URL url);
  static std::shared_ptr<GLWImage> imageFromData(platform::Bytes data);
  static std::shared_ptr<GLWImage> imageFromUIImage(platform::ImagePtr image);
  static std::shared_ptr<GLWImage> imageFromGlimperaId(std::string glimperaId);

  bool hasURL() const { return url_.has_value(); }
  bool hasImageData() const { return imageData_.has_value(); }
  bool hasUIImage() const { return uiImage_ != nullptr; }
  bool hasGlimperaId() const { return glimperaId_.has_value(); }
  bool hasImageValidationError() const { return imageValidationError_.has_value(); }
  bool hasAssetURL() const;

  // The decoded picture, read and kept on demand (see above).
  platform::ImagePtr getUIImage();
  // The encoded bytes, made or read and kept on demand (see above).
  std::optional<platform::Bytes> getImageData();

  // The stored fields; the writers only store.
  const std::optional<platform::URL>& url() const { return url_; }
  void setUrl(std::optional<platform::URL> url) { url_ = std::move(url); }
  const std::optional<platform::Bytes>& imageData() const { return imageData_; }
  void setImageData(std::optional<platform::Bytes> data) { imageData_ = std::move(data); }
  const platform::ImagePtr& uiImage() const { return uiImage_; }
  void setUiImage(platform::ImagePtr image) { uiImage_ = std::move(image); }
  const std::optional<std::string>& glimperaId() const { return glimperaId_; }
  void setGlimperaId(std::optional<std::string> id) { glimperaId_ = std::move(id); }
  const platform::OptionalError& imageValidationError() const { return imageValidationError_; }
  void setImageValidationError(platform::OptionalError error) { imageValidationError_ = std::move(error); }
  const std::shared_ptr<GLWConnection>& connection() const { return connection_; }
  void setConnection(std::shared_ptr<GLWConnection> connection) { connection_ = std::move(connection); }

  platform::Dict toJSONForRetry() const;
  // "typeName" is not looked at; a "glwImageURL" that is no URL text is left out.
  static std::shared_ptr<GLWImage> glwImageFromJSONForRetry(const platform::Value& json);

  // The selected form of each picture that holds it, in list order: bytes
  // (0), decoded pictures as Value::object (1), URL texts (2), ids (3),
  // errors as Value::object of a platform::Error (4); above 4 nothing.
  // Throws GLWException "GLWBadObjectType" for an element that is no picture.
  static platform::List getArrayFromImages(const platform::List& images, std::int32_t property);
  static std::vector<platform::Bytes> getDataArray(const platform::List& images);
  static std::vector<platform::ImagePtr> getUIImagesArray(const platform::List& images);
  static std::vector<platform::URL> getURLArray(const platform::List& images);
  static std::vector<std::string> getGlimperaIdArray(const platform::List& images);

  std::string description() const;

 private:
  // Each element as a picture; throws for the first that is none.
  static std::vector<std::shared_ptr<GLWImage>> picturesIn(const platform::List& images);
  std::optional<platform::Bytes> readURL() const;

  std::optional<platform::Bytes> imageData_;
  std::optional<platform::URL> url_;
  platform::ImagePtr uiImage_;
  platform::OptionalError imageValidationError_;
  std::optional<std::string> glimperaId_;
  std::shared_ptr<GLWConnection> connection_;
};
