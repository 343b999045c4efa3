// CVApiMessage and its content objects: what a send-message request of the
// messaging share kit carries (CVApiSDK.h).
//
// A message holds a text, an image object (`CVApiImageObject`, or the
// emotion `CVApiEmotionObject`) or a media card (`CVApiNewsObject`,
// `CVApiMusicObject`, `CVApiVideoObject`), a scene the caller chooses, and
// its type: -1 when made, then 0 text, 1 image, 2 news, 3 music, 4 video,
// 5 emotion (`switchMessageType`: text first, then the image object, then
// the media card). `isValid` judges a message by its type:
//   0  text set (an empty text counts);
//   1  an image object (an emotion counts) with image data or an image URL;
//   2  a news card whose detail URL is a web URL (`isWebURL`);
//   3  a music card with a play link, else a link, not empty (a news card is
//      judged as for 2);
//   4  a video card whose play link, else link, is a web URL;
//   5  an emotion with emotion data or URL and with image data or URL.
// `isWebURL`: a text that parses as a URL whose scheme is, in any case,
// http, https, ftp, ftps, data or file.
//
// Writing (`parse`) makes the flat pairs of the request URL, under the keys
// of the kit's protocol ("messageType", "scene", then "text", or the image
// object's, or the media card's pairs); an unset field is left out. Images
// and emotion data never travel in the URL: while writing, an image object
// without image URL puts its image on the general pasteboard, an emotion
// puts its data under the pasteboard type "emotionData" (after its image
// part, so it is what the pasteboard holds), a media card without thumbnail
// URL puts its thumbnail image; each placement replaces what the pasteboard
// held. A media card that fails `checkParamValid` (a music or video card
// with neither link nor play link) writes nothing, and then the message
// writes nothing at all (no pairs).
//
// Reading (`structure`) is the inverse for a dictionary of texts: the
// integers by the platform's integer value of their text (0 when missing),
// the content object by the message type; an image part without image URL
// takes the pasteboard's image and then empties the pasteboard; an emotion
// takes the "emotionData" bytes, and, with neither image URL nor image, its
// image decoded from them.
//
// Threads: main thread (the pasteboard is the device's). Ownership: plain
// values shared by std::shared_ptr; a message owns its content objects.
// Failure: none; what is missing stays unset, undecodable bytes give no
// image.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/value.h"
#include "platform/image/image.h"
#include "share/CVApiSDK/CVApiUtils.h"

inline constexpr const char* kCVApiEmotionPasteboardType = "emotionData";

enum CVApiMessageType : std::int32_t {
  kCVApiMessageTypeUnset = -1,
  kCVApiMessageTypeText = 0,
  kCVApiMessageTypeImage = 1,
  kCVApiMessageTypeNews = 2,
  kCVApiMessageTypeMusic = 3,
  kCVApiMessageTypeVideo = 4,
  kCVApiMessageTypeEmotion = 5,
};

class CVApiImageObject {
 public:
  virtual ~CVApiImageObject() = default;
  static std::shared_ptr<CVApiImageObject> object();
  static std::shared_ptr<CVApiImageObject> objectWithImageURL(std::string imageURL);
  static std::shared_ptr<CVApiImageObject> objectWithImageData(platform::ImagePtr imageData);

  std::optional<std::string> imageURL;
  platform::ImagePtr imageData;

  virtual void parse(CVApiParams& into) const;
  virtual void structure(const platform::Dict& dictionary);
};

class CVApiEmotionObject : public CVApiImageObject {
 public:
  static std::shared_ptr<CVApiEmotionObject> object();

  std::optional<std::string> emotionURL;
  std::optional<platform::Bytes> emotionData;

  void parse(CVApiParams& into) const override;
  void structure(const platform::Dict& dictionary) override;
};

class CVApiMediaObject {
 public:
  virtual ~CVApiMediaObject() = default;
  static std::shared_ptr<CVApiMediaObject> object();

  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> thumbImageURL;
  platform::ImagePtr thumbImageData;
  std::optional<std::string> scheme;

  virtual bool checkParamValid() const { return true; }
  // Writes nothing and answers false when `checkParamValid` fails.
  virtual bool parse(CVApiParams& into) const;
  virtual void structure(const platform::Dict& dictionary);
};

class CVApiNewsObject : public CVApiMediaObject {
 public:
  static std::shared_ptr<CVApiNewsObject> object();
  std::optional<std::string> detailURL;
  bool parse(CVApiParams& into) const override;
  void structure(const platform::Dict& dictionary) override;
};

class CVApiMusicObject : public CVApiMediaObject {
 public:
  static std::shared_ptr<CVApiMusicObject> object();
  std::optional<std::string> link;
  std::optional<std::string> playLink;
  std::optional<double> duration;
  bool checkParamValid() const override { return link || playLink; }
  bool parse(CVApiParams& into) const override;
  void structure(const platform::Dict& dictionary) override;
};

class CVApiVideoObject : public CVApiMediaObject {
 public:
  static std::shared_ptr<CVApiVideoObject> object();
  std::optional<std::string> link;
  std::optional<std::string> playLink;
  std::optional<std::string> pictureUrl;
  std::optional<double> duration;
  bool checkParamValid() const override { return link || playLink; }
  bool parse(CVApiParams& into) const override;
  void structure(const platform::Dict& dictionary) override;
};

class CVApiMessage {
 public:
  static std::shared_ptr<CVApiMessage> message();
  // A message with the content, its type set from it; nullptr when invalid.
  static std::shared_ptr<CVApiMessage> messageWithText(std::string text, std::int32_t scene);
  static std::shared_ptr<CVApiMessage> messageWithImage(std::shared_ptr<CVApiImageObject> image, std::int32_t scene);
  static std::shared_ptr<CVApiMessage> messageWithMedia(std::shared_ptr<CVApiMediaObject> media, std::int32_t scene);

  static bool isValid(const CVApiMessage* message);
  static bool isWebURL(const std::optional<std::string>& text);

  std::optional<std::string> text;
  std::shared_ptr<CVApiImageObject> imageObject;
  std::shared_ptr<CVApiMediaObject> mediaObject;
  std::int32_t scene = 0;
  std::int32_t type = kCVApiMessageTypeUnset;

  void switchMessageType();
  // The message's pairs; nothing when its media card fails `checkParamValid`.
  std::optional<CVApiParams> parse() const;
  void structure(const platform::Dict& dictionary);
};
