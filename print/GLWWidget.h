// GLWWidget: the print kit's entry object, made by the host application to
// order prints: it hands the partner credentials, locale, website and the
// host's data to the kit's controller (GLWWidgetController), starts the
// kit's tracker, and offers the host the checkout screen for a project, the
// order history, the orders still to handle, the account's coupons,
// promotion grants and queries, and the payment service's return URL.
//
// - Initialisers (`initWithCredentials` overloads): body A (credentials, a
//   client name, the retail flag, an analytics client), body B (with locale
//   and website) and body C, the designated one (with locale, website and
//   the host's user data). Only body C checks for the first start after
//   installation: when the user defaults do not hold "GLWIsNotInitial" as
//   true it stores it and signs the kit out (GLWLoginWrapper `logout`), so a
//   login left in the keychain from an earlier installation is not reused.
//   The client name is the user data's "clientName" (C) or the argument (A,
//   B), "AppNameNotSet" when missing. Each writes the controller's
//   credentials, locale, website, app name, retail flag, skin and tracker;
//   body A also loads the signed-in user's stored retail store and
//   addresses (the controller's `readFromCache`).
//   `GLWWidget()` is an entry without credentials that only forwards (the
//   URL routing hands it the payment return): `parse` is all it may be
//   asked; every other operation needs an entry made by an initialiser.
// - `orderViewController` and `errorViewController` hand out the kit's
//   navigation stack once per entry object: a second request throws
//   GLWException "GLWException" ("This instance of GLWWidget is in use."),
//   also after the first screen was closed. Without a project the order
//   screen throws "Project has not been set", with one that does not
//   validate "Project is invalid"; `setProject` throws "Bad Project" (the
//   localised "Invalid Project", ": " and the error's "message"; user info
//   {"error": Value::object of the platform::Error}).
// - Promotions: the host's ids are mapped ("vd_vip_1212_1".."_3" to
//   "20141212_level1".."3", others unchanged, in order) and handed as event
//   names to the promotions wrapper (GLWPromotionsWrapper, which finds their
//   promotion ids and grants them); the account's promotions
//   (GLWAccountPromotionTask: a list of Value::object of GLWPromotion, or
//   null) answer with an account type (GLWWidgetDelegate). With `noUI` and
//   nobody signed in the answer is null data at once, and nobody is signed
//   in.
// - Screens of the host's account (`display...`) are presented over the
//   parent in the kit's styled stack when signed in, else after a sign-in
//   through the login wrapper.
// - `handleProcessingOrdersWithParentController`: signed in only; reads the
//   processing records on the global queue (GLWGetProcessingOrdersTask,
//   GLWProcessingOrderTasks.h) and, when there are some and the user is
//   still signed in, shows the start-up alert over the parent
//   (GLWHandleProcessingOrdersAlertViewDelegate::showAlert, GLWOrdersToHandle.h:
//   "Glimpera Indicator Information" with "Handle now" and "I have known").
// - `cancelCoinloOrdersInCache`: announces and drops the cached
//   cash-on-delivery orders ("kGLWProcessingCODOrders"; an id without an
//   order number is dropped with a log line, no notice), and voids each
//   cached payment-service order ("kGLWProcessingCoinloOrders") through a
//   save-order task signed with the authentication the entry names (the
//   secret from the credentials, the tokens from the keychain), answered by
//   GLWCancelOrdersInCacheDelegate (GLWProcessingOrderTasks.h).
// - The delegate is the controller's (`delegate` / `setDelegate`); a
//   delegate's optional members are sent only when it answers them.
//
// Threads: main thread; the check-and-set of `inUse` under the entry
// object's lock. Tasks it starts answer on the main thread. Ownership: made
// shared (the initialisers); a task or the login wrapper it starts holds it
// until it answers; the parent screen of the processing-orders offer is
// held weakly; the offer's alert delegate lives in one process-wide slot.
// Failure: the exceptions above are programming errors of the host;
// failures of the service reach the delegate as errors; a failed
// processing-orders query is ignored.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/value.h"
#include "platform/outside/analytics_client.h"
#include "platform/text/url.h"
#include "print/GLWLoginWrapper.h"
#include "print/GLWPartnerCredentials.h"
#include "print/GLWWidgetController.h"
#include "print/Networking/GLWTask.h"
#include "print/orders/GLWOrderTasks.h"
#include "print/orders/GLWOrdersToHandle.h"
#include "print/orders/GLWProcessingOrderTasks.h"
#include "print/orders/GLWPromotionsWrapper.h"

namespace platform {
class Application;
class NavigationController;
class ViewController;
}  // namespace platform
struct GLWProjectBase;

inline constexpr const char* kGLWIsNotInitialKey = "GLWIsNotInitial";
inline constexpr const char* kGLWAppNameNotSet = "AppNameNotSet";
// The defaults lists of orders cached at start: cash-on-delivery order ids,
// and payment-service orders (the list "kGLWProcessingCoinloOrders" of
// GLWProcessingOrderTasks.h), each with its authentication under this key.
inline constexpr const char* kGLWProcessingCODOrdersKey = "kGLWProcessingCODOrders";
inline constexpr const char* kGLWProcessingCoinloOrderAuthKey = "kGLWProcessingCoinloOrderAuth";

class GLWWidget : public GLWLoginWrapperDelegate,
                  public GLWTaskDelegate,
                  public GLWPromotionsWrapperDelegate,
                  public std::enable_shared_from_this<GLWWidget> {
 public:
  // An entry without credentials: it only forwards.
  GLWWidget() = default;
  GLWWidget(const GLWWidget&) = delete;
  GLWWidget& operator=(const GLWWidget&) = delete;

  // Body A.
  static std::shared_ptr<GLWWidget> initWithCredentials(std::optional<GLWCredentialsByWebsite> credentials);
  static std::shared_ptr<GLWWidget> initWithCredentials(std::optional<GLWCredentialsByWebsite> credentials,
                                                        std::optional<std::string> clientName);
  static std::shared_ptr<GLWWidget> initWithCredentials(std::optional<GLWCredentialsByWebsite> credentials,
                                                        std::optional<std::string> clientName, bool showRetail);
  static std::shared_ptr<GLWWidget> initWithCredentials(std::optional<GLWCredentialsByWebsite> credentials,
                                                        std::optional<std::string> clientName, bool showRetail,
                                                        std::shared_ptr<platform::AnalyticsClient> analytics);
  // Body B.
  static std::shared_ptr<GLWWidget> initWithCredentials(std::optional<GLWCredentialsByWebsite> credentials,
                                                        std::string locale, std::string website,
                                                        std::optional<std::string> clientName, bool showRetail);
  static std::shared_ptr<GLWWidget> initWithCredentials(std::optional<GLWCredentialsByWebsite> credentials,
                                                        std::string locale, std::string website,
                                                        std::optional<std::string> clientName, bool showRetail,
                                                        std::shared_ptr<platform::AnalyticsClient> analytics);
  // Body C (the last is the designated initialiser).
  static std::shared_ptr<GLWWidget> initWithCredentials(std::optional<GLWCredentialsByWebsite> credentials,
                                                        std::string locale, std::string website,
                                                        std::optional<platform::Dict> userData);
  static std::shared_ptr<GLWWidget> initWithCredentials(std::optional<GLWCredentialsByWebsite> credentials,
                                                        std::string locale, std::string website, bool showRetail,
                                                        std::shared_ptr<platform::AnalyticsClient> analytics,
                                                        std::optional<platform::Dict> userData);

  // Properties.
  const std::shared_ptr<GLWProjectBase>& project() const { return project_; }
  void setProject(std::shared_ptr<GLWProjectBase> project);
  std::shared_ptr<GLWWidgetDelegate> delegate() const;
  void setDelegate(std::shared_ptr<GLWWidgetDelegate> delegate);
  bool noUI() const override { return noUI_; }
  void setNoUI(bool value) { noUI_ = value; }
  bool enableGuestCheckout() const { return enableGuestCheckout_; }
  void setEnableGuestCheckout(bool value);
  bool inUse() const;
  bool canResumeOrder() const { return false; }
  std::shared_ptr<platform::ViewController> orderToHandleParentController() const { return parent_.lock(); }
  const std::optional<GLWCredentialsByWebsite>& orderToHandleCred() const { return orderToHandleCred_; }
  // Kept for the host; the kit reads none of them.
  platform::Dict uiSkinPropList;
  platform::Value localNotification;
  platform::List images;
  platform::List appPromoIds;

  // Screens.
  std::shared_ptr<platform::NavigationController> orderViewController();
  std::shared_ptr<platform::NavigationController> errorViewController();
  std::shared_ptr<platform::NavigationController> resumeOrderViewController() { return nullptr; }
  void displayOrderHistoryWithParentController(const std::shared_ptr<platform::ViewController>& parent,
                                               std::optional<GLWCredentialsByWebsite> credentials);
  void displayOrdersToHandleWithParentController(const std::shared_ptr<platform::ViewController>& parent,
                                                 std::optional<GLWCredentialsByWebsite> credentials);
  void displayAccountCouponWithParentController(const std::shared_ptr<platform::ViewController>& parent,
                                                std::optional<GLWCredentialsByWebsite> credentials);
  void handleProcessingOrdersWithParentController(const std::shared_ptr<platform::ViewController>& parent,
                                                  std::optional<GLWCredentialsByWebsite> credentials);
  static bool areAllGlimperaImagesInProject(const GLWProjectBase& project);

  // Promotions and the application's information.
  void grantPromotionsToGlimpera(const std::vector<std::string>& promotionIds);
  void fetchCurrentAccountPromotions();
  void getAppInfoForAppKey(const std::optional<std::string>& appKey, std::shared_ptr<GLWTaskDelegate> delegate);

  // Other operations.
  void parse(const platform::URL& url, platform::Application& application);
  void cancelCoinloOrdersInCache();
  void setUISkin(const std::optional<std::string>& fileName);
  static std::optional<std::string> md5(const std::optional<std::string>& text);
  static void startGlimperaActivityIndicator(platform::ViewController& screen);
  static void stopGlimperaActivityIndicator(const std::shared_ptr<platform::ViewController>& screen);

  // Answers of the promotions wrapper, the tasks and the login wrapper.
  void grantPromotionsToAppSucceeded() override;
  void grantPromotionsToAppFailedWithError(const platform::Error& error) override;
  void fetchAccountPromotionSucceededWithData(const platform::Value& data);
  void fetchAccountPromotionFailedWithError(const platform::Error& error);
  void getProcessingOrdersSucceededWithData(const platform::Value& data);
  void getProcessingOrdersFailedWithError(const platform::Error& error) {}
  void loginWrapperLoginSucceeded() override;
  void loginWrapperLoginFailedWithError(const platform::Error& error) override;
  // GLWTaskDelegate
  bool respondsTo(std::string_view selector) const override;
  void performWithObject(std::string_view selector, const platform::Value& object) override;
  void performWithError(std::string_view selector, const platform::Error& error) override;

  // Where `cancelCoinloOrdersInCache` sends its save-order tasks: started
  // (no starter, the default) or handed to a recording double that answers
  // them (benchmarks). Main thread.
  using SaveOrderStarter = std::function<void(const std::shared_ptr<GLWSaveOrderTask>&)>;
  static void setSaveOrderStarter(SaveOrderStarter starter);

  // The alert delegate of the last processing-orders offer (tests).
  static std::shared_ptr<GLWHandleProcessingOrdersAlertViewDelegate> processingOrdersAlertDelegate();

 private:
  static std::shared_ptr<GLWWidget> bodyA(std::optional<GLWCredentialsByWebsite> credentials,
                                          std::optional<std::string> clientName, bool showRetail,
                                          std::shared_ptr<platform::AnalyticsClient> analytics);
  static std::shared_ptr<GLWWidget> bodyB(std::optional<GLWCredentialsByWebsite> credentials, std::string locale,
                                          std::string website, std::optional<std::string> clientName, bool showRetail,
                                          std::shared_ptr<platform::AnalyticsClient> analytics);
  // Steps 5 to 7 with the client name, less the tracker (`finishWithTracker`).
  void takeClientName(const std::string& clientName, bool showRetail);
  void finishWithTracker(std::shared_ptr<platform::AnalyticsClient> analytics);
  // Step 1 of the screens: throws when the entry was used already.
  void markInUse();
  void processProject();
  void startAccountPromotionTask(std::shared_ptr<GLWAuthentication> auth);
  void answerHostPromotions(const platform::Value& data);
  template <typename Screen, typename LoginDelegate>
  void display(const std::shared_ptr<platform::ViewController>& parent,
               std::optional<GLWCredentialsByWebsite> credentials,
               void (LoginDelegate::*giveParent)(std::weak_ptr<platform::ViewController>), bool childThread);

  mutable std::mutex lock_;
  bool inUse_ = false;
  bool noUI_ = false;
  bool enableGuestCheckout_ = false;
  std::shared_ptr<GLWProjectBase> project_;
  std::weak_ptr<platform::ViewController> parent_;
  std::optional<GLWCredentialsByWebsite> orderToHandleCred_;
};
