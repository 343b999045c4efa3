/*
 * Grants the promotions tied to the host's configured events in one run. start reads a per-event
 * promotion id cache from user defaults and skips the mapping fetch only when every event has a
 * cached text id. Otherwise it fetches the mapping, rewrites the cache with each event's first id,
 * and grants. Granting branches on the login state: a guest sign-in first, the controller's dummy
 * authentication, or the signed-in authentication for a bound account. The wrapper is the tasks'
 * delegate through respondsTo and perform*, and it ends at most once through succeed or fail.
 */
#include "print/orders/GLWPromotionsWrapper.h"

#include "platform/core/log.h"
#include "platform/core/main_loop.h"
#include "platform/core/notification_center.h"
#include "platform/foundation/user_defaults.h"
#include "print/GLWWidgetController.h"
#include "print/Networking/GLWAuthUtils.h"
#include "print/Networking/GLWAuthentication.h"
#include "print/orders/GLWPromotionTasks.h"

using platform::Dict;
using platform::Value;

namespace {
constexpr platform::LogCategory kLog{"print.promotions"};
}  // namespace

std::shared_ptr<GLWPromotionsWrapper> GLWPromotionsWrapper::create(
    std::shared_ptr<GLWAuthentication> auth, std::string appKey, std::vector<std::string> events,
    std::shared_ptr<GLWPromotionsWrapperDelegate> delegate) {
  // Built only through create so that shared_from_this works in later calls. The delegate's noUI
  // answer is fixed here; a null delegate means UI mode.
  std::shared_ptr<GLWPromotionsWrapper> wrapper(new GLWPromotionsWrapper());
  wrapper->auth_ = std::move(auth);
  wrapper->appKey_ = std::move(appKey);
  wrapper->events_ = std::move(events);
  wrapper->delegate_ = std::move(delegate);
  wrapper->noUI_ = wrapper->delegate_ && wrapper->delegate_->noUI();
  // In noUI mode, tasks are started on the global queue instead of the calling thread.
  if (wrapper->noUI_) wrapper->childThread_ = platform::DispatchQueue::globalQueue();
  return wrapper;
}

void GLWPromotionsWrapper::setGrantPromotionForGuest(bool enabled) {
  GLWWidgetController::sharedController().setIsPromotionGrantToGuestEnabled(enabled);
}

platform::Error GLWPromotionsWrapper::notGrantedError() {
  return GLWPublisherError(kGLWErrorPromotionsNotGranted,
                           Value(Dict{{platform::kLocalizedDescriptionKey, Value("Promotions could not be granted.")}}));
}

void GLWPromotionsWrapper::start() {
  // Every event needs a cached text id. For example, events {a,b} with cache {a:"1",b:"2"} grant
  // ["1","2"], while cache {a:"1"}, or one with a non-text value, falls through to the mapping
  // fetch.
  const Value cached = platform::UserDefaults::standard().objectForKey(kGLWPromotionMappingDicKey);
  if (cached.isDict() && !cached.dict().empty()) {
    std::vector<std::string> ids;
    bool all = true;
    for (const auto& event : events_) {
      const Value* id = cached.find(event);
      if (!id || !id->isText()) {
        all = false;
        break;
      }
      ids.push_back(id->text());
    }
    if (all) {
      grantIds(std::move(ids));
      return;
    }
  }
  // The granting flag is set before the mapping task starts and is cleared again only by succeed
  // or fail.
  GLWWidgetController::sharedController().setIsGrantingPromotionOutside(true);
  auto task = std::make_shared<GLWPromotionsMappingTask>(auth_, appKey_, shared_from_this());
  if (noUI_)
    childThread_->async([task] { task->start(); });
  else
    task->start();
}

// Only the mapping and grant selectors are accepted; the account task's selectors are not.
bool GLWPromotionsWrapper::respondsTo(std::string_view selector) const {
  return selector == kGLWPromotionsMappingSucceeded || selector == kGLWPromotionsMappingFailed ||
         selector == kGLWGrantPromotionsSucceeded || selector == kGLWGrantPromotionsFailed;
}

void GLWPromotionsWrapper::performWithObject(std::string_view selector, const Value& object) {
  // A grant success ends the run without reading its list, so entries with isAdded false still
  // count as success.
  if (selector == kGLWPromotionsMappingSucceeded)
    mappingReceived(object);
  else if (selector == kGLWGrantPromotionsSucceeded)
    succeed();
}

void GLWPromotionsWrapper::performWithError(std::string_view selector, const platform::Error& error) {
  platform::logWarning(kLog, std::string(selector) + " " + error.localizedDescription());
  fail();
}

// Per event, keeps the first entry that has an id and skips entries without one; event e with
// entries [no id, id 2] maps e to "2". The cache is overwritten even when it is empty, and an
// empty cache never passes start's check, so the next run fetches again. Any configured event
// missing from the map fails the whole run.
void GLWPromotionsWrapper::mappingReceived(const Value& data) {
  auto mapping = GLWPromotionsMappingTask::mappingIn(data);
  if (!mapping) return fail();
  Dict events;
  if (const auto& byEvent = mapping->eventPromoMapping()) {
    for (const auto& [event, entries] : *byEvent)
      for (const auto& entry : entries)
        if (entry.id) {
          events[event] = Value(*entry.id);
          break;
        }
  }
  auto& defaults = platform::UserDefaults::standard();
  defaults.setObject(kGLWPromotionMappingDicKey, Value(events));
  defaults.synchronize();
  if (events.empty()) return fail();
  std::vector<std::string> ids;
  for (const auto& event : events_) {
    auto id = events.find(event);
    if (id == events.end()) return fail();
    ids.push_back(id->second.text());
  }
  grantIds(std::move(ids));
}

// The bound account is the controller's non-empty "userId" text in userData. It must equal the
// current user's MD5 string; a none from getCurrentUserIdMD5String never matches.
bool GLWPromotionsWrapper::isBoundAccount() const {
  auto& controller = GLWWidgetController::sharedController();
  auto bound = controller.userData().find("userId");
  if (bound == controller.userData().end() || !bound->second.isText() || bound->second.text().empty()) return false;
  return controller.getCurrentUserIdMD5String() == std::optional<std::string>(bound->second.text());
}

void GLWPromotionsWrapper::grantIds(std::vector<std::string> ids) {
  auto& controller = GLWWidgetController::sharedController();
  // The ids are saved on the controller first, so loginWrapperLoginSucceeded can resume with them
  // after a guest sign-in.
  controller.setPromotionIds(ids);
  const int state = GLWAuthUtils::currentLoggedInState();
  // In noUI mode, any state other than 1 fails here, so the guest sign-in and dummy authentication
  // paths run only with UI allowed.
  if (state != 1 && noUI_) return failOnMain();
  if (state == 0) {
    controller.setIsGrantingPromotionOutside(true);
    // This wrapper is the login wrapper's delegate; the outcome returns through the two
    // loginWrapper methods below.
    GLWLoginWrapper::create(shared_from_this(), true)->loginAndAllowUI(false);
    return;
  }
  if (state == 2) {
    controller.setIsGrantingPromotionOutside(true);
    startGrant(controller.dummyAuth(), ids, false);
    return;
  }
  if (!isBoundAccount()) return failOnMain();
  controller.setIsGrantingPromotionOutside(true);
  // Only this path can start the grant on the global queue, and only in noUI mode; the state 2
  // path always starts on the calling thread.
  startGrant(controller.auth(), ids, noUI_);
}

void GLWPromotionsWrapper::startGrant(std::shared_ptr<GLWAuthentication> auth, const std::vector<std::string>& ids,
                                      bool fromChild) {
  // fromChild copies auth, list and self into the queued block, which keeps the wrapper alive
  // until the task is created there.
  const Dict list = GLWGrantPromotionsTask::listOf(ids);
  auto self = shared_from_this();
  if (fromChild) {
    childThread_->async([auth, list, self] { std::make_shared<GLWGrantPromotionsTask>(auth, list, self)->start(); });
    return;
  }
  std::make_shared<GLWGrantPromotionsTask>(std::move(auth), list, self)->start();
}

void GLWPromotionsWrapper::loginWrapperLoginSucceeded() {
  auto& controller = GLWWidgetController::sharedController();
  // Uses the ids saved by grantIds and the dummy authentication, the same as the state 2 path.
  startGrant(controller.dummyAuth(), controller.promotionIds(), false);
}

void GLWPromotionsWrapper::loginWrapperLoginFailedWithError(const platform::Error& error) {
  platform::logWarning(kLog, "the guest sign-in failed: " + error.localizedDescription());
  failOnMain();
}

void GLWPromotionsWrapper::succeed() {
  // ended_ turns any later success or failure into a no-op.
  if (ended_) return;
  ended_ = true;
  auto& controller = GLWWidgetController::sharedController();
  platform::NotificationCenter::defaultCenter().post(kGLWPromotionGrantCompleteOutsideNotification);
  controller.setIsGrantingPromotionOutside(false);
  // The saved ids are cleared only for a bound account, so after a dummy-authentication grant they
  // remain on the controller.
  if (isBoundAccount()) controller.setPromotionIds({});
  if (delegate_) delegate_->grantPromotionsToAppSucceeded();
}

void GLWPromotionsWrapper::fail() {
  if (ended_) return;
  ended_ = true;
  platform::NotificationCenter::defaultCenter().post(kGLWPromotionGrantCompleteOutsideNotification);
  GLWWidgetController::sharedController().setIsGrantingPromotionOutside(false);
  if (delegate_) delegate_->grantPromotionsToAppFailedWithError(notGrantedError());
}

void GLWPromotionsWrapper::failOnMain() {
  // fail runs on the main thread: directly when already there, otherwise posted with self captured
  // so the wrapper outlives the wait.
  if (platform::isMainThread()) return fail();
  auto self = shared_from_this();
  platform::MainLoop::shared().post([self] { self->fail(); });
}
