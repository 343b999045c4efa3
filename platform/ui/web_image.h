// Web images: an image for a URL through the shared image cache
// (image_cache.h) and the shared downloader (image_downloader.h), the steps
// behind `ImageView::setImageWithURL` and `Button::setImageWithURL`.
//
// `loadWebImage(url, deliver)`, the URL being the cache key exactly as
// given:
//   1. a memory hit is delivered at once (kind 2);
//   2. else the disk query; a hit is delivered on the main queue (kind 1);
//   3. else the download; on the main queue the downloaded image is stored
//      in memory and on disk (its downloaded bytes as the disk form) and
//      delivered (kind 0), or the download's error is (no image, kind 0).
// The answer is an `ImageLoad` whose `cancel` (main thread) stops the
// query or leaves the transfer; nothing is delivered after it. An empty
// URL is delivered at once as an error (NSURLErrorDomain -1000, bad URL).
//
// The views' calls: `setImageWithURL(url, placeholder, completion)` cancels
// the view's earlier load, shows the placeholder (none clears the image) at
// once, and shows the loaded image when one is delivered (a failure leaves
// the placeholder); then the completion, if any, gets the image, the error,
// the kind of hit and the URL. A load never outlives its view's interest:
// the view is held weakly, and a later call or `cancelCurrentImageLoad`
// cancels it, so a reused cell never shows an older image.
//
// Threads: main thread only. Ownership: the view keeps its current load;
// the load holds the cache query and the download token. Failure: through
// the delivered error.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/core/callback.h"
#include "platform/core/error.h"
#include "platform/image/image.h"
#include "platform/ui/image_cache.h"

namespace platform {

class ImageCacheQuery;
class ImageDownloadToken;

// What a view's load answers: the image (or none), the error (or none), the
// kind of hit and the URL asked for.
using WebImageCompletion = std::function<void(const ImagePtr& image, const OptionalError& error,
                                              ImageCacheType cacheType, const std::string& url)>;

class ImageLoad {
 public:
  void cancel();
  bool isCancelled() const { return cancelled_; }

 private:
  friend std::shared_ptr<ImageLoad> loadWebImage(
      const std::string& url, OnceCallback<void(ImagePtr, OptionalError, ImageCacheType)> deliver);
  bool cancelled_ = false;
  std::shared_ptr<ImageCacheQuery> query_;
  std::shared_ptr<ImageDownloadToken> download_;
};

std::shared_ptr<ImageLoad> loadWebImage(const std::string& url,
                                        OnceCallback<void(ImagePtr, OptionalError, ImageCacheType)> deliver);

}  // namespace platform
