// AlbumService: the local stand-in of the photo service's albums, shares and
// TV boxes, behind the gateway (gateway_service.h; "uid" of "PARA" names the
// user). Each user's albums, memberships (by photo id), shares and bound
// boxes live in their own SQLite file ("<data folder>/albums-<uid>.sqlite");
// every value is bound. Photo details (path, gcid, storage id) come from the
// photo service (photo_service.h) when it holds the photo.
//
// Parameters are checked for their type as the client sends them: "albumId"
// is text for "getPhotoList" and a number everywhere else, "setType" and
// "templateId" numbers, id lists lists; a parameter of the wrong type answers
// ERRNO "10001", an unknown album "11703", an unknown box "11704", a device
// code already bound "11705", an unknown share key "11706", a photo id that
// is not a photo of the photo service "11707", a cover photo that is not in
// that album "11708".
//
// Actions (names Base64 of UTF-8):
//   "getAlbumListToDevc" {} → {"infoList": album rows [id, name, photo count,
//       modification time, cover path, "gcid|storage id" of the cover ("" for
//       none), "", shared "1"/"0", share key, share time, cover storage id,
//       [box user id or "0", box name or ""]]}
//   "getPhotoList" {"albumId": text, "lastTime": text} → {"lastTime": now,
//       "infoList": rows [gcid, storage id, path, fast hash, size, time, "0",
//       "0", photo id]} in the order the photos were added
//   "addAlbum" {"name"} → {"albumId"} (a name that is empty or holds a space
//       once decoded answers "10001"); "delAlbum" {"albumId"};
//   "setAlbumName" {"albumId", "name"}
//   "setAlbumPhotoByPhotoId" {"albumId", "setType" 1 add / 2 remove,
//       "photoIdList"}: a photo is in an album at most once
//   "setAlbumCoverByPhotoId" {"photoId", "albumId"}: the photo must be in
//       that album
//   "shareAlbum" {"albumId", "templateId" (optional)} → {"shareKey"} (a new key
//       each time, random: "A" and 16 hex digits); "sharePhotosByPhotoId"
//       {"photoIdList": stored photos only, "templateId": 0 or 1} and
//       "sharePhotos" {"pathList"} → {"shareKey"} ("P" and 16 hex digits);
//       "cancleAlbumShare" {"shareKey"} ends an album's share
//   "shareAlbumToTv" {"albumId", "oldTvUid", "newTvUid"}: "oldTvUid" must be
//       the album's box ("0" for none), else "11704"; "shareAlbumListToDevc"
//       {"albumIdList", "tvUid"}; "removeAlbum" {"albumId"} unbinds
//   "getDevcList" {} → DATA: box rows [user id, name, device code, [[album id,
//       album name]...]]; "addNewDevc" {"devc_serial": 9 characters,
//       "tv_note"} → "userid" at the top level of the answer, beside "ERRNO"
//       and "DATA" (and in "DATA"); "unBindDevc" {"userid"} removes the box
//       and unbinds its albums; "renameDevc" {"userid", "newName"}
// The share page route: GET /a/<key> answers a small HTML page titled
// "照片分享" (a photo share) or "相册分享" (an album share, with its name and
// photo count), "分享预览 - ..." with "?preview=1"; an unknown or cancelled key
// answers 404. Keys are found through a service-wide index
// ("<data folder>/album-share-pages.sqlite").
// Tests read the state back (`albums`, `tvs`, `shares`).
// A fault for the client's handling of a broken answer: with
// `setUnusableAlbumList(true)`, "getAlbumListToDevc" answers success with
// DATA holding no list of albums ("infoList" a text), and changes nothing.
//
// Threads: every call from any thread (one lock over the open files; the
// photo service, which never calls back, is asked under it); handlers run on
// the server's workers.
// Failure: a user id that cannot be a file name, or a file that cannot be
// opened, answers ERRNO "10001" (and nothing to the inspection calls).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/value.h"
#include "platform/db/sqlite_database.h"
#include "testing/gateway_service.h"
#include "testing/local_service.h"
#include "testing/photo_service.h"

namespace localsvc {

inline constexpr const char* kAlbumErrnoBadParameter = "10001";
inline constexpr const char* kAlbumErrnoNoAlbum = "11703";
inline constexpr const char* kAlbumErrnoNoBox = "11704";
inline constexpr const char* kAlbumErrnoBoxBound = "11705";
inline constexpr const char* kAlbumErrnoNoShare = "11706";
inline constexpr const char* kAlbumErrnoNoPhoto = "11707";
inline constexpr const char* kAlbumErrnoNotInAlbum = "11708";

class AlbumService : public Service {
 public:
  struct Album {
    std::int64_t id = 0;
    std::string name;
    std::vector<std::string> photoIds;  // in the order they were added
    std::optional<std::string> coverPhotoId;
    std::optional<std::string> shareKey;
    std::optional<std::string> tvUid;
  };
  struct Box {
    std::string uid;
    std::string serial;
    std::string name;
  };
  struct Share {
    std::string key;
    std::optional<std::int64_t> albumId;  // an album share
    platform::Value photoIds;             // a photo share
    std::optional<std::int64_t> templateId;
  };

  // `photos` may be null (rows then carry the photo id only).
  AlbumService(std::shared_ptr<GatewayService> gateway, std::shared_ptr<PhotoService> photos, std::string dataFolder);
  ~AlbumService() override;

  std::string name() const override { return "album"; }
  void install(LocalService& host) override;

  std::vector<Album> albums(const std::string& uid);
  std::vector<Box> tvs(const std::string& uid);
  std::vector<Share> shares(const std::string& uid);

  void setUnusableAlbumList(bool unusable) { unusableAlbumList_ = unusable; }

 private:
  class Store;
  using Reply = GatewayService::Reply;
  using Handler = Reply (AlbumService::*)(Store&, const platform::Value& para);

  Store* storeLocked(const std::string& uid);
  Reply dispatch(Handler handler, const platform::Value& para);

  Reply albumList(Store& store, const platform::Value& para);
  Reply photoList(Store& store, const platform::Value& para);
  Reply addAlbum(Store& store, const platform::Value& para);
  Reply deleteAlbum(Store& store, const platform::Value& para);
  Reply renameAlbum(Store& store, const platform::Value& para);
  Reply setPhotos(Store& store, const platform::Value& para);
  Reply setCover(Store& store, const platform::Value& para);
  Reply shareAlbum(Store& store, const platform::Value& para);
  Reply sharePhotoIds(Store& store, const platform::Value& para);
  Reply sharePaths(Store& store, const platform::Value& para);
  Reply cancelShare(Store& store, const platform::Value& para);
  Reply bindAlbum(Store& store, const platform::Value& para);
  Reply bindAlbums(Store& store, const platform::Value& para);
  Reply unbindAlbum(Store& store, const platform::Value& para);
  Reply boxList(Store& store, const platform::Value& para);
  Reply addBox(Store& store, const platform::Value& para);
  Reply removeBox(Store& store, const platform::Value& para);
  Reply renameBox(Store& store, const platform::Value& para);

  void sharePage(const httplib::Request& req, httplib::Response& res);
  static std::string newShareKey(char kind);
  platform::SQLiteDatabase* pagesLocked();
  bool indexPageLocked(const std::string& key, const std::string& uid);

  // The photo service's record of the photo.
  std::optional<PhotoService::Photo> photoOf(const std::string& uid, const std::string& photoId);

  const std::shared_ptr<GatewayService> gateway_;
  const std::shared_ptr<PhotoService> photos_;
  const std::string dataFolder_;

  std::mutex mu_;
  gateway::UserStores<Store> stores_;
  std::unique_ptr<platform::SQLiteDatabase> pages_;
  std::atomic<bool> unusableAlbumList_{false};
};

}  // namespace localsvc
