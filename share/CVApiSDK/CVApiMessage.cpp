/*
 * Implements both directions of the message model. `parse` writes flat protocol pairs into a
 * `CVApiParams`, and `structure` rebuilds objects from a dictionary of texts. Images and emotion
 * bytes bypass the pairs and go through the device's general pasteboard, so a write must reach the
 * pasteboard before the receiver reads, and a read empties the image it takes. The message
 * factories fill one content slot, derive the type with `switchMessageType` and keep the message
 * only if `isValid` accepts it. The media card subclasses call the base `parse`/`structure` first
 * and then add their own keys.
 */
#include "share/CVApiSDK/CVApiMessage.h"

#include <array>

#include "platform/outside/general_pasteboard.h"
#include "platform/text/string_ops.h"
#include "platform/text/url.h"

namespace {

using platform::Dict;
using platform::GeneralPasteboard;

// An unset optional writes no pair at all, while an empty string is still written as an empty
// value.
void putText(CVApiParams& into, const char* key, const std::optional<std::string>& value) {
  if (value) into.put(key, platform::Value(*value));
}

void putNumber(CVApiParams& into, const char* key, const std::optional<double>& value) {
  if (value) into.put(key, platform::Value(*value));
}

// Only a text value counts: a missing key and a non-text value both give nullopt.
std::optional<std::string> readText(const Dict& dictionary, const char* key) {
  auto found = dictionary.find(key);
  if (found == dictionary.end() || !found->second.isText()) return std::nullopt;
  return found->second.text();
}

// A missing key gives 0, which is also the text type, so a dictionary without "messageType" reads
// as a text message.
std::int32_t readInt(const Dict& dictionary, const char* key) {
  auto text = readText(dictionary, key);
  return text ? platform::intValue(*text) : 0;
}

// Unset rather than 0 when missing, so an unset duration stays unset after a round trip.
std::optional<double> readNumber(const Dict& dictionary, const char* key) {
  auto text = readText(dictionary, key);
  if (!text) return std::nullopt;
  return platform::doubleValue(*text);
}

// Separates unset or empty from real text. `isValid` uses this for links and detail URLs, but mere
// presence for text, image URLs and emotion parts.
bool filled(const std::optional<std::string>& text) { return text && !text->empty(); }

// The pasteboard's image, taken and the pasteboard emptied; nullptr when it holds none.
platform::ImagePtr takePasteboardImage() {
  auto image = GeneralPasteboard::image();
  // Writing an empty string replaces the image, so a later read of another part cannot take the
  // same image again.
  if (image) GeneralPasteboard::setString("");
  return image;
}

}  // namespace

// Image and emotion objects.

std::shared_ptr<CVApiImageObject> CVApiImageObject::object() { return std::make_shared<CVApiImageObject>(); }

std::shared_ptr<CVApiImageObject> CVApiImageObject::objectWithImageURL(std::string imageURL) {
  auto object = CVApiImageObject::object();
  object->imageURL = std::move(imageURL);
  return object;
}

std::shared_ptr<CVApiImageObject> CVApiImageObject::objectWithImageData(platform::ImagePtr imageData) {
  auto object = CVApiImageObject::object();
  object->imageData = std::move(imageData);
  return object;
}

// The image goes to the pasteboard only when no non-empty URL is set. With a URL, the data is put
// neither in the pairs nor on the pasteboard.
void CVApiImageObject::parse(CVApiParams& into) const {
  putText(into, "imageURL", imageURL);
  if (!filled(imageURL) && imageData) GeneralPasteboard::setImage(*imageData);
}

void CVApiImageObject::structure(const Dict& dictionary) {
  imageURL = readText(dictionary, "imageURL");
  // An empty URL counts as none here, so the pasteboard image is taken while `imageURL` stays the
  // empty string.
  if (!filled(imageURL)) {
    if (auto image = takePasteboardImage()) imageData = std::move(image);
  }
}

std::shared_ptr<CVApiEmotionObject> CVApiEmotionObject::object() { return std::make_shared<CVApiEmotionObject>(); }

void CVApiEmotionObject::parse(CVApiParams& into) const {
  // The base runs first, so `setData` then replaces any image it placed, and the pasteboard
  // carries only the emotion bytes.
  CVApiImageObject::parse(into);
  putText(into, "emotionURL", emotionURL);
  if (emotionData) GeneralPasteboard::setData(*emotionData, kCVApiEmotionPasteboardType);
}

void CVApiEmotionObject::structure(const Dict& dictionary) {
  emotionURL = readText(dictionary, "emotionURL");
  // The emotion bytes are read before the base part, because the base empties the pasteboard when
  // it takes an image.
  if (auto data = GeneralPasteboard::dataForPasteboardType(kCVApiEmotionPasteboardType)) emotionData = std::move(*data);
  CVApiImageObject::structure(dictionary);
  // Decoding runs only when there is no image URL (even an empty one) and no pasteboard image.
  // Undecodable bytes leave `imageData` null.
  if (emotionData && !imageURL && !imageData) imageData = platform::Image::imageWithData(*emotionData);
}

// Media cards.

std::shared_ptr<CVApiMediaObject> CVApiMediaObject::object() { return std::make_shared<CVApiMediaObject>(); }

bool CVApiMediaObject::parse(CVApiParams& into) const {
  // The check comes first, so a rejected card leaves `into` untouched. The base check always
  // passes, while music and video need a link or a play link set; an empty string counts as set.
  if (!checkParamValid()) return false;
  putText(into, "mediaTitle", title);
  putText(into, "mediaDescription", description);
  putText(into, "mediaThumbImageURL", thumbImageURL);
  putText(into, "mediaScheme", scheme);
  // Same rule as for an image object: the thumbnail travels by pasteboard only without a non-empty
  // thumbnail URL.
  if (!filled(thumbImageURL) && thumbImageData) GeneralPasteboard::setImage(*thumbImageData);
  return true;
}

void CVApiMediaObject::structure(const Dict& dictionary) {
  title = readText(dictionary, "mediaTitle");
  description = readText(dictionary, "mediaDescription");
  thumbImageURL = readText(dictionary, "mediaThumbImageURL");
  scheme = readText(dictionary, "mediaScheme");
  if (!filled(thumbImageURL)) {
    if (auto image = takePasteboardImage()) thumbImageData = std::move(image);
  }
}

std::shared_ptr<CVApiNewsObject> CVApiNewsObject::object() { return std::make_shared<CVApiNewsObject>(); }

bool CVApiNewsObject::parse(CVApiParams& into) const {
  // When the base check fails, nothing from this card is written and the failure is passed up to
  // `CVApiMessage::parse`.
  if (!CVApiMediaObject::parse(into)) return false;
  putText(into, "newsDetailURL", detailURL);
  return true;
}

void CVApiNewsObject::structure(const Dict& dictionary) {
  CVApiMediaObject::structure(dictionary);
  detailURL = readText(dictionary, "newsDetailURL");
}

std::shared_ptr<CVApiMusicObject> CVApiMusicObject::object() { return std::make_shared<CVApiMusicObject>(); }

bool CVApiMusicObject::parse(CVApiParams& into) const {
  if (!CVApiMediaObject::parse(into)) return false;
  putText(into, "kMusicLinkKey", link);
  putText(into, "kMusicPlayLinkURL", playLink);
  // The duration is written as a number value and read back from its text by `readNumber`.
  putNumber(into, "kMusicDurationKey", duration);
  return true;
}

void CVApiMusicObject::structure(const Dict& dictionary) {
  CVApiMediaObject::structure(dictionary);
  link = readText(dictionary, "kMusicLinkKey");
  playLink = readText(dictionary, "kMusicPlayLinkURL");
  duration = readNumber(dictionary, "kMusicDurationKey");
}

std::shared_ptr<CVApiVideoObject> CVApiVideoObject::object() { return std::make_shared<CVApiVideoObject>(); }

bool CVApiVideoObject::parse(CVApiParams& into) const {
  if (!CVApiMediaObject::parse(into)) return false;
  putText(into, "kVideoLinkKey", link);
  putText(into, "kVideoPlayLinkURL", playLink);
  putText(into, "kVideoPictureURL", pictureUrl);
  putNumber(into, "kVideoDurationKey", duration);
  return true;
}

void CVApiVideoObject::structure(const Dict& dictionary) {
  CVApiMediaObject::structure(dictionary);
  link = readText(dictionary, "kVideoLinkKey");
  playLink = readText(dictionary, "kVideoPlayLinkURL");
  pictureUrl = readText(dictionary, "kVideoPictureURL");
  duration = readNumber(dictionary, "kVideoDurationKey");
}

// Messages.

std::shared_ptr<CVApiMessage> CVApiMessage::message() { return std::make_shared<CVApiMessage>(); }

namespace {

// The type is derived before the check because `isValid` switches on it. Content that yields no
// type leaves -1, which is rejected.
std::shared_ptr<CVApiMessage> validOrNull(std::shared_ptr<CVApiMessage> message) {
  message->switchMessageType();
  return CVApiMessage::isValid(message.get()) ? message : nullptr;
}

}  // namespace

std::shared_ptr<CVApiMessage> CVApiMessage::messageWithText(std::string text, std::int32_t scene) {
  auto m = message();
  m->text = std::move(text);
  m->scene = scene;
  return validOrNull(std::move(m));
}

std::shared_ptr<CVApiMessage> CVApiMessage::messageWithImage(std::shared_ptr<CVApiImageObject> image,
                                                             std::int32_t scene) {
  auto m = message();
  m->imageObject = std::move(image);
  m->scene = scene;
  return validOrNull(std::move(m));
}

std::shared_ptr<CVApiMessage> CVApiMessage::messageWithMedia(std::shared_ptr<CVApiMediaObject> media,
                                                             std::int32_t scene) {
  auto m = message();
  m->mediaObject = std::move(media);
  m->scene = scene;
  return validOrNull(std::move(m));
}

// Precedence is text, then image object, then media card. A media card that is neither news, video
// nor music leaves the type unchanged (-1 on a new message). Emotion is told apart by dynamic type
// because it derives from the image object.
void CVApiMessage::switchMessageType() {
  if (text) {
    type = kCVApiMessageTypeText;
  } else if (imageObject) {
    type = dynamic_cast<const CVApiEmotionObject*>(imageObject.get()) ? kCVApiMessageTypeEmotion
                                                                       : kCVApiMessageTypeImage;
  } else if (mediaObject) {
    if (dynamic_cast<const CVApiNewsObject*>(mediaObject.get())) {
      type = kCVApiMessageTypeNews;
    } else if (dynamic_cast<const CVApiVideoObject*>(mediaObject.get())) {
      type = kCVApiMessageTypeVideo;
    } else if (dynamic_cast<const CVApiMusicObject*>(mediaObject.get())) {
      type = kCVApiMessageTypeMusic;
    }
  }
}

bool CVApiMessage::isWebURL(const std::optional<std::string>& text) {
  if (!text) return false;
  auto url = platform::URL::parse(*text);
  if (!url || url->scheme().empty()) return false;
  static const std::array<const char*, 6> kSchemes = {"http", "https", "ftp", "ftps", "data", "file"};
  const std::string scheme = platform::lowercaseString(url->scheme());
  for (const char* s : kSchemes)
    if (scheme == s) return true;
  return false;
}

namespace {

bool newsValid(const CVApiMediaObject* media) {
  // The card must be a news card at runtime, so a music card under type 2 fails here.
  auto* news = dynamic_cast<const CVApiNewsObject*>(media);
  return news && filled(news->detailURL) && CVApiMessage::isWebURL(news->detailURL);
}

}  // namespace

bool CVApiMessage::isValid(const CVApiMessage* message) {
  if (!message) return false;
  const CVApiImageObject* image = message->imageObject.get();
  const CVApiMediaObject* media = message->mediaObject.get();
  switch (message->type) {
    case kCVApiMessageTypeText:
      // Presence only: an empty text is valid.
      return message->text.has_value();
    case kCVApiMessageTypeImage:
      return image && (image->imageData || image->imageURL);
    case kCVApiMessageTypeNews:
      return newsValid(media);
    case kCVApiMessageTypeMusic: {
      // A music card needs a non-empty link or play link, of any scheme. Any other card falls to
      // the news rule, so a news card with a web detail URL also passes under type 3.
      if (auto* music = dynamic_cast<const CVApiMusicObject*>(media))
        return filled(music->playLink) || filled(music->link);
      return newsValid(media);
    }
    case kCVApiMessageTypeVideo: {
      auto* video = dynamic_cast<const CVApiVideoObject*>(media);
      if (!video) return false;
      if (filled(video->playLink)) return isWebURL(video->playLink);
      if (filled(video->link)) return isWebURL(video->link);
      return false;
    }
    case kCVApiMessageTypeEmotion: {
      auto* emotion = dynamic_cast<const CVApiEmotionObject*>(image);
      // All four parts are checked only for presence, so an empty image URL still satisfies the
      // image side.
      return emotion && (emotion->emotionURL || emotion->emotionData) && (emotion->imageData || emotion->imageURL);
    }
    default:
      return false;
  }
}

std::optional<CVApiParams> CVApiMessage::parse() const {
  CVApiParams out;
  // The two header pairs always come first. The content branch follows `switchMessageType`'s
  // precedence, and a failing media card discards these pairs too.
  out.put("messageType", platform::Value(type));
  out.put("scene", platform::Value(scene));
  if (text) {
    out.put("text", platform::Value(*text));
  } else if (imageObject) {
    imageObject->parse(out);
  } else if (mediaObject) {
    if (!mediaObject->parse(out)) return std::nullopt;
  }
  return out;
}

void CVApiMessage::structure(const Dict& dictionary) {
  // A missing or non-text "messageType" gives 0, i.e. a text message.
  type = readInt(dictionary, "messageType");
  scene = readInt(dictionary, "scene");
  // Image kinds read and return inside the switch, media kinds break to the shared read below, and
  // an unknown type leaves all content unset.
  switch (type) {
    case kCVApiMessageTypeText:
      text = readText(dictionary, "text");
      return;
    case kCVApiMessageTypeImage:
      imageObject = CVApiImageObject::object();
      imageObject->structure(dictionary);
      return;
    case kCVApiMessageTypeEmotion:
      imageObject = CVApiEmotionObject::object();
      imageObject->structure(dictionary);
      return;
    case kCVApiMessageTypeNews:
      mediaObject = CVApiNewsObject::object();
      break;
    case kCVApiMessageTypeMusic:
      mediaObject = CVApiMusicObject::object();
      break;
    case kCVApiMessageTypeVideo:
      mediaObject = CVApiVideoObject::object();
      break;
    default:
      return;
  }
  mediaObject->structure(dictionary);
}
