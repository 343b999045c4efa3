/*
 * Loads a photo's image at a size code from the shared image cache, the device photo library or
 * the file-storage service, and fetches EXIF info from the library or from the service's file
 * metadata. The public manager forwards to a shared Core, and each running load captures that Core
 * through shared_from_this, so the Core outlives the manager while loads run. A load starts with a
 * cache query on the main thread. On a miss it either does a blocking library lookup on the serial
 * IO queue or downloads through the storage client. The steps check the operation's cancel mark,
 * and deliver hands every answer to the main thread. The missing-asset set and the storage client
 * each sit behind a Guarded lock.
 */
#include "album/model/Cache/CAAssetCacheManager.h"

#include "album/model/Assets/CAAssetExtensions.h"
#include "album/model/Models/PXExifInfo.h"
#include "platform/core/check.h"
#include "platform/core/guarded.h"
#include "platform/core/log.h"
#include "platform/core/main_loop.h"
#include "platform/core/pending_answer.h"
#include "platform/core/url_error.h"
#include "service/Core/Common/PhotoProcess.h"

namespace {

constexpr platform::LogCategory kLog{"album"};

// An optional string counts as present only when it is set and non-empty, so an empty id is
// treated exactly like no id throughout.
bool present(const std::optional<std::string>& text) { return text && !text->empty(); }

// Error 3909 in kCVCAErrorDomain with no user info, delivered when an asset is gone and no file id
// can replace it.
platform::Error assetMissingError() { return platform::Error(kCVCAErrorDomain, kCVCAErrorCodeAssetMissing); }

using SharedDone = std::shared_ptr<CAAssetLoadDone>;

// Answers a load on the main thread unless its handle is cancelled by then.
void deliver(const std::shared_ptr<CAAssetLoadOperation>& operation, const SharedDone& done, platform::ImagePtr image,
             platform::OptionalError error, platform::ImageCacheType type, std::optional<std::string> assetURL) {
  // The completion is held in a shared_ptr so every copy of a load's callbacks reaches the same
  // once-callback; the emptiness check keeps a second delivery from calling it again.
  auto answer = [operation, done, image = std::move(image), error = std::move(error), type,
                 assetURL = std::move(assetURL)]() mutable {
    // The cancel mark is read when the answer actually runs, so an answer already queued on the
    // main loop is dropped if cancel came in between.
    if (operation->isCancelled() || !*done) return;
    std::move(*done)(std::move(image), std::move(error), type, std::move(assetURL));
  };
  // On the main thread the answer runs inline, which is how a memory hit reaches the completion
  // inside the caller's own call.
  if (platform::isMainThread()) {
    answer();
  } else {
    platform::DispatchQueue::main().async(std::move(answer));
  }
}

}  // namespace

// --- the load handle ---

void CAAssetLoadOperation::cancel() {
  std::shared_ptr<platform::ImageCacheQuery> query;
  std::function<void()> action;
  {
    std::lock_guard lock(mu_);
    // exchange makes only the first cancel act; a repeated cancel returns without touching the
    // query or the action.
    if (cancelled_.exchange(true)) return;
    query = std::move(query_);
    action = std::move(cancelAction_);
  }
  // The query and action are moved out under the lock and run after it is released, so a query or
  // action that calls back into this handle does not block on mu_.
  if (query) query->cancel();
  if (action) action();
}

void CAAssetLoadOperation::setCacheQuery(std::shared_ptr<platform::ImageCacheQuery> query) {
  std::lock_guard lock(mu_);
  // A query arriving after cancel is cancelled at once instead of stored, because cancel() has
  // already run and would never see it.
  if (cancelled_) {
    if (query) query->cancel();
    return;
  }
  query_ = std::move(query);
}

// Returns false after a cancel, and download() then starts no request and delivers nothing.
bool CAAssetLoadOperation::setCancelAction(std::function<void()> action) {
  std::lock_guard lock(mu_);
  if (cancelled_) return false;
  cancelAction_ = std::move(action);
  return true;
}

// --- the manager's state, shared with its running loads ---

class CAAssetCacheManager::Core : public std::enable_shared_from_this<Core> {
 public:
  Core()
      : library_(platform::ALAssetsLibrary::create()), ioQueue_(platform::DispatchQueue::serial(kCAAssetIOQueueLabel)) {}

  std::shared_ptr<platform::ALAssetsLibrary> library() const { return library_; }
  const platform::DispatchQueuePtr& ioQueue() const { return ioQueue_; }

  // Fills the slot lazily under the guard's lock; a null client given to setTesselClient is
  // replaced by the shared download client on the next call.
  HttpTesselClient::Ptr tesselClient() {
    auto client = tessel_.lock();
    if (!*client) *client = HttpTesselClient::sharedDownloadClient();
    return *client;
  }
  void setTesselClient(HttpTesselClient::Ptr client) { tessel_.set(std::move(client)); }

  bool isMissing(const std::string& url) const { return missing_.lock()->count(url) > 0; }
  void addMissing(const std::string& url) { missing_.lock()->insert(url); }
  std::set<std::string> missing() const { return missing_.get(); }

  std::shared_ptr<platform::FolderAsset> acquire(const std::optional<std::string>& url, platform::OptionalError* error);
  void load(const std::shared_ptr<CAAssetLoadOperation>& operation, const std::optional<std::string>& assetURL,
            const std::optional<std::string>& fileID, const std::optional<std::string>& source, int size,
            const SharedDone& done);
  void lookUpAsset(const std::shared_ptr<CAAssetLoadOperation>& operation, const std::string& assetURL,
                   const std::optional<std::string>& fileID, const std::optional<std::string>& source, int size,
                   const SharedDone& done);
  void download(const std::shared_ptr<CAAssetLoadOperation>& operation, const std::string& fileID,
                const std::optional<std::string>& source, int size, const SharedDone& done);
  std::shared_ptr<platform::ImageCacheQuery> query(const std::optional<std::string>& assetURL,
                                                   const std::optional<std::string>& fileID, int size,
                                                   platform::OnceCallback<void(platform::ImagePtr,
                                                                               platform::ImageCacheType)> done);
  void fetchExif(const std::shared_ptr<CAExifOperation>& operation, const std::optional<std::string>& assetURL,
                 const std::optional<std::string>& fileID, CAExifDone done);

 private:
  const std::shared_ptr<platform::ALAssetsLibrary> library_;
  const platform::DispatchQueuePtr ioQueue_;
  platform::Guarded<std::set<std::string>> missing_;
  platform::Guarded<HttpTesselClient::Ptr> tessel_;
};

// Blocks the calling thread. It returns null with no error for an absent URL or one already in the
// missing set, and never asks the library for it.
std::shared_ptr<platform::FolderAsset> CAAssetCacheManager::Core::acquire(const std::optional<std::string>& url,
                                                                           platform::OptionalError* error) {
  if (error) *error = std::nullopt;
  if (!present(url) || isMissing(*url)) return nullptr;
  struct Answer {
    std::shared_ptr<platform::FolderAsset> asset;
    platform::OptionalError error;
  };
  // Written on the library's queue before `done`, read here after it.
  auto answer = std::make_shared<Answer>();
  auto library = library_;
  const bool answered = PhotoProcess::sharedInstance().waitForLibrary(
      PhotoProcess::kLookupTimeLimit, [&](std::function<void()> done) {
        library->assetForURL(
            *url,
            [answer, done](std::shared_ptr<platform::FolderAsset> asset) {
              answer->asset = std::move(asset);
              done();
            },
            [answer, done](const platform::Error& e) {
              answer->error = e;
              done();
            });
      });
  // The wait ran out after PhotoProcess::kLookupTimeLimit: report an unknown library error instead
  // of blocking the IO queue longer.
  if (!answered) {
    if (error) {
      *error = platform::Error(platform::ALAssetsLibraryErrorDomain, platform::ALAssetsLibraryUnknownError,
                               std::string("The photo library did not answer in time."));
    }
    return nullptr;
  }
  // On success the answer's error is still empty, so the caller's error is cleared, matching the
  // reset at the top.
  if (error) *error = answer->error;
  return answer->asset;
}

std::shared_ptr<platform::ImageCacheQuery> CAAssetCacheManager::Core::query(
    const std::optional<std::string>& assetURL, const std::optional<std::string>& fileID, int size,
    platform::OnceCallback<void(platform::ImagePtr, platform::ImageCacheType)> done) {
  // The shared cache is looked up on each call, so a replaced shared cache is used by the next
  // query.
  platform::assertOnMain();
  auto cache = platform::ImageCache::sharedImageCache();
  // One mark for the chain of queries: the inner ones look at it.
  auto mark = std::make_shared<platform::ImageCacheQuery>();
  auto shared = std::make_shared<decltype(done)>(std::move(done));
  auto answer = [mark, shared](platform::ImagePtr image, platform::ImageCacheType type) {
    if (mark->isCancelled() || !*shared) return;
    std::move(*shared)(std::move(image), type);
  };
  auto askFileKey = [mark, cache, fileID, size, answer]() {
    // With no file id a miss is answered as no image with ImageCacheType::None.
    if (!present(fileID)) return answer(nullptr, platform::ImageCacheType::None);
    cache->queryDiskCacheForKey(cache_key_with_id_size(*fileID, size), answer);
  };
  if (!present(assetURL)) {
    askFileKey();
    return mark;
  }
  // The asset key comes first and the file key only on a miss; for asset URL "u", file id "f" and
  // size 2 that is "u:2", then "f:2".
  cache->queryDiskCacheForKey(cache_key_with_id_size(*assetURL, size),
                              [mark, answer, askFileKey](platform::ImagePtr image, platform::ImageCacheType type) {
                                if (mark->isCancelled()) return;
                                if (image) return answer(std::move(image), type);
                                askFileKey();
                              });
  return mark;
}

void CAAssetCacheManager::Core::load(const std::shared_ptr<CAAssetLoadOperation>& operation,
                                     const std::optional<std::string>& assetURL,
                                     const std::optional<std::string>& fileID,
                                     const std::optional<std::string>& source, int size, const SharedDone& done) {
  auto self = shared_from_this();
  auto q = query(assetURL, fileID, size,
                 [self, operation, assetURL, fileID, source, size, done](platform::ImagePtr image,
                                                                          platform::ImageCacheType type) {
                   // Miss handling. Without an asset URL, or with one already known missing, the
                   // library is skipped and only the service remains.
                   if (operation->isCancelled()) return;
                   if (image) return deliver(operation, done, std::move(image), std::nullopt, type, std::nullopt);
                   if (!present(assetURL) || self->isMissing(*assetURL)) {
                     if (present(fileID)) return self->download(operation, *fileID, source, size, done);
                     platform::logInfo(kLog, "missing fileID for: " + assetURL.value_or("(null)"));
                     return deliver(operation, done, nullptr, assetMissingError(), platform::ImageCacheType::None,
                                    std::nullopt);
                   }
                   self->lookUpAsset(operation, *assetURL, fileID, source, size, done);
                 });
  // Stored after the query starts. If the handle was cancelled meanwhile, setCacheQuery cancels
  // the mark at once, so the chain still stops.
  operation->setCacheQuery(std::move(q));
}

void CAAssetCacheManager::Core::lookUpAsset(const std::shared_ptr<CAAssetLoadOperation>& operation,
                                            const std::string& assetURL, const std::optional<std::string>& fileID,
                                            const std::optional<std::string>& source, int size,
                                            const SharedDone& done) {
  auto self = shared_from_this();
  // Lookups run one at a time on the serial IO queue because acquire blocks for up to the
  // library's time limit.
  ioQueue_->async([self, operation, assetURL, fileID, source, size, done] {
    if (operation->isCancelled()) return;
    platform::OptionalError error;
    auto asset = self->acquire(assetURL, &error);
    if (asset) {
      platform::ImagePtr image = imageForAsset(*asset, size);
      // Checked again after imageForAsset, which may take long for a full-resolution image, so a
      // cancelled load neither caches nor delivers.
      if (operation->isCancelled()) return;
      if (image) platform::ImageCache::sharedImageCache()->storeImage(image, cache_key_with_id_size(assetURL, size));
      return deliver(operation, done, std::move(image), std::nullopt, platform::ImageCacheType::None, assetURL);
    }
    // A lookup failure with a file id goes to the service and does not mark the URL missing, so a
    // later load asks the library again.
    if (present(fileID)) return self->download(operation, *fileID, source, size, done);
    if (error) return deliver(operation, done, nullptr, error, platform::ImageCacheType::None, std::nullopt);
    platform::logInfo(kLog, "missing fileID for " + assetURL);
    // Only here is a URL marked missing, so later loads for it skip the library and go straight to
    // the file id or error 3909.
    self->addMissing(assetURL);
    deliver(operation, done, nullptr, assetMissingError(), platform::ImageCacheType::None, std::nullopt);
  });
}

void CAAssetCacheManager::Core::download(const std::shared_ptr<CAAssetLoadOperation>& operation,
                                         const std::string& fileID, const std::optional<std::string>& source,
                                         int size, const SharedDone& done) {
  // For example, size 3 with no source gives "original" and a whole-file download; size 3 with a
  // source gives "125x125" and a thumbnail request.
  const std::string zoom = _zoomParamsForAssetSize(size, source);
  auto client = tesselClient();
  // The cancel action is registered before any request starts; if the handle is already cancelled
  // nothing is requested and the completion is never called.
  if (!operation->setCancelAction([client, fileID] { client->cancelThumbnailRequestWithTesselId(fileID); })) return;
  const std::string key = cache_key_with_id_size(fileID, size);
  const bool whole = zoom == "original";
  auto success = [operation, done, key, whole](const platform::Bytes& data) {
    if (operation->isCancelled()) return;
    auto decodeAndDeliver = [operation, done, key, data] {
      if (operation->isCancelled()) return;
      platform::ImagePtr image = platform::Image::imageWithData(data);
      // The downloaded bytes are kept as the disk form. Bytes that do not decode give a null
      // image, which is delivered with no error and stored nowhere.
      if (image) platform::ImageCache::sharedImageCache()->storeImage(image, data, key);
      deliver(operation, done, std::move(image), std::nullopt, platform::ImageCacheType::None, std::nullopt);
    };
    // A thumbnail decodes at once where the answer came (the main thread); a
    // whole file, which may be a large picture, away from it.
    if (whole) {
      platform::DispatchQueue::global().async(std::move(decodeAndDeliver));
    } else {
      decodeAndDeliver();
    }
  };
  auto fail = [operation, done](const platform::Error& error) {
    deliver(operation, done, nullptr, error, platform::ImageCacheType::None, std::nullopt);
  };
  if (whole) {
    client->downloadFileWithId(fileID, std::move(success), std::move(fail));
  } else {
    client->getThumbnailWithId(fileID, zoom, source, std::move(success), std::move(fail));
  }
}

void CAAssetCacheManager::Core::fetchExif(const std::shared_ptr<CAExifOperation>& operation,
                                          const std::optional<std::string>& assetURL,
                                          const std::optional<std::string>& fileID, CAExifDone done) {
  // Runs on the global queue because both the library lookup and the metadata wait block.
  auto self = shared_from_this();
  auto shared = std::make_shared<CAExifDone>(std::move(done));
  platform::DispatchQueue::global().async([self, operation, assetURL, fileID, shared] {
    if (operation->isCancelled()) return;
    std::shared_ptr<PXExifInfo> info;
    platform::OptionalError error;
    if (auto asset = self->acquire(assetURL, &error)) {
      info = PXExifInfo::initWithAsset(*asset);
    } else if (present(fileID)) {
      using Answer = std::pair<std::optional<std::vector<TesselFileMetadata>>, platform::OptionalError>;
      // The service's metadata is awaited for at most kLookupTimeLimit; an empty wait result means
      // it timed out, which is reported as a URL timed-out error.
      auto pending = platform::PendingAnswer<Answer>::start(PhotoProcess::kLookupTimeLimit);
      self->tesselClient()->getFileMetaWithId(
          {*fileID}, [pending](const std::vector<TesselFileMetadata>& meta) { pending->answer(Answer{meta, {}}); },
          [pending](const platform::Error& e) { pending->answer(Answer{std::nullopt, e}); });
      if (auto answer = pending->wait()) {
        if (answer->first) {
          info = PXExifInfo::initWithTesselResponse(*answer->first);
        } else {
          error = answer->second;
        }
      } else {
        error = platform::Error(platform::kURLErrorDomain, platform::kURLErrorTimedOut,
                                std::string("The file's metadata did not come in time."));
      }
    }
    // With neither an asset nor a file id, the completion still runs, with no info and whatever
    // error acquire left.
    platform::DispatchQueue::main().async([operation, shared, info, error] {
      if (operation->isCancelled() || !*shared) return;
      std::move(*shared)(info, error);
    });
  });
}

// --- the manager ---

CAAssetCacheManager::CAAssetCacheManager() : core_(std::make_shared<Core>()) {}
// Dropping the manager releases only its reference to the Core; running loads keep their own.
CAAssetCacheManager::~CAAssetCacheManager() = default;

std::string CAAssetCacheManager::cache_key_with_id_size(const std::string& id, int size) {
  // For example id "f" with size 500 gives "f:500".
  return id + ":" + std::to_string(size);
}

std::string CAAssetCacheManager::_zoomParamsForAssetSize(int size, const std::optional<std::string>& source) {
  // Only the presence of the source matters, not its value. has_value means an empty source string
  // still selects the with-source zoom, unlike the present() checks elsewhere.
  const bool withSource = source.has_value();
  switch (size) {
    case 0: return withSource ? "125x125" : "270x270";
    case 2: return withSource ? "512x512" : "1200x1200";
    case 3: return withSource ? "125x125" : "original";
    case 160: return withSource ? "80x80" : "160x160xz";
    case 500: return withSource ? "512x512" : "540x540";
    default: return withSource ? "125x125" : "270x270";
  }
}

platform::ImagePtr CAAssetCacheManager::imageForAsset(const platform::ALAsset& asset, int size) {
  // Size 160 has no case of its own and falls to the square thumbnail; an asset with no default
  // representation gives null for sizes 2 and 3.
  switch (size) {
    case 0: return asset.aspectRatioThumbnail();
    case 2: {
      auto rep = asset.defaultRepresentation();
      return rep ? rep->fullScreenImage() : nullptr;
    }
    case 3: {
      auto rep = asset.defaultRepresentation();
      return rep ? rep->fullResolutionImage() : nullptr;
    }
    case 500: return thumbnailWithMaxPixelSize(asset, 700);
    default: return asset.thumbnail();
  }
}

std::shared_ptr<platform::ALAssetsLibrary> CAAssetCacheManager::localAssetsLibrary() const { return core_->library(); }
platform::DispatchQueuePtr CAAssetCacheManager::ioQueue() const { return core_->ioQueue(); }
HttpTesselClient::Ptr CAAssetCacheManager::tesselClient() const { return core_->tesselClient(); }
void CAAssetCacheManager::setTesselClient(HttpTesselClient::Ptr client) { core_->setTesselClient(std::move(client)); }
std::set<std::string> CAAssetCacheManager::missingAssetSet() const { return core_->missing(); }

std::shared_ptr<CAAssetLoadOperation> CAAssetCacheManager::downloadAssetURL(
    const std::optional<std::string>& assetURL, const std::optional<std::string>& fileID,
    const std::optional<std::string>& source, int size, CAAssetLoadDone done) {
  platform::assertOnMain();
  // Returns no handle, and never calls the completion, when there is no completion or neither id
  // is present.
  if (!done || (!present(assetURL) && !present(fileID))) return nullptr;
  auto operation = std::make_shared<CAAssetLoadOperation>();
  // Empty strings are turned into nullopt here, so the later steps see only absent or non-empty
  // ids.
  core_->load(operation, present(assetURL) ? assetURL : std::nullopt, present(fileID) ? fileID : std::nullopt, source,
              size, std::make_shared<CAAssetLoadDone>(std::move(done)));
  return operation;
}

platform::ImagePtr CAAssetCacheManager::cachedImageForAsset(const std::optional<std::string>& assetURL,
                                                            const std::optional<std::string>& fileID, int size) const {
  const auto cache = imageCache();
  if (present(assetURL)) {
    // The asset key is read from the memory store only; the file key is then read through
    // imageFromDiskCacheForKey, which blocks on disk.
    if (auto image = cache->imageFromMemoryCacheForKey(cache_key_with_id_size(*assetURL, size))) return image;
  }
  if (!present(fileID)) return nullptr;
  return cache->imageFromDiskCacheForKey(cache_key_with_id_size(*fileID, size));
}

std::shared_ptr<platform::ImageCacheQuery> CAAssetCacheManager::queryCacheForAsset(
    const std::optional<std::string>& assetURL, const std::optional<std::string>& fileID,
    const std::optional<std::string>&, int size,
    platform::OnceCallback<void(platform::ImagePtr, platform::ImageCacheType)> done) {
  // The source is not used by the cache lookup.
  return core_->query(assetURL, fileID, size, std::move(done));
}

void CAAssetCacheManager::_downloadOperation(const std::shared_ptr<CAAssetLoadOperation>& operation,
                                             const std::string& fileID, const std::optional<std::string>& source,
                                             int size, CAAssetLoadDone done) {
  // The completion gets the same cancel checks and main-thread delivery as in a full load.
  core_->download(operation, fileID, source, size, std::make_shared<CAAssetLoadDone>(std::move(done)));
}

std::shared_ptr<platform::FolderAsset> CAAssetCacheManager::acquireALAssetWithURL(
    const std::optional<std::string>& assetURL, platform::OptionalError* error) {
  return core_->acquire(assetURL, error);
}

std::shared_ptr<CAExifOperation> CAAssetCacheManager::fetchExifInfoWithAssetURL(
    const std::optional<std::string>& assetURL, const std::optional<std::string>& fileID, CAExifDone done) {
  auto operation = std::make_shared<CAExifOperation>();
  // The fetch runs asynchronously, so the mark is returned before any answer comes and can be
  // cancelled right away.
  core_->fetchExif(operation, assetURL, fileID, std::move(done));
  return operation;
}
