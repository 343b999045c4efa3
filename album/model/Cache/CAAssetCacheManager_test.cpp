// The asset image cache's loads over real HTTP against the local file-storage
// service and a folder photo library: the order of the sources, the zoom
// table, the missing-asset error, the photo library that never answers, the
// image views (cancelled, replaced and shared loads) and the EXIF fetch.
#include "album/model/Cache/CAAssetCacheManager.h"

#include <gtest/gtest.h>

#include <cmath>

#include "album/model/Assets/test_support.h"
#include "album/model/Cache/PXAssetCacheManager.h"
#include "album/model/Cache/UIImageViewCACache.h"
#include "album/model/Cache/UIImageViewPXPhoto.h"
#include "album/model/Models/PXBasePhoto.h"
#include "album/model/Models/PXExifInfo.h"
#include "album/model/Models/PXPhoto.h"
#include "platform/core/log.h"
#include "platform/image/codec.h"
#include "platform/ui/image_view.h"
#include "platform/ui/ui_driver.h"
#include "service/Core/Common/PhotoProcess.h"
#include "transfer/Services/QMFileService/QMFile.h"
#include "transfer/Tessel/test_support.h"

namespace {

using platform::ImageCacheType;
using platform::ImagePtr;
using platform::OptionalError;

// What a load answered, and how often.
struct Loaded {
  // Counts every delivery while keeping only the last one's values, so a second answer shows up as
  // calls 2.
  int calls = 0;
  ImagePtr image;
  OptionalError error;
  ImageCacheType type = ImageCacheType::None;
  std::optional<std::string> url;
  // The callback captures this, so the Loaded must outlive every call of the callback.
  CAAssetLoadDone done() {
    return [this](ImagePtr i, OptionalError e, ImageCacheType t, std::optional<std::string> u) { record(i, e, t, u); };
  }
  // The view's completion form, with const references; it feeds the same record as done() so both
  // kinds of load are checked the same way.
  CAImageViewCompleted completed() {
    return [this](const ImagePtr& i, const OptionalError& e, ImageCacheType t, const std::optional<std::string>& u) {
      record(i, e, t, u);
    };
  }
  void record(ImagePtr i, OptionalError e, ImageCacheType t, std::optional<std::string> u) {
    ++calls;
    image = std::move(i);
    error = std::move(e);
    type = t;
    url = std::move(u);
  }
};

// The asset URL form the tests use to name a camera-roll photo by the id given to cameraRoll.
std::string urlOf(const std::string& id) { return "assets-library://asset/asset.JPG?id=" + id + "&ext=JPG"; }

// The shade changes the pixels, so different shades give different bytes. A failed encode yields
// empty bytes rather than throwing.
platform::Bytes jpeg(int width, int height, std::uint8_t shade) {
  return platform::encodeJPEG(platform::Bitmap::filled(width, height, {shade, 100, 50, 255}), {}).value_or(platform::Bytes{});
}

class AssetCacheTest : public tesseltest::TesselTransferTest {
 protected:
  // The manager is a process-wide singleton, so each test clears the shared image cache and points
  // the manager at this test's client before anything loads.
  void SetUp() override {
    TesselTransferTest::SetUp();
    platform::ImageCache::resetSharedImageCache();
    manager().setTesselClient(client_);
  }
  void TearDown() override {
    // The IO queue is drained before the main loop because its work posts to the main loop. Both
    // must finish before the client is detached, so that nothing from this test runs into the next
    // one.
    manager().ioQueue()->sync([] {});
    loop().runUntilIdle();
    manager().setTesselClient(nullptr);
    platform::ImageCache::resetSharedImageCache();
    TesselTransferTest::TearDown();
  }
  static PXAssetCacheManager& manager() { return PXAssetCacheManager::sharedInstance(); }
  static std::shared_ptr<platform::ImageCache> cache() { return platform::ImageCache::sharedImageCache(); }

  // The camera roll holds exactly these photos (id → bytes).
  void cameraRoll(const std::vector<std::pair<std::string, platform::Bytes>>& photos) {
    std::vector<assettest::Asset> assets;
    for (const auto& [id, bytes] : photos) {
      assettest::Asset a;
      a.id = id;
      a.file = "IMG_" + id + ".JPG";
      a.bytes = bytes;
      assets.push_back(std::move(a));
    }
    assettest::writeLibrary(assets);
  }
  void wait(const Loaded& l, int calls = 1) {
    // Waits for at least that many deliveries, giving up after a limit of 60 on the loop's clock.
    ASSERT_TRUE(loop().runUntil([&] { return l.calls >= calls; }, 60)) << "no answer";
  }
  Loaded load(const std::optional<std::string>& url, const std::optional<std::string>& fileID,
              const std::optional<std::string>& source, int size) {
    Loaded l;
    // Any load with something to fetch must return a handle; a null handle means the manager
    // refused the request outright.
    auto handle = manager().downloadAssetURL(url, fileID, source, size, l.done());
    EXPECT_TRUE(handle);
    wait(l);
    return l;
  }
  // Empties the image cache's memory and disk.
  void emptyCache() {
    bool cleared = false;
    cache()->clearMemory();
    // Clearing the disk is asynchronous, so the helper waits for its callback before the next load
    // can be expected to miss.
    cache()->clearDisk([&] { cleared = true; });
    ASSERT_TRUE(loop().runUntil([&] { return cleared; }));
  }
  // A new image view in the window.
  std::shared_ptr<platform::ImageView> imageView() {
    // The view is added to the window so that ui_.dump() reports what it shows.
    auto view = std::make_shared<platform::ImageView>(platform::Rect{{0, 0}, {80, 80}});
    ui_.window().addSubview(view);
    return view;
  }
  // A 20-pixel-wide grey image; the tests recognise the placeholder by that width.
  static ImagePtr placeholder() { return platform::Image::withColor(platform::Color::white(0.5), {20, 20}); }

  platform::UiDriver ui_;
};

TEST_F(AssetCacheTest, ALoadTakesMemoryThenDiskThenTheAssetThenTheService) {
  const auto stored = backend_->addContent(jpeg(400, 300, 10), "IMG_A1.JPG");
  cameraRoll({{"A1", jpeg(400, 300, 10)}});
  struct Step {
    const char* name;
    std::function<void()> before;
    ImageCacheType type;
    bool fromAsset;
    int width;  // of the image answered
    int requests;  // thumbnail requests of the file so far
  };
  const Step steps[] = {
      {"the asset", [] {}, ImageCacheType::None, true, platform::kAssetThumbnailPixelSize, 0},
      // Answered from the cache under the asset key although the asset is gone.
      {"memory", [&] { cameraRoll({}); }, ImageCacheType::Memory, false, platform::kAssetThumbnailPixelSize, 0},
      {"disk", [&] { cache()->clearMemory(); }, ImageCacheType::Disk, false, platform::kAssetThumbnailPixelSize, 0},
      {"the service", [&] { emptyCache(); }, ImageCacheType::None, false, 160, 1},
      {"memory, by the file key", [] {}, ImageCacheType::Memory, false, 160, 1},
  };
  // The steps depend on each other: each one relies on the cache and camera-roll state left by the
  // step before it, so their order matters.
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    s.before();
    Loaded l = load(urlOf("A1"), stored.id, std::nullopt, 160);
    ASSERT_TRUE(l.image);
    EXPECT_FALSE(l.error);
    EXPECT_EQ(l.type, s.type);
    // A URL is reported only when the image was drawn from the asset itself; cache hits and
    // service downloads report none.
    EXPECT_EQ(l.url, s.fromAsset ? std::optional<std::string>(urlOf("A1")) : std::nullopt);
    EXPECT_EQ(l.image->pixelWidth(), s.width);
    // The request count stays 0 until the cache is emptied, then stays 1 because the final step is
    // answered from memory.
    EXPECT_EQ(backend_->imageRequests(stored.id), s.requests);
  }
  // The asset's image is kept under the asset key, the downloaded one under the file key.
  EXPECT_TRUE(manager().cachedImageForAsset(std::nullopt, stored.id, 160));
  EXPECT_EQ(manager().cachedImageForAsset(urlOf("A1"), std::nullopt, 160), nullptr);
  // The deleted asset was not marked missing: a file id was at hand.
  EXPECT_EQ(manager().missingAssetSet().count(urlOf("A1")), 0u);
}

TEST_F(AssetCacheTest, TheZoomOfEachSizeCodeAndTheSizeItDecodesTo) {
  // A 1280 x 768 photo, asked by its id (no source) or by its gcid ("plimbo").
  const auto stored = backend_->addContent(jpeg(1280, 768, 20), "IMG_Z.JPG");
  struct Case {
    int size;
    std::optional<std::string> source;
    std::string zoom;  // "original": the whole file
  };
  const std::optional<std::string> plimbo("plimbo");
  // Size 7 is not a known code and gets size 0's zoom. Size 3 without a source fetches the whole
  // file, while with a source it gets 125x125.
  const Case cases[] = {{0, {}, "270x270"},      {0, plimbo, "125x125"},   {2, {}, "1200x1200"},
                        {2, plimbo, "512x512"},   {3, {}, "original"},      {3, plimbo, "125x125"},
                        {160, {}, "160x160xz"},   {160, plimbo, "80x80"},   {500, {}, "540x540"},
                        {500, plimbo, "512x512"}, {7, {}, "270x270"},       {7, plimbo, "125x125"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + (c.source ? " with a source" : ""));
    EXPECT_EQ(CAAssetCacheManager::_zoomParamsForAssetSize(c.size, c.source), c.zoom);
    // Emptying the cache and the request log makes each case reach the service and leaves exactly
    // one request to inspect.
    emptyCache();
    hosts_.clearRequests();
    // With a source the gcid is sent as fileIds, otherwise the storage id.
    const std::string id = c.source ? stored.gcid : stored.id;
    Loaded l = load(std::nullopt, id, c.source, c.size);
    ASSERT_TRUE(l.image) << (l.error ? l.error->localizedDescription() : "");
    const auto requests = hosts_.download().requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].queryValue("fileIds"), id);
    if (c.zoom == "original") {
      EXPECT_EQ(requests[0].path, "/rest/1.0/file");
      EXPECT_EQ(l.image->pixelWidth(), 1280);
      EXPECT_EQ(l.image->pixelHeight(), 768);
      continue;
    }
    EXPECT_EQ(requests[0].path, "/rest/1.0/image");
    EXPECT_EQ(requests[0].queryValue("zoom"), c.zoom);
    EXPECT_EQ(requests[0].queryParams.count("source") ? requests[0].queryValue("source") : std::string(),
              c.source.value_or(""));
    // std::stoi reads only the leading number, so "160x160xz" gives 160.
    const int side = std::stoi(c.zoom);
    EXPECT_EQ(l.image->pixelWidth(), side);
    // The photo is 1280 x 768, a ratio of 0.6. For zoom 270 the image is 270 x 162; for zoom 512
    // it is 512 x round(307.2) = 307.
    EXPECT_EQ(l.image->pixelHeight(), static_cast<int>(std::lround(side * 0.6)));
  }
}

TEST_F(AssetCacheTest, ADeletedAssetWithoutAFileIdFailsOnceThroughTheLibraryThenWithoutIt) {
  cameraRoll({});
  // The manager's missing set lives for the process: a URL of this run's own.
  static int run = 0;
  const std::string gone = urlOf("gone" + std::to_string(++run));
  platform::LogCapture log;
  Loaded first = load(gone, std::nullopt, std::nullopt, 160);
  // The first load has no file id and the library has no such photo, so the load fails as missing
  // and the URL is added to the missing set.
  ASSERT_TRUE(first.error);
  EXPECT_TRUE(first.error->is(kCVCAErrorDomain, kCVCAErrorCodeAssetMissing));
  EXPECT_TRUE(first.error->userInfo.isNull());
  EXPECT_FALSE(first.image);
  // The logged text differs from the second load's line, which has a colon; that tells the two
  // failure paths apart.
  EXPECT_TRUE(log.contains("missing fileID for " + gone));
  EXPECT_EQ(manager().missingAssetSet().count(gone), 1u);
  // A library that would fail is not asked again: the same error, the other line.
  manager().localAssetsLibrary()->setBehaviour(platform::ALAssetsLibraryRequest::AssetForURL,
                                               platform::ALAssetsLibraryBehaviour::Fail);
  log.clear();
  Loaded second = load(gone, std::nullopt, std::nullopt, 160);
  ASSERT_TRUE(second.error);
  EXPECT_TRUE(second.error->is(kCVCAErrorDomain, kCVCAErrorCodeAssetMissing));
  EXPECT_TRUE(log.contains("missing fileID for: " + gone));
  // A library that fails hands its own error to a load without a file id.
  Loaded failed = load(urlOf("other"), std::nullopt, std::nullopt, 160);
  ASSERT_TRUE(failed.error);
  EXPECT_EQ(failed.error->domain, platform::ALAssetsLibraryErrorDomain);
  // A known-missing asset with a file id goes straight to the service, each time.
  const auto stored = backend_->addContent(jpeg(320, 320, 30), "IMG_X.JPG");
  // The cache is emptied on each round, so a rising request count shows that the missing mark
  // never stops a load that has a file id.
  for (int i = 1; i <= 2; ++i) {
    emptyCache();
    Loaded l = load(gone, stored.id, std::nullopt, 160);
    ASSERT_TRUE(l.image);
    EXPECT_EQ(backend_->imageRequests(stored.id), i);
  }
  // Nothing at all to load: no handle, nothing called.
  Loaded none;
  // No URL and an empty file id give nothing to load, so no handle is returned and the callback is
  // never called.
  EXPECT_FALSE(manager().downloadAssetURL(std::nullopt, std::string(), std::nullopt, 160, none.done()));
  // A load without a callback is refused too, even when it has a URL.
  EXPECT_FALSE(manager().downloadAssetURL(urlOf("x"), std::nullopt, std::nullopt, 160, {}));
}

TEST_F(AssetCacheTest, ALibraryThatNeverAnswersEndsTheLoadAfterItsLimit) {
  cameraRoll({{"N1", jpeg(200, 200, 40)}});
  manager().localAssetsLibrary()->setBehaviour(platform::ALAssetsLibraryRequest::AssetForURL,
                                               platform::ALAssetsLibraryBehaviour::NeverAnswer);
  Loaded l;
  manager().downloadAssetURL(urlOf("N1"), std::nullopt, std::nullopt, 160, l.done());
  std::shared_ptr<PXExifInfo> exif;
  OptionalError exifError;
  bool exifDone = false;
  manager().fetchExifInfoWithAssetURL(urlOf("N1"), std::nullopt, [&](std::shared_ptr<PXExifInfo> i, OptionalError e) {
    exif = std::move(i);
    exifError = std::move(e);
    exifDone = true;
  });
  const double start = platform::Clock::now();
  // Up to 300 rounds: each round runs the loop briefly, then advances the clock by 1. Both the
  // load and the EXIF fetch must end before the limit runs out.
  for (int i = 0; i < 300 && !(l.calls && exifDone); ++i) {
    loop().runUntil([&] { return l.calls && exifDone; }, 0.02);
    if (!(l.calls && exifDone)) loop().advanceTime(1);
  }
  ASSERT_EQ(l.calls, 1);
  ASSERT_TRUE(exifDone);
  // Elapsed clock time of at least the lookup limit shows the load was ended by the time limit,
  // not answered.
  EXPECT_GE(platform::Clock::now() - start, PhotoProcess::kLookupTimeLimit);
  ASSERT_TRUE(l.error);
  EXPECT_EQ(l.error->localizedDescription(), "The photo library did not answer in time.");
  EXPECT_FALSE(exif);
  ASSERT_TRUE(exifError);
  // The IO queue is free again: once the library answers, the photo loads.
  manager().localAssetsLibrary()->setBehaviour(platform::ALAssetsLibraryRequest::AssetForURL,
                                               platform::ALAssetsLibraryBehaviour::Answer);
  // This load succeeds only if the timed-out lookup left the IO queue free.
  Loaded again = load(urlOf("N1"), std::nullopt, std::nullopt, 160);
  EXPECT_TRUE(again.image);
}

TEST_F(AssetCacheTest, AViewShowsThePlaceholderThenThePhotoAndASecondViewCostsNoRequest) {
  const auto stored = backend_->addContent(jpeg(640, 480, 50), "IMG_V.JPG");
  auto first = imageView();
  Loaded l;
  // A blank storage id: the gcid with the source "plimbo".
  ca_setImageWithAssetURL(*first, std::nullopt, std::string("  "), stored.gcid, placeholder(), 160, l.completed());
  // Until the photo arrives the view shows the 20-wide placeholder, centred.
  EXPECT_EQ(first->image()->size().width, 20);
  EXPECT_EQ(first->contentMode(), platform::ContentMode::Center);
  wait(l);
  ASSERT_TRUE(l.image);
  EXPECT_EQ(first->image(), l.image);
  EXPECT_EQ(first->contentMode(), platform::ContentMode::ScaleAspectFill);
  ui_.settle();
  // The 640 x 480 photo loaded at zoom 80x80 comes back as 80 x 60.
  EXPECT_NE(ui_.dump().find("image=80x60"), std::string::npos) << ui_.dump();
  const auto request = requestsTo(hosts_.download(), "/rest/1.0/image").at(0);
  EXPECT_EQ(request.queryValue("fileIds"), stored.gcid);
  EXPECT_EQ(request.queryValue("source"), "plimbo");
  EXPECT_EQ(request.queryValue("zoom"), "80x80");
  // The same photo in a second view: from memory, at once, without a request.
  auto second = imageView();
  Loaded m;
  ca_setImageWithAssetURL(*second, std::nullopt, std::string("  "), stored.gcid, placeholder(), 160, m.completed());
  // The count is checked without waiting: a memory hit calls the completion before
  // ca_setImageWithAssetURL returns.
  EXPECT_EQ(m.calls, 1);
  EXPECT_EQ(m.type, ImageCacheType::Memory);
  EXPECT_EQ(second->image(), l.image);
  EXPECT_EQ(backend_->imageRequests(stored.gcid), 1);
  // A folder row's file: its storage id, size 160, no source.
  QMFile file;
  file.tesselId = stored.id;
  file.gcid = stored.gcid;
  auto row = imageView();
  setImageWithFile(*row, file, placeholder());
  // Waits for width 160, because the placeholder is 20 wide and does not count as the photo.
  ASSERT_TRUE(loop().runUntil([&] { return row->image() && row->image()->pixelWidth() == 160; }));
  EXPECT_EQ(requestsTo(hosts_.download(), "/rest/1.0/image").back().queryValue("zoom"), "160x160xz");
  EXPECT_EQ(requestsTo(hosts_.download(), "/rest/1.0/image").back().queryParams.count("source"), 0u);
}

TEST_F(AssetCacheTest, ACancelledOrReplacedViewLoadDeliversNothing) {
  // Cancelled while its request is at the service.
  const auto stalled = backend_->addContent(jpeg(300, 300, 60), "IMG_S.JPG");
  hosts_.download().script("GET", "/rest/1.0/image", {.fault = localsvc::Fault::Stall, .times = 1});
  auto view = imageView();
  Loaded cancelled;
  ca_setImageWithAssetURL(*view, std::nullopt, CATesselFile{stalled.id, std::nullopt}, placeholder(), 160,
                          cancelled.completed());
  // Waiting until the request has reached the service makes the cancel happen while the request is
  // in flight.
  ASSERT_TRUE(loop().runUntil([&] { return hosts_.download().requestCount() == 1; }));
  auto handle = ca_currentImageLoad(*view);
  ASSERT_TRUE(handle);
  ca_cancelCurrentImageLoad(*view);
  EXPECT_TRUE(handle->isCancelled());
  EXPECT_FALSE(ca_currentImageLoad(*view));
  // Releasing the stall lets the service answer; the checks below show that this answer is neither
  // delivered nor cached.
  hosts_.download().releaseStalls();
  // The client has let the cancelled request go (its caller told on the main loop).
  ASSERT_TRUE(loop().runUntil([&] { return client_->thumbnailQueue()->operations().empty(); }));
  loop().runUntilIdle();
  EXPECT_EQ(cancelled.calls, 0);
  // The placeholder is still shown after the cancel.
  EXPECT_EQ(view->image()->size().width, 20);
  EXPECT_EQ(manager().cachedImageForAsset(std::nullopt, stalled.id, 160), nullptr);

  // Replaced while the first photo's answer is already on its way to the
  // main loop: only the second photo shows.
  cameraRoll({{"R1", jpeg(300, 200, 70)}, {"R2", jpeg(200, 300, 80)}});
  Loaded older, newer;
  // Size 0, and an empty storage file, so the image is drawn from the camera roll asset.
  ca_setImageWithAssetURL(*view, urlOf("R1"), CATesselFile{}, placeholder(), 0, older.completed());
  cache()->diskSize();      // the disk query of R1 has answered the main loop
  loop().runUntilIdle();    // R1 went to the IO queue
  manager().ioQueue()->sync([] {});  // R1's image is made and posted to the main loop
  ca_setImageWithAssetURL(*view, urlOf("R2"), CATesselFile{}, placeholder(), 0, newer.completed());
  wait(newer);
  loop().runUntilIdle();
  // R1's answer had already been posted to the main loop, yet its completion never runs once R2
  // has replaced it.
  EXPECT_EQ(older.calls, 0);
  ASSERT_TRUE(newer.image);
  EXPECT_EQ(view->image(), newer.image);
  // R2 is 200 x 300, so an upright image shows that the view holds R2 and not R1.
  EXPECT_LT(view->image()->pixelWidth(), view->image()->pixelHeight());  // R2 stands upright
}

TEST_F(AssetCacheTest, AnErrorOrBytesThatAreNoPictureStoreNothing) {
  struct Case {
    const char* name;
    localsvc::ScriptedAnswer answer;
    bool error;
  };
  const Case cases[] = {{"HTTP error", {.status = 500, .body = "boom", .times = 1}, true},
                        {"no picture", {.body = "these are not the bytes of a picture", .times = 1}, false}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new shade for each case gives different stored bytes for each case.
    const auto stored = backend_->addContent(jpeg(100, 100, static_cast<std::uint8_t>(90 + ++n)), "IMG_E.JPG");
    hosts_.download().script("GET", "/rest/1.0/image", c.answer);
    Loaded l = load(std::nullopt, stored.id, std::nullopt, 160);
    EXPECT_FALSE(l.image);
    // An HTTP 500 reports an error. Bytes that are not a picture give neither an image nor an
    // error.
    EXPECT_EQ(l.error.has_value(), c.error);
    EXPECT_EQ(manager().cachedImageForAsset(std::nullopt, stored.id, 160), nullptr);
    // Neither case may leave anything on disk.
    EXPECT_EQ(cache()->diskCount(), 0u);
  }
}

class PhotoAssetCacheTest : public AssetCacheTest {
 protected:
  void TearDown() override {
    // The manager outlives the test, so its registry is rebuilt empty and its missing set is
    // cleared.
    manager().acceptHashKeyedPhoto({}, true);
    manager().emptyMissingAssetURLsAndReturn();
    AssetCacheTest::TearDown();
  }
};

TEST_F(PhotoAssetCacheTest, AStoredPhotoOfACameraRollAssetIsDrawnFromTheAsset) {
  const auto bytes = jpeg(480, 320, 110);
  const auto stored = backend_->addContent(bytes, "IMG_H1.JPG");
  cameraRoll({{"H1", bytes}});
  auto record = PXLocalPhoto::create();
  record->photoID = urlOf("H1");
  record->fastHash = std::string(32, 'e');
  // The registry now maps the 32-character fast hash to H1's URL. PXPhotoAssetURL finds it there,
  // because the photo has no assetURL of its own.
  manager().acceptHashKeyedPhoto({record}, false);
  PXPhoto photo;
  photo.fastHash = std::string(32, 'e');
  photo.tesselId = stored.id;
  auto view = imageView();
  Loaded l;
  setImageWithPhoto(*view, photo, placeholder(), 160, l.completed());
  wait(l);
  ASSERT_TRUE(l.image);
  EXPECT_EQ(l.url, urlOf("H1"));
  EXPECT_EQ(view->image(), l.image);
  // Zero service requests shows the image came from the camera roll copy, even though a storage id
  // was present.
  EXPECT_EQ(backend_->imageRequests(stored.id), 0);
  // The viewer's load of the same photo at size 2.
  Loaded large;
  manager().downloadPhoto(photo, 2, large.done());
  wait(large);
  ASSERT_TRUE(large.image);
  EXPECT_EQ(large.url, urlOf("H1"));
  // At size 2 the asset gives its full 480-pixel width, still with no request to the service.
  EXPECT_EQ(large.image->pixelWidth(), 480);
  EXPECT_EQ(hosts_.download().requestCount(), 0u);
}

TEST_F(PhotoAssetCacheTest, ADeletedCameraRollOnlyPhotoIsReportedMissingOncePerLoad) {
  cameraRoll({});
  std::vector<std::string> announced;
  auto observation = platform::NotificationCenter::defaultCenter().addObserver(
      LocalAssetPhotoMissingNotification, nullptr, nullptr,
      [&](const platform::Notification& n) { announced.push_back(n.userInfo["assetURL"].text()); });
  PXPhoto photo;
  photo.assetURL = urlOf("M1");
  for (int i = 1; i <= 2; ++i) {
    auto view = imageView();
    Loaded l;
    setImageWithPhoto(*view, photo, placeholder(), 160, l.completed());
    wait(l);
    ASSERT_TRUE(l.error);
    EXPECT_TRUE(l.error->is(kCVCAErrorDomain, kCVCAErrorCodeAssetMissing));
    EXPECT_EQ(view->image()->size().width, 20);  // the placeholder stays
    // Each load reports the URL again, so one notification arrives per load, not once per URL.
    EXPECT_EQ(announced.size(), static_cast<std::size_t>(i));
  }
  EXPECT_EQ(announced.back(), urlOf("M1"));
  // The set holds the URL once despite two reports, and taking it leaves the set empty.
  EXPECT_EQ(manager().emptyMissingAssetURLsAndReturn(), (std::set<std::string>{urlOf("M1")}));
  EXPECT_TRUE(manager().emptyMissingAssetURLsAndReturn().empty());
}

TEST_F(PhotoAssetCacheTest, ExifComesFromTheAssetElseFromTheFilesMetadata) {
  const auto stored = backend_->addContent(jpeg(64, 64, 120), "IMG_F.JPG");
  ASSERT_TRUE(backend_->setExt(stored.id, R"({"exif": {"model": "Phone 6", "digitized_time": "null",
      "width": 0, "height": 3000, "latitude": "0", "longitude": "120.155", "exploreTime": "1/60"}})"));
  // The camera roll's photo carries EXIF of its own.
  platform::JPEGOptions options;
  options.properties = platform::Value{{"{TIFF}", platform::Value{{"Model", "Cam"}}},
                                       {"{Exif}", platform::Value{{"ExposureTime", 0.004}}}};
  cameraRoll({{"F1", platform::encodeJPEG(platform::Bitmap::filled(64, 48, {1, 2, 3, 255}), options).value()}});
  struct Case {
    const char* name;
    std::optional<std::string> assetURL;
    std::optional<std::string> device;
    std::optional<std::string> photoSize;
  };
  // H: The asset's own EXIF gives Cam and 64x48. When the asset is gone, the service's record
  // gives Phone 6, with no photo size.
  const Case cases[] = {{"the asset", urlOf("F1"), std::string("Cam"), std::string("64x48")},
                        {"the service", urlOf("F-gone"), std::string("Phone 6"), std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PXPhoto photo;
    photo.assetURL = c.assetURL;
    photo.tesselId = stored.id;
    std::shared_ptr<PXExifInfo> info;
    bool done = false;
    OptionalError error;
    manager().fetchExifInfoWithPhoto(photo, [&](std::shared_ptr<PXExifInfo> i, OptionalError e) {
      // EXIF callbacks must arrive on the main thread, whichever source answered.
      EXPECT_TRUE(platform::isMainThread());
      info = std::move(i);
      error = std::move(e);
      done = true;
    });
    ASSERT_TRUE(loop().runUntil([&] { return done; }, 60));
    ASSERT_TRUE(info);
    EXPECT_FALSE(error);
    EXPECT_EQ(info->device(), c.device);
    EXPECT_EQ(info->photoSize(), c.photoSize);
  }
  // The service's record: a "null" date, a width of 0, latitude 0.
  PXPhoto stored_only;
  stored_only.tesselId = stored.id;
  std::shared_ptr<PXExifInfo> info;
  manager().fetchExifInfoWithPhoto(stored_only, [&](std::shared_ptr<PXExifInfo> i, OptionalError) { info = i; });
  ASSERT_TRUE(loop().runUntil([&] { return info != nullptr; }, 60));
  // The text "null" as a date gives no date at all.
  EXPECT_EQ(info->dateTimeOriginal(), std::nullopt);
  EXPECT_EQ(info->exposure(), "1/60");
  ASSERT_TRUE(info->location());
  // A location exists, but a latitude of 0 does not count as valid GPS info.
  EXPECT_FALSE(info->hasValidGPSInfo());
}

}  // namespace
