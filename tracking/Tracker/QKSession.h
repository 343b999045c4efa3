// QKSession: the usage tracker's session module. It owns the session id
// ("<device id>_<app key>_<seconds since 1970>") and its start time, starts
// a new session when the application comes back after at least the
// variables' time-out (30 s unless "B01N11" said otherwise) in the
// background, keeps the signed-in user (nick, user id, long-login nick),
// commits the login (1007) and logout (1008) events through the exec
// proxy's queue, and keeps the session properties and the page and web-page
// state that the executor reads and writes.
//
// Kept across launches in the common store: "NK" (UTF-8 bytes of the
// long-login nick) and "uid" (the user id text); in the standard user
// defaults: "_at" (1 when the last account update carried a user id, else 0).
// The user id "xtLHefzxEPMPgZOsXEZD" is the public interface's "no user" and
// counts as none.
//
// Page accounting: the first page entered after start and after each
// background phase adds "_hp" = "1" to the session properties; a page leave
// adds the stay to both resident totals.
//
// QKSessionBusiness takes the time-out from "B01N11" ({"il": seconds}, used
// when above 0).
//
// Threads: every call from any thread. Every field is read and written under
// the session's own recursive lock; events, the store, the cookies and the
// protocol are called outside it.
// Ownership: the runtime owns the session; the session reaches the other
// components through the runtime.
// Failure: without a common store "NK" and "uid" are neither read nor
// written and `saveLongLoginUsernick` answers false.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/core/value.h"
#include "tracking/Tracker/QKModule.h"
#include "tracking/Tracker/QKOnlineConf.h"

class QKSession : public QKRuntimeModule {
 public:
  static constexpr const char* kNoUserId = "xtLHefzxEPMPgZOsXEZD";

  std::optional<std::string> mSessionId() const;
  bool mIsSessionCreated() const;
  void setMIsSessionCreated(bool created);
  std::int64_t mSessionStartTimeStamp() const;
  std::int64_t mSwitchForeGroundTime() const;
  std::optional<std::string> mUsernick() const;
  std::optional<std::string> mLongLoginUsernick() const;
  std::optional<std::string> mUid() const;

  std::string generateSessionId();

  void updateSessionProperties(const std::optional<platform::Dict>& properties);
  std::optional<platform::Dict> sessionProperties() const;
  void clearSessionProperties();

  void updateUserAccount(const std::optional<std::string>& nick, const std::optional<std::string>& userId,
                         const std::optional<platform::Dict>& args);
  bool saveLongLoginUsernick(const std::string& nick);
  std::optional<std::string> getUIDFromPC() const;
  void saveUIDToPC(const std::string& userId);

  void currentPageName(const std::optional<std::string>& name);
  std::optional<std::string> mCurrentPageName() const;
  void currentControlName(const std::optional<std::string>& name);
  std::optional<std::string> mCurrentControlName() const;

  void pageEnter(std::int64_t time);
  void pageLeave(std::int64_t time);
  void easyTracePageEnter(std::int64_t time);
  void easyTracePageLeave(std::int64_t time);
  void reset();
  std::int64_t getAndResetTotalForegroundResident();
  std::int64_t getAndResetTotalApplicationResident();
  std::int64_t getAndResetEasyTraceTotalForegroundResident();
  std::int64_t getAndResetEasyTraceTotalApplicationResident();
  // The automatic-tracing page name without a leading "_o_p_".
  std::optional<std::string> getEasyTraceCurrentPageName() const;

  // Fields the executor reads and writes.
  std::int32_t mPageState() const;
  void setMPageState(std::int32_t state);
  std::int64_t mPreForegroundResident() const;
  void setMPreForegroundResident(std::int64_t resident);
  std::int64_t mEasyTracePreForegroundResident() const;
  std::optional<std::string> mEasyTraceCurrentPageName() const;
  void setMEasyTraceCurrentPageName(std::optional<std::string> name);
  std::optional<std::string> mEasyTraceCurrentControlName() const;
  void setMEasyTraceCurrentControlName(std::optional<std::string> name);
  std::int32_t mEasyTracePageState() const;
  void setMEasyTracePageState(std::int32_t state);
  std::optional<std::string> mH5Url() const;
  void setMH5Url(std::optional<std::string> url);
  std::optional<std::string> mh5PrePageCache() const;
  void setMh5PrePageCache(std::optional<std::string> page);
  std::optional<std::string> mSpmCnt() const;
  void setMSpmCnt(std::optional<std::string> spm);
  bool mh5PageEnterFlag() const;
  void setMh5PageEnterFlag(bool flag);
  bool misLastH5() const;
  void setMisLastH5(bool flag);
  bool misLastH5Cache() const;
  void setMisLastH5Cache(bool flag);
  std::optional<std::string> mAid() const;
  void setMAid(std::optional<std::string> aid);

  void switchBackground() override;
  void switchForeground() override;

 protected:
  void onPreStart() override;
  void onStart() override;
  void onStop() override;

 private:
  struct Fields {
    std::optional<std::string> sessionId;
    bool isSessionCreated = false;
    std::int64_t sessionStartTimeStamp = 0;
    std::optional<std::string> usernick;
    std::optional<std::string> longLoginUsernick;
    std::optional<std::string> uid;
    std::optional<platform::Dict> sessionProperties = platform::Dict{};
    std::optional<std::string> currentPageName;
    std::optional<std::string> currentControlName;
    std::int32_t pageState = 0;
    std::int64_t pageEnterTimestamp = 0;
    std::int64_t preForegroundResident = 0;
    std::int64_t totalForegroundResident = 0;
    std::int64_t totalApplicationResident = 0;
    bool firstStartFlag = true;
    bool firstPageFlag = true;
    bool backgroundOccourd = false;
    std::int64_t lastBackGroundOccuredTime = 0;
    std::int64_t switchForeGroundTime = 0;
    std::optional<std::string> easyTraceCurrentPageName;
    std::optional<std::string> easyTraceCurrentControlName;
    std::int64_t easyTracePageEnterTimestamp = 0;
    std::int64_t easyTracePreForegroundResident = 0;
    std::int64_t easyTraceTotalForegroundResident = 0;
    std::int64_t easyTraceTotalApplicationResident = 0;
    std::int32_t easyTracePageState = 0;
    std::optional<std::string> h5Url;
    std::optional<std::string> h5PrePageCache;
    std::optional<std::string> spmCnt;
    bool h5PageEnterFlag = false;
    bool isLastH5 = false;
    bool isLastH5Cache = false;
    std::optional<std::string> aid;
  };

  template <typename F>
  auto locked(F&& f) const {
    std::lock_guard hold(lock_);
    return f(fields_);
  }
  template <typename F>
  auto locked(F&& f) {
    std::lock_guard hold(lock_);
    return f(fields_);
  }
  void refreshSessionData() const;
  void commitAccountEvent(std::int32_t eventId, const std::string& nick, const std::optional<platform::Dict>& args);

  mutable std::recursive_mutex lock_;
  Fields fields_;
};

class QKSessionBusiness : public QKOnlineConfBusiness {
 public:
  std::vector<std::string> requiredConfNameList() const override { return {"B01N11"}; }
  void onArrived(const std::string& name, const platform::Value& content) override;
  void onNoConfArrived(const std::string& name) override;
};
