// PXShareModel: what goes out as a link when something is shared: the share
// key the service handed out (for an activity page, the page's own
// address), the source type (kPXShareSource*: 0 photos, 1 an album, 2 a
// cloud file, 3 a footprint, 5 an activity page) and an optional preview
// image. The link, the title and the description follow from them:
//
//   type  shareUrl                     title       description
//   0     <share page host>/a/<key>    "照片分享"   "我通过《云舟》给你分享了照片，快来看看吧！<link>"
//   1     <share page host>/a/<key>    "相册分享"   "...分享了相册，快来看看吧！<link>"
//   2     <share page host>/f/<key>    "文件分享"   "...分享了文件，快来看看吧！<link>"
//   3     none                         "足迹分享"   none
//   5     none                         "活动分享"   "...分享了活动，快来看看吧！<key>"
//   other none                         "分享"       none
//
// The share page host is the environment table's "share_page" (the file-link
// service is "share_link", a different host); the key is escaped as a path
// segment. `photoShareURLForKey` is the "/a/" link of a key on its own.
// `shouldCompressImage` is true from the start: the preview is then reduced
// under a byte limit before it goes to QQ zone, the messaging application,
// SMS and mail.
//
// `hasShareLink` tells whether the model has something to send as a link:
// its `shareUrl`, or for an activity page its key. Targets that send a link
// (WeChat, QQ zone, copy link) are offered only then.
//
// Threads: any (the environment table is read under its own lock).
// Ownership: a plain value; the preview image is shared. Failure: none; a
// missing host gives a link on an empty host, which the caller's checks see.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/image/image.h"

inline constexpr std::uint64_t kPXShareSourcePhotos = 0;
inline constexpr std::uint64_t kPXShareSourceAlbum = 1;
inline constexpr std::uint64_t kPXShareSourceFile = 2;
inline constexpr std::uint64_t kPXShareSourceFootprint = 3;
inline constexpr std::uint64_t kPXShareSourceActivity = 5;

// The environment table's key of the share page host.
inline constexpr const char* kPXSharePageHostKey = "share_page";

std::string sharePageHost();
std::string photoShareURLForKey(const std::string& shareKey);

class PXShareModel {
 public:
  PXShareModel(std::string shareKey, std::uint64_t sourceType, platform::ImagePtr previewImage);

  const std::string& shareKey() const { return shareKey_; }
  std::uint64_t sourceType() const { return sourceType_; }
  const platform::ImagePtr& previewImage() const { return previewImage_; }
  bool shouldCompressImage = true;

  std::optional<std::string> shareUrl() const;
  std::string title() const;
  std::optional<std::string> description() const;
  // What a link target sends: `shareUrl`, or the key of an activity page.
  std::optional<std::string> linkToSend() const;
  bool hasShareLink() const;

 private:
  std::string shareKey_;
  std::uint64_t sourceType_;
  platform::ImagePtr previewImage_;
};
