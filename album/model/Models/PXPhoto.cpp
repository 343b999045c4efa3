#include "album/model/Models/PXPhoto.h"

#include <algorithm>
#include <type_traits>

#include "album/model/Models/QMPictureHashes.h"
#include "album/model/Models/TextViewIndex.h"
#include "platform/core/log.h"
#include "platform/core/main_loop.h"
#include "platform/text/format.h"
#include "service/Core/Common/PhotoProcess.h"
#include "service/Core/Common/CommonUtil.h"
#include "transfer/Services/QMDownloadManager/QMDownloadTask.h"
#include "transfer/Services/QMFileService/QMFile.h"
#include "transfer/Services/QMUploadManager/QMUploadTask.h"

namespace {

constexpr platform::LogCategory kLog{"album"};

// The first position of each id in the list asked for (views of its ids).
using Positions = TextViewIndex<std::size_t>;

// Each record's position is looked up once, not at every comparison.
template <typename Record>
void sortByPosition(std::vector<std::shared_ptr<Record>>& records, const Positions& positions) {
  std::vector<std::pair<std::size_t, std::shared_ptr<Record>>> keyed;
  keyed.reserve(records.size());
  for (auto& r : records) {
    const std::size_t* found = positions.find(r->photoID);
    keyed.emplace_back(found ? *found : positions.size(), std::move(r));
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = 0; i < keyed.size(); ++i) records[i] = std::move(keyed[i].second);
}

// The display photos of records whose class is known here (as
// photoWithDBPhoto makes them, without asking each record's class).
template <typename Record>
void appendPhotos(std::vector<std::shared_ptr<PXPhoto>>& out, const std::vector<std::shared_ptr<Record>>& records) {
  static_assert(std::is_same_v<Record, QMPicture> || std::is_same_v<Record, PXLocalPhoto>);
  for (const auto& record : records) {
    auto display = std::make_shared<PXPhoto>();
    if constexpr (std::is_same_v<Record, QMPicture>) {
      display->setFromPicture(*record);
    } else {
      display->setFromLocalPhoto(*record);
    }
    out.push_back(std::move(display));
  }
}

// Splits ids into camera-roll and stored ones, keeping their order, each id
// once.
void splitIds(const std::vector<std::string>& ids, platform::List& local, platform::List& remote,
              Positions& positions) {
  positions = Positions(ids.size());
  const auto locals = static_cast<std::size_t>(
      std::count_if(ids.begin(), ids.end(), [](const std::string& id) { return kPhotoIDIsLocalAsset(id); }));
  local.reserve(locals);
  remote.reserve(ids.size() - locals);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (!positions.emplace(ids[i], i).second) continue;
    (kPhotoIDIsLocalAsset(ids[i]) ? local : remote).emplace_back(ids[i]);
  }
}

}  // namespace

bool kPhotoIDIsLocalAsset(std::string_view photoID) { return photoID.starts_with("assets-library"); }

// ---------------------------------------------------------------- making

std::shared_ptr<PXPhoto> PXPhoto::photoWithDBPhoto(const std::shared_ptr<PXBasePhoto>& photo) {
  auto display = std::make_shared<PXPhoto>();
  if (photo) display->setFromDBPhoto(*photo);
  return display;
}

void PXPhoto::setFromDBPhoto(const PXBasePhoto& photo) {
  if (const auto* picture = dynamic_cast<const QMPicture*>(&photo)) {
    setFromPicture(*picture);
  } else if (const auto* local = dynamic_cast<const PXLocalPhoto*>(&photo)) {
    setFromLocalPhoto(*local);
  } else {
    setCommonFields(photo);
  }
}

void PXPhoto::setCommonFields(const PXBasePhoto& photo) {
  aspectRatio = photo.aspectRatio;
  fastHash = photo.fastHash;
  time = photo.time;
}

void PXPhoto::setFromPicture(const QMPicture& picture) {
  setCommonFields(picture);
  remoteID.set(picture.photoID);
  gcid = picture.gcid;
  tesselId = picture.tesselId;
}

void PXPhoto::setFromLocalPhoto(const PXLocalPhoto& photo) {
  setCommonFields(photo);
  assetURL = photo.photoID;
}

std::shared_ptr<PXPhoto> PXPhoto::photoWithQMFile(const std::shared_ptr<QMFile>& file) {
  auto display = std::make_shared<PXPhoto>();
  display->setFromQMFile(file);
  return display;
}

void PXPhoto::setFromQMFile(const std::shared_ptr<QMFile>& file) {
  if (!file) return;
  gcid = file->gcid;
  tesselId = file->tesselId;
  remoteID.set(CommonUtil::encBase64Str(file->parentPath));
  time = static_cast<double>(file->lastModifyDate);
  relatedQMFile = file;
  name = file->fileName;
}

std::shared_ptr<PXPhoto> PXPhoto::photoWithDownloadTask(const QMDownloadTask& task) {
  auto display = std::make_shared<PXPhoto>();
  display->tesselId = task.tesselId;
  display->gcid = task.gcid;
  display->localURL = task.localURL();
  display->name = task.fileName;
  return display;
}

std::shared_ptr<PXPhoto> PXPhoto::photoWithUploadTask(const QMUploadTask& task) {
  auto display = std::make_shared<PXPhoto>();
  display->tesselId = task.tesselId;
  display->gcid = task.gcid;
  display->assetURL = task.localPath;
  display->name = task.fileName;
  return display;
}

// ---------------------------------------------------------------- loading

std::vector<std::shared_ptr<PXPhoto>> PXPhoto::loadPhotosWithIDArrayPreferringRemotePhotos(
    const std::vector<std::string>& photoIDs) {
  platform::List localIds, remoteIds;
  Positions positions;
  splitIds(photoIDs, localIds, remoteIds, positions);

  auto locals = PXLocalPhoto::instancesWhereColumn("photoID", std::move(localIds));
  sortByPosition(locals, positions);

  // The first stored picture of each fast hash (keyed by views of the
  // hashes of `locals`, which live to the end).
  TextViewIndex<std::shared_ptr<QMPicture>> byHash(locals.size());
  for (const auto& local : locals) {
    if (local->fastHash) byHash.emplace(*local->fastHash, nullptr);
  }
  findFirstPicturesOfFastHashes(byHash);
  std::vector<std::shared_ptr<PXLocalPhoto>> stayed;
  std::vector<std::shared_ptr<QMPicture>> replacing;
  stayed.reserve(locals.size());
  replacing.reserve(locals.size());
  for (auto& local : locals) {
    std::shared_ptr<QMPicture> picture = local->fastHash ? *byHash.find(*local->fastHash) : nullptr;
    if (picture) {
      replacing.push_back(std::move(picture));
    } else {
      stayed.push_back(std::move(local));
    }
  }

  auto remotes = QMPicture::instancesWhereColumn("photoID", std::move(remoteIds));
  sortByPosition(remotes, positions);

  std::vector<std::shared_ptr<PXPhoto>> out;
  out.reserve(stayed.size() + remotes.size() + replacing.size());
  appendPhotos(out, stayed);
  appendPhotos(out, remotes);
  appendPhotos(out, replacing);
  return out;
}

std::vector<std::shared_ptr<PXPhoto>> PXPhoto::loadPhotosWithIDArray(const std::vector<std::string>& photoIDs,
                                                                     bool sort) {
  platform::List localIds, remoteIds;
  Positions positions;
  splitIds(photoIDs, localIds, remoteIds, positions);
  auto locals = PXLocalPhoto::instancesWhereColumn("photoID", std::move(localIds));
  sortByPosition(locals, positions);
  auto remotes = QMPicture::instancesWhereColumn("photoID", std::move(remoteIds));
  sortByPosition(remotes, positions);

  std::vector<std::shared_ptr<PXPhoto>> out;
  out.reserve(locals.size() + remotes.size());
  appendPhotos(out, locals);
  appendPhotos(out, remotes);
  if (sort) {
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a->time > b->time; });
  }
  return out;
}

// ---------------------------------------------------------------- instance

bool PXPhoto::isEqualToPhoto(const PXPhoto& other) const {
  const auto mine = remoteID.get();
  const auto theirs = other.remoteID.get();
  if (mine && theirs) return *mine == *theirs;
  if (assetURL && other.assetURL) return *assetURL == *other.assetURL;
  return false;
}

std::shared_ptr<QMPicture> PXPhoto::convertToPicture() const {
  const auto id = remoteID.get();
  if (!id) return nullptr;
  return QMPicture::findOrCreateByPrimaryKey(*id);
}

bool PXPhoto::isExistInLibrary() const {
  if (!assetURL || assetURL->empty()) return false;
  if (platform::isMainThread()) {
    platform::logWarning(kLog, "isExistInLibrary: not asked on the main thread: " + *assetURL);
    return false;
  }
  return PhotoProcess::sharedInstance().getAlAssetFromUrl(*assetURL) != nullptr;
}

std::string PXPhoto::dateTimeString() const {
  const platform::Date date{time};
  return platform::stringWithFormat("%@ %@", kCAPicMomentDateFormater().stringFromDate(date),
                                    kCAMomentSubtitleHourMinuteFormater().stringFromDate(date));
}

std::string PXPhoto::description() const {
  char address[32];
  std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
  return platform::stringWithFormat("<PXPhoto: %@> %@ %@", std::string(address), remoteID.get(), assetURL);
}

QMDeletedPhoto PXPhoto::deletedPhoto() const { return QMDeletedPhoto{remoteID.get(), assetURL.value_or("")}; }

// ---------------------------------------------------------------- collection

void PXPhotoCollection::sortByDefaultOrder() {
  std::stable_sort(photos.begin(), photos.end(), [](const auto& a, const auto& b) { return a->time > b->time; });
}

std::shared_ptr<PXPhoto> PXPhotoCollection::selectPhotoByHash(const std::string& fastHash) const {
  auto found = fastHashIndex.find(fastHash);
  return found == fastHashIndex.end() ? nullptr : found->second;
}
