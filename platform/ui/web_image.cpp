/*
 * Finds an image for a URL by trying the shared memory cache, then a disk-cache query, then a
 * download, and hands the result to a one-shot callback at most once. `loadWebImage` returns a
 * shared `ImageLoad` that the caller owns. The pending callbacks hold it only weakly, so
 * cancelling it or dropping every strong reference stops delivery. `ImageView` keeps one current
 * load and `Button` keeps one per control state. Each cancels the earlier load before starting a
 * new one, and each holds itself weakly in its delivery callback.
 */
#include "platform/ui/web_image.h"

#include "platform/core/check.h"
#include "platform/core/url_error.h"
#include "platform/ui/button.h"
#include "platform/ui/image_downloader.h"
#include "platform/ui/image_view.h"

namespace platform {

using Deliver = OnceCallback<void(ImagePtr, OptionalError, ImageCacheType)>;

void ImageLoad::cancel() {
  // The flag is set first: a query or download answer that is already queued checks `isCancelled`
  // and drops itself even when the transfer cannot be stopped.
  assertOnMain();
  cancelled_ = true;
  if (query_) query_->cancel();
  if (download_) download_->cancel();
}

std::shared_ptr<ImageLoad> loadWebImage(const std::string& url, Deliver deliver) {
  assertOnMain();
  auto load = std::make_shared<ImageLoad>();
  // The error reaches the callback before this returns, and the returned load has nothing pending,
  // so cancelling it does nothing.
  if (url.empty()) {
    std::move(deliver)(nullptr, Error(kURLErrorDomain, kURLErrorBadURL, std::string("bad URL")), ImageCacheType::None);
    return load;
  }
  auto cache = ImageCache::sharedImageCache();
  // A memory hit is delivered synchronously, before the caller holds the handle, so the views
  // store a load that is already done.
  if (ImagePtr image = cache->imageFromMemoryCacheForKey(url)) {
    std::move(deliver)(image, std::nullopt, ImageCacheType::Memory);
    return load;
  }
  // The callbacks hold the load weakly: if the caller drops its handle, `lock` fails and nothing
  // is delivered.
  std::weak_ptr<ImageLoad> weak = load;
  load->query_ = cache->queryDiskCacheForKey(
      url, [weak, cache, url, deliver = std::move(deliver)](ImagePtr image, ImageCacheType type) mutable {
        auto load = weak.lock();
        if (!load || load->isCancelled()) return;
        if (image) {
          std::move(deliver)(image, std::nullopt, type);
          return;
        }
        load->download_ = ImageDownloader::sharedDownloader()->downloadImageWithURL(
            url, [weak, cache, url, deliver = std::move(deliver)](ImagePtr image, Bytes data,
                                                                   OptionalError error) mutable {
              // The cache is filled before the liveness check, so a cancelled or dropped load
              // still stores a downloaded image.
              if (image) cache->storeImage(image, std::move(data), url);
              auto load = weak.lock();
              if (!load || load->isCancelled()) return;
              // The error is passed only when there is no image; a delivered image always comes
              // with no error.
              std::move(deliver)(image, image ? std::nullopt : error, ImageCacheType::None);
            });
      });
  return load;
}

void ImageView::setImageWithURL(const std::string& url, ImagePtr placeholder, WebImageCompletion completion) {
  assertOnMain();
  // Cancelling first keeps an older load's late image from replacing the placeholder set next.
  cancelCurrentImageLoad();
  setImage(std::move(placeholder));
  std::weak_ptr<View> weak = weak_from_this();
  auto load = loadWebImage(url, [weak, url, completion](ImagePtr image, OptionalError error, ImageCacheType type) {
    auto self = std::static_pointer_cast<ImageView>(weak.lock());
    if (!self) return;
    if (image) self->setImage(image);
    if (completion) completion(image, error, type, url);
  });
  load_ = std::move(load);
}

void ImageView::cancelCurrentImageLoad() {
  if (load_) load_->cancel();
  load_.reset();
}

void Button::setImageWithURL(const std::string& url, ControlState state, ImagePtr placeholder,
                             WebImageCompletion completion) {
  assertOnMain();
  // Only the load for this same state is cancelled; loads for other states keep running.
  if (auto it = loads_.find(state); it != loads_.end()) {
    it->second->cancel();
    loads_.erase(it);
  }
  setImage(std::move(placeholder), state);
  std::weak_ptr<View> weak = weak_from_this();
  auto load = loadWebImage(url, [weak, url, state, completion](ImagePtr image, OptionalError error, ImageCacheType type) {
    auto self = std::static_pointer_cast<Button>(weak.lock());
    if (!self) return;
    if (image) self->setImage(image, state);
    if (completion) completion(image, error, type, url);
  });
  loads_[state] = std::move(load);
}

void Button::cancelCurrentImageLoad() {
  // Cancels the loads of every state, not just one.
  for (auto& [state, load] : loads_) load->cancel();
  loads_.clear();
}

}  // namespace platform
