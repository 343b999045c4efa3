/*
 * Implements a horizontally paging photo viewer. PagingPhotoView lays its photos side by side in a
 * paging scroll view and realises only the centre page and its neighbours from the data source;
 * pages leaving that range are reset and pooled by reuse identifier for
 * `dequeueReusablePageWithIdentifier`. Each ZoomingPhotoPage wraps an image view in its own
 * zooming scroll view; taps and zooms go back through the page's `pager_` link to the pager's
 * delegate. The `tiling_` flag keeps the pager's own offset changes from being taken as user
 * scrolls.
 */
#include "platform/ui/paging_photo_view.h"

#include <algorithm>
#include <cmath>

#include "platform/core/check.h"

namespace platform {

// ---------------------------------------------------------------- the page

// The page's zooming scroll view asks it for the view that zooms.
class ZoomingPhotoPage::ZoomDelegate : public ScrollViewDelegate {
 public:
  explicit ZoomDelegate(ZoomingPhotoPage& page) : page_(page) {}
  View* viewForZoomingInScrollView(ScrollView&) override { return page_.imageView_.get(); }
  void scrollViewDidZoom(ScrollView&) override {
    // Only a page attached to a pager reports zooms; recycled pages have no pager.
    if (page_.pager_) page_.pager_->pageZoomed(page_);
  }

 private:
  ZoomingPhotoPage& page_;
};

ZoomingPhotoPage::ZoomingPhotoPage(std::string reuseIdentifier) : reuseIdentifier_(std::move(reuseIdentifier)) {
  zoomView_ = std::make_shared<ScrollView>();
  // Scale 1 is the unzoomed fit, and layoutSubviews sizes the image only at that scale.
  zoomView_->setMinimumZoomScale(1);
  zoomView_->setMaximumZoomScale(kPhotoPageMaximumZoomScale);
  zoomView_->setShowsHorizontalScrollIndicator(false);
  zoomView_->setShowsVerticalScrollIndicator(false);
  zoomDelegate_ = std::make_shared<ZoomDelegate>(*this);
  zoomView_->setDelegate(zoomDelegate_);
  imageView_ = std::make_shared<ImageView>();
  imageView_->setContentMode(ContentMode::ScaleAspectFit);
  zoomView_->addSubview(imageView_);
  addSubview(zoomView_);

  // The recognisers live in the page's own scroll view, so they never
  // outlive the page they call.
  doubleTap_ = std::make_shared<TapGestureRecognizer>([this](GestureRecognizer& r) { doubleTapped(r); });
  doubleTap_->numberOfTapsRequired = 2;
  singleTap_ = std::make_shared<TapGestureRecognizer>([this](GestureRecognizer&) { singleTapped(); });
  // Single taps wait for the double-tap recogniser to fail, so a double tap never also fires a
  // single tap.
  singleTap_->requireGestureRecognizerToFail(doubleTap_);
  zoomView_->addGestureRecognizer(doubleTap_);
  zoomView_->addGestureRecognizer(singleTap_);
}

ZoomingPhotoPage::~ZoomingPhotoPage() = default;

void ZoomingPhotoPage::setImage(ImagePtr image, PhotoImageKind kind) {
  // The zoom goes back to 1 before the image changes, so the next layout fits the new image to the
  // page.
  zoomView_->setZoomScale(1);
  imageView_->setImage(std::move(image));
  kind_ = kind;
  setNeedsLayout();
}

void ZoomingPhotoPage::prepareForReuse() { setImage(nullptr, PhotoImageKind::Loading); }

void ZoomingPhotoPage::layoutSubviews() {
  View::layoutSubviews();
  const Rect area{{0, 0}, bounds().size};
  zoomView_->setFrame(area);
  // While zoomed, the scroll view owns the image frame and content size; resetting them here would
  // undo the zoom.
  if (zoomView_->zoomScale() == 1) {
    imageView_->setFrame(area);
    zoomView_->setContentSize(area.size);
  }
}

void ZoomingPhotoPage::dumpFacts(std::vector<std::string>& facts) const {
  View::dumpFacts(facts);
  facts.push_back("index=" + std::to_string(index_));
  facts.push_back(kind_ == PhotoImageKind::Full ? "full" : kind_ == PhotoImageKind::Thumbnail ? "thumbnail" : "loading");
}

void ZoomingPhotoPage::singleTapped() {
  if (singleTapHandler_) singleTapHandler_(*this);
  if (pager_) pager_->pageSingleTapped(*this);
}

void ZoomingPhotoPage::doubleTapped(GestureRecognizer& recognizer) {
  // When zoomed in, a double tap zooms back out, animated. Otherwise it zooms to a rect centred on
  // the tap, of the visible size divided by the double-tap scale; with a 375 × 667 page and a
  // scale of 2, that is 187.5 × 333.5.
  if (zoomView_->zoomScale() > zoomView_->minimumZoomScale()) {
    zoomView_->setZoomScale(zoomView_->minimumZoomScale(), true);
    return;
  }
  const Point at = recognizer.locationInView(imageView_.get());
  const Size shown = zoomView_->bounds().size;
  const double w = shown.width / kPhotoPageDoubleTapZoomScale, h = shown.height / kPhotoPageDoubleTapZoomScale;
  zoomView_->zoomToRect(Rect::make(at.x - w / 2, at.y - h / 2, w, h), true);
}

// ---------------------------------------------------------------- the pager

class PagingPhotoView::ScrollDelegate : public ScrollViewDelegate {
 public:
  explicit ScrollDelegate(PagingPhotoView& view) : view_(view) {}
  void scrollViewDidScroll(ScrollView&) override { view_.didScroll(); }

 private:
  PagingPhotoView& view_;
};

PagingPhotoView::PagingPhotoView() : PagingPhotoView(Rect{}) {}

PagingPhotoView::PagingPhotoView(const Rect& frame) : View(frame) {
  scrollView_ = std::make_shared<ScrollView>(Rect{{0, 0}, frame.size});
  scrollView_->setPagingEnabled(true);
  scrollView_->setShowsHorizontalScrollIndicator(false);
  scrollView_->setShowsVerticalScrollIndicator(false);
  scrollDelegate_ = std::make_shared<ScrollDelegate>(*this);
  scrollView_->setDelegate(scrollDelegate_);
  addSubview(scrollView_);
}

PagingPhotoView::~PagingPhotoView() {
  // Pages still held elsewhere must not call back into a destroyed pager.
  for (auto& [index, page] : realised_) page->pager_ = nullptr;
}

std::size_t PagingPhotoView::centreFromOffset() const {
  const double width = bounds().size.width;
  if (width <= 0 || count_ == 0) return 0;
  // Picks the nearest page by offset: offset 560 on a 375-wide view gives 1.49, which rounds to
  // page 1 and is then clamped to the last page.
  const double page = std::round(scrollView_->contentOffset().x / width);
  return static_cast<std::size_t>(std::clamp(page, 0.0, static_cast<double>(count_ - 1)));
}

void PagingPhotoView::didScroll() {
  // Skips scrolls the pager causes itself while tiling, scrolls before the first load, and scrolls
  // at zero width.
  if (tiling_ || !loaded_ || bounds().size.width <= 0) return;
  const std::size_t centre = centreFromOffset();
  if (centre == center_) return;
  center_ = centre;
  tile();
  // Pages beside the new centre go back to unzoomed, so they are not found zoomed when scrolled
  // back to.
  for (auto& [index, page] : realised_) {
    if (index != center_ && page->zoomingScrollView().zoomScale() != 1) page->zoomingScrollView().setZoomScale(1);
  }
  if (auto d = delegate()) d->photoViewDidChangeCenterPage(*this, center_);
}

void PagingPhotoView::setCenterPageIndex(std::size_t index, bool scroll) {
  // The index is clamped to the last page; with no pages it is kept as given.
  if (count_ > 0) index = std::min(index, count_ - 1);
  const double width = bounds().size.width;
  // Before the first load or without a width, only the index is stored; reloadData places the
  // offset from it.
  if (!loaded_ || width <= 0) {
    // Placed when the pager is laid out.
    const bool changed = index != center_;
    center_ = index;
    if (changed) {
      if (auto d = delegate()) d->photoViewDidChangeCenterPage(*this, center_);
    }
    return;
  }
  scrollView_->setContentOffset(Point{static_cast<double>(index) * width, 0}, scroll);
}

void PagingPhotoView::reloadData() {
  while (!realised_.empty()) recycle(realised_.begin()->first);
  auto source = dataSource();
  count_ = source ? source->numberOfPagesInPhotoView(*this) : 0;
  loaded_ = true;
  bool changed = false;
  // A centre past a shrunk count moves to the last page; the delegate hears of it only after
  // tiling.
  if (count_ > 0 && center_ >= count_) {
    center_ = count_ - 1;
    changed = true;
  }
  const Size size = bounds().size;
  // Guards didScroll while the pager resets its own offset.
  tiling_ = true;
  scrollView_->setContentSize(Size{static_cast<double>(count_) * size.width, size.height});
  scrollView_->setContentOffset(Point{static_cast<double>(center_) * size.width, 0});
  tiling_ = false;
  // Recorded so that layoutSubviews redoes the layout only when the size changes.
  laidOutSize_ = size;
  tile();
  if (changed) {
    if (auto d = delegate()) d->photoViewDidChangeCenterPage(*this, center_);
  }
}

void PagingPhotoView::layoutSubviews() {
  View::layoutSubviews();
  const Size size = bounds().size;
  scrollView_->setFrame(Rect{{0, 0}, size});
  // The first layout loads the data.
  if (!loaded_) {
    reloadData();
    return;
  }
  // On a new size, the content and page frames are rescaled so that the same centre page stays in
  // view.
  if (size != laidOutSize_) {
    laidOutSize_ = size;
    tiling_ = true;
    scrollView_->setContentSize(Size{static_cast<double>(count_) * size.width, size.height});
    scrollView_->setContentOffset(Point{static_cast<double>(center_) * size.width, 0});
    tiling_ = false;
    for (auto& [index, page] : realised_) {
      page->setFrame(Rect::make(static_cast<double>(index) * size.width, 0, size.width, size.height));
    }
    tile();
  }
}

void PagingPhotoView::tile() {
  if (bounds().size.width <= 0) return;
  std::vector<std::size_t> wanted;
  if (count_ > 0) {
    // The wanted pages are the centre and its neighbours, clipped to 0..count-1: centre 0 of 5
    // gives 0 and 1, centre 4 gives 3 and 4, and a single page gives 0.
    for (std::size_t i = center_ == 0 ? 0 : center_ - 1; i <= std::min(center_ + 1, count_ - 1); ++i) {
      wanted.push_back(i);
    }
  }
  // Collected first, as recycle erases from realised_.
  std::vector<std::size_t> gone;
  for (auto& [index, page] : realised_) {
    if (std::find(wanted.begin(), wanted.end(), index) == wanted.end()) gone.push_back(index);
  }
  for (std::size_t index : gone) recycle(index);
  for (std::size_t index : wanted) {
    if (!realised_.count(index)) realise(index);
  }
}

void PagingPhotoView::recycle(std::size_t index) {
  auto it = realised_.find(index);
  if (it == realised_.end()) return;
  auto page = it->second;
  realised_.erase(it);
  page->removeFromSuperview();
  page->pager_ = nullptr;
  // The reset page shows nothing and is marked Loading; it joins the pool of its own reuse
  // identifier.
  page->prepareForReuse();
  pool_[page->reuseIdentifier()].push_back(std::move(page));
}

void PagingPhotoView::realise(std::size_t index) {
  auto source = dataSource();
  if (!source) return;
  auto page = source->photoViewPageAtIndex(*this, index);
  if (!page) return;
  const Size size = bounds().size;
  page->index_ = index;
  page->setFrame(Rect::make(static_cast<double>(index) * size.width, 0, size.width, size.height));
  // The data source may change kind; any answer other than Full is kept as Thumbnail, and no image
  // shows the loading image.
  PhotoImageKind kind = PhotoImageKind::Thumbnail;
  ImagePtr image = source->photoViewImageAtIndex(*this, index, kind);
  if (image) {
    page->setImage(std::move(image), kind == PhotoImageKind::Full ? PhotoImageKind::Full : PhotoImageKind::Thumbnail);
  } else {
    page->setImage(loadingImage_, PhotoImageKind::Loading);
  }
  page->pager_ = this;
  realised_[index] = page;
  scrollView_->addSubview(page);
}

std::shared_ptr<ZoomingPhotoPage> PagingPhotoView::dequeueReusablePageWithIdentifier(const std::string& identifier) {
  auto it = pool_.find(identifier);
  // The last page pooled is the first reused; null when that pool is empty.
  if (it == pool_.end() || it->second.empty()) return nullptr;
  auto page = std::move(it->second.back());
  it->second.pop_back();
  return page;
}

void PagingPhotoView::setLateImage(std::size_t index, ImagePtr image) {
  auto it = realised_.find(index);
  // Only a realised page still short of its full image takes a late image; null images and pages
  // outside the realised range are ignored.
  if (it == realised_.end() || !image || it->second->imageKind() == PhotoImageKind::Full) return;
  it->second->setImage(std::move(image), PhotoImageKind::Full);
}

ZoomingPhotoPage* PagingPhotoView::pageAtIndex(std::size_t index) const {
  auto it = realised_.find(index);
  return it == realised_.end() ? nullptr : it->second.get();
}

std::vector<ZoomingPhotoPage*> PagingPhotoView::realisedPages() const {
  std::vector<ZoomingPhotoPage*> pages;
  for (const auto& [index, page] : realised_) pages.push_back(page.get());
  return pages;
}

std::size_t PagingPhotoView::pooledPageCount() const {
  std::size_t n = 0;
  for (const auto& [id, pages] : pool_) n += pages.size();
  return n;
}

void PagingPhotoView::pageSingleTapped(ZoomingPhotoPage& page) {
  if (auto d = delegate()) d->photoViewDidSingleTap(*this, page.index());
}

void PagingPhotoView::pageZoomed(ZoomingPhotoPage& page) {
  if (auto d = delegate()) d->photoViewDidZoom(*this, page.index(), page.zoomingScrollView().zoomScale());
}

void PagingPhotoView::dumpFacts(std::vector<std::string>& facts) const {
  View::dumpFacts(facts);
  facts.push_back("page=" + std::to_string(center_) + " pages=" + std::to_string(count_));
}

}  // namespace platform
