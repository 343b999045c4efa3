/*
 * Builds a share's title, description and links from a key and a source type. Links are the
 * configured share-page host plus a per-type path and the percent-escaped key. Descriptions append
 * the link, or an activity's key itself, to a fixed sentence. linkToSend feeds the dispatch's link
 * targets, and hasShareLink decides whether the box offers them.
 */
#include "share/PXShareModel.h"

#include "platform/text/percent_encoding.h"
#include "service/Core/Env/QMEnvConfig.h"

namespace {

// Trailing slashes on the host are removed so the path's leading slash is not doubled. The key is
// escaped as a path segment, so "f 1" becomes "f%201".
std::string linkOnHost(const char* path, const std::string& key) {
  std::string host = sharePageHost();
  while (!host.empty() && host.back() == '/') host.pop_back();
  return host + path + platform::percentEscape(key, platform::PercentEscapeSet::pathSegment());
}

std::string describing(const char* what, const std::string& link) {
  return std::string("我通过《云舟》给你分享了") + what + "，快来看看吧！" + link;
}

}  // namespace

// Read on every call, so a config override applies to the next link built.
std::string sharePageHost() {
  return QMEnvConfig::defaultConfig()->currentEnvValueForKey(kPXSharePageHostKey).stringValue();
}

std::string photoShareURLForKey(const std::string& shareKey) { return linkOnHost("/a/", shareKey); }

PXShareModel::PXShareModel(std::string shareKey, std::uint64_t sourceType, platform::ImagePtr previewImage)
    : shareKey_(std::move(shareKey)), sourceType_(sourceType), previewImage_(std::move(previewImage)) {}

std::optional<std::string> PXShareModel::shareUrl() const {
  switch (sourceType_) {
    case kPXShareSourcePhotos:
    case kPXShareSourceAlbum:
      return photoShareURLForKey(shareKey_);
    case kPXShareSourceFile:
      return linkOnHost("/f/", shareKey_);
    default:
      return std::nullopt;
  }
}

std::string PXShareModel::title() const {
  switch (sourceType_) {
    case kPXShareSourcePhotos: return "照片分享";
    case kPXShareSourceAlbum: return "相册分享";
    case kPXShareSourceFile: return "文件分享";
    case kPXShareSourceFootprint: return "足迹分享";
    case kPXShareSourceActivity: return "活动分享";
    default: return "分享";
  }
}

std::optional<std::string> PXShareModel::description() const {
  switch (sourceType_) {
    // The dereferences rely on shareUrl having a value for these three types.
    case kPXShareSourcePhotos: return describing("照片", *shareUrl());
    case kPXShareSourceAlbum: return describing("相册", *shareUrl());
    case kPXShareSourceFile: return describing("文件", *shareUrl());
    case kPXShareSourceActivity: return describing("活动", shareKey_);
    default: return std::nullopt;
  }
}

// An activity's key already is the address and goes out as is when non-empty. Other types need a
// non-empty key and then shareUrl, which is nullopt for a footprint and unknown types.
std::optional<std::string> PXShareModel::linkToSend() const {
  if (sourceType_ == kPXShareSourceActivity) {
    if (shareKey_.empty()) return std::nullopt;
    return shareKey_;
  }
  if (shareKey_.empty()) return std::nullopt;
  return shareUrl();
}

bool PXShareModel::hasShareLink() const { return linkToSend().has_value(); }
