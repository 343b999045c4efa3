// The older layer's data entities of the login answer.
//
// Every login-like action of the gateway ("loginByTokenNew", "activePlimbo",
// "mergeAccount", "login_s3") answers {"ERRNO": ..., "DATA": {...}}; the login
// parser (LoginParser.h) reads it into a LoginDataEntityOutput with its three
// nested objects. Text fields hold the JSON's text as it stands, or a number's
// or boolean's printed form; nothing (std::nullopt) when the answer lacks the
// key or holds a list or object there. Flags (emAct, phAct, linked ...) are
// read by their users with a truth-value conversion (platform::Value's
// boolValue of the text).
//
// Threads: plain objects, not synchronised.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/core/value.h"

using OptionalText = std::optional<std::string>;

class DataEntity {
 public:
  virtual ~DataEntity() = default;
  OptionalText userId;
  OptionalText sessionId;
  OptionalText errId;
  OptionalText errMsg;
  // Set by subclasses.
  const OptionalText& action() const { return action_; }

 protected:
  OptionalText action_;
};

class LoginDataEntityInput : public DataEntity {
 public:
  LoginDataEntityInput() { action_ = "login_s3"; }
  OptionalText user;
  OptionalText passwd;
  OptionalText version;
  OptionalText channelId;
};

class UpInfo {
 public:
  OptionalText upType, toVer, dlUrl, md5, fileSize, note;
};

class VipInfo {
 public:
  OptionalText vipType, bVip, bPreVip, growth, dayGrow, vipLevel, hisDay, delDay, monthSpace, monthVip, endTime;
};

class MedalInfo {
 public:
  OptionalText bYear, bFile, bFound, spaceType, bOpenFound;
};

// Declared for upload-server entries; the server lists stay as the JSON gives them.
class UpUrlInfo {
 public:
  OptionalText hostId, upUrl;
};

class LoginDataEntityOutput : public DataEntity {
 public:
  // The upload server list (empty when the answer has none).
  platform::List upListArr;
  OptionalText upUrl, upgradeUrl, email, phone, emAct, phAct, logined, uploadRwd;
  // The download server list as the answer gives it.
  std::optional<platform::List> dlListArr;
  std::shared_ptr<UpInfo> upInfo;
  OptionalText nickName, icon, iconHost;
  std::shared_ptr<VipInfo> vipInfo;
  std::shared_ptr<MedalInfo> medalInfo;
  OptionalText linked, openXpVip;
};
