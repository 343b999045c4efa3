// Pictures of the print kit: their forms, the reads on demand (against the
// local picture host), the lists of forms and the retry record.
#include "print/orders/GLWImage.h"

#include <gtest/gtest.h>

#include "platform/core/main_loop.h"
#include "platform/foundation/test_support.h"
#include "platform/image/codec.h"
#include "print/Networking/GLWTask.h"
#include "testing/image_service.h"
#include "testing/local_service.h"

using platform::Dict;
using platform::List;
using platform::Value;

namespace {

// A connection that answers fixed bytes (or nothing) and counts its reads.
class CountingConnection : public GLWConnection {
 public:
  // Stores the reply once; every read returns the same bytes, or none when built with
  // std::nullopt.
  explicit CountingConnection(std::optional<platform::Bytes> answer) : answer_(std::move(answer)) {}
  // Counts each read in `reads`, which is mutable because the override is const. Tests check that
  // count to tell whether an image went to its connection at all.
  std::optional<platform::Bytes> getDataFromUrl(const platform::URL&) const override {
    ++reads;
    return answer_;
  }
  mutable int reads = 0;

 private:
  std::optional<platform::Bytes> answer_;
};

// A 4 x 4 picture of solid red, small enough to encode and compare quickly.
platform::ImagePtr redSquare() { return platform::Image::withColor(platform::Color::rgba(1, 0, 0), {4, 4}); }

// Dereferences the encoder's optional directly, so it relies on PNG encoding of the red square
// succeeding.
platform::Bytes pngOf(const platform::ImagePtr& image) { return *platform::imagePNGRepresentation(*image); }

// Wraps a picture as an object value, the element form the list functions below expect.
Value asElement(const std::shared_ptr<GLWImage>& image) { return Value::object(image); }

class GLWImageTest : public ::testing::Test {
 protected:
  // The main loop is bound before the service starts, and the image service is added before start
  // so its paths are served from the first request.
  void SetUp() override {
    platform::MainLoop::shared().bindToCurrentThread();
    service.addService(images);
    ASSERT_TRUE(service.start());
  }
  void TearDown() override { service.stop(); }
  // Joins the running service's base address with the service's path for `name`. The parse result
  // is dereferenced, so it relies on the service producing a parseable address.
  platform::URL imageURL(const std::string& name) {
    return *platform::URL::parse(service.baseURL() + localsvc::ImageService::pathFor(name));
  }

  platform::TemporaryRoot root;
  localsvc::LocalService service;
  std::shared_ptr<localsvc::ImageService> images = std::make_shared<localsvc::ImageService>();
};

}  // namespace

// Each factory is expected to set exactly one form; only the device-library scheme in its exact
// lower-case spelling counts as an asset URL.
TEST_F(GLWImageTest, EachFormIsStoredAndAssetURLsAreTheExactScheme) {
  struct Case {
    const char* what;
    std::shared_ptr<GLWImage> image;
    bool url, data, decoded, id, asset;
  };
  // Columns after the image follow the order of the checks below: URL, bytes, decoded picture, id,
  // asset URL.
  const std::vector<Case> cases = {
      {"empty", std::make_shared<GLWImage>(), false, false, false, false, false},
      {"web URL", GLWImage::imageFromURL(*platform::URL::parse("https://example.com/a.jpg")), true, false, false,
       false, false},
      {"device-library URL", GLWImage::imageFromURL(*platform::URL::parse("assets-library://asset/asset.JPG?id=1")),
       true, false, false, false, true},
      {"device-library URL in other letters",
       GLWImage::imageFromURL(*platform::URL::parse("Assets-Library://asset/asset.JPG?id=1")), true, false, false,
       false, false},
      {"bytes", GLWImage::imageFromData(platform::Bytes{1, 2, 3}), false, true, false, false, false},
      {"decoded", GLWImage::imageFromUIImage(redSquare()), false, false, true, false, false},
      {"service id", GLWImage::imageFromGlimperaId("G-1"), false, false, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.image->hasURL(), c.url);
    EXPECT_EQ(c.image->hasImageData(), c.data);
    EXPECT_EQ(c.image->hasUIImage(), c.decoded);
    EXPECT_EQ(c.image->hasGlimperaId(), c.id);
    EXPECT_EQ(c.image->hasAssetURL(), c.asset);
    EXPECT_FALSE(c.image->hasImageValidationError());
    EXPECT_TRUE(c.image->connection()) << "every picture has its own connection";
  }
  // Two pictures made separately do not share a connection object.
  EXPECT_NE(cases[0].image->connection(), cases[1].image->connection());
}

TEST_F(GLWImageTest, ADecodedPictureGivesItsJPEGAtFullQualityOnceAndKeepsIt) {
  auto picture = redSquare();
  auto image = GLWImage::imageFromUIImage(picture);
  // Asking a decoded-only picture for bytes encodes it as JPEG at quality 1.0 and stores the
  // result, so hasImageData turns true.
  auto first = image->getImageData();
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, *platform::imageJPEGRepresentation(*picture, 1.0));
  EXPECT_TRUE(image->hasImageData());
  // A second call returns bytes equal to the first, with no new encoding expected.
  EXPECT_EQ(image->getImageData(), first);
  EXPECT_EQ(image->getUIImage(), picture) << "the decoded picture is the one given";
}

TEST_F(GLWImageTest, BytesAreDecodedOnceAndBadBytesKeepNothing) {
  // A PNG of the 4 x 4 square decodes to a picture 4 pixels wide.
  auto image = GLWImage::imageFromData(pngOf(redSquare()));
  auto decoded = image->getUIImage();
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->pixelWidth(), 4);
  // Equal shared pointers show the decoded picture was kept rather than made again.
  EXPECT_EQ(image->getUIImage(), decoded) << "kept, not decoded again";

  // Three ASCII bytes that are no image: decoding yields nothing and nothing is stored.
  auto bad = GLWImage::imageFromData(platform::Bytes{'n', 'o', 't'});
  EXPECT_FALSE(bad->getUIImage());
  EXPECT_FALSE(bad->hasUIImage());
}

TEST_F(GLWImageTest, AURLIsFetchedOnceForBothForms) {
  // The image service serves this file at 40 pixels wide; two getUIImage calls must cause one
  // request.
  auto image = GLWImage::imageFromURL(imageURL("event.png"));
  auto decoded = image->getUIImage();
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->pixelWidth(), 40);
  EXPECT_EQ(image->getUIImage(), decoded);
  EXPECT_EQ(images->requestCount("event.png"), 1u);

  auto bytes = GLWImage::imageFromURL(imageURL("banner.jpg"));
  // The bytes come back exactly as served, compared as strings.
  auto data = bytes->getImageData();
  ASSERT_TRUE(data);
  const std::string served = images->imageBytes("banner.jpg");
  EXPECT_EQ(std::string(data->begin(), data->end()), served);
  // Decoding here uses the bytes already held, so the request count for this file stays at 1.
  EXPECT_TRUE(bytes->getUIImage()) << "decoded from the bytes already read";
  EXPECT_EQ(bytes->getImageData(), data);
  EXPECT_EQ(images->requestCount("banner.jpg"), 1u);
}

TEST_F(GLWImageTest, AFailedReadKeepsNothingAndReadsAgainNextTime) {
  // Nothing is served under this name yet, so each getter's read fails and is counted: two calls
  // make two requests.
  auto image = GLWImage::imageFromURL(imageURL("later.png"));
  EXPECT_FALSE(image->getUIImage());
  EXPECT_FALSE(image->getImageData());
  EXPECT_FALSE(image->hasUIImage());
  EXPECT_FALSE(image->hasImageData());
  EXPECT_EQ(images->requestCount("later.png"), 2u) << "a 404 is read again at the next call";

  const auto png = pngOf(redSquare());
  // Once the file exists, the same image succeeds on its next read, which is the third request.
  images->addImage("later.png", std::string(png.begin(), png.end()), "image/png");
  EXPECT_TRUE(image->getUIImage());
  EXPECT_EQ(images->requestCount("later.png"), 3u);

  // Content that does not decode is no picture either.
  images->addImage("broken.png", "not a picture", "image/png");
  // The read succeeds but the content does not decode, so no picture is kept.
  auto broken = GLWImage::imageFromURL(imageURL("broken.png"));
  EXPECT_FALSE(broken->getUIImage());
  EXPECT_FALSE(broken->hasUIImage());
}

TEST_F(GLWImageTest, DeviceLibraryAddressesAreNeverReadThroughTheConnection) {
  // The connection answers valid PNG bytes, so any failure below cannot come from the answer.
  auto connection = std::make_shared<CountingConnection>(pngOf(redSquare()));
  auto asset = GLWImage::imageFromURL(*platform::URL::parse("assets-library://asset/asset.JPG?id=9"));
  asset->setConnection(connection);
  // Both getters fail for the device-library address, and the read count stays at zero.
  EXPECT_FALSE(asset->getUIImage());
  EXPECT_FALSE(asset->getImageData());
  EXPECT_EQ(connection->reads, 0);

  auto web = GLWImage::imageFromURL(*platform::URL::parse("https://example.com/x.png"));
  web->setConnection(connection);
  // The same connection set on a web address is used: one read yields a picture.
  EXPECT_TRUE(web->getUIImage());
  EXPECT_EQ(connection->reads, 1) << "the picture's own connection reads it";
}

TEST_F(GLWImageTest, FormsAreCollectedInListOrderWithoutFetching) {
  auto withURL = GLWImage::imageFromURL(*platform::URL::parse("https://example.com/1.jpg"));
  auto withData = GLWImage::imageFromData(platform::Bytes{9});
  // One picture given every form, including a validation error with code 3, to check that
  // multi-form pictures appear in several collections.
  auto withEverything = GLWImage::imageFromGlimperaId("G-2");
  withEverything->setUrl(platform::URL::parse("https://example.com/2.jpg"));
  withEverything->setUiImage(redSquare());
  withEverything->setImageValidationError(platform::Error("GLWImageError", 3, std::string("too small")));
  const List list = {asElement(withURL), asElement(withData), asElement(withEverything)};

  // Expected element count for each property value over the three pictures; property 5 collects
  // nothing from them.
  const std::vector<std::pair<std::int32_t, std::size_t>> counts = {{0, 1}, {1, 1}, {2, 2}, {3, 1}, {4, 1}, {5, 0}};
  for (const auto& [property, count] : counts)
    EXPECT_EQ(GLWImage::getArrayFromImages(list, property).size(), count) << "property " << property;
  // URLs come out in list order, the first picture's before the third's.
  auto urls = GLWImage::getURLArray(list);
  ASSERT_EQ(urls.size(), 2u);
  EXPECT_EQ(urls[0].absoluteString(), "https://example.com/1.jpg");
  EXPECT_EQ(urls[1].absoluteString(), "https://example.com/2.jpg");
  EXPECT_EQ(GLWImage::getDataArray(list), std::vector<platform::Bytes>{platform::Bytes{9}});
  EXPECT_EQ(GLWImage::getGlimperaIdArray(list), std::vector<std::string>{"G-2"});
  EXPECT_EQ(GLWImage::getUIImagesArray(list).size(), 1u);
  auto errors = GLWImage::getArrayFromImages(list, GLWImage::ValidationError);
  // The ValidationError collection holds the error object itself, read back with its code.
  EXPECT_EQ(errors[0].object<platform::Error>()->code, 3);
  // Collecting forms never triggers a read of a URL-only picture.
  EXPECT_FALSE(withURL->hasImageData()) << "nothing was fetched";
}

TEST_F(GLWImageTest, AListHoldingANonPictureRaisesWithTheElement) {
  // The second element is plain text, not a picture object.
  const List list = {asElement(GLWImage::imageFromGlimperaId("G-1")), Value("not a picture")};
  for (std::int32_t property : {0, 3, 5}) {
    try {
      GLWImage::getArrayFromImages(list, property);
      ADD_FAILURE() << "no raise for property " << property;
    } catch (const GLWException& e) {
      EXPECT_EQ(e.name(), "GLWBadObjectType");
      EXPECT_EQ(e.reason(), "Given array contained an object that was not a GLWImage object.");
      EXPECT_EQ(e.userInfo()["badImageObject"], Value("not a picture"));
    }
  }
  EXPECT_THROW(GLWImage::getURLArray(list), GLWException);
  // An object of another type inside a value also raises, here checked as platform::Exception.
  EXPECT_THROW(GLWImage::getDataArray({Value::object(std::make_shared<std::string>("x"))}), platform::Exception);
}

TEST_F(GLWImageTest, TheRetryRecordHoldsTheURLAndTheIdOnly) {
  auto idOnly = GLWImage::imageFromGlimperaId("G-5");
  // Bytes set on the picture are left out of the retry record, which keeps only the type mark and
  // the id.
  idOnly->setImageData(platform::Bytes{1});
  EXPECT_EQ(Value(idOnly->toJSONForRetry()), Value(Dict{{"typeName", Value("GLWImage")}, {"glimperaId", Value("G-5")}}));
  auto back = GLWImage::glwImageFromJSONForRetry(Value(idOnly->toJSONForRetry()));
  EXPECT_EQ(back->glimperaId(), "G-5");
  EXPECT_FALSE(back->hasURL());
  EXPECT_FALSE(back->hasImageData());

  // The type mark here is a different text and a URL is present; the URL is still read back.
  auto both = GLWImage::glwImageFromJSONForRetry(
      Value(Dict{{"typeName", Value("other")}, {"glwImageURL", Value("https://example.com/3.jpg")}}));
  EXPECT_EQ(both->url()->absoluteString(), "https://example.com/3.jpg") << "the type mark is not looked at";
  // A non-text URL entry is ignored, leaving the rebuilt picture without a URL.
  EXPECT_FALSE(GLWImage::glwImageFromJSONForRetry(Value(Dict{{"glwImageURL", Value(7)}}))->hasURL());
}

TEST_F(GLWImageTest, TheDescriptionNamesThePresentForms) {
  // A picture with no forms describes itself as the bare type line.
  EXPECT_EQ(GLWImage().description(), "GLWImage\n");
  auto image = GLWImage::imageFromURL(*platform::URL::parse("https://example.com/4.jpg"));
  image->setGlimperaId("G-4");
  image->setImageData(platform::Bytes{1});
  // Present forms follow in the order data, URL, id; the data line shows no bytes.
  EXPECT_EQ(image->description(),
            "GLWImage\n  Has Image Data:\n  Has URL: https://example.com/4.jpg\n  Has Glimpera ID: G-4\n");
}
