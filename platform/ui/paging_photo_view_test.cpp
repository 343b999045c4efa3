// The paging photo view over many images, driven as a person would: pages
// realised around the centre and reused, late images, the centre page set
// by code and by a drag, and the zooming page's taps.
#include "platform/ui/paging_photo_view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/ui/ui_driver.h"

using namespace platform;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

ImagePtr namedImage(const std::string& name, Size size = {40, 30}) {
  return Image::withColor(Color::white(0.5), size)->withName(name);
}

// Pages from the pool, else new ones; a thumbnail for even indexes, none
// for odd ones (the loading image shows).
class Photos : public PagingPhotoViewDataSource, public PagingPhotoViewDelegate {
 public:
  std::size_t count = 100;
  int created = 0;
  int reused = 0;
  std::vector<std::size_t> imagesAsked;
  std::vector<std::string> heard;

  std::size_t numberOfPagesInPhotoView(PagingPhotoView&) override { return count; }
  std::shared_ptr<ZoomingPhotoPage> photoViewPageAtIndex(PagingPhotoView& view, std::size_t) override {
    if (auto page = view.dequeueReusablePageWithIdentifier("photoPage")) {
      ++reused;
      return page;
    }
    ++created;
    return std::make_shared<ZoomingPhotoPage>("photoPage");
  }
  ImagePtr photoViewImageAtIndex(PagingPhotoView&, std::size_t index, PhotoImageKind& kind) override {
    imagesAsked.push_back(index);
    if (index % 2) return nullptr;
    kind = PhotoImageKind::Thumbnail;
    return namedImage("thumb-" + std::to_string(index));
  }
  void photoViewDidChangeCenterPage(PagingPhotoView&, std::size_t index) override {
    heard.push_back("centre " + std::to_string(index));
  }
  void photoViewDidSingleTap(PagingPhotoView&, std::size_t index) override {
    heard.push_back("single tap " + std::to_string(index));
  }
  void photoViewDidZoom(PagingPhotoView&, std::size_t index, double scale) override {
    heard.push_back("zoom " + std::to_string(index) + " " + formatNumber(scale));
  }
};

class PagingPhotoViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view = std::make_shared<PagingPhotoView>(ui.window().bounds());
    view->setDataSource(photos);
    view->setDelegate(photos);
    view->setLoadingImage(namedImage("loading"));
    ui.window().addSubview(view);
    ui.settle();
  }

  // The indexes of the pages in the window, checked against the pager's own list.
  std::vector<std::size_t> shownPages() const {
    std::vector<std::size_t> indexes;
    for (auto* page : ui.find<ZoomingPhotoPage>()) indexes.push_back(page->index());
    std::sort(indexes.begin(), indexes.end());
    EXPECT_EQ(indexes.size(), view->realisedPages().size());
    return indexes;
  }
  std::string dumpOf(std::size_t index) const {
    auto* page = view->pageAtIndex(index);
    return page ? UiDriver::dump(*page) : std::string("not realised");
  }
  void dragOnePage(double direction) {
    ui.drag(view->scrollView(), Point{-60 * direction, 0}, Point{-600 * direction, 0});
    ui.advance(kScrollDecelerationDuration);
  }

  UiDriver ui;
  std::shared_ptr<Photos> photos = std::make_shared<Photos>();
  std::shared_ptr<PagingPhotoView> view;
};

TEST_F(PagingPhotoViewTest, OnlyTheCentrePageAndItsNeighboursAreRealisedAndPagingForwardReusesThem) {
  EXPECT_THAT(shownPages(), ElementsAre(0, 1));
  EXPECT_THAT(ui.dump(), HasSubstr("PagingPhotoView {{0, 0}, {375, 667}} page=0 pages=100"));
  EXPECT_THAT(dumpOf(0), HasSubstr("image=\"thumb-0\""));
  EXPECT_THAT(dumpOf(1), HasSubstr("image=\"loading\""));
  EXPECT_THAT(dumpOf(1), HasSubstr("index=1 loading"));

  view->setCenterPageIndex(50);
  ui.settle();
  EXPECT_THAT(shownPages(), ElementsAre(49, 50, 51));
  EXPECT_EQ(view->scrollView().contentOffset(), (Point{50 * 375.0, 0}));
  EXPECT_THAT(dumpOf(50), HasSubstr("ZoomingPhotoPage {{18750, 0}, {375, 667}} index=50 thumbnail"));
  EXPECT_EQ(photos->created, 3);

  for (std::size_t next = 51; next <= 60; ++next) {
    dragOnePage(+1);
    EXPECT_EQ(view->centerPageIndex(), next);
    EXPECT_THAT(shownPages(), ElementsAre(next - 1, next, next + 1));
    EXPECT_LE(view->pooledPageCount(), 1u);
  }
  // Ten pages forward made no page: each came from the pool.
  EXPECT_EQ(photos->created, 3);
  EXPECT_EQ(photos->reused, 2 + 10);
  // A pooled page comes back clean: no zoom, the new index's image.
  EXPECT_THAT(dumpOf(61), HasSubstr("index=61 loading"));
  EXPECT_THAT(dumpOf(60), HasSubstr("image=\"thumb-60\""));

  // The end of the list: the last page and one neighbour.
  view->setCenterPageIndex(500);
  ui.settle();
  EXPECT_EQ(view->centerPageIndex(), 99u);
  EXPECT_THAT(shownPages(), ElementsAre(98, 99));
}

TEST_F(PagingPhotoViewTest, ALateImageReplacesItsPagesThumbnailAndIsIgnoredForAPageScrolledAway) {
  view->setCenterPageIndex(10);
  ui.settle();
  view->setLateImage(10, namedImage("full-10"));
  view->setLateImage(11, namedImage("full-11"));  // over the loading image
  ui.settle();
  EXPECT_THAT(dumpOf(10), HasSubstr("index=10 full"));
  EXPECT_THAT(dumpOf(10), HasSubstr("image=\"full-10\""));
  EXPECT_THAT(dumpOf(11), HasSubstr("image=\"full-11\""));
  // A full image stays: a second late image does not reset the page.
  view->setLateImage(10, namedImage("again"));
  EXPECT_THAT(dumpOf(10), HasSubstr("image=\"full-10\""));

  // Page 20 is not realised: its late image goes nowhere, and when it
  // comes into view the data source is asked again.
  view->setLateImage(20, namedImage("full-20"));
  view->setCenterPageIndex(20);
  ui.settle();
  EXPECT_THAT(dumpOf(20), HasSubstr("image=\"thumb-20\""));
  EXPECT_THAT(dumpOf(20), HasSubstr("thumbnail"));
  EXPECT_EQ(std::count(photos->imagesAsked.begin(), photos->imagesAsked.end(), 20u), 1);
  // Scrolled away, page 10's full image is gone with it.
  view->setLateImage(10, namedImage("late-10"));
  view->setCenterPageIndex(10);
  ui.settle();
  EXPECT_THAT(dumpOf(10), HasSubstr("image=\"thumb-10\""));
}

TEST_F(PagingPhotoViewTest, TheCentrePageSetWithoutScrollingChangesTheIndexAndAnnouncesItOnce) {
  view->setCenterPageIndex(7, false);
  EXPECT_EQ(view->centerPageIndex(), 7u);
  EXPECT_EQ(view->scrollView().contentOffset(), (Point{7 * 375.0, 0}));
  EXPECT_THAT(photos->heard, ElementsAre("centre 7"));
  view->setCenterPageIndex(7, false);
  ui.settle();
  EXPECT_THAT(photos->heard, ElementsAre("centre 7"));

  // A reload after the list shrank below the centre clamps it, once.
  photos->count = 5;
  view->reloadData();
  ui.settle();
  EXPECT_EQ(view->centerPageIndex(), 4u);
  EXPECT_THAT(photos->heard, ElementsAre("centre 7", "centre 4"));
  EXPECT_THAT(shownPages(), ElementsAre(3, 4));
  EXPECT_EQ(view->scrollView().contentSize(), (Size{5 * 375.0, 667}));
}

TEST_F(PagingPhotoViewTest, ADragWithAPagingVelocityMovesExactlyOnePageInItsDirection) {
  view->setCenterPageIndex(5);
  ui.settle();
  photos->heard.clear();

  dragOnePage(+1);
  EXPECT_EQ(view->centerPageIndex(), 6u);
  EXPECT_EQ(view->scrollView().contentOffset(), (Point{6 * 375.0, 0}));
  dragOnePage(-1);
  dragOnePage(-1);
  EXPECT_EQ(view->scrollView().contentOffset(), (Point{4 * 375.0, 0}));
  EXPECT_THAT(photos->heard, ElementsAre("centre 6", "centre 5", "centre 4"));

  // A long fast drag still moves one page; a short one lifted at rest none.
  ui.drag(view->scrollView(), Point{-150, 0}, Point{-3000, 0});
  ui.advance(kScrollDecelerationDuration);
  EXPECT_EQ(view->scrollView().contentOffset(), (Point{5 * 375.0, 0}));
  ui.drag(view->scrollView(), Point{-60, 0});
  ui.advance(kScrollDecelerationDuration);
  EXPECT_EQ(view->scrollView().contentOffset(), (Point{5 * 375.0, 0}));
  EXPECT_THAT(photos->heard, ElementsAre("centre 6", "centre 5", "centre 4", "centre 5"));
}

TEST_F(PagingPhotoViewTest, ADoubleTapZoomsInAtThePointAndOutAgainAndASingleTapIsToldOnceAfterTheInterval) {
  view->setCenterPageIndex(2);
  ui.settle();
  photos->heard.clear();
  ZoomingPhotoPage& page = *view->centerPage();
  int handled = 0;
  page.setSingleTapHandler([&handled](ZoomingPhotoPage&) { ++handled; });
  ScrollView& zoom = page.zoomingScrollView();

  ui.tap(zoom, Point{100, 200});
  ui.tap(zoom, Point{100, 200});
  ui.advance(kScrollAnimationDuration + kDoubleTapInterval);
  EXPECT_EQ(zoom.zoomScale(), kPhotoPageDoubleTapZoomScale);
  // The tapped point stays under the finger: the offset is 2 x point - half the page.
  EXPECT_NEAR(zoom.contentOffset().x, 2 * 100 - 375 / 2.0, 1e-6);
  EXPECT_NEAR(zoom.contentOffset().y, 2 * 200 - 667 / 2.0, 1e-6);
  EXPECT_THAT(UiDriver::dump(page), HasSubstr("zoom=2"));
  EXPECT_EQ(photos->heard.back(), "zoom 2 2");
  EXPECT_EQ(handled, 0);

  // Points of the bounds, which the zoom moved.
  const Point at{zoom.contentOffset().x + 50, zoom.contentOffset().y + 50};
  ui.tap(zoom, at);
  ui.tap(zoom, at);
  ui.advance(kScrollAnimationDuration + kDoubleTapInterval);
  EXPECT_EQ(zoom.zoomScale(), 1);
  EXPECT_EQ(photos->heard.back(), "zoom 2 1");
  EXPECT_EQ(handled, 0);
  EXPECT_EQ(std::count_if(photos->heard.begin(), photos->heard.end(),
                          [](const std::string& s) { return s.starts_with("single"); }),
            0);

  photos->heard.clear();
  ui.tap(zoom);
  ui.advance(kDoubleTapInterval * 0.9);
  EXPECT_EQ(handled, 0);
  EXPECT_TRUE(photos->heard.empty());
  ui.advance(kDoubleTapInterval * 0.2);
  EXPECT_EQ(handled, 1);
  EXPECT_THAT(photos->heard, ElementsAre("single tap 2"));
  ui.advance(1);
  EXPECT_EQ(handled, 1);
}

}  // namespace
