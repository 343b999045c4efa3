// A client project's image validation through a folder-backed photo
// library (delivered, failing and silent requests, each ending in one
// report on the main thread), the detail sheet taken from the controller
// or fetched over HTTP from the local print service, and the alerts of the
// detail sheet helper read from the dump and answered through the driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "platform/foundation/file_util.h"
#include "platform/foundation/test_support.h"
#include "platform/photos/asset_library.h"
#include "platform/photos/test_support.h"
#include "platform/text/resources.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/ui_driver.h"
#include "print/Networking/GLWLoginRegTask.h"
#include "print/orders/GLWProductInfo.h"
#include "print/orders/GLWProjectBase.h"
#include "print/orders/GLWProjectDetailSheet.h"
#include "print/orders/GLWProjectDetailSheetHelper.h"
#include "print/test_support.h"

using platform::Bytes;
using platform::Value;

namespace {

// Records what the validation reports: the invalid list and error of a failure, how many reports
// came in, and whether each came on the thread that built this object.
class ValidationHeard : public GLWImageValidationDelegate {
 public:
  void imageValidationSucceeded() override { note(); }
  void imageValidationFailedWithInvalidImageList(const std::optional<std::vector<std::shared_ptr<GLWImage>>>& list,
                                                 const platform::OptionalError& e) override {
    // A success leaves `invalid` and `error` unset, so the tests tell success from failure by
    // `invalid` alone.
    invalid = list;
    error = e;
    note();
  }
  void note() {
    ++calls;
    // Latches false: one report off the main thread is enough to fail the check, even if later
    // reports come on it.
    onMain = onMain && std::this_thread::get_id() == mainThread;
  }
  // Captured when the object is built, which the tests do on the main thread.
  std::thread::id mainThread = std::this_thread::get_id();
  std::optional<std::vector<std::shared_ptr<GLWImage>>> invalid;
  platform::OptionalError error;
  int calls = 0;
  bool onMain = true;
};

// The extension appears both in the path and in the query; passing a lower-case "jpg" gives a URL
// that validation refuses with code 62 even when the id exists.
std::shared_ptr<GLWImage> asset(const std::string& id, const std::string& ext = "JPG") {
  return GLWImage::imageFromURL(
      *platform::URL::parse("assets-library://asset/asset." + ext + "?id=" + id + "&ext=" + ext));
}

// Every test runs signed in, with the localized resources registered, freshly generated check
// pictures and a photo library written from them.
class GLWImageValidationTest : public PrintKitTest {
 protected:
  void SetUp() override {
    PrintKitTest::SetUp();
    // The detail sheet is asked once signed in (the REST endpoint comes
    // with the sign-in).
    print->addAccount("ann@example.com", "secret");
    // Answers only to the two login selectors; each counts a call, and only the error form marks a
    // failure.
    struct Login : GLWTaskDelegate {
      bool respondsTo(std::string_view s) const override {
        return s == "loginSucceededWithData:" || s == "loginFailedWithError:";
      }
      void performWithObject(std::string_view, const Value&) override { ++calls; }
      void performWithError(std::string_view, const platform::Error&) override {
        ++calls;
        failed = true;
      }
      int calls = 0;
      bool failed = false;
    };
    auto login = std::make_shared<Login>();
    std::make_shared<GLWLoginTask>(controller().auth(), "ann@example.com", "secret", login)->start();
    // Waits for either login answer up to the time limit; a failed login stops the test here,
    // because later spec requests need the sign-in's REST endpoint.
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return login->calls > 0; }, 10));
    ASSERT_FALSE(login->failed);
    previousRoot_ = platform::Resources::root();
    platform::Resources::unregisterAll();
    platform::Resources::setRoot(platform::sourceRoot() + "/resources");
    platform::Resources::registerFolder("print");
    // Unlike the utilities test, the pictures are generated again for each test into this
    // fixture's own temporary folder.
    const std::string made = platform::commandOutput("/usr/bin/python3 '" + platform::sourceRoot() +
                                                     "/print/orders/testdata/make_check_pictures.py' '" +
                                                     pictures_.path() + "' 2>&1 && echo made");
    ASSERT_NE(made.find("made"), std::string::npos) << made;
    // The phone's photo library: a usable picture, one of the wrong ratio,
    // a cut one and a PNG.
    photostest::writeLibrary(platform::ALAssetsLibrary::defaultFolder(),
                             {{"A1", "IMG_0001.JPG", file("3000x2000.jpg")},
                              {"A2", "IMG_0002.JPG", file("400x300.jpg")},
                              {"A3", "IMG_0003.JPG", file("cut.jpg")},
                              {"A4", "IMG_0004.PNG", file("picture.png")}});
  }
  void TearDown() override {
    platform::Resources::unregisterAll();
    platform::Resources::setRoot(previousRoot_);
    PrintKitTest::TearDown();
  }
  Bytes file(const std::string& name) { return platform::readFile(pictures_.path() + "/" + name).value_or(Bytes{}); }
  // The detail sheet of the 4x6 prints (1001) as the print service has it: 1200 x 1800.
  std::shared_ptr<GLWProjectSpec> localSpec() {
    // Handed to the controller where a test must not fetch the sheet over HTTP.
    auto spec = std::make_shared<GLWProjectSpec>(Value(1001));
    auto category = std::make_shared<GLWProjectSpecSurfaceCategory>();
    category->categoryName = "Prints";
    category->setSize({1200, 1800});
    spec->surfaceCategories = std::vector<std::shared_ptr<GLWProjectSpecSurfaceCategory>>{category};
    return spec;
  }
  std::shared_ptr<GLWProjectPrints> project(std::vector<std::shared_ptr<GLWImage>> photos) {
    auto p = std::make_shared<GLWProjectPrints>();
    p->setPhotoList(photos);
    return p;
  }
  // Counts requests whose path starts with the detail-sheet prefix (`rfind` at position 0 is a
  // prefix test), so tests can tell whether the sheet was fetched.
  std::size_t specRequests() {
    std::size_t n = 0;
    for (const auto& r : service.requests())
      if (r.path.rfind("/services/rest/v2/projectSpec/", 0) == 0) ++n;
    return n;
  }
  static std::vector<std::int64_t> codes(const std::vector<std::shared_ptr<GLWImage>>& images) {
    std::vector<std::int64_t> out;
    // Images without an error count as 0, so valid ones can be compared in the same vector.
    for (const auto& i : images) out.push_back(i->imageValidationError() ? i->imageValidationError()->code : 0);
    return out;
  }

  platform::TemporaryFolder pictures_;
  std::string previousRoot_;
};

}  // namespace

TEST_F(GLWImageValidationTest, DevicePicturesAreReadCheckedAndDroppedOneAtATime) {
  controller().setProjectSpec(localSpec());
  auto good = asset("A1");
  auto wrongRatio = asset("A2");
  auto cut = asset("A3");
  auto lowerCase = asset("A1", "jpg");
  auto png = GLWImage::imageFromData(file("picture.png"));
  auto p = project({good, wrongRatio, cut, lowerCase, png});
  auto heard = std::make_shared<ValidationHeard>();
  // Product type 1 with the delegate passed in; the report comes back later on the main loop.
  p->imageValidationWithProductType(1, heard);
  // Four of the five pictures are library URLs (the lower-case one counts too); the PNG was built
  // from data and needs no read.
  EXPECT_EQ(GLWProjectBase::numDeviceURLs(), 4);
  // After the first report, the loop is run until idle so a second, unwanted report would still be
  // counted.
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return heard->calls > 0; }, 20));
  platform::MainLoop::shared().runUntilIdle();
  EXPECT_EQ(heard->calls, 1);
  EXPECT_TRUE(heard->onMain);
  EXPECT_FALSE(heard->error);
  ASSERT_TRUE(heard->invalid);
  // The invalid list keeps the project's photo order; the usable A1 is missing from it.
  EXPECT_EQ(*heard->invalid, (std::vector<std::shared_ptr<GLWImage>>{wrongRatio, cut, lowerCase, png}));
  EXPECT_EQ(codes(*heard->invalid), (std::vector<std::int64_t>{64, 62, 62, 63}))
      << "the wrong ratio 64; a picture the library cannot decode and one of a refused extension 62; a PNG 63";
  EXPECT_EQ(GLWProjectBase::numDeviceURLsRetrieved(), 4);
  EXPECT_EQ(specRequests(), 0u) << "the controller's detail sheet was used";
  // Each library read makes data and a picture only for the check, and both are released once it
  // is done.
  for (const auto& picture : {good, wrongRatio, cut}) {
    EXPECT_FALSE(picture->hasImageData()) << "what was made for the check was dropped";
    EXPECT_FALSE(picture->hasUIImage());
  }
  // The PNG came with its own data, so that data is not dropped even though it failed.
  EXPECT_TRUE(png->hasImageData()) << "the host's own data stays";
}

TEST_F(GLWImageValidationTest, ALibraryThatFailsOrNeverAnswersEndsInOneReportWithCode62) {
  controller().setProjectSpec(localSpec());
  struct Case {
    const char* what;
    platform::ALAssetsLibraryBehaviour behaviour;
    platform::ALAssetsLibraryAccess access;
  };
  const std::vector<Case> cases = {
      {"the request fails", platform::ALAssetsLibraryBehaviour::Fail, platform::ALAssetsLibraryAccess::Granted},
      {"the request is never answered", platform::ALAssetsLibraryBehaviour::NeverAnswer,
       platform::ALAssetsLibraryAccess::Granted},
      {"the user refused the library", platform::ALAssetsLibraryBehaviour::Answer,
       platform::ALAssetsLibraryAccess::DeniedByUser},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new library handle per case; the requests for the asset URL answer, fail or stay silent as
    // the case sets.
    auto library = platform::ALAssetsLibrary::create();
    library->setBehaviour(platform::ALAssetsLibraryRequest::AssetForURL, c.behaviour);
    library->setAccess(c.access);
    // The asset A1 is usable, so it reaches the invalid list only because the library did not
    // deliver it.
    auto stuck = asset("A1");
    auto usable = GLWImage::imageFromData(file("3000x2000.jpg"));
    auto p = project({usable, stuck});
    auto heard = std::make_shared<ValidationHeard>();
    p->imageValidationWithProductType(1, heard);
    // An unanswered request produces no report until the library time limit passes; the report
    // then comes once, with code 62.
    if (c.behaviour == platform::ALAssetsLibraryBehaviour::NeverAnswer) {
      platform::MainLoop::shared().runUntilIdle();
      EXPECT_EQ(heard->calls, 0) << "still waiting for the library";
      platform::MainLoop::shared().advanceTime(kGLWAssetLibraryTimeLimit + 1);
    }
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return heard->calls > 0; }, 10));
    // Letting the time limit pass after an answer must not produce a second report.
    platform::MainLoop::shared().advanceTime(kGLWAssetLibraryTimeLimit + 1);  // the limit of an answered request passes quietly
    platform::MainLoop::shared().runUntilIdle();
    EXPECT_EQ(heard->calls, 1);
    EXPECT_TRUE(heard->onMain);
    ASSERT_TRUE(heard->invalid);
    EXPECT_EQ(*heard->invalid, std::vector<std::shared_ptr<GLWImage>>{stuck});
    EXPECT_EQ(stuck->imageValidationError()->code, 62);
    // Put back to answering and granted so the next case starts from a normal library.
    library->setBehaviour(platform::ALAssetsLibraryRequest::AssetForURL, platform::ALAssetsLibraryBehaviour::Answer);
    library->setAccess(platform::ALAssetsLibraryAccess::Granted);
  }
}

// With no sheet in the controller, validation fetches it first; the delegate is set on the project
// here rather than passed with the call.
TEST_F(GLWImageValidationTest, WithoutADetailSheetItIsFetchedFromThePrintService) {
  // Every picture usable: the detail sheet comes over HTTP (1200 x 1800).
  auto p = project({asset("A1"), GLWImage::imageFromData(file("1200x1800.jpg"))});
  auto heard = std::make_shared<ValidationHeard>();
  p->setDelegate(heard);
  p->imageValidationWithProductType(1);
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return heard->calls > 0; }, 20));
  EXPECT_EQ(heard->calls, 1);
  EXPECT_FALSE(heard->invalid) << "succeeded";
  EXPECT_FALSE(heard->error);
  EXPECT_EQ(specRequests(), 1u);
  // The fetched sheet stays in the controller, so the next validation would not ask again.
  ASSERT_TRUE(controller().projectSpec()) << "the detail sheet is kept";
  EXPECT_EQ(controller().projectSpec()->mrchId, Value(1001));

  // A product the service does not know: the failure reaches the delegate with no list.
  controller().setProjectSpec(nullptr);
  // After the product is removed, the service cannot provide a sheet for 1001.
  print->removeProduct(1001);
  auto failed = std::make_shared<ValidationHeard>();
  // The failure is reported with an error and no list, and no sheet is stored.
  p->imageValidationWithProductType(1, failed);
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return failed->calls > 0; }, 20));
  EXPECT_EQ(failed->calls, 1);
  EXPECT_FALSE(failed->invalid);
  ASSERT_TRUE(failed->error);
  EXPECT_EQ(failed->error->domain, "com.glimpera.PublisherAuth");
  EXPECT_EQ(specRequests(), 2u);
  EXPECT_FALSE(controller().projectSpec());
}

TEST_F(GLWImageValidationTest, TheDetailSheetHelpersAlerts) {
  platform::UiDriver driver;
  struct Case {
    const char* what;
    std::optional<std::string> picture;
    bool autoRotation;
    bool productKnownToTheService;
    // "" means no alert is expected and the sheet must be stored.
    std::string message;  // "": no alert
  };
  // The service's 4x6 surface is landscape, 1800 x 1200.
  const std::vector<Case> cases = {
      {"a usable picture", "3000x2000.jpg", false, true, ""},
      {"a picture of the wrong ratio", "400x300.jpg", false, true, "Your image cannot be used!"},
      {"a portrait picture without auto-rotation", "1200x1800.jpg", false, true, "Your image cannot be used!"},
      {"a portrait picture that may be turned", "1200x1800.jpg", true, true, ""},
      {"no picture", std::nullopt, false, true, "Your image cannot be used!"},
      {"the request fails", "3000x2000.jpg", false, false, "Initialization failed. Please try again later."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts without a sheet so `setupProjectSpec` always asks the service.
    controller().setProjectSpec(nullptr);
    // The removal is not undone, so the failing case must stay last.
    if (!c.productKnownToTheService) print->removeProduct(1001);
    auto p = GLWProjectBase::create<GLWProjectPrints>(1);
    p->setIsAutoRotationAllowed(c.autoRotation);
    controller().setProject(p);
    // The picture the helper checks is the controller's image data; none at all also raises the
    // alert.
    controller().setImageData(c.picture ? std::optional<Bytes>(file(*c.picture)) : std::nullopt);
    const std::size_t before = specRequests();
    controller().setupProjectSpec();
    // First waits for the request, then for either outcome: a stored sheet or a visible alert.
    ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return specRequests() > before; }, 10));
    ASSERT_TRUE(platform::MainLoop::shared().runUntil(
        [&] { return controller().projectSpec() || !platform::AlertView::visibleAlerts().empty(); }, 10));
    driver.settle();
    const std::string dump = driver.dump();
    if (c.message.empty()) {
      // The dump has an "alerts:" section only when an alert is shown.
      EXPECT_EQ(dump.find("alerts:"), std::string::npos) << dump;
      EXPECT_TRUE(controller().projectSpec());
      continue;
    }
    EXPECT_NE(dump.find("alerts: alert title=\"Error Initializing\" buttons=[0 \"Close\" cancel] message=\"" +
                        c.message + "\""),
              std::string::npos)
        << dump;
    // When the service knows the product, the sheet is stored even if the picture is refused; only
    // a failed request leaves none.
    EXPECT_EQ(controller().projectSpec() != nullptr, c.productKnownToTheService)
        << "a picture that does not fit keeps the detail sheet";
    // The alert is closed and its animation is run out so the next case starts with no visible
    // alert.
    driver.alert().tap("Close");
    driver.advance(platform::kAlertAnimationDuration);
    EXPECT_TRUE(platform::AlertView::visibleAlerts().empty());
  }
  // With a detail sheet in the controller nothing is asked.
  controller().setProjectSpec(localSpec());
  const std::size_t before = specRequests();
  // With a sheet already in the controller, the helper does not send a request.
  std::make_shared<GLWProjectSpecHelper>()->initializeProjectSpec();
  platform::MainLoop::shared().runUntilIdle();
  EXPECT_EQ(specRequests(), before);
}

TEST_F(GLWImageValidationTest, TheDelegateFormsOfTheDeviceLibraryRead) {
  // Records the picture, its data or its index, and whether the answer came on the main thread.
  struct Delegate : GLWImageUtilitiesDelagate {
    void imageRetrievedFromAssetLibraryWithImageAndData(const platform::ImagePtr& image, const Bytes& data) override {
      this->image = image;
      this->data = data;
      onMain = std::this_thread::get_id() == mainThread;
    }
    void imageRetrievedFromAssetLibraryWithImageAndIndex(const platform::ImagePtr& image, std::int64_t i) override {
      this->image = image;
      index = i;
      onMain = std::this_thread::get_id() == mainThread;
    }
    std::thread::id mainThread = std::this_thread::get_id();
    platform::ImagePtr image;
    Bytes data;
    std::int64_t index = -1;
    bool onMain = false;
  };
  auto full = std::make_shared<Delegate>();
  // The index form delivers the full-resolution picture, 3000 pixels wide, with the given index.
  GLWImageUtilities::retreiveAssetImageForUrl(asset("A1")->url(), std::int64_t{7}, full);
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return full->image != nullptr; }, 10));
  EXPECT_TRUE(full->onMain);
  EXPECT_EQ(full->index, 7);
  EXPECT_EQ(full->image->pixelWidth(), 3000) << "the full resolution";

  auto thumbnail = std::make_shared<Delegate>();
  // The boolean form delivers a smaller full-screen picture together with its data as a JPEG.
  GLWImageUtilities::retreiveAssetImageForUrl(asset("A1")->url(), true, thumbnail);
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return thumbnail->image != nullptr; }, 10));
  EXPECT_TRUE(thumbnail->onMain);
  EXPECT_LT(thumbnail->image->pixelWidth(), 3000) << "the full-screen picture";
  EXPECT_EQ(GLWImageUtilities::contentTypeForImageData(thumbnail->data), "jpg");

  // A lower-case extension, a PNG that is asked as such and an unknown id: only the PNG is delivered.
  int answers = 0;
  std::vector<bool> delivered;
  // A1 with a lower-case extension is refused, Z9 does not exist, and A4 is asked for as a PNG;
  // all three get an answer, but only the PNG's holds a picture.
  for (const auto& url : {asset("A1", "jpg")->url(), asset("A4", "PNG")->url(), asset("Z9")->url()})
    GLWImageUtilities::requestAssetImage(url, false, [&](platform::ImagePtr image) {
      ++answers;
      delivered.push_back(image != nullptr);
    });
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return answers == 3; }, 10));
  EXPECT_EQ(std::count(delivered.begin(), delivered.end(), true), 1);
  auto silent = std::make_shared<Delegate>();
  // For a refused extension the delegate forms make no call at all.
  GLWImageUtilities::retreiveAssetImageForUrl(asset("A1", "jpg")->url(), std::int64_t{1}, silent);
  platform::MainLoop::shared().runUntilIdle();
  EXPECT_FALSE(silent->image) << "no call for a refused extension";
  // Lets the pending time limits pass before the test ends.
  platform::MainLoop::shared().advanceTime(kGLWAssetLibraryTimeLimit + 1);
}

// A full-resolution photo is the largest thing a read makes: its receiver
// gets the only reference to it and to its pixels, so letting it go frees
// them (the uploads encode it and drop it before the next read).
TEST_F(GLWImageValidationTest, AFullResolutionReadHandsOverTheOnlyReferenceToItsPixels) {
  long imageOwners = 0, pixelOwners = 0;
  int width = 0;
  bool answered = false;
  GLWImageUtilities::requestAssetImage(asset("A1")->url(), false, [&](platform::ImagePtr image) {
    answered = true;
    if (!image) return;
    // Counted inside the callback, so 1 means the callback's parameter is the only owner of the
    // picture, and of its pixels as well.
    imageOwners = image.use_count();
    pixelOwners = image->sharedBitmap().use_count();
    width = image->pixelWidth();
  });
  ASSERT_TRUE(platform::MainLoop::shared().runUntil([&] { return answered; }, 10));
  EXPECT_EQ(width, 3000) << "the full resolution";
  EXPECT_EQ(imageOwners, 1);
  EXPECT_EQ(pixelOwners, 1);
  // Lets the read's time limit pass before the test ends.
  platform::MainLoop::shared().advanceTime(kGLWAssetLibraryTimeLimit + 1);
}
