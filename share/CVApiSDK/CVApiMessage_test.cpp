/*
 * Exercises the message model. The tests cover the validity table for each type, including content
 * that disagrees with its type, the web-URL scheme rule, type derivation and the factories'
 * refusal of invalid messages. They also cover round trips through `parse` and `structure` with
 * their pasteboard side effects. Each test gets its own fixture with a UI driver and a temporary
 * root. Pasteboard changes within one test carry over from step to step, so each step's
 * expectations depend on the earlier ones.
 */
#include <gtest/gtest.h>

#include "platform/foundation/test_support.h"
#include "platform/image/codec.h"
#include "platform/outside/general_pasteboard.h"
#include "platform/ui/ui_driver.h"
#include "share/CVApiSDK/CVApiMessage.h"

using namespace platform;

namespace {

class CVApiMessageTest : public ::testing::Test {
 protected:
  UiDriver ui;  // the main thread
  TemporaryRoot root;  // the device's pasteboard
  // A 2x2 solid picture used as content and for comparing bitmaps after a pasteboard round trip.
  ImagePtr picture = Image::withColor(Color::rgba(0, 0, 1), Size{2, 2});
};

// Sets the type directly, without `switchMessageType`, so `isValid` can be given content that
// contradicts the type.
std::shared_ptr<CVApiMessage> messageOfType(std::int32_t type) {
  auto m = CVApiMessage::message();
  m->type = type;
  return m;
}

// Default-constructs the object and lets the lambda set its fields, keeping each case to one
// expression.
template <typename T>
std::shared_ptr<T> with(std::function<void(T&)> fill) {
  auto object = std::make_shared<T>();
  fill(*object);
  return object;
}

}  // namespace

TEST_F(CVApiMessageTest, TheValidityTableForEveryType) {
  auto news = [](const char* url) { return with<CVApiNewsObject>([&](auto& o) { o.detailURL = url; }); };
  auto music = [](std::optional<std::string> link, std::optional<std::string> play) {
    return with<CVApiMusicObject>([&](auto& o) { o.link = link, o.playLink = play; });
  };
  auto video = [](std::optional<std::string> link, std::optional<std::string> play) {
    return with<CVApiVideoObject>([&](auto& o) { o.link = link, o.playLink = play; });
  };
  // Each flag sets one part. A single emotion byte is enough because `isValid` checks only
  // presence.
  auto emotion = [&](bool data, bool emotionURL, bool image) {
    return with<CVApiEmotionObject>([&](auto& o) {
      if (data) o.emotionData = Bytes{1};
      if (emotionURL) o.emotionURL = "http://e/1.gif";
      if (image) o.imageData = picture;
    });
  };
  // Each case pairs a forced type with content. The "as" cases put another kind of card or image
  // under the type to exercise the type-specific casts.
  struct Case {
    const char* what;
    std::int32_t type;
    std::function<void(CVApiMessage&)> fill;
    bool valid;
  } cases[] = {
      {"text", 0, [](auto& m) { m.text = "hi"; }, true},
      {"empty text", 0, [](auto& m) { m.text = ""; }, true},
      {"no text", 0, [](auto&) {}, false},
      {"image data", 1, [&](auto& m) { m.imageObject = CVApiImageObject::objectWithImageData(picture); }, true},
      {"image URL", 1, [](auto& m) { m.imageObject = CVApiImageObject::objectWithImageURL("http://i/1.jpg"); }, true},
      {"emotion as image", 1, [&](auto& m) { m.imageObject = emotion(false, false, true); }, true},
      {"empty image", 1, [](auto& m) { m.imageObject = CVApiImageObject::object(); }, false},
      {"news http", 2, [&](auto& m) { m.mediaObject = news("http://s/a/1"); }, true},
      {"news mailto", 2, [&](auto& m) { m.mediaObject = news("mailto:x"); }, false},
      {"news empty", 2, [&](auto& m) { m.mediaObject = news(""); }, false},
      {"music as news", 2, [&](auto& m) { m.mediaObject = music("http://m", {}); }, false},
      {"music play link", 3, [&](auto& m) { m.mediaObject = music({}, "rtsp://p"); }, true},
      {"music link", 3, [&](auto& m) { m.mediaObject = music("x", ""); }, true},
      {"music none", 3, [&](auto& m) { m.mediaObject = music("", {}); }, false},
      {"news as music", 3, [&](auto& m) { m.mediaObject = news("https://s"); }, true},
      {"video as music", 3, [&](auto& m) { m.mediaObject = video("http://v", {}); }, false},
      {"video HTTPS link", 4, [&](auto& m) { m.mediaObject = video("HTTPS://v/1", {}); }, true},
      {"video rtsp play link", 4, [&](auto& m) { m.mediaObject = video("http://v/1", "rtsp://v/1"); }, false},
      {"video neither", 4, [&](auto& m) { m.mediaObject = video({}, ""); }, false},
      {"music as video", 4, [&](auto& m) { m.mediaObject = music("http://m", {}); }, false},
      {"emotion data and image", 5, [&](auto& m) { m.imageObject = emotion(true, false, true); }, true},
      {"emotion URL and image", 5, [&](auto& m) { m.imageObject = emotion(false, true, true); }, true},
      {"emotion without image", 5, [&](auto& m) { m.imageObject = emotion(true, true, false); }, false},
      {"plain image as emotion", 5, [&](auto& m) { m.imageObject = CVApiImageObject::objectWithImageData(picture); },
       false},
      {"unset type", -1, [](auto& m) { m.text = "hi"; }, false},
      {"type 6", 6, [](auto& m) { m.text = "hi"; }, false},
  };
  for (const Case& c : cases) {
    // A fresh message per case, with the case name streamed into any failure message.
    auto m = messageOfType(c.type);
    c.fill(*m);
    EXPECT_EQ(CVApiMessage::isValid(m.get()), c.valid) << c.what;
  }
  EXPECT_FALSE(CVApiMessage::isValid(nullptr));
}

TEST_F(CVApiMessageTest, WebURLsByScheme) {
  // Covers schemes in mixed case, data and file URLs, and refusals for mailto, rtsp, no scheme,
  // empty and unset text.
  const std::pair<std::optional<std::string>, bool> cases[] = {
      {"HTTP://x", true},  {"Ftps://x", true},         {"data:text/plain,abc", true}, {"file:///tmp/a", true},
      {"ftp://x", true},   {"https://x/y?z=1", true},  {"mailto:x", false},           {"", false},
      {"x/y", false},      {"rtsp://x", false},        {std::nullopt, false},
  };
  for (const auto& [text, web] : cases) EXPECT_EQ(CVApiMessage::isWebURL(text), web) << text.value_or("(none)");
}

TEST_F(CVApiMessageTest, TheTypeFollowsTheContentAndTheFactoriesRefuseInvalidMessages) {
  auto m = CVApiMessage::message();
  EXPECT_EQ(m->type, -1);
  m->switchMessageType();
  // The type stays -1 because `switchMessageType` assigns only when a content slot is filled.
  EXPECT_EQ(m->type, -1) << "no content leaves the type";
  m->mediaObject = with<CVApiNewsObject>([](auto& o) { o.detailURL = "http://s"; });
  m->text = "both";
  m->switchMessageType();
  EXPECT_EQ(m->type, 0) << "text wins over a media card";

  auto news = CVApiMessage::messageWithMedia(with<CVApiNewsObject>([](auto& o) { o.detailURL = "http://s/a/k"; }), 3);
  ASSERT_TRUE(news);
  EXPECT_EQ(news->type, 2);
  EXPECT_EQ(news->scene, 3);
  // A mailto detail URL fails the web-URL rule, so the factory gives nullptr.
  EXPECT_FALSE(CVApiMessage::messageWithMedia(with<CVApiNewsObject>([](auto& o) { o.detailURL = "mailto:x"; }), 0));
  // A video card with neither link fails `isValid` for type 4.
  EXPECT_EQ(CVApiMessage::messageWithMedia(CVApiVideoObject::object(), 0), nullptr);
  auto emotion = with<CVApiEmotionObject>([&](auto& o) { o.emotionData = Bytes{1}, o.imageURL = "http://i"; });
  ASSERT_TRUE(CVApiMessage::messageWithImage(emotion, 1));
  EXPECT_EQ(CVApiMessage::messageWithImage(emotion, 1)->type, 5);
  EXPECT_EQ(CVApiMessage::messageWithImage(CVApiImageObject::objectWithImageURL("http://i"), 1)->type, 1);
  // An empty text is still a valid text message.
  EXPECT_EQ(CVApiMessage::messageWithText("", 0)->type, 0);
  auto music = CVApiMessage::message();
  music->mediaObject = with<CVApiMusicObject>([](auto& o) { o.link = "http://m"; });
  music->switchMessageType();
  EXPECT_EQ(music->type, 3);
  // Swapping the card and deriving again changes the type, since the type is recomputed from the
  // current slot each time.
  music->mediaObject = with<CVApiVideoObject>([](auto& o) { o.link = "http://m"; });
  music->switchMessageType();
  EXPECT_EQ(music->type, 4);
}

TEST_F(CVApiMessageTest, WritingPutsImagesOnThePasteboardAndReadingTakesThem) {
  // An image message puts its image.
  GeneralPasteboard::setString("before");
  auto image = CVApiMessage::messageWithImage(CVApiImageObject::objectWithImageData(picture), 7);
  auto pairs = image->parse();
  ASSERT_TRUE(pairs);
  // Only the header pairs appear, because the image object had no URL.
  EXPECT_EQ(pairs->keys(), (std::vector<std::string>{"messageType", "scene"})) << "the image never goes in the URL";
  ASSERT_TRUE(GeneralPasteboard::image());
  EXPECT_EQ(GeneralPasteboard::image()->bitmap(), picture->bitmap());

  // Reading takes it and empties the pasteboard.
  CVApiMessage back;
  // "1" and "7" are read by `readInt`. Without an image URL, the image part takes the pasteboard
  // image.
  back.structure({{"messageType", Value("1")}, {"scene", Value("7")}});
  EXPECT_EQ(back.type, 1);
  EXPECT_EQ(back.scene, 7);
  ASSERT_TRUE(back.imageObject && back.imageObject->imageData);
  EXPECT_EQ(back.imageObject->imageData->bitmap(), picture->bitmap());
  EXPECT_EQ(GeneralPasteboard::image(), nullptr);
  EXPECT_EQ(GeneralPasteboard::string(), "");

  // An emotion puts its data under "emotionData" (last, so that is what the
  // pasteboard holds); reading it back makes the image from the data.
  const Bytes png = *imagePNGRepresentation(*picture);
  auto emotion = with<CVApiEmotionObject>([&](auto& o) { o.emotionData = png, o.imageData = picture; });
  ASSERT_TRUE(CVApiMessage::messageWithImage(emotion, 0)->parse());
  // Only "emotionData" remains, because `setData` after the base image placement replaced the
  // image.
  EXPECT_EQ(GeneralPasteboard::pasteboardTypes(), std::vector<std::string>{"emotionData"});
  EXPECT_EQ(GeneralPasteboard::dataForPasteboardType("emotionData"), png);
  CVApiMessage emotionBack;
  // Only the type is given, so there is no image URL and no pasteboard image, and the image is
  // decoded from the emotion bytes.
  emotionBack.structure({{"messageType", Value("5")}});
  auto* read = dynamic_cast<CVApiEmotionObject*>(emotionBack.imageObject.get());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->emotionData, png);
  ASSERT_TRUE(read->imageData) << "made from the emotion data";
  EXPECT_EQ(read->imageData->bitmap(), picture->bitmap());

  // A news card with a thumbnail URL leaves the pasteboard alone; without
  // one its thumbnail goes there.
  GeneralPasteboard::setString("kept");
  auto card = with<CVApiNewsObject>([&](auto& o) {
    o.detailURL = "http://s/a/k", o.thumbImageURL = "http://s/t.jpg", o.thumbImageData = picture;
  });
  ASSERT_TRUE(CVApiMessage::messageWithMedia(card, 0)->parse());
  EXPECT_EQ(GeneralPasteboard::string(), "kept");
  // Without its thumbnail URL, the same card now places its thumbnail image.
  card->thumbImageURL.reset();
  ASSERT_TRUE(CVApiMessage::messageWithMedia(card, 0)->parse());
  ASSERT_TRUE(GeneralPasteboard::image());
}

TEST_F(CVApiMessageTest, PairsByContentAndAnInvalidMediaCardWritesNothing) {
  auto card = with<CVApiNewsObject>([](auto& o) {
    // The empty description is still written. The thumbnail URL is unset, so it is absent from the
    // keys.
    o.detailURL = "http://s/a/k", o.title = "照片", o.description = "", o.scheme = "plimbo://photos";
  });
  auto pairs = CVApiMessage::messageWithMedia(card, 1)->parse();
  ASSERT_TRUE(pairs);
  // Shared media keys come before the news key, in the order the writes put them.
  EXPECT_EQ(pairs->keys(), (std::vector<std::string>{"messageType", "scene", "mediaTitle", "mediaDescription",
                                                     "mediaScheme", "newsDetailURL"}));
  EXPECT_EQ(pairs->find("messageType")->intValue(), 2);

  // The play link is unset, so "kVideoPlayLinkURL" is absent, and the duration 12 is written as a
  // number.
  auto video = with<CVApiVideoObject>([](auto& o) { o.link = "http://v", o.pictureUrl = "http://p", o.duration = 12; });
  pairs = CVApiMessage::messageWithMedia(video, 0)->parse();
  ASSERT_TRUE(pairs);
  EXPECT_EQ(pairs->keys(), (std::vector<std::string>{"messageType", "scene", "kVideoLinkKey", "kVideoPictureURL",
                                                     "kVideoDurationKey"}));

  auto music = CVApiMessage::message();
  music->mediaObject = CVApiMusicObject::object();
  // The type becomes 3 even without links, so `parse` itself meets the failing card.
  music->switchMessageType();
  EXPECT_FALSE(music->mediaObject->checkParamValid());
  // The whole result is empty, not just the media keys.
  EXPECT_EQ(music->parse(), std::nullopt) << "a music card without links writes no pairs at all";

  // Reading a music card back.
  CVApiMessage back;
  // "215.5" becomes 215.5 through `readNumber`, and the absent play link stays unset.
  back.structure({{"messageType", Value("3")}, {"kMusicLinkKey", Value("http://m")},
                  {"kMusicDurationKey", Value("215.5")}, {"mediaTitle", Value("歌")}});
  auto* read = dynamic_cast<CVApiMusicObject*>(back.mediaObject.get());
  ASSERT_TRUE(read);
  EXPECT_EQ(read->link, "http://m");
  EXPECT_EQ(read->duration, 215.5);
  EXPECT_EQ(read->title, "歌");
  EXPECT_EQ(read->playLink, std::nullopt);
}
