// GLWPromotionsWrapper: grants the promotions of the host's events to the
// right print account, once per wrapper.
//
// 1. Event names to promotion ids: from the cached map of the user defaults
//    (kGLWPromotionMappingDicKey, event name → id) when it is not empty and
//    names every event; otherwise the mapping document is fetched
//    (GLWPromotionsMappingTask with `auth` and `appKey`), the map rebuilt
//    from it (per event the first promotion that has an id) and stored in
//    place of the old one, even when empty; an event it does not name fails.
//    A cached id is never checked again against a newer document.
// 2. The ids in the order of the events become the controller's
//    `promotionIds`; then, by the login state: nobody signed in: the guest
//    account signs in without screens (GLWLoginWrapper) and the grant goes
//    out with the controller's `dummyAuth`; the guest signed in: the grant
//    with `dummyAuth`; a user signed in: the grant with the controller's
//    `auth`, only when the host's binding (`userData` "userId") is not empty
//    and equals the MD5 text of the signed-in user id
//    (`getCurrentUserIdMD5String`), else a failure. In no-UI mode (the
//    delegate's `noUI`) anything but a signed-in user fails.
// 3. The end: kGLWPromotionGrantCompleteOutsideNotification is posted (no
//    object, no user info), `isGrantingPromotionOutside` is cleared (it is
//    set from the mapping fetch or the grant's start), and the delegate
//    hears `grantPromotionsToAppSucceeded` or
//    `grantPromotionsToAppFailedWithError` — every failure, whatever its
//    cause, as kGLWErrorPromotionsNotGranted (66) of the kit's domain with
//    the English description "Promotions could not be granted.". A success
//    for the bound account clears `promotionIds`; a grant to the guest keeps
//    them for a later sign-in.
//
// Threads: made, started and answered on the main thread. In no-UI mode the
// mapping fetch and a user's grant are made and started from `childThread`
// (the global queue); their answers still arrive on the main thread.
// Ownership: made shared (`create`); the task or login it waits for holds it
// until it answers; it holds its delegate strongly. Failure: only through
// the delegate, never thrown.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/core/dispatch.h"
#include "platform/core/error.h"
#include "print/GLWLoginWrapper.h"
#include "print/Networking/GLWTask.h"

class GLWAuthentication;

inline constexpr const char* kGLWPromotionMappingDicKey = "kGLWPromotionMappingDic";
inline constexpr const char* kGLWPromotionGrantCompleteOutsideNotification =
    "glwPromotionGrantCompleteOutsideNotification";
inline constexpr std::int64_t kGLWErrorPromotionsNotGranted = 66;

class GLWPromotionsWrapperDelegate {
 public:
  virtual ~GLWPromotionsWrapperDelegate() = default;
  virtual void grantPromotionsToAppSucceeded() = 0;
  virtual void grantPromotionsToAppFailedWithError(const platform::Error& error) = 0;
  // The kit's entry object answers whether the host runs it without
  // screens; any other delegate runs with them.
  virtual bool noUI() const { return false; }
};

class GLWPromotionsWrapper : public GLWTaskDelegate,
                             public GLWLoginWrapperDelegate,
                             public std::enable_shared_from_this<GLWPromotionsWrapper> {
 public:
  static std::shared_ptr<GLWPromotionsWrapper> create(std::shared_ptr<GLWAuthentication> auth, std::string appKey,
                                                      std::vector<std::string> events,
                                                      std::shared_ptr<GLWPromotionsWrapperDelegate> delegate);
  void start();
  static void setGrantPromotionForGuest(bool enabled);

  const std::shared_ptr<GLWPromotionsWrapperDelegate>& delegate() const { return delegate_; }
  const std::string& appKey() const { return appKey_; }
  const std::vector<std::string>& events() const { return events_; }
  bool noUI() const { return noUI_; }
  const platform::DispatchQueuePtr& childThread() const { return childThread_; }

  // Task answers (GLWTaskDelegate).
  bool respondsTo(std::string_view selector) const override;
  void performWithObject(std::string_view selector, const platform::Value& object) override;
  void performWithError(std::string_view selector, const platform::Error& error) override;
  // GLWLoginWrapperDelegate
  void loginWrapperLoginSucceeded() override;
  void loginWrapperLoginFailedWithError(const platform::Error& error) override;

  // The error every failure reaches the delegate as.
  static platform::Error notGrantedError();

 private:
  GLWPromotionsWrapper() = default;
  void mappingReceived(const platform::Value& data);
  void grantIds(std::vector<std::string> ids);
  void startGrant(std::shared_ptr<GLWAuthentication> auth, const std::vector<std::string>& ids, bool fromChild);
  bool isBoundAccount() const;
  void succeed();
  void fail();
  void failOnMain();

  std::shared_ptr<GLWAuthentication> auth_;
  std::string appKey_;
  std::vector<std::string> events_;
  std::shared_ptr<GLWPromotionsWrapperDelegate> delegate_;
  platform::DispatchQueuePtr childThread_;
  bool noUI_ = false;
  bool ended_ = false;
};
