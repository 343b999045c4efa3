// QMCurrentUserInfo: the gateway sign-in answer ("DATA" of
// "loginByTokenNew") as the JSON-to-object parser makes it. Each property is
// set from the key of the same name; "upInfo", "vipInfo" and "medalInfo"
// become the nested models below (classForPropertyKey).
//
// Threads: plain objects, not synchronised.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/core/value.h"
#include "service/XRFramework/APIClient/XRAPIModel.h"

class QMAppUpgradeInfo : public XRAPIObject {
 public:
  static const XRAPIModelClass& modelClass();
  const XRAPIModelClass& apiClass() const override { return modelClass(); }

  std::optional<std::string> dlUrl;
  platform::Value fileSize;  // a number, null when absent
  std::optional<std::string> md5, note, toVer, upType;
};

class QMUserMedalInfo : public XRAPIObject {
 public:
  static const XRAPIModelClass& modelClass();
  const XRAPIModelClass& apiClass() const override { return modelClass(); }

  std::optional<std::string> bFile, bFound, bOpenFound, bYear, spaceType;
};

// Has no properties: the parser fills nothing into it.
class QMUserVipInfo : public XRAPIObject {
 public:
  static const XRAPIModelClass& modelClass();
  const XRAPIModelClass& apiClass() const override { return modelClass(); }
};

class QMCurrentUserInfo : public XRAPIObject {
 public:
  static const XRAPIModelClass& modelClass();
  const XRAPIModelClass& apiClass() const override { return modelClass(); }
  // QMUserVipInfo for "vipInfo", QMUserMedalInfo for "medalInfo",
  // QMAppUpgradeInfo for "upInfo", nullptr for other keys.
  static const XRAPIModelClass* classForPropertyKey(std::string_view key);

  std::optional<std::string> uid, sid, email, upUrl, upgradeUrl;
  std::optional<platform::List> dlList;
  std::optional<std::string> logined;
  platform::Value uploadRwd;  // a number, null when absent
  std::optional<std::string> linked, openXpVip;
  std::shared_ptr<QMAppUpgradeInfo> upInfo;
  std::shared_ptr<QMUserVipInfo> vipInfo;
  std::shared_ptr<QMUserMedalInfo> medalInfo;
};
