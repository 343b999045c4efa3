// GLWWidgetController: the print kit's one process-wide controller. Every
// part of the kit keeps its shared state here: the partner credentials and
// the website and locale that select them, the language bundle of the kit's
// texts, the user's and the guest account's authentications, the order
// being built, and the persistence of small per-user values (user defaults)
// and of the user's e-mail, login settings and bound accounts (the keychain
// item "glimpera").
//
// - Language bundle: the localisation folder of the resource folder "print"
//   that holds the table "Localizable_glwlib" for the locale ("zh_Hans_CN"
//   tries zh-Hans-CN, then zh, then en); `localizedString` reads it.
// - `auth` / `dummyAuth`: made on first read from the credentials of the
//   website; a website without credentials falls back to "glimpera_us" (and
//   the locale "en_US"). `existingAuth` answers the user's without making it.
// - Per-user store (user defaults "GLW_Stored_data"): a dictionary per user,
//   keyed "<e-mail>_<country code>"; reads and writes only in login state 1;
//   an eleventh user's first write empties the store; a null value removes
//   the key, an empty key is ignored. `readFromCache` takes the user's
//   stored retail store ("kRetailStore"), own address ("kMyAddress", as the
//   order's address) and return address ("kReturnAddress"); an entry that
//   does not read as its record is left out with a log line.
// - Keychain: the e-mail (account attribute), the bound map of MD5(user id)
//   to e-mail (comment attribute) of the generic item "glimpera", and the
//   login settings (a password item of the service "glimpera") are kept
//   encrypted: AES-256-CBC with PKCS#7 under a 256-bit key drawn at random
//   for the installation (kept in the keychain, so a reinstall keeps it and a
//   fresh keychain makes a new one), a random vector in front of each text,
//   all as Base64. A keychain that cannot be read gives its error
//   (`lastKeychainError`) and reads as empty: the kit is signed out.
// - Skins: `setUISkins` reads a skin property list of the resources.
// - Screens: the kit's screen factory and its navigation stack, the pops of
//   the sign-in screens. Orders: the records of placed orders (user
//   defaults "kGLWProcessingOrders", their tokens in the keychain), the
//   list of order processings (kept for the process, untouched by
//   `resetCommonElements`) and the payment return.
// - `resetCommonElements` ends the current order's state: the quantity,
//   store, background worker, server project and order, upload status,
//   shipping options, locale, website, processing delegate, project,
//   detail sheet, prices, picture, application info, the coupon codes (both
//   back to ""), the chosen recipients, the host's delegate, the promotion
//   ids waiting for a grant and the order's address; it forgets the
//   tracker's once-per-order events, drops the user's authentication and
//   the shared upload manager, and stops hearing notifications. It keeps
//   the credentials, the host's data, the guest authentication, the user
//   info, the navigation stack, the return address and the orders being
//   processed. It runs when the kit closes, when the person leaves the
//   order success screen and at the kit's sign-out, so the next order (of
//   the same or another account) starts from nothing of the last one.
//   `closeWidget` resets, dismisses the kit's navigation stack and tells
//   the host's delegate; `postLocalNotification` presents a local
//   notification now.
//
// Threads: main thread; `sharedController` from any thread.
// Ownership: the controller lives for the process and owns the
// authentications. Failure: keychain failures are kept in
// `lastKeychainError` and logged; reads then answer nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/value.h"
#include "print/GLWPartnerCredentials.h"

class GLWAuthentication;
class GLWImageUploadWrapper;
class GLWOrderError;
class GLWKitScreenDelegate;
class GLWOrder;
class GLWProject;
struct GLWUserInfo;
struct GLWProjectBase;
class GLWTracker;
class GLWProjectSpec;
class GLWAppInfo;
class GLWMrchPrice;
class GLWProductInfoUtil;
class GLWShippingOptions;
class GLWAddressBook;
class GLWRetailStore;
class GLWBackgroundProcessWrapper;
class GLWProcessingDelegate;
class GLWUISkinItems;
namespace platform {
class Application;
class NavigationController;
class URL;
class ViewController;
}

inline constexpr const char* kGLWStoredDataKey = "GLW_Stored_data";
inline constexpr const char* kGLWKeychainIdentifier = "glimpera";
inline constexpr const char* kGLWStringsTable = "Localizable_glwlib";
inline constexpr std::size_t kGLWStoredUsersLimit = 10;
inline constexpr const char* kGLWProcessingOrdersKey = "kGLWProcessingOrders";
// Where a processing-order record keeps the reference to its tokens.
inline constexpr const char* kGLWProcessingOrderTokensRef = "loginSettingsKeychainAccount";

// The host's delegate: told when the kit closes (optional: sent only when
// the delegate answers `respondsTo...`), asked to bind a print account to
// the host's own, told of promotion grants and queries (required of a host;
// a host that binds nothing answers -1, not bound).
class GLWWidgetDelegate {
 public:
  virtual ~GLWWidgetDelegate() = default;
  // The print account, as the MD5 text of its user id; 0 when bound, 32001
  // when that account is bound to another host account already.
  virtual int bindUserIdWithPlimbo(const std::string& userIdMD5) { return -1; }
  virtual void grantPromotionsToGlimperaSucceeded() {}
  virtual void grantPromotionsToGlimperaFailedWithError(const platform::Error& error) {}
  // The promotions (null for none) and the account type: 0 nobody signed
  // in, 1 the guest account, 2 the host's own print account, 3 another.
  virtual void fetchCurrentAccountPromotionsSucceededWithData(const platform::Value& data, int accountType) {}
  virtual void fetchCurrentAccountPromotionsFailedWithError(const platform::Error& error) {}
  virtual bool respondsToWidgetDidClose() const { return false; }
  virtual void widgetDidClose() {}
  virtual bool respondsToWidgetFailedWithError() const { return false; }
  virtual void widgetFailedWithError(const platform::Error& error) {}
};

class GLWWidgetController {
 public:
  static GLWWidgetController& sharedController();

  // Credentials, website, locale, bundle.
  std::map<std::string, GLWPartnerCredentials>& credentials() { return credentials_; }
  void setCredentials(std::map<std::string, GLWPartnerCredentials> credentials) {
    credentials_ = std::move(credentials);
  }
  const std::string& globalWebsite() const { return globalWebsite_; }
  void setGlobalWebsite(std::string website) { globalWebsite_ = std::move(website); }
  const std::string& globalLocale() const { return globalLocale_; }
  void setGlobalLocale(std::string locale) { globalLocale_ = std::move(locale); }
  // The folder of the language bundle ("" when no table was found).
  const std::string& langBundle() const { return langBundle_; }
  void setLocaleAndWebsite();
  // The folder of the table for `locale`; drops the user's authentication
  // and the product catalogue, made again for the new locale on next use.
  std::string getBundleForLocale(const std::string& locale);
  // The kit's text for `key` (the English text), from the language bundle.
  std::string localizedString(const std::string& key) const;

  // Authentications.
  std::shared_ptr<GLWAuthentication> auth();
  std::shared_ptr<GLWAuthentication> dummyAuth();
  const std::shared_ptr<GLWAuthentication>& existingAuth() const { return auth_; }
  void setAuth(std::shared_ptr<GLWAuthentication> auth) { auth_ = std::move(auth); }
  void setDummyAuth(std::shared_ptr<GLWAuthentication> auth) { dummyAuth_ = std::move(auth); }

  // E-mail and keychain.
  void setEmailAddress(const std::optional<std::string>& email);
  std::optional<std::string> getEmailAddress();
  std::optional<std::string> getCurrentEmail();
  void setLoginSettingsToCache(const std::optional<platform::Dict>& settings);
  std::optional<platform::Dict> getLoginSettingsFromCache();
  void writeToKeychainWithBindedEmail(const std::string& email, const std::string& userIdMD5);
  std::optional<platform::Dict> bindedEmails();
  std::optional<std::string> getCurrentUserIdMD5String();
  static std::optional<std::string> md5(const std::optional<std::string>& text);
  const platform::OptionalError& lastKeychainError() const { return keychainError_; }

  // Per-user store.
  void setObject(const platform::Value& value, const std::string& key);
  platform::Value objectForKey(const std::string& key);
  bool hasStoredDummyAccount();
  void setHasStoredDummyAccount(bool value);
  void clearStoreCache();
  void readFromCache();

  // Skin: a skin property list of the resources ("DefaultSkin.plist" for
  // none); the first makes the skin, later ones merge their default theme
  // into it (the file's values win). A missing file, or a name without
  // exactly one ".", changes nothing.
  void setUISkins(const std::optional<std::string>& fileName);
  const std::shared_ptr<GLWUISkinItems>& uiSkinItems() const { return uiSkinItems_; }

  // The checkout user.
  const std::shared_ptr<GLWUserInfo>& userInfo() const { return userInfo_; }
  void setUserInfo(std::shared_ptr<GLWUserInfo> info) { userInfo_ = std::move(info); }
  std::optional<std::string> getGuestEmail() const;
  // The guest account's e-mail, once the guest is signed in.
  const std::optional<std::string>& dummyEmailAddress() const { return dummyEmailAddress_; }
  void setDummyEmailAddress(std::optional<std::string> email) { dummyEmailAddress_ = std::move(email); }
  bool isGuestCheckoutEnabled(bool withEmail) const;

  // The order.
  const std::shared_ptr<GLWProjectBase>& project() const { return project_; }
  void setProject(std::shared_ptr<GLWProjectBase> project) { project_ = std::move(project); }
  // The usage tracker; its once-per-order events are forgotten at each order's end.
  const std::shared_ptr<GLWTracker>& tracker() const { return tracker_; }
  void setTracker(std::shared_ptr<GLWTracker> tracker) { tracker_ = std::move(tracker); }
  const std::shared_ptr<GLWProjectSpec>& projectSpec() const { return projectSpec_; }
  void setProjectSpec(std::shared_ptr<GLWProjectSpec> spec) { projectSpec_ = std::move(spec); }
  // The application info and the merchandise prices the checkout fetched;
  // until the order's state is reset.
  const std::shared_ptr<GLWAppInfo>& appInfo() const { return appInfo_; }
  void setAppInfo(std::shared_ptr<GLWAppInfo> info) { appInfo_ = std::move(info); }
  const std::shared_ptr<GLWMrchPrice>& priceInfo() const { return priceInfo_; }
  void setPriceInfo(std::shared_ptr<GLWMrchPrice> price) { priceInfo_ = std::move(price); }
  // The shipping options of the order under way; until the order's state is reset.
  const std::shared_ptr<GLWShippingOptions>& shippingOptions() const { return shippingOptions_; }
  void setShippingOptions(std::shared_ptr<GLWShippingOptions> options) { shippingOptions_ = std::move(options); }
  // The order's shipping contact and the user's return address (or none).
  const std::shared_ptr<GLWAddressBook>& orderAddress() const { return orderAddress_; }
  void setOrderAddress(std::shared_ptr<GLWAddressBook> contact) { orderAddress_ = std::move(contact); }
  const std::shared_ptr<GLWAddressBook>& returnAddress() const { return returnAddress_; }
  void setReturnAddress(std::shared_ptr<GLWAddressBook> contact) { returnAddress_ = std::move(contact); }
  // The recipients chosen on the contact list; none until some are chosen.
  using ContactList = std::vector<std::shared_ptr<GLWAddressBook>>;
  std::optional<ContactList>& selectedContactsList() { return selectedContactsList_; }
  void setSelectedContactsList(std::optional<ContactList> list) { selectedContactsList_ = std::move(list); }
  // Retail pick-up offered (false until an entry object turns it on).
  bool shouldShowretail() const { return shouldShowretail_; }
  void setShouldShowretail(bool value) { shouldShowretail_ = value; }
  // 0 none, 1 running, 2 succeeded, 3 failed, 4 cancelled.
  int uploadStatus() const { return uploadStatus_; }
  void setUploadStatus(int status) { uploadStatus_ = status; }
  int quantity();
  void setQuantity(int quantity) { quantity_ = quantity; }
  std::map<std::string, std::string>& couponDic() { return couponDic_; }
  long long nextProductId() const { return nextProductId_; }
  void setNextProductId(long long id) { nextProductId_ = id; }
  // Fetches the detail sheet when none is held and checks the host's
  // picture against it (GLWProjectSpecHelper).
  void setupProjectSpec();
  // The product catalogue, read from "ProductList.plist" at first use.
  const std::shared_ptr<GLWProductInfoUtil>& productInfoUtil();
  // The order's project on the print service; until the order's state is reset.
  const std::shared_ptr<GLWProject>& serverProject() const { return serverProject_; }
  void setServerProject(std::shared_ptr<GLWProject> project) { serverProject_ = std::move(project); }
  // The id of the project created on the print service (none: cleared when
  // a checkout opens and when the contact list signs another account in).
  const std::optional<std::int64_t>& createdProjectId() const { return createdProjectId_; }
  void setCreatedProjectId(std::optional<std::int64_t> id) { createdProjectId_ = id; }
  // Set when the order starts: some picture of the project is already at the service.
  bool areGlimperaImagesOnly() const { return areGlimperaImagesOnly_; }
  void setAreGlimperaImagesOnly(bool value) { areGlimperaImagesOnly_ = value; }
  // The host's single picture, as encoded bytes.
  const std::optional<platform::Bytes>& getImageData() const { return imageData_; }
  void setImageData(std::optional<platform::Bytes> data) { imageData_ = std::move(data); }
  bool sdkInUse() const { return sdkInUse_; }
  void setSdkInUse(bool value) { sdkInUse_ = value; }
  void setDelegate(std::shared_ptr<GLWWidgetDelegate> delegate) { delegate_ = std::move(delegate); }
  const std::shared_ptr<GLWWidgetDelegate>& delegate() const { return delegate_; }
  void setFailureReason(platform::OptionalError error) { failureReason_ = std::move(error); }
  void setNavigationController(std::shared_ptr<platform::NavigationController> nav) { navigation_ = std::move(nav); }
  const std::shared_ptr<platform::NavigationController>& navigationController() const { return navigation_; }
  double publisherAppVersion() const { return 1.0; }
  // The order flow's progress (0 not started ... 6 placed, see GLWOrderWrapper.h).
  std::int32_t currentOrderProgressState() const { return currentOrderProgressState_; }
  void setCurrentOrderProgressState(std::int32_t state) { currentOrderProgressState_ = state; }
  // The retail store chosen for pick-up (or none).
  const std::shared_ptr<GLWRetailStore>& retailStore() const { return retailStore_; }
  void setRetailStore(std::shared_ptr<GLWRetailStore> store) { retailStore_ = std::move(store); }
  // The background upload worker of the order (or none), and who hears of
  // the order's processing.
  const std::shared_ptr<GLWBackgroundProcessWrapper>& backProcess() const { return backProcess_; }
  void setBackProcess(std::shared_ptr<GLWBackgroundProcessWrapper> worker) { backProcess_ = std::move(worker); }
  const std::shared_ptr<GLWProcessingDelegate>& processingDelegate() const { return processingDelegate_; }
  void setProcessingDelegate(std::shared_ptr<GLWProcessingDelegate> d) { processingDelegate_ = std::move(d); }

  // Promotions: the host's data ("clientName", "urlType", "userId": the
  // MD5 text of the print-service user id the host is bound to,
  // "phoneNumber"); the ids of the current grant (kept after a grant to
  // another account than the bound one); a grant started by the host is
  // running; grants to the guest account allowed.
  const platform::Dict& userData() const { return userData_; }
  void setUserData(platform::Dict data) { userData_ = std::move(data); }
  const std::vector<std::string>& promotionIds() const { return promotionIds_; }
  void setPromotionIds(std::vector<std::string> ids) { promotionIds_ = std::move(ids); }
  bool isGrantingPromotionOutside() const { return grantingPromotionOutside_; }
  void setIsGrantingPromotionOutside(bool value) { grantingPromotionOutside_ = value; }
  bool isPromotionGrantToGuestEnabled() const { return promotionGrantToGuestEnabled_; }
  void setIsPromotionGrantToGuestEnabled(bool value) { promotionGrantToGuestEnabled_ = value; }

  // --- screens (GLWWidgetControllerScreens.cpp) ---
  // Shows screen `screen` of the kit's factory (1 login, 2 forgotten
  // password, 3 registration, 5 order summary, 8 order error, 10 contact
  // list, 12 contact edit, 19 guest registration); another id throws
  // GLWException "UIException".
  void showUIScreen(int screen, std::shared_ptr<GLWKitScreenDelegate> delegate, const platform::Value& context = {});
  // A new kit stack rooted at `root` (flip-horizontal form sheet on a tablet).
  void initializeNavController(std::shared_ptr<platform::ViewController> root);
  platform::ViewController* getTopViewController() const;
  void popTopViewController();
  void popLoginAndRegControllers();
  static void popLoginRegAndPasswordControllers(platform::NavigationController& nav);
  bool popToOrderSummaryController();
  // Pops to the first screen of the stack that `isOfClass` accepts (sign-in
  // screens cleared first); false when there is none.
  bool popToScreen(const std::function<bool(const platform::ViewController&)>& isOfClass);
  bool hasViewInTheStack(const std::function<bool(const platform::ViewController&)>& isOfClass) const;
  bool popToInfoScreen() { return false; }
  bool enableGuestCheckout() const { return enableGuestCheckout_; }
  void setEnableGuestCheckout(bool value) { enableGuestCheckout_ = value; }

  // --- orders being processed (GLWWidgetControllerOrders.cpp) ---
  const std::string& appName() const { return appName_; }
  void setAppName(std::string name) { appName_ = std::move(name); }
  const std::shared_ptr<GLWOrder>& serverOrder() const { return serverOrder_; }
  void setServerOrder(std::shared_ptr<GLWOrder> order) { serverOrder_ = std::move(order); }
  // The last order error (the order error screen's support row reads it)
  // and the count of consecutive order errors; nothing in the kit sets
  // either, a host may. The error's user name is the stored e-mail.
  const std::shared_ptr<GLWOrderError>& orderError() const { return orderError_; }
  void setOrderErrorWithErrorObj(const platform::OptionalError& error);
  std::int32_t consecutiveOrderErrors() const { return consecutiveOrderErrors_; }
  void setConsecutiveOrderErrors(std::int32_t count) { consecutiveOrderErrors_ = count; }
  // The record of the placed order (values the kit lacks are left out). Its
  // authentication holds no client secret and no token: the tokens go to
  // the keychain under the order id, the record names that item.
  platform::Dict getCurrentOrderDict(int orderType);
  void saveOrderInfoToCache(int orderType);
  void removeOrderInfoInCache(const std::string& orderId);
  // The authentication of a record: the secret from the credentials of its
  // client id, the tokens from the keychain; nullptr for a record without one.
  std::shared_ptr<GLWAuthentication> authenticationFromProcessingOrder(const platform::Dict& record);
  // The same from the authentication a record keeps under `authKey`.
  std::shared_ptr<GLWAuthentication> authenticationFromProcessingOrder(const platform::Dict& record,
                                                                       const std::string& authKey);
  const std::vector<std::shared_ptr<GLWImageUploadWrapper>>& processingImageUploadWrappers() const {
    return processingWrappers_;
  }
  void addProcessingImageUploadWrapper(const std::shared_ptr<GLWImageUploadWrapper>& wrapper);
  void removeProcessingImageUploadWrapper(const std::shared_ptr<GLWImageUploadWrapper>& wrapper);
  std::shared_ptr<GLWImageUploadWrapper> fetchImageUploadWrapperWithOrderId(const std::string& orderId) const;
  std::shared_ptr<GLWImageUploadWrapper> fetchImageUploadWrapperForOrderProcessingAfterUploadCompleted() const;
  std::shared_ptr<GLWImageUploadWrapper> fetchProcessingCoinloImageUploadWrapper() const;
  // The order-update slot: one processing at a time updates, pays and confirms.
  bool isProcessingOrderAfterUploadCompleted() const { return processingAfterUpload_; }
  void setIsProcessingOrderAfterUploadCompleted(bool value) { processingAfterUpload_ = value; }
  // The payment service's return: "safepay" (a payment) and "platformapi"
  // (an authorisation) go to the payment client; the signed result of a
  // payment is checked against the deployment's payment key
  // ("print_kit.payment_public_key") and against the processing order
  // before that order is confirmed.
  void parse(const platform::URL& url, platform::Application& application);
  void handlePaymentResult(const platform::Value& result);

  void resetCommonElements();
  void closeWidget();
  static void postLocalNotification(const std::string& text, const std::string& actionText);

  // Back to a fresh controller (tests).
  void resetForTesting();

 private:
  GLWWidgetController() = default;
  GLWWidgetController(const GLWWidgetController&) = delete;
  GLWWidgetController& operator=(const GLWWidgetController&) = delete;

  const GLWPartnerCredentials* credentialsForWebsite();
  std::optional<platform::Bytes> keychainKey();
  std::optional<std::string> seal(const std::string& text);
  std::optional<std::string> unseal(const std::string& sealed);
  std::optional<platform::Dict> genericItem();
  void writeGenericAttribute(const char* attribute, const std::optional<std::string>& plain);
  void noteKeychainError(const platform::OptionalError& error);
  platform::Dict& store();
  std::string storageKey();

  std::map<std::string, GLWPartnerCredentials> credentials_;
  std::string globalWebsite_;
  std::string globalLocale_;
  std::string langBundle_;
  std::shared_ptr<GLWAuthentication> auth_;
  std::shared_ptr<GLWAuthentication> dummyAuth_;
  std::optional<platform::Dict> store_;
  std::shared_ptr<GLWUISkinItems> uiSkinItems_;
  std::shared_ptr<GLWUserInfo> userInfo_;
  std::shared_ptr<GLWProjectBase> project_;
  std::shared_ptr<GLWTracker> tracker_;
  std::shared_ptr<GLWProjectSpec> projectSpec_;
  std::shared_ptr<GLWAppInfo> appInfo_;
  std::shared_ptr<GLWMrchPrice> priceInfo_;
  std::shared_ptr<GLWShippingOptions> shippingOptions_;
  std::shared_ptr<GLWAddressBook> orderAddress_;
  std::shared_ptr<GLWAddressBook> returnAddress_;
  std::optional<ContactList> selectedContactsList_;
  bool shouldShowretail_ = false;
  int uploadStatus_ = 0;
  int quantity_ = 0;
  std::map<std::string, std::string> couponDic_;
  long long nextProductId_ = 10000;
  std::shared_ptr<GLWProductInfoUtil> productInfoUtil_;
  std::shared_ptr<GLWProject> serverProject_;
  std::optional<std::int64_t> createdProjectId_;
  bool areGlimperaImagesOnly_ = false;
  std::optional<platform::Bytes> imageData_;
  bool sdkInUse_ = false;
  std::shared_ptr<GLWWidgetDelegate> delegate_;
  platform::OptionalError failureReason_;
  std::shared_ptr<platform::NavigationController> navigation_;
  platform::OptionalError keychainError_;
  bool enableGuestCheckout_ = false;
  std::optional<std::string> dummyEmailAddress_;
  std::string appName_;
  std::shared_ptr<GLWOrder> serverOrder_;
  std::shared_ptr<GLWOrderError> orderError_;
  std::int32_t consecutiveOrderErrors_ = 0;
  std::vector<std::shared_ptr<GLWImageUploadWrapper>> processingWrappers_;
  bool processingAfterUpload_ = false;
  platform::Dict userData_;
  std::vector<std::string> promotionIds_;
  bool grantingPromotionOutside_ = false;
  bool promotionGrantToGuestEnabled_ = false;
  std::int32_t currentOrderProgressState_ = 0;
  std::shared_ptr<GLWRetailStore> retailStore_;
  std::shared_ptr<GLWBackgroundProcessWrapper> backProcess_;
  std::shared_ptr<GLWProcessingDelegate> processingDelegate_;
};
