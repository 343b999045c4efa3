// The image cache and the image downloads, over real HTTP against the local
// service's image route.
#include "platform/ui/image_cache.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/core/main_loop.h"
#include "platform/core/url_error.h"
#include "platform/foundation/test_support.h"
#include "platform/image/codec.h"
#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/image_downloader.h"
#include "platform/ui/image_view.h"
#include "platform/ui/ui_driver.h"
#include "testing/image_service.h"

using namespace platform;

namespace {

using Rgba = std::array<std::uint8_t, 4>;

// Records one callback: whether it came, and the image, kind and error it brought.
struct Answer {
  bool called = false;
  ImagePtr image;
  ImageCacheType type = ImageCacheType::None;
  OptionalError error;
};

ImagePtr solid(const Color& color, double w = 4, double h = 4) { return Image::withColor(color, Size{w, h}); }

class ImageCacheTest : public ::testing::Test {
 protected:
  // Members such as root are built before this body runs. Resetting the shared slot makes the
  // test's first sharedImageCache call open a new cache instead of reusing one from an earlier
  // test.
  ImageCacheTest() {
    ImageCache::resetSharedImageCache();
    service.addService(images);
    EXPECT_TRUE(service.start());
  }
  ~ImageCacheTest() override {
    // This body runs before the members are destroyed, so the queue drains while root, service and
    // ui still exist.
    ImageCache::sharedImageCache()->diskCount();  // lets the disk work end before the folder goes
    ImageCache::resetSharedImageCache();
  }

  std::string url(const std::string& name) const { return service.baseURL() + localsvc::ImageService::pathFor(name); }
  std::shared_ptr<ImageCache> cache() const { return ImageCache::sharedImageCache(); }

  // The record is shared with the callback, so an answer that arrives after runUntil gives up
  // still writes to live memory. On a timeout the returned copy has called false and kind None.
  Answer query(ImageCache& c, const std::string& key) {
    auto answer = std::make_shared<Answer>();
    c.queryDiskCacheForKey(key, [answer](ImagePtr image, ImageCacheType type) {
      answer->called = true;
      answer->image = image;
      answer->type = type;
    });
    EXPECT_TRUE(MainLoop::shared().runUntil([&] { return answer->called; }));
    return *answer;
  }

  // A load on `view` whose answer lands in the returned record.
  std::shared_ptr<Answer> load(ImageView& view, const std::string& u, ImagePtr placeholder = nullptr) {
    auto answer = std::make_shared<Answer>();
    // The callback can run before setImageWithURL returns: a memory hit and an empty URL are
    // answered at once, which later checks read through called without running the loop.
    view.setImageWithURL(u, std::move(placeholder),
                         [answer](const ImagePtr& image, const OptionalError& error, ImageCacheType type, const std::string&) {
                           answer->called = true;
                           answer->image = image;
                           answer->error = error;
                           answer->type = type;
                         });
    return answer;
  }
  void waitFor(const std::shared_ptr<Answer>& answer) {
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return answer->called; }));
  }
  // Runs the main loop until the service has seen `count` requests: a load
  // asks the disk first and starts its download from the main queue.
  bool requested(std::size_t count) {
    return MainLoop::shared().runUntil([&] { return service.requestCount() >= count; });
  }
  // A stalled answer of the picture `name` (released by `service.releaseStalls()`).
  void stall(const std::string& name) {
    // The scripted answer carries the service's own bytes for the picture, so once released it
    // delivers the same content.
    localsvc::ScriptedAnswer a;
    a.body = images->imageBytes(name);
    a.contentType = "image/png";
    a.fault = localsvc::Fault::Stall;
    service.script("GET", localsvc::ImageService::pathFor(name), a);
  }

  TemporaryRoot root;
  UiDriver ui;
  localsvc::LocalService service;
  std::shared_ptr<localsvc::ImageService> images = std::make_shared<localsvc::ImageService>();
};

}  // namespace

TEST_F(ImageCacheTest, OneURLIsAMissThenAMemoryHitThenADiskHit) {
  const std::string u = url("event.png");
  // A fresh cache has nothing for the URL, so the disk query answers with kind None.
  EXPECT_EQ(query(*cache(), u).type, ImageCacheType::None);

  auto view = std::make_shared<ImageView>();
  auto first = load(*view, u);
  waitFor(first);
  ASSERT_TRUE(first->image);
  EXPECT_EQ(first->type, ImageCacheType::None) << "downloaded";
  EXPECT_EQ(first->image->size(), (Size{40, 20}));
  EXPECT_EQ(view->image(), first->image);
  EXPECT_EQ(images->requestCount("event.png"), 1u);

  EXPECT_EQ(query(*cache(), u).type, ImageCacheType::Memory);
  EXPECT_EQ(cache()->diskCount(), 1u);
  EXPECT_EQ(cache()->diskSize(), static_cast<std::int64_t>(images->imageBytes("event.png").size()))
      << "the downloaded bytes are the disk form";

  // Emptying memory sends the next query through the serial queue to the file; the red first pixel
  // shows the file holds the downloaded picture.
  cache()->clearMemory();
  Answer disk = query(*cache(), u);
  EXPECT_EQ(disk.type, ImageCacheType::Disk);
  ASSERT_TRUE(disk.image);
  EXPECT_EQ(disk.image->bitmap().rgba(0, 0), (Rgba{255, 0, 0, 255}));

  // Now in memory again: a second view gets it at once, without a request.
  auto other = std::make_shared<ImageView>();
  auto second = load(*other, u);
  // called is already true without running the main loop, so a memory hit reaches the view's
  // callback synchronously.
  EXPECT_TRUE(second->called);
  EXPECT_EQ(second->type, ImageCacheType::Memory);
  EXPECT_EQ(images->requestCount("event.png"), 1u);

  Application::shared().deliverMemoryWarning();
  ui.settle();
  EXPECT_EQ(cache()->imageFromMemoryCacheForKey(u), nullptr) << "a memory warning empties memory";
  EXPECT_EQ(cache()->diskCount(), 1u) << "and only memory";
  // With memory empty, this read goes to the file that the warning left in place.
  EXPECT_TRUE(cache()->imageFromDiskCacheForKey(u));
}

TEST_F(ImageCacheTest, AgeLimitRunsOnVirtualTimeAndTheSizeLimitHolds) {
  auto c = ImageCache::create("limits");
  c->setMaxCacheAge(100);
  c->storeImage(solid(Color::redColor()), "old", true);
  // diskCount waits for the queued write, so "old" gets its stored time before the clock moves.
  EXPECT_EQ(c->diskCount(), 1u);
  ui.advance(50);
  c->storeImage(solid(Color::whiteColor()), "young", true);
  EXPECT_EQ(c->diskCount(), 2u);
  ui.advance(60);  // "old" is 110 s old, "young" 60 s

  bool cleaned = false;
  c->cleanDisk([&] { cleaned = true; });
  // cleanDisk answers on the main queue, so the loop runs until the flag is set; clearMemory makes
  // the reads that follow reach the disk.
  ASSERT_TRUE(MainLoop::shared().runUntil([&] { return cleaned; }));
  c->clearMemory();
  EXPECT_EQ(c->diskCount(), 1u);
  EXPECT_EQ(c->imageFromDiskCacheForKey("old"), nullptr);
  EXPECT_TRUE(c->imageFromDiskCacheForKey("young"));

  // Entering the background cleans too.
  ui.advance(50);
  // After the extra 50 seconds "young" is 110 seconds old, past the limit, so the clean that runs
  // on entering the background empties the disk.
  Application::shared().setApplicationState(ApplicationState::Background);
  ui.settle();
  EXPECT_EQ(c->diskCount(), 0u);

  // Size: three pictures of s bytes under a limit of 2.5 s keep the two newest.
  const Bytes png = *imagePNGRepresentation(*solid(Color::redColor()));
  const auto s = static_cast<std::int64_t>(png.size());
  // With s = 70, for example, the limit is 175: "a" and "b" make 140, "c" brings 210, so trimTo
  // removes "a", the oldest, and leaves 140.
  c->setMaxCacheSize(s * 5 / 2);
  for (const char* key : {"a", "b", "c"}) {
    c->storeImage(solid(Color::redColor()), png, key);
    // Waiting for each write before the clock moves one second gives a, b and c distinct, rising
    // stored times, which fixes the trim order.
    c->diskCount();
    ui.advance(1);
  }
  EXPECT_EQ(c->diskCount(), 2u);
  EXPECT_LE(c->diskSize(), c->maxCacheSize());
  c->clearMemory();
  EXPECT_EQ(c->imageFromDiskCacheForKey("a"), nullptr) << "the oldest went";
  EXPECT_TRUE(c->imageFromDiskCacheForKey("c"));
}

TEST_F(ImageCacheTest, TheIndexSurvivesAReopenAndClearDiskEmptiesIt) {
  auto c = ImageCache::create("reopen");
  c->setMaxCacheAge(100);
  c->storeImage(solid(Color::redColor()), "kept", true);
  EXPECT_EQ(c->diskCount(), 1u);
  // The diskCount above flushed the index, so index.json already holds "kept" and its stored time
  // when the cache is dropped.
  c.reset();
  ui.advance(150);

  auto again = ImageCache::create("reopen");
  again->setMaxCacheAge(100);
  EXPECT_EQ(again->diskCount(), 1u);
  bool cleaned = false;
  again->cleanDisk([&] { cleaned = true; });
  ASSERT_TRUE(MainLoop::shared().runUntil([&] { return cleaned; }));
  // Had the time been lost, loadIndex would take the file as stored now, at age 0, and this clean,
  // run 150 seconds later, would keep it.
  EXPECT_EQ(again->diskCount(), 0u) << "its stored time came back from the index";

  again->storeImage(solid(Color::redColor()), "x", true);
  again->storeImage(solid(Color::redColor()), "y", true);
  bool cleared = false;
  again->clearDisk([&] { cleared = true; });
  ASSERT_TRUE(MainLoop::shared().runUntil([&] { return cleared; }));
  EXPECT_EQ(again->diskCount(), 0u);
  EXPECT_EQ(again->diskSize(), 0);
}

TEST_F(ImageCacheTest, ACancelledQueryCallsNothing) {
  auto c = ImageCache::create("cancel");
  c->storeImage(solid(Color::redColor()), "k", true);
  c->clearMemory();
  bool called = false;
  auto q = c->queryDiskCacheForKey("k", [&](ImagePtr, ImageCacheType) { called = true; });
  // The cancel comes before the main loop runs. The later query's disk job is queued behind the
  // cancelled one on the serial queue, so by the time its answer arrives the cancelled job has had
  // its turn.
  q->cancel();
  EXPECT_EQ(query(*c, "k").type, ImageCacheType::Disk) << "a later query still answers";
  EXPECT_FALSE(called);
}

TEST_F(ImageCacheTest, TwoViewsAskingOneURLMakeOneRequest) {
  // The stall keeps the first transfer open, so the second load arrives while it is still in
  // flight.
  stall("event.png");
  auto a = std::make_shared<ImageView>();
  auto b = std::make_shared<ImageView>();
  auto first = load(*a, url("event.png"));
  auto second = load(*b, url("event.png"));
  ASSERT_TRUE(requested(1));
  cache()->diskCount();  // the second view's disk miss has been answered ...
  ui.settle();           // ... and has joined the transfer
  service.releaseStalls();
  waitFor(first);
  waitFor(second);
  EXPECT_EQ(images->requestCount("event.png"), 1u);
  EXPECT_EQ(a->image(), b->image());
  EXPECT_TRUE(a->image());
}

TEST_F(ImageCacheTest, ALaterLoadCancelsTheEarlierWhoseImageNeverShows) {
  images->addImage("slow.png", *[] {
    auto bytes = imagePNGRepresentation(*solid(Color::rgba(0, 1, 0)));
    return std::optional<std::string>(std::string(bytes->begin(), bytes->end()));
  }(), "image/png");
  stall("slow.png");
  ImagePtr placeholder = solid(Color::grayColor())->withName("placeholder");
  auto reused = std::make_shared<ImageView>();  // a cell's image view, reused for another row
  auto other = std::make_shared<ImageView>();
  auto stale = load(*reused, url("slow.png"), placeholder);
  auto kept = load(*other, url("slow.png"));
  EXPECT_EQ(reused->image(), placeholder) << "the placeholder at once";
  ASSERT_TRUE(requested(1));

  // Loading another URL into the same view drops that view's pending load. "event.png" is not
  // stalled, so it answers while "slow.png" still hangs.
  auto fresh = load(*reused, url("event.png"), placeholder);
  waitFor(fresh);
  service.releaseStalls();
  waitFor(kept);  // the shared transfer ends for the requester that stayed
  ui.settle();
  EXPECT_FALSE(stale->called) << "the cancelled load calls nothing";
  EXPECT_EQ(reused->image(), fresh->image);
  EXPECT_EQ(reused->image()->bitmap().rgba(0, 0), (Rgba{255, 0, 0, 255}));
  // The reused view left the shared transfer, but "other" stayed on it, so "slow.png" was fetched
  // only once.
  EXPECT_EQ(images->requestCount("slow.png"), 1u);

  // The last requester leaving cancels the transfer itself.
  stall("event2.png");
  images->addImage("event2.png", images->imageBytes("event.png"), "image/png");
  auto downloader = ImageDownloader::sharedDownloader();
  bool called = false;
  const std::size_t before = service.requestCount();
  auto token = downloader->downloadImageWithURL(url("event2.png"), [&](ImagePtr, Bytes, OptionalError) { called = true; });
  ASSERT_TRUE(requested(before + 1));
  // One requester makes one transfer. Cancelling its token removes the transfer, and the stall
  // released afterwards calls nothing.
  EXPECT_EQ(downloader->transferCount(), 1u);
  token->cancel();
  EXPECT_EQ(downloader->transferCount(), 0u);
  service.releaseStalls();
  ui.settle();
  EXPECT_FALSE(called);
}

TEST_F(ImageCacheTest, AFailedDownloadLeavesThePlaceholder) {
  images->addImage("bad.png", "not a picture", "image/png");
  struct Case {
    std::string name;
    const char* domain;
  };
  // A missing picture fails in the URL error domain, and bytes that don't decode fail in the image
  // error domain. In both cases the placeholder stays and nothing is stored in memory.
  for (const Case& c : {Case{"missing.png", kURLErrorDomain}, Case{"bad.png", "PlatformImageErrorDomain"}}) {
    ImagePtr placeholder = solid(Color::grayColor())->withName("active_account_banner");
    auto view = std::make_shared<ImageView>();
    auto answer = load(*view, url(c.name), placeholder);
    waitFor(answer);
    EXPECT_EQ(answer->image, nullptr) << c.name;
    ASSERT_TRUE(answer->error) << c.name;
    EXPECT_EQ(answer->error->domain, c.domain) << c.name;
    EXPECT_EQ(view->image(), placeholder) << c.name;
    EXPECT_EQ(cache()->imageFromMemoryCacheForKey(url(c.name)), nullptr) << c.name << ": nothing stored";
  }
  auto view = std::make_shared<ImageView>();
  // An empty URL is refused at once: called is true without running the loop, and the error
  // carries the bad-URL code.
  auto empty = load(*view, "");
  EXPECT_TRUE(empty->called);
  ASSERT_TRUE(empty->error);
  EXPECT_EQ(empty->error->code, kURLErrorBadURL);
}

TEST_F(ImageCacheTest, AButtonLoadsTheImageOfAState) {
  auto button = std::make_shared<Button>(Rect::make(0, 0, 100, 40));
  button->setTitle("Go", kControlStateNormal);
  ui.window().addSubview(button);
  auto answer = std::make_shared<Answer>();
  // The picture is loaded for the normal state. After settle lays the button out, the image view
  // sits first and the title starts at its right edge.
  button->setImageWithURL(url("checkcode.png"), kControlStateNormal, nullptr,
                          [answer](const ImagePtr& image, const OptionalError&, ImageCacheType, const std::string&) {
                            answer->called = true;
                            answer->image = image;
                          });
  waitFor(answer);
  ui.settle();
  EXPECT_EQ(button->currentImage(), answer->image);
  EXPECT_EQ(button->imageView().frame().size, (Size{80, 30}));
  EXPECT_EQ(button->titleLabel().frame().minX(), button->imageView().frame().maxX()) << "image then title";
}
