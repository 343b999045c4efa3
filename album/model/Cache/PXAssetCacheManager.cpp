#include "album/model/Cache/PXAssetCacheManager.h"

#include "album/model/Models/PXBasePhoto.h"
#include "transfer/Services/QMUploadManager/QMUploadManager.h"

namespace {

void addRecords(PXAssetCacheManager::AssetURLDict& dict, const std::vector<std::shared_ptr<PXLocalPhoto>>& photos) {
  for (const auto& photo : photos) {
    if (!photo || !photo->fastHash || photo->fastHash->empty() || photo->photoID.empty()) continue;
    dict[*photo->fastHash] = photo->photoID;
  }
}

}  // namespace

PXAssetCacheManager& PXAssetCacheManager::sharedInstance() {
  static auto* instance = new PXAssetCacheManager();
  return *instance;
}

PXAssetCacheManager::PXAssetCacheManager()
    : registry_(std::make_shared<const AssetURLDict>()),
      operateQueue_(platform::DispatchQueue::serial("PXAssetCacheManager-operateQueue")) {
  deletedTaskObservation_ = platform::NotificationCenter::defaultCenter().addObserver(
      QMUploadTaskDeletedNotification, nullptr, nullptr, [this](const platform::Notification& n) {
        const platform::Value* url = n.userInfo.find(QMUploadTaskDeletedAssetUrlKey);
        if (url && url->isText()) reportAssetURLMissing(url->text());
      });
}

std::optional<std::string> PXAssetCacheManager::assetURLForFastHash(const std::string& fastHash) const {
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
    AssetURLDict dict = rebuild ? AssetURLDict{} : *current;
    addRecords(dict, photos);
    current = std::make_shared<const AssetURLDict>(std::move(dict));
  });
}

void PXAssetCacheManager::reportAssetURLMissing(const std::string& assetURL) {
  operateQueue_->sync([&] { missingAssetURLs_.insert(assetURL); });
  platform::NotificationCenter::defaultCenter().post(LocalAssetPhotoMissingNotification, nullptr,
                                                     platform::Value{{"assetURL", assetURL}});
}

std::set<std::string> PXAssetCacheManager::emptyMissingAssetURLsAndReturn() {
  std::set<std::string> taken;
  operateQueue_->sync([&] { taken.swap(missingAssetURLs_); });
  return taken;
}
