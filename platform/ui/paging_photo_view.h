// PagingPhotoView: a full-screen pager of photos, one page per photo,
// swiped sideways, each page zoomable; and ZoomingPhotoPage, the page base
// that a screen subclasses.
//
// The pager is a View holding a paging scroll view (`scrollView()`) that
// fills it: page i lies at x = i × width, every page the size of the view,
// the content `pages × width` wide. Only the centre page and its two
// neighbours are realised (subviews of the scroll view); a page that leaves
// that set goes back to the pool (`prepareForReuse`, out of the view), from
// which the data source takes it again through
// `dequeueReusablePageWithIdentifier`.
//
// The data source (held weakly) answers the number of pages, the page for
// an index (a pooled page or a new one) and, when a page is realised, the
// image for its index with an out flag saying whether it is a thumbnail or
// the full view size. No image shows `loadingImage` until a late image
// comes. `setLateImage(index, image)` puts a full-size image on the
// realised page of the index when it shows a thumbnail or the loading
// image; for a page not realised (scrolled away, pooled) it does nothing,
// and the data source is asked again when the page comes back.
//
// The centre page is the page nearest the offset (round(x / width),
// clamped). Whenever it changes (a drag, `setCenterPageIndex`, a reload
// that clamps it) the delegate hears `photoViewDidChangeCenterPage` once
// with the new index, the neighbours' zoom goes back to 1 and the pages are
// retiled. `setCenterPageIndex(index, scroll)` moves the offset to the page
// at once (scroll false) or with the scroll view's animation (scroll true);
// `reloadData` puts every page back in the pool, asks the count again and
// realises the pages around the centre, clamped to the new count.
//
// A page (ZoomingPhotoPage) is an image view (aspect fit, filling the page)
// inside a zooming scroll view of its own (zoom 1 to
// kPhotoPageMaximumZoomScale). A double tap zooms in at the tapped point to
// kPhotoPageDoubleTapZoomScale, animated, or back to 1 when zoomed in; a
// single tap is told only once kDoubleTapInterval has passed without a
// second tap (its recogniser waits for the double tap's to fail): to the
// page's `setSingleTapHandler`, then to the pager's delegate
// (`photoViewDidSingleTap`). Each zoom change is told to the delegate
// (`photoViewDidZoom`).
//
// Dumps: the pager adds "page=<centre> pages=<count>", a page
// "index=<i> thumbnail|full|loading".
//
// Threads: main thread only. Ownership: made with std::make_shared; the
// pager owns its pages (realised and pooled); data source and delegate are
// held weakly; a page's single-tap handler is the caller's (hold the screen
// weakly in it). Failure: none; a data source that answers no page for an
// index leaves that place empty.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/image/image.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/image_view.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/view.h"

namespace platform {

class PagingPhotoView;

inline constexpr double kPhotoPageMaximumZoomScale = 3;
inline constexpr double kPhotoPageDoubleTapZoomScale = 2;

// What a page shows.
enum class PhotoImageKind { Loading, Thumbnail, Full };

class ZoomingPhotoPage : public View {
 public:
  explicit ZoomingPhotoPage(std::string reuseIdentifier);
  ~ZoomingPhotoPage() override;

  const std::string& reuseIdentifier() const { return reuseIdentifier_; }
  // The page's index while realised.
  std::size_t index() const { return index_; }
  PhotoImageKind imageKind() const { return kind_; }
  ImageView& imageView() const { return *imageView_; }
  ScrollView& zoomingScrollView() const { return *zoomView_; }
  TapGestureRecognizer& singleTapRecognizer() const { return *singleTap_; }
  TapGestureRecognizer& doubleTapRecognizer() const { return *doubleTap_; }

  // Shows `image` as `kind`, at zoom 1.
  void setImage(ImagePtr image, PhotoImageKind kind);
  void setSingleTapHandler(std::function<void(ZoomingPhotoPage&)> handler) { singleTapHandler_ = std::move(handler); }

  // Back to the pool: zoom 1, no image. Subclasses drop what they hold, then call this.
  virtual void prepareForReuse();

  void layoutSubviews() override;
  void dumpFacts(std::vector<std::string>& facts) const override;

 private:
  friend class PagingPhotoView;
  class ZoomDelegate;

  void singleTapped();
  void doubleTapped(GestureRecognizer& recognizer);

  std::string reuseIdentifier_;
  std::size_t index_ = 0;
  PhotoImageKind kind_ = PhotoImageKind::Loading;
  std::shared_ptr<ScrollView> zoomView_;
  std::shared_ptr<ImageView> imageView_;
  std::shared_ptr<ZoomDelegate> zoomDelegate_;
  std::shared_ptr<TapGestureRecognizer> singleTap_;
  std::shared_ptr<TapGestureRecognizer> doubleTap_;
  std::function<void(ZoomingPhotoPage&)> singleTapHandler_;
  PagingPhotoView* pager_ = nullptr;  // while realised
};

class PagingPhotoViewDataSource {
 public:
  virtual ~PagingPhotoViewDataSource() = default;
  virtual std::size_t numberOfPagesInPhotoView(PagingPhotoView& view) = 0;
  // The page for `index`: `view.dequeueReusablePageWithIdentifier(...)`, else a new one.
  virtual std::shared_ptr<ZoomingPhotoPage> photoViewPageAtIndex(PagingPhotoView& view, std::size_t index) = 0;
  // The image for `index`, or nullptr; `kind` says Thumbnail or Full (it starts as Thumbnail).
  virtual ImagePtr photoViewImageAtIndex(PagingPhotoView& view, std::size_t index, PhotoImageKind& kind) = 0;
};

class PagingPhotoViewDelegate {
 public:
  virtual ~PagingPhotoViewDelegate() = default;
  virtual void photoViewDidChangeCenterPage(PagingPhotoView& view, std::size_t index) {}
  virtual void photoViewDidSingleTap(PagingPhotoView& view, std::size_t index) {}
  virtual void photoViewDidZoom(PagingPhotoView& view, std::size_t index, double scale) {}
};

class PagingPhotoView : public View {
 public:
  PagingPhotoView();
  explicit PagingPhotoView(const Rect& frame);
  ~PagingPhotoView() override;

  std::shared_ptr<PagingPhotoViewDataSource> dataSource() const { return dataSource_.lock(); }
  void setDataSource(std::weak_ptr<PagingPhotoViewDataSource> dataSource) { dataSource_ = std::move(dataSource); }
  std::shared_ptr<PagingPhotoViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<PagingPhotoViewDelegate> delegate) { delegate_ = std::move(delegate); }

  ScrollView& scrollView() const { return *scrollView_; }
  const ImagePtr& loadingImage() const { return loadingImage_; }
  void setLoadingImage(ImagePtr image) { loadingImage_ = std::move(image); }

  std::size_t numberOfPages() const { return count_; }
  std::size_t centerPageIndex() const { return center_; }
  void setCenterPageIndex(std::size_t index, bool scroll = false);
  void reloadData();
  void setLateImage(std::size_t index, ImagePtr image);

  std::shared_ptr<ZoomingPhotoPage> dequeueReusablePageWithIdentifier(const std::string& identifier);
  // The realised page of `index`, or nullptr.
  ZoomingPhotoPage* pageAtIndex(std::size_t index) const;
  ZoomingPhotoPage* centerPage() const { return pageAtIndex(center_); }
  // The realised pages, by index.
  std::vector<ZoomingPhotoPage*> realisedPages() const;
  std::size_t pooledPageCount() const;

  void layoutSubviews() override;
  void dumpFacts(std::vector<std::string>& facts) const override;

 private:
  friend class ZoomingPhotoPage;
  class ScrollDelegate;

  void didScroll();
  void tile();
  void recycle(std::size_t index);
  void realise(std::size_t index);
  std::size_t centreFromOffset() const;
  void pageSingleTapped(ZoomingPhotoPage& page);
  void pageZoomed(ZoomingPhotoPage& page);

  std::shared_ptr<ScrollView> scrollView_;
  std::shared_ptr<ScrollDelegate> scrollDelegate_;
  std::weak_ptr<PagingPhotoViewDataSource> dataSource_;
  std::weak_ptr<PagingPhotoViewDelegate> delegate_;
  ImagePtr loadingImage_;
  std::map<std::size_t, std::shared_ptr<ZoomingPhotoPage>> realised_;
  std::map<std::string, std::vector<std::shared_ptr<ZoomingPhotoPage>>> pool_;
  std::size_t count_ = 0;
  std::size_t center_ = 0;
  Size laidOutSize_;
  bool loaded_ = false;
  bool tiling_ = false;
};

}  // namespace platform
