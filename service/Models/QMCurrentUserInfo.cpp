/*
 * Tells the JSON-to-object parser how the sign-in answer and its three nested objects map keys to
 * members. Each modelClass builds its property table once, naming each JSON key and the member it
 * fills. The parser asks classForPropertyKey which class to build for a nested object.
 */
#include "service/Models/QMCurrentUserInfo.h"

using P = XRAPIProperty;

const XRAPIModelClass& QMAppUpgradeInfo::modelClass() {
  using T = QMAppUpgradeInfo;
  // Text keys fill optional strings, and "fileSize" is a number that lands in a Value.
  static const XRAPIModelClass cls = XRAPIModelClass::of<T>(
      "QMAppUpgradeInfo", {{"dlUrl", P::text(&T::dlUrl)},
                           {"fileSize", P::number(&T::fileSize)},
                           {"md5", P::text(&T::md5)},
                           {"note", P::text(&T::note)},
                           {"toVer", P::text(&T::toVer)},
                           {"upType", P::text(&T::upType)}});
  return cls;
}

const XRAPIModelClass& QMUserMedalInfo::modelClass() {
  using T = QMUserMedalInfo;
  static const XRAPIModelClass cls = XRAPIModelClass::of<T>(
      "QMUserMedalInfo", {{"bFile", P::text(&T::bFile)},
                          {"bFound", P::text(&T::bFound)},
                          {"bOpenFound", P::text(&T::bOpenFound)},
                          {"bYear", P::text(&T::bYear)},
                          {"spaceType", P::text(&T::spaceType)}});
  return cls;
}

const XRAPIModelClass& QMUserVipInfo::modelClass() {
  // An empty table, so no key of a "vipInfo" object fills anything.
  static const XRAPIModelClass cls = XRAPIModelClass::of<QMUserVipInfo>("QMUserVipInfo", {});
  return cls;
}

// Keys are matched exactly, and any other key gets nullptr, so no nested class is named for it.
const XRAPIModelClass* QMCurrentUserInfo::classForPropertyKey(std::string_view key) {
  if (key == "vipInfo") return &QMUserVipInfo::modelClass();
  if (key == "medalInfo") return &QMUserMedalInfo::modelClass();
  if (key == "upInfo") return &QMAppUpgradeInfo::modelClass();
  return nullptr;
}

const XRAPIModelClass& QMCurrentUserInfo::modelClass() {
  using T = QMCurrentUserInfo;
  // The three model entries rely on classForPropertyKey, passed last, to name their nested
  // classes.
  static const XRAPIModelClass cls = XRAPIModelClass::of<T>(
      "QMCurrentUserInfo",
      {{"uid", P::text(&T::uid)},
       {"sid", P::text(&T::sid)},
       {"email", P::text(&T::email)},
       {"upUrl", P::text(&T::upUrl)},
       {"upgradeUrl", P::text(&T::upgradeUrl)},
       {"dlList", P::list(&T::dlList)},
       {"logined", P::text(&T::logined)},
       {"uploadRwd", P::number(&T::uploadRwd)},
       {"linked", P::text(&T::linked)},
       {"openXpVip", P::text(&T::openXpVip)},
       {"upInfo", P::model(&T::upInfo)},
       {"vipInfo", P::model(&T::vipInfo)},
       {"medalInfo", P::model(&T::medalInfo)}},
      nullptr, &T::classForPropertyKey);
  return cls;
}
