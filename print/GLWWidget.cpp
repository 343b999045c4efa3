/*
 * Implements the print kit's entry object for the host. It configures the shared
 * GLWWidgetController from credentials, locale, website and user data. It opens the order, error,
 * history, pending-order and coupon screens, and runs promotion and pending-order tasks whose
 * answers come back by selector name. Each initialiser ends in takeClientName and
 * finishWithTracker, which set the measurement client name, app name, guest checkout, skin and a
 * fresh tracker. markInUse, guarded by lock_, lets a widget open the order or error screen only
 * once. Cached cash-on-delivery and payment-service orders are also cancelled here.
 */
#include "print/GLWWidget.h"

#include "platform/core/check.h"
#include "platform/core/dispatch.h"
#include "platform/core/log.h"
#include "platform/core/main_loop.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/navigation_controller.h"
#include "print/GLWTracker.h"
#include "print/Networking/GLWAuthUtils.h"
#include "print/Networking/GLWAuthentication.h"
#include "print/Utilities/GLWExtensions.h"
#include "print/Utilities/GLWUIUtils.h"
#include "print/Utilities/GLWUserInfo.h"
#include "print/orders/GLWAppInfo.h"
#include "print/orders/GLWCouponViewControllers.h"
#include "print/orders/GLWImage.h"
#include "print/orders/GLWProjectBase.h"
#include "print/orders/GLWPromotionTasks.h"
#include "print/screens/GLWKitScreens.h"

using platform::Dict;
using platform::Value;

namespace {

constexpr platform::LogCategory kLog{"print-kit"};

GLWWidgetController& controller() { return GLWWidgetController::sharedController(); }

std::shared_ptr<GLWHandleProcessingOrdersAlertViewDelegate>& alertDelegateSlot() {
  // One offer at a time for the process; replaced by the next.
  static auto* slot = new std::shared_ptr<GLWHandleProcessingOrdersAlertViewDelegate>();
  // Never freed, so the slot stays valid through static destruction.
  return *slot;
}

// Runs `block` now on the main thread, else posts it to the main queue.
void onMain(platform::Block block) {
  // On the main thread the block runs synchronously before onMain returns.
  if (platform::isMainThread())
    block();
  else
    platform::DispatchQueue::main().async(std::move(block));
}

GLWWidget::SaveOrderStarter& saveOrderStarter() {
  // Empty until setSaveOrderStarter installs a function; cancelCoinloOrdersInCache then hands each
  // task to it instead of starting the task itself.
  static auto* starter = new GLWWidget::SaveOrderStarter();
  return *starter;
}

std::string promotionCode(const std::string& hostId) {
  // Three fixed host ids map to fixed promotion codes; any other id is passed on unchanged.
  if (hostId == "vd_vip_1212_1") return "20141212_level1";
  if (hostId == "vd_vip_1212_2") return "20141212_level2";
  if (hostId == "vd_vip_1212_3") return "20141212_level3";
  return hostId;
}

platform::List listAt(const char* key) {
  const Value stored = platform::UserDefaults::standard().objectForKey(key);
  // A stored value that is not a list, including a missing one, reads as an empty list.
  return stored.isList() ? stored.list() : platform::List{};
}

}  // namespace

// --- initialisers ---

std::shared_ptr<GLWWidget> GLWWidget::initWithCredentials(std::optional<GLWCredentialsByWebsite> credentials) {
  // The shorter initialisers fill defaults in turn (no client name, no retail, no analytics
  // client) and end in bodyA.
  return initWithCredentials(std::move(credentials), std::optional<std::string>());
}

std::shared_ptr<GLWWidget> GLWWidget::initWithCredentials(std::optional<GLWCredentialsByWebsite> credentials,
                                                          std::optional<std::string> clientName) {
  return initWithCredentials(std::move(credentials), std::move(clientName), false);
}

std::shared_ptr<GLWWidget> GLWWidget::initWithCredentials(std::optional<GLWCredentialsByWebsite> credentials,
                                                          std::optional<std::string> clientName, bool showRetail) {
  return initWithCredentials(std::move(credentials), std::move(clientName), showRetail, nullptr);
}

std::shared_ptr<GLWWidget> GLWWidget::initWithCredentials(std::optional<GLWCredentialsByWebsite> credentials,
                                                          std::optional<std::string> clientName, bool showRetail,
                                                          std::shared_ptr<platform::AnalyticsClient> analytics) {
  return bodyA(std::move(credentials), std::move(clientName), showRetail, std::move(analytics));
}

std::shared_ptr<GLWWidget> GLWWidget::initWithCredentials(std::optional<GLWCredentialsByWebsite> credentials,
                                                          std::string locale, std::string website,
                                                          std::optional<std::string> clientName, bool showRetail) {
  // The locale and website forms fill in a null analytics client and end in bodyB.
  return initWithCredentials(std::move(credentials), std::move(locale), std::move(website), std::move(clientName),
                             showRetail, nullptr);
}

std::shared_ptr<GLWWidget> GLWWidget::initWithCredentials(std::optional<GLWCredentialsByWebsite> credentials,
                                                          std::string locale, std::string website,
                                                          std::optional<std::string> clientName, bool showRetail,
                                                          std::shared_ptr<platform::AnalyticsClient> analytics) {
  return bodyB(std::move(credentials), std::move(locale), std::move(website), std::move(clientName), showRetail,
               std::move(analytics));
}

std::shared_ptr<GLWWidget> GLWWidget::initWithCredentials(std::optional<GLWCredentialsByWebsite> credentials,
                                                          std::string locale, std::string website,
                                                          std::optional<Dict> userData) {
  // Forwards no retail and no analytics client.
  return initWithCredentials(std::move(credentials), std::move(locale), std::move(website), false, nullptr,
                             std::move(userData));
}

std::shared_ptr<GLWWidget> GLWWidget::initWithCredentials(std::optional<GLWCredentialsByWebsite> credentials,
                                                          std::string locale, std::string website, bool showRetail,
                                                          std::shared_ptr<platform::AnalyticsClient> analytics,
                                                          std::optional<Dict> userData) {
  platform::assertOnMain();
  auto widget = std::make_shared<GLWWidget>();
  // The first start after installation signs out whatever login the kit's
  // keychain item kept from before.
  auto& defaults = platform::UserDefaults::standard();
  if (!defaults.boolForKey(kGLWIsNotInitialKey)) {
    // The flag is written and synchronised first; any later start finds it true and skips the
    // logout.
    defaults.setBool(kGLWIsNotInitialKey, true);
    defaults.synchronize();
    logInfo(kLog, "first start of the print kit: signed out");
    GLWLoginWrapper::logout();
  }
  auto& kit = controller();
  kit.setGlobalLocale(std::move(locale));
  kit.setGlobalWebsite(std::move(website));
  // Locale and website are set before the credentials here, whereas bodyA sets the credentials
  // first and then calls setLocaleAndWebsite.
  kit.setLocaleAndWebsite();
  kit.setCredentials(credentials.value_or(GLWCredentialsByWebsite{}));
  // A text "clientName" in userData replaces the not-set marker; a missing or non-text value keeps
  // it.
  std::string clientName = kGLWAppNameNotSet;
  if (userData) {
    if (auto name = userData->find("clientName"); name != userData->end() && name->second.isText())
      clientName = name->second.text();
  }
  // The whole userData is stored; answerHostPromotions later reads its "userId".
  kit.setUserData(userData.value_or(Dict{}));
  widget->takeClientName(clientName, showRetail);
  widget->finishWithTracker(std::move(analytics));
  return widget;
}

std::shared_ptr<GLWWidget> GLWWidget::bodyA(std::optional<GLWCredentialsByWebsite> credentials,
                                            std::optional<std::string> clientName, bool showRetail,
                                            std::shared_ptr<platform::AnalyticsClient> analytics) {
  platform::assertOnMain();
  auto widget = std::make_shared<GLWWidget>();
  auto& kit = controller();
  // Without credentials, the controller's credentials, locale and website stay as they were.
  if (credentials) {
    kit.setCredentials(std::move(*credentials));
    kit.setLocaleAndWebsite();
  }
  widget->takeClientName(clientName.value_or(kGLWAppNameNotSet), showRetail);
  // The signed-in user's stored retail store and addresses.
  kit.readFromCache();
  widget->finishWithTracker(std::move(analytics));
  return widget;
}

std::shared_ptr<GLWWidget> GLWWidget::bodyB(std::optional<GLWCredentialsByWebsite> credentials, std::string locale,
                                            std::string website, std::optional<std::string> clientName,
                                            bool showRetail, std::shared_ptr<platform::AnalyticsClient> analytics) {
  platform::assertOnMain();
  auto widget = std::make_shared<GLWWidget>();
  auto& kit = controller();
  kit.setGlobalLocale(std::move(locale));
  kit.setGlobalWebsite(std::move(website));
  kit.setLocaleAndWebsite();
  // Absent credentials become an empty map, which replaces any previous credentials, unlike in
  // bodyA.
  kit.setCredentials(credentials.value_or(GLWCredentialsByWebsite{}));
  widget->takeClientName(clientName.value_or(kGLWAppNameNotSet), showRetail);
  widget->finishWithTracker(std::move(analytics));
  return widget;
}

// One client name feeds both the measurement configuration and the controller's app name. Clearing
// inUse_ lets this widget open one screen. Guest checkout starts enabled and the default skin is
// applied at every initialisation.
void GLWWidget::takeClientName(const std::string& clientName, bool showRetail) {
  auto& kit = controller();
  GLWTrackingHelper::configureAppMeasurement(false, clientName);
  kit.setAppName(clientName);
  kit.setShouldShowretail(showRetail);
  inUse_ = false;
  setEnableGuestCheckout(true);
  setUISkin("DefaultSkin.plist");
}

void GLWWidget::finishWithTracker(std::shared_ptr<platform::AnalyticsClient> analytics) {
  // Each initialisation installs a new tracker, so once-events used by an earlier tracker are not
  // carried over. Without a client, the default constructor makes its own.
  controller().setTracker(analytics ? std::make_shared<GLWTracker>(std::move(analytics))
                                    : std::make_shared<GLWTracker>());
}

// --- properties ---

void GLWWidget::setProject(std::shared_ptr<GLWProjectBase> project) {
  platform::OptionalError error;
  // A null project is accepted and clears project_. Only a non-null project that fails validation
  // throws, with the error's "message" appended to the localised text and the error itself placed
  // under "error".
  if (project && !project->validateProject(&error)) {
    const std::string message = error ? error->userInfo["message"].stringValue() : std::string();
    Dict info;
    if (error) info["error"] = Value::object(std::make_shared<platform::Error>(*error));
    throw GLWException("Bad Project", controller().localizedString("Invalid Project") + ": " + message,
                       Value(std::move(info)));
  }
  project_ = std::move(project);
}

std::shared_ptr<GLWWidgetDelegate> GLWWidget::delegate() const { return controller().delegate(); }

void GLWWidget::setDelegate(std::shared_ptr<GLWWidgetDelegate> delegate) { controller().setDelegate(std::move(delegate)); }

void GLWWidget::setEnableGuestCheckout(bool value) {
  enableGuestCheckout_ = value;
  // With no user info on the controller, the flag goes to GLWUserInfo's factory with no addresses.
  if (const auto& info = controller().userInfo())
    info->isGuestCheckout = value;
  else
    GLWUserInfo::makeWithBillingShippingAddress(nullptr, nullptr, value, std::nullopt);
}

bool GLWWidget::inUse() const {
  std::lock_guard hold(lock_);
  return inUse_;
}

// --- screens ---

void GLWWidget::markInUse() {
  // Checks and sets under one lock, so two concurrent calls cannot both pass. In this file only
  // takeClientName clears the flag.
  std::lock_guard hold(lock_);
  if (inUse_) throw GLWException("GLWException", "This instance of GLWWidget is in use.");
  inUse_ = true;
}

void GLWWidget::processProject() {
  // Throws for a missing or invalid project. Otherwise the controller gets the project, plus the
  // image data only when the product image has no asset URL.
  if (!project_)
    throw GLWException("Project has not been set", "The project object must be set before an order can be processed");
  if (!project_->validateProject())
    throw GLWException("Project is invalid", "A valid project object must be set before an order can be processed");
  auto& kit = controller();
  kit.setProject(project_);
  if (const auto& image = project_->productImage(); image && !image->hasAssetURL())
    kit.setImageData(image->getImageData());
}

std::shared_ptr<platform::NavigationController> GLWWidget::orderViewController() {
  platform::assertOnMain();
  // markInUse runs first, so a second call throws even when processProject would fail.
  markInUse();
  auto& kit = controller();
  kit.setSdkInUse(true);
  processProject();
  kit.setProject(project_);
  kit.setAreGlimperaImagesOnly(areAllGlimperaImagesInProject(*project_));
  kit.setEnableGuestCheckout(enableGuestCheckout_);
  // Login settings on the authentication mark it partner-authenticated before the screen opens.
  if (auto auth = kit.auth(); auth && auth->getLoginSettings()) auth->setIsPartnerAuthenticated(true);
  kit.showUIScreen(5, nullptr);
  return kit.navigationController();
}

std::shared_ptr<platform::NavigationController> GLWWidget::errorViewController() {
  platform::assertOnMain();
  markInUse();
  controller().showUIScreen(8, nullptr);
  return controller().navigationController();
}

bool GLWWidget::areAllGlimperaImagesInProject(const GLWProjectBase& project) {
  // Returns true as soon as one image has a Glimpera id; an empty list, or images all without one,
  // gives false.
  for (const auto& image : project.getImageList())
    if (image && image->hasGlimperaId()) return true;
  return false;
}

template <typename Screen, typename LoginDelegate>
void GLWWidget::display(const std::shared_ptr<platform::ViewController>& parent,
                        std::optional<GLWCredentialsByWebsite> credentials,
                        void (LoginDelegate::*giveParent)(std::weak_ptr<platform::ViewController>), bool childThread) {
  platform::assertOnMain();
  // A null parent does nothing.
  if (!parent) return;
  // Login state 1 presents the screen at once. Any other state first runs a login wrapper, whose
  // delegate receives the parent through giveParent.
  if (GLWAuthUtils::currentLoggedInState() == 1) {
    auto screen = std::make_shared<Screen>();
    if constexpr (std::is_same_v<Screen, GLWOrderToHandleController>) {
      // Only the pending-orders screen gets the global queue, and only when childThread is true.
      if (childThread) screen->setChildThread(platform::DispatchQueue::globalQueue());
    }
    parent->presentViewController(GLWStyledKitStack(screen), true);
    return;
  }
  auto loginDelegate = std::make_shared<LoginDelegate>();
  ((*loginDelegate).*giveParent)(parent);
  auto wrapper = GLWLoginWrapper::create(loginDelegate, false, std::move(credentials));
  wrapper->setIsFromOutsideCoupon(true);
  wrapper->loginAndAllowUI(true, parent);
}

void GLWWidget::displayOrderHistoryWithParentController(const std::shared_ptr<platform::ViewController>& parent,
                                                        std::optional<GLWCredentialsByWebsite> credentials) {
  display<GLWOrderHistoryController>(parent, std::move(credentials),
                                     &GLWOrderHistoryLoginWrapperDelegate::setOrderHistoryParentController, false);
}

void GLWWidget::displayOrdersToHandleWithParentController(const std::shared_ptr<platform::ViewController>& parent,
                                                          std::optional<GLWCredentialsByWebsite> credentials) {
  display<GLWOrderToHandleController>(parent, std::move(credentials),
                                      &GLWOrderToHandleLoginWrapperDelegate::setOrderToHandleParentController, true);
}

void GLWWidget::displayAccountCouponWithParentController(const std::shared_ptr<platform::ViewController>& parent,
                                                         std::optional<GLWCredentialsByWebsite> credentials) {
  display<GLWCouponListViewController>(parent, std::move(credentials),
                                       &GLWAccountCouponLoginWrapperDelegate::setAccountCouponParentController, false);
}

// --- orders still to handle ---

void GLWWidget::handleProcessingOrdersWithParentController(const std::shared_ptr<platform::ViewController>& parent,
                                                           std::optional<GLWCredentialsByWebsite> credentials) {
  platform::assertOnMain();
  // The fetch starts only in login state 1. The parent and credentials are kept for the alert
  // shown when the answer arrives.
  if (GLWAuthUtils::currentLoggedInState() != 1) return;
  parent_ = parent;
  orderToHandleCred_ = std::move(credentials);
  // shared_from_this requires the widget to be owned by a shared_ptr, which each initialiser
  // ensures through make_shared.
  auto task = std::make_shared<GLWGetProcessingOrdersTask>(controller().auth(), shared_from_this());
  platform::DispatchQueue::global().async([task] { task->start(); });
}

void GLWWidget::getProcessingOrdersSucceededWithData(const Value& data) {
  platform::assertOnMain();
  // A non-list or empty answer, or a login state other than 1 by the time it arrives, shows no
  // alert and keeps the previous delegate.
  if (!data.isList() || data.list().empty() || GLWAuthUtils::currentLoggedInState() != 1) return;
  alertDelegateSlot() = GLWHandleProcessingOrdersAlertViewDelegate::showAlert(data.list(), parent_, orderToHandleCred_);
}

std::shared_ptr<GLWHandleProcessingOrdersAlertViewDelegate> GLWWidget::processingOrdersAlertDelegate() {
  return alertDelegateSlot();
}

// --- promotions ---

void GLWWidget::grantPromotionsToGlimpera(const std::vector<std::string>& promotionIds) {
  platform::assertOnMain();
  std::vector<std::string> codes;
  codes.reserve(promotionIds.size());
  for (const auto& id : promotionIds) codes.push_back(promotionCode(id));
  auto& kit = controller();
  // Set before the wrapper is created and started.
  GLWPromotionsWrapper::setGrantPromotionForGuest(true);
  std::string appKey;
  // Takes the app key from the credentials for the current global website; when there are none, it
  // stays empty.
  if (auto partner = kit.credentials().find(kit.globalWebsite()); partner != kit.credentials().end())
    appKey = partner->second.appKey.value_or("");
  GLWPromotionsWrapper::create(kit.auth(), std::move(appKey), std::move(codes), shared_from_this())->start();
}

void GLWWidget::grantPromotionsToAppSucceeded() {
  auto host = delegate();
  if (host) host->grantPromotionsToGlimperaSucceeded();
}

void GLWWidget::grantPromotionsToAppFailedWithError(const platform::Error& error) {
  auto host = delegate();
  if (host) host->grantPromotionsToGlimperaFailedWithError(error);
}

void GLWWidget::startAccountPromotionTask(std::shared_ptr<GLWAuthentication> auth) {
  auto task = std::make_shared<GLWAccountPromotionTask>(std::move(auth), shared_from_this());
  // The task moves off the main thread only for a host without screens; otherwise it starts on the
  // calling thread.
  if (platform::isMainThread() && noUI_)
    platform::DispatchQueue::global().async([task] { task->start(); });
  else
    task->start();
}

void GLWWidget::fetchCurrentAccountPromotions() {
  const int state = GLWAuthUtils::currentLoggedInState();
  // Any state but 1 with no screens, including state 2, answers on main with an empty value. The
  // host then gets a success with no data.
  if (state != 1 && noUI_) {
    // Nobody is signed in for a host that shows no screens.
    onMain([self = shared_from_this()] { self->fetchAccountPromotionSucceededWithData(Value()); });
    return;
  }
  // State 2 uses the controller's dummy authentication and state 1 the real one. Any other state
  // opens a login wrapper without UI, whose success starts the task with the dummy authentication.
  if (state == 1 || state == 2) {
    startAccountPromotionTask(state == 2 ? controller().dummyAuth() : controller().auth());
    return;
  }
  auto wrapper = GLWLoginWrapper::create(shared_from_this(), true);
  wrapper->loginAndAllowUI(false);
}

void GLWWidget::loginWrapperLoginSucceeded() { startAccountPromotionTask(controller().dummyAuth()); }

void GLWWidget::loginWrapperLoginFailedWithError(const platform::Error& error) {
  onMain([self = shared_from_this(), error] {
    if (auto host = self->delegate()) host->fetchCurrentAccountPromotionsFailedWithError(error);
  });
}

void GLWWidget::fetchAccountPromotionSucceededWithData(const Value& data) { answerHostPromotions(data); }

void GLWWidget::answerHostPromotions(const Value& data) {
  platform::assertOnMain();
  int accountType = 0;
  // Example: state 2 gives 1. State 1 gives 3, or 2 when userData's non-empty "userId" text equals
  // the current user id's MD5 string. Any other state gives 0.
  switch (GLWAuthUtils::currentLoggedInState()) {
    case 2:
      accountType = 1;
      break;
    case 1: {
      // The host's print account when its "userId" is the MD5 of the account's.
      accountType = 3;
      const auto& userData = controller().userData();
      const auto hostUserId = userData.find("userId");
      if (hostUserId != userData.end() && hostUserId->second.isText() && !hostUserId->second.text().empty() &&
          controller().getCurrentUserIdMD5String() == hostUserId->second.text())
        accountType = 2;
      break;
    }
    default:
      accountType = 0;
  }
  if (auto host = delegate()) host->fetchCurrentAccountPromotionsSucceededWithData(data, accountType);
}

void GLWWidget::fetchAccountPromotionFailedWithError(const platform::Error& error) {
  if (auto host = delegate()) host->fetchCurrentAccountPromotionsFailedWithError(error);
}

void GLWWidget::getAppInfoForAppKey(const std::optional<std::string>& appKey, std::shared_ptr<GLWTaskDelegate> delegate) {
  std::make_shared<GLWAppInfoTask>(controller().auth(), appKey, std::move(delegate))->start();
}

// --- task answers by name ---

bool GLWWidget::respondsTo(std::string_view selector) const {
  // Only these four selectors are answered. performWithObject and performWithError route the
  // success and failure forms, and any other selector does nothing there.
  return selector == "fetchAccountPromotionSucceededWithData:" || selector == "fetchAccountPromotionFailedWithError:" ||
         selector == "getProcessingOrdersSucceededWithData:" || selector == "getProcessingOrdersFailedWithError:";
}

void GLWWidget::performWithObject(std::string_view selector, const Value& object) {
  if (selector == "fetchAccountPromotionSucceededWithData:")
    fetchAccountPromotionSucceededWithData(object);
  else if (selector == "getProcessingOrdersSucceededWithData:")
    getProcessingOrdersSucceededWithData(object);
}

void GLWWidget::performWithError(std::string_view selector, const platform::Error& error) {
  if (selector == "fetchAccountPromotionFailedWithError:")
    fetchAccountPromotionFailedWithError(error);
  else if (selector == "getProcessingOrdersFailedWithError:")
    getProcessingOrdersFailedWithError(error);
}

// --- other operations ---

void GLWWidget::parse(const platform::URL& url, platform::Application& application) {
  controller().parse(url, application);
}

void GLWWidget::cancelCoinloOrdersInCache() {
  platform::assertOnMain();
  auto& defaults = platform::UserDefaults::standard();
  auto& kit = controller();
  // Cash on delivery: each order announced as cancelled, then the list
  // emptied. An id without an order number is not announced.
  for (const Value& entry : listAt(kGLWProcessingCODOrdersKey)) {
    // A non-text entry becomes an empty id, which is its own order number and so is skipped.
    const std::string orderId = entry.isText() ? entry.text() : std::string();
    // An id of fewer than three "_" fields is its own number: no number.
    const std::string number = GLWOrderNumber(orderId);
    if (number == orderId) {
      logWarning(kLog, "a cached cash-on-delivery order without an order number is dropped unannounced: \"" +
                           orderId + "\"");
      continue;
    }
    GLWWidgetController::postLocalNotification(
        GLWFillFormat(kit.localizedString("Order %@ cancelled successfully!"), {number}), "");
  }
  // The list is emptied after the loop, including the entries skipped without announcement.
  defaults.setObject(kGLWProcessingCODOrdersKey, Value(platform::List{}));
  defaults.synchronize();
  // Payment service: each order voided; the list changes as the voids answer.
  for (const Value& entry : listAt(kGLWProcessingCoinloOrdersKey)) {
    // The entry is the order's JSON form with the authentication beside it;
    // the order's reader takes only the order's own fields.
    platform::OptionalError error;
    // Non-dictionary entries are treated as unreadable without calling the reader.
    auto order = entry.isDict() ? GLWOrder::orderFromJSON(entry, &error) : nullptr;
    if (!order || !order->orderId || order->orderId->empty()) {
      // Without its id a save would place a new order instead of voiding one.
      logWarning(kLog, "a cached payment-service order that cannot be read is left as it is" +
                           (error ? ": " + error->localizedDescription() : std::string()));
      continue;
    }
    // The authentication is read from the entry under kGLWProcessingCoinloOrderAuthKey.
    auto auth = kit.authenticationFromProcessingOrder(entry.dict(), kGLWProcessingCoinloOrderAuthKey);
    if (!auth) {
      logWarning(kLog, "a cached payment-service order without its authentication is left as it is: " +
                           *order->orderId);
      continue;
    }
    auto cancel = std::make_shared<GLWCancelOrdersInCacheDelegate>();
    cancel->orderId = *order->orderId;
    auto task = std::make_shared<GLWSaveOrderTask>(auth, order, cancel);
    // The payment-service place state together with the cancelled flag marks this save as the void
    // of an existing order.
    task->setOrderPlaceState(kGLWOrderPlaceStatePaymentService);
    task->setIsCoinloOrderCancelled(true);
    // An installed starter receives each task; otherwise the task starts on the calling thread.
    if (const auto& starter = saveOrderStarter())
      starter(task);
    else
      task->start();
  }
}

void GLWWidget::setSaveOrderStarter(SaveOrderStarter starter) {
  platform::assertOnMain();
  saveOrderStarter() = std::move(starter);
}

void GLWWidget::setUISkin(const std::optional<std::string>& fileName) { controller().setUISkins(fileName); }

std::optional<std::string> GLWWidget::md5(const std::optional<std::string>& text) {
  return GLWWidgetController::md5(text);
}

void GLWWidget::startGlimperaActivityIndicator(platform::ViewController& screen) {
  // Tablets get the full-screen spinner marker; other devices get the default.
  if (GLWUIUtils::isTablet())
    GLWSpinner::startActivityIndicator(screen, kGLWFullScreenSpinnerMarker);
  else
    GLWSpinner::startActivityIndicator(screen);
}

void GLWWidget::stopGlimperaActivityIndicator(const std::shared_ptr<platform::ViewController>& screen) {
  GLWSpinner::stopActivityIndicator(screen);
}
