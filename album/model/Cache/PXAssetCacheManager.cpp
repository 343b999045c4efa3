/*
 * Keeps a registry mapping fast hashes to asset URLs as an immutable shared map, and resolves each
 * display photo's asset URL, file id and source from it. Photo loads, cached-image lookups and
 * EXIF fetches are passed to the base asset cache with those values. Writers always build a fresh
 * map and swap it in whole under the guard. Missing asset URLs collect in a set that is touched
 * only inside sync blocks on the operate queue, and each report also posts LocalAssetPhotoMissing.
 */
#include "album/model/Cache/PXAssetCacheManager.h"

#include "album/model/Models/PXBasePhoto.h"
#include "album/model/Models/PXPhoto.h"
#include "platform/text/string_ops.h"
#include "transfer/Services/QMUploadManager/QMUploadManager.h"

namespace {

// Skips null records, missing or empty fast hashes, and empty photo ids. When a hash repeats, map
// assignment keeps the later record's URL.
void addRecords(PXAssetCacheManager::AssetURLDict& dict, const std::vector<std::shared_ptr<PXLocalPhoto>>& photos) {
  for (const auto& photo : photos) {
    if (!photo || !photo->fastHash || photo->fastHash->empty() || photo->photoID.empty()) continue;
    dict[*photo->fastHash] = photo->photoID;
  }
}

bool isBlank(const std::optional<std::string>& text) {
  // A missing value and a value made only of whitespace or newlines both count as blank.
  return !text || platform::trimming(*text, platform::CharacterSet::whitespaceAndNewline()).empty();
}

}  // namespace

std::optional<std::string> PXPhotoAssetURL(const PXPhoto& photo) {
  // The photo's own asset URL comes first; the registry is consulted only through the fast hash.
  if (photo.assetURL) return photo.assetURL;
  if (!photo.fastHash) return std::nullopt;
  return PXAssetCacheManager::sharedInstance().assetURLForFastHash(*photo.fastHash);
}

// With a blank storage id the gcid is used, and it may itself be absent.
std::optional<std::string> PXPhotoFileID(const PXPhoto& photo) { return isBlank(photo.tesselId) ? photo.gcid : photo.tesselId; }

std::optional<std::string> PXPhotoSource(const PXPhoto& photo) {
  // Gives "plimbo" exactly when PXPhotoFileID falls back to the gcid.
  return isBlank(photo.tesselId) ? std::optional<std::string>("plimbo") : std::nullopt;
}

platform::ImagePtr PXAssetCacheManager::cachedImageForPhoto(const PXPhoto& photo, int size) const {
  return cachedImageForAsset(PXPhotoAssetURL(photo), PXPhotoFileID(photo), size);
}

std::shared_ptr<CAAssetLoadOperation> PXAssetCacheManager::downloadPhoto(const PXPhoto& photo, int size,
                                                                        CAAssetLoadDone done) {
  return downloadAssetURL(PXPhotoAssetURL(photo), PXPhotoFileID(photo), PXPhotoSource(photo), size, std::move(done));
}

std::shared_ptr<CAExifOperation> PXAssetCacheManager::fetchExifInfoWithPhoto(const PXPhoto& photo, CAExifDone done) {
  return fetchExifInfoWithAssetURL(PXPhotoAssetURL(photo), PXPhotoFileID(photo), std::move(done));
}

PXAssetCacheManager& PXAssetCacheManager::sharedInstance() {
  // Created once and never deleted, so the observer capturing this in the constructor stays valid.
  static auto* instance = new PXAssetCacheManager();
  return *instance;
}

PXAssetCacheManager::PXAssetCacheManager()
    : registry_(std::make_shared<const AssetURLDict>()),
      operateQueue_(platform::DispatchQueue::serial("PXAssetCacheManager-operateQueue")) {
  deletedTaskObservation_ = platform::NotificationCenter::defaultCenter().addObserver(
      QMUploadTaskDeletedNotification, nullptr, nullptr, [this](const platform::Notification& n) {
        const platform::Value* url = n.userInfo.find(QMUploadTaskDeletedAssetUrlKey);
        // Only a text value under the key is reported; anything else is ignored.
        if (url && url->isText()) reportAssetURLMissing(url->text());
      });
}

std::optional<std::string> PXAssetCacheManager::assetURLForFastHash(const std::string& fastHash) const {
  // Holding one snapshot keeps the find and the end check on the same map, even if the registry is
  // replaced meanwhile.
  auto dict = fastHashAssetURLDict();
  auto it = dict->find(fastHash);
  if (it == dict->end()) return std::nullopt;
  return it->second;
}

void PXAssetCacheManager::reloadFastHashAssetURLsFromDB() {
  AssetURLDict dict;
  addRecords(dict, PXLocalPhoto::instancesWhere());
  registry_.set(std::make_shared<const AssetURLDict>(std::move(dict)));
}

void PXAssetCacheManager::acceptHashKeyedPhoto(const std::vector<std::shared_ptr<PXLocalPhoto>>& photos, bool rebuild) {
  registry_.with([&](std::shared_ptr<const AssetURLDict>& current) {
    // The copy and the swap both happen under the guard, so two concurrent additions cannot drop
    // each other's records.
    AssetURLDict dict = rebuild ? AssetURLDict{} : *current;
    addRecords(dict, photos);
    current = std::make_shared<const AssetURLDict>(std::move(dict));
  });
}

PXAssetCacheManager::Addition PXAssetCacheManager::prepareAddition(
    const std::vector<std::shared_ptr<PXLocalPhoto>>& photos) const {
  Addition addition{registry_.get(), nullptr};
  AssetURLDict dict = *addition.base;
  addRecords(dict, photos);
  addition.made = std::make_shared<const AssetURLDict>(std::move(dict));
  return addition;
}

void PXAssetCacheManager::installAddition(Addition addition, const std::vector<std::shared_ptr<PXLocalPhoto>>& photos) {
  bool installed = false;
  registry_.with([&](std::shared_ptr<const AssetURLDict>& current) {
    // A different pointer means someone replaced the registry after the copy was made; installing
    // then would drop their entries.
    if (!addition.made || current != addition.base) return;
    current = std::move(addition.made);
    installed = true;
  });
  if (!installed) acceptHashKeyedPhoto(photos, false);
}

void PXAssetCacheManager::reportAssetURLMissing(const std::string& assetURL) {
  // The set is changed on the operate queue, but the notification is posted on the caller's thread
  // once the insert is done.
  operateQueue_->sync([&] { missingAssetURLs_.insert(assetURL); });
  platform::NotificationCenter::defaultCenter().post(LocalAssetPhotoMissingNotification, nullptr,
                                                     platform::Value{{"assetURL", assetURL}});
}

std::set<std::string> PXAssetCacheManager::emptyMissingAssetURLsAndReturn() {
  std::set<std::string> taken;
  // Swapping with an empty set hands over the contents and leaves the member empty in one step.
  operateQueue_->sync([&] { taken.swap(missingAssetURLs_); });
  return taken;
}
