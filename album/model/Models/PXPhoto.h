// PXPhoto: a display photo, what cells, the viewer, the toolbar and the image
// caches show, whatever it was made from: a camera-roll photo record, a stored
// picture record, a remote file entry, a finished download or an upload task.
//
// Made from (each a new display photo):
// - a photo record (`photoWithDBPhoto`): aspect ratio, fast hash and time;
//   for a stored picture `remoteID` = its id, gcid and storage id; for a
//   camera-roll photo `assetURL` = its id;
// - a remote file entry (`photoWithQMFile`): gcid, storage id, `remoteID` =
//   the Base64 text of the entry's folder path, time = its last modification,
//   the entry itself and its name;
// - a download task: storage id, gcid, the local file path and the name;
// - an upload task: storage id, gcid, `assetURL` = the task's local URL text
//   and the name.
// Two display photos are equal when both have a remote id and the ids are
// equal, or else when both have an asset URL and the URLs are equal.
//
// Loading by photo ids, preferring the stored copy
// (`loadPhotosWithIDArrayPreferringRemotePhotos`): the ids beginning with
// "assets-library" name camera-roll photos, the others stored pictures. The
// stored camera-roll photos of the first (ids without a record drop out) are
// each replaced by the first stored picture of its stored fast hash when
// there is one (the picture that "fastHash = ?" finds first). The answer: the
// camera-roll photos that stayed, then the stored pictures of the other ids
// (missing ids drop out), then the pictures that took a camera-roll photo's
// place; within each group in the order of the ids asked for. Every display
// photo is made from the record layer's live record of its row.
// How the rows are read: the camera-roll photos' row numbers and hashes first
// (by key, or by one pass over their table when the ids are a third of its
// rows or more), and only those that stay are read whole; the pictures asked
// for and those of the hashes by one pass over the pictures' ids and hashes
// (QMPictureHashes.h), then read whole by their rows; the pictures by key
// when no camera-roll photo found holds a hash.
//
// `remoteID` and `isUploading` are observable (platform/core/observable.h):
// the backup and the moments cache set them, screens watch them.
// `isExistInLibrary` asks the photo library and waits for its answer, so it
// is refused (false) on the main thread.
//
// Threads: a display photo is made where its caller runs and read on the
// main thread; it is not locked apart from its observable properties. The
// loading operations run their statements on the record layer's queue;
// `loadPhotosWithIDArrayPreferringRemotePhotos` also makes its photos there,
// from records just read, and lets each record go once its photo is made.
// Ownership: display photos are shared; `moment` is held weakly (the wrapper
// owns its photos).
// Failure: loading answers only what it found; nothing throws.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "album/model/Models/PXBasePhoto.h"
#include "album/model/Models/PXMomentWrapper.h"
#include "platform/core/observable.h"
#include "session/QMAlbumModule.h"

class QMFile;
class QMDownloadTask;
class QMUploadTask;

// Whether the photo id names a camera-roll photo (begins with "assets-library").
bool kPhotoIDIsLocalAsset(std::string_view photoID);

class PXPhoto {
 public:
  std::weak_ptr<PXMomentWrapper> moment;
  std::optional<std::string> assetURL;
  std::optional<std::string> fastHash;
  double time = 0;  // seconds since 1970
  float aspectRatio = 0;
  std::optional<std::string> name;
  std::optional<std::string> gcid;
  std::optional<std::string> tesselId;
  platform::Observable<std::optional<std::string>> remoteID;
  platform::Observable<bool> isUploading;
  std::shared_ptr<QMFile> relatedQMFile;
  std::optional<std::string> localURL;

  static std::shared_ptr<PXPhoto> photoWithDBPhoto(const std::shared_ptr<PXBasePhoto>& photo);
  static std::shared_ptr<PXPhoto> photoWithQMFile(const std::shared_ptr<QMFile>& file);
  static std::shared_ptr<PXPhoto> photoWithDownloadTask(const QMDownloadTask& task);
  static std::shared_ptr<PXPhoto> photoWithUploadTask(const QMUploadTask& task);

  static std::vector<std::shared_ptr<PXPhoto>> loadPhotosWithIDArrayPreferringRemotePhotos(
      const std::vector<std::string>& photoIDs);
  // The stored camera-roll photos of the "assets-library" ids, then the stored
  // pictures of the others; with `sort`, newest first by time.
  static std::vector<std::shared_ptr<PXPhoto>> loadPhotosWithIDArray(const std::vector<std::string>& photoIDs,
                                                                     bool sort);

  void setFromDBPhoto(const PXBasePhoto& photo);
  // setFromDBPhoto of a record whose class the caller knows.
  void setFromPicture(const QMPicture& picture);
  void setFromLocalPhoto(const PXLocalPhoto& photo);
  void setFromQMFile(const std::shared_ptr<QMFile>& file);

  bool isEqualToPhoto(const PXPhoto& other) const;
  // The stored picture of `remoteID` (fetched or made by key); nothing
  // without a remote id.
  std::shared_ptr<QMPicture> convertToPicture() const;
  // Whether `assetURL` still names an asset of the photo library; false
  // without one. Waits for the library (at most its lookup limit), so on the
  // main thread it answers false at once.
  bool isExistInLibrary() const;
  // "<day string> <HH:mm>" of `time`.
  std::string dateTimeString() const;
  // "<PXPhoto: address> <remote id> <asset URL>".
  std::string description() const;
  // What the session's photo deletion takes of it.
  QMDeletedPhoto deletedPhoto() const;

 private:
  // Aspect ratio, fast hash and time of any photo record.
  void setCommonFields(const PXBasePhoto& photo);
};

// Display photos with an index by fast hash; nothing fills the index.
class PXPhotoCollection {
 public:
  std::vector<std::shared_ptr<PXPhoto>> photos;
  std::map<std::string, std::shared_ptr<PXPhoto>> fastHashIndex;

  std::size_t count() const { return photos.size(); }
  // Newest first by time.
  void sortByDefaultOrder();
  std::shared_ptr<PXPhoto> selectPhotoByHash(const std::string& fastHash) const;
  // Do nothing.
  void addPhoto(const std::shared_ptr<PXPhoto>& photo) {}
  void reportPhotoUploaded(const std::shared_ptr<PXPhoto>& photo, const std::shared_ptr<QMPicture>& remotePhoto) {}
};

// The element at index 1, or the element type's empty value for fewer than two.
template <typename T>
T secondObject(const std::vector<T>& array) {
  return array.size() < 2 ? T{} : array[1];
}
