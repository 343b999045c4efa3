/*
 * Implements the application delegate declared in shell/AppDelegate.h. The launch runs
 * bootstrapBeforeUI before the window and root container exist, then routes later life-cycle,
 * push, URL and share-client callbacks to the services and the container. The anonymous namespace
 * holds the shared pieces: a process-long slot for the QQ OAuth object, a shell that lets screens
 * reach the delegate without owning it, the registration-block decoder, and presentOverEverything.
 * Both the push page and the file upload use presentOverEverything to present above whatever the
 * root already shows. Only the launch sets window_ and drawer_, so later callbacks check them
 * before use.
 */
#include "shell/AppDelegate.h"

#include "app/Categories/UIKitExtensions.h"
#include "app/Tundro/Event/QMEvent.h"
#include "app/Startup/QMApplicationShell.h"
#include "app/Tundro/AppVersionHelper.h"
#include "app/Utilities/QMPrefsHelper.h"
#include "app/Utilities/UIHelper.h"
#include "platform/core/check.h"
#include "platform/core/log.h"
#include "platform/core/main_loop.h"
#include "platform/foundation/device.h"
#include "platform/ui/table_view_controller.h"
#include "platform/text/utf16.h"
#include "platform/ui/bars.h"
#include "platform/ui/image_cache.h"
#include "platform/ui/network_activity_indicator_manager.h"
#include "platform/ui/refresh_control.h"
#include "platform/ui/screen.h"
#include "platform/ui/status_bar.h"
#include "print/PXPrintPhotoService.h"
#include "app/Navigation/QMBaseNav.h"
#include "app/ViewController/QMWebViewController.h"
#include "browser/QMFileUploadViewController.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/web_view_screen.h"
#include "print/GLWWidget.h"
#include "service/Utils/DigestAdditions.h"
#include "shell/QMOpenURLHandler.h"
#include "service/Core/Common/CommonUtil.h"
#include "service/Core/Protocol/QMNotification.h"
#include "service/Models/QMConfig.h"
#include "service/RPC/QMRPCClient.h"
#include "service/Fieldmill/FDAnalytics.h"
#include "service/Fieldmill/XRSecurityBox.h"
#include "service/Models/QMUserInfo.h"
#include "session/QMSessionService.h"
#include "share/CVApiSDK/CVApiSDK.h"
#include "shell/QMAppRegistrations.h"
#include "shell/QMPushTokenManager.h"
#include "tracking/Tracker/QK.h"
#include "transfer/Tessel/TesselExtensions.h"

using namespace platform;

namespace {

// Every bootstrap step and logged callback below writes under this one category.
constexpr LogCategory kLog{"shell"};
// 524288000 bytes is 500 × 1024 × 1024, the image cache's size cap set in the bootstrap.
constexpr std::int64_t kImageCacheMaxSize = 524288000;
// 1209600 seconds is 14 × 24 × 3600, so cached images may be up to fourteen days old.
constexpr double kImageCacheMaxAge = 1209600;

// The slot is allocated once and never deleted, so it survives static destruction at exit; the
// bootstrap fills it and qqOAuth reads it, so before the bootstrap runs qqOAuth answers null.
std::shared_ptr<QQOAuth>& qqSlot() {
  static auto* kept = new std::shared_ptr<QQOAuth>();  // lives for the process
  return *kept;
}

// The application's top as the screens below it reach it.
class DelegateShell : public QMApplicationShell {
 public:
  // The shell holds the delegate weakly, so installing it never keeps the delegate alive.
  explicit DelegateShell(std::weak_ptr<AppDelegate> delegate) : delegate_(std::move(delegate)) {}
  // Null once the delegate is gone, as well as when its container is not yet built.
  std::shared_ptr<ViewController> drawerController() override {
    auto d = delegate_.lock();
    return d ? d->drawerController() : nullptr;
  }
  // These go through call, so with no delegate or no container they do nothing instead of
  // dereferencing a null container.
  void showMainView() override { call([](AppDelegate& d) { d.drawerController()->showMainView(); }); }
  void showLoginView() override { call([](AppDelegate& d) { d.drawerController()->showLoginView(); }); }
  void logoutCurrentUser() override { call([](AppDelegate& d) { d.logoutCurrentUser(); }); }
  // Needs only the delegate, not the container, so it works before the launch builds the
  // container.
  void setActionSheet(std::shared_ptr<platform::ActionSheet> sheet) override {
    if (auto d = delegate_.lock()) d->setActionSheet(std::move(sheet));
  }

 private:
  // Runs f only when the delegate is alive and its container exists; this is the guard for every
  // drawerController() dereference in the lambdas above.
  template <typename F>
  void call(F f) {
    auto d = delegate_.lock();
    if (d && d->drawerController()) f(*d);
  }
  std::weak_ptr<AppDelegate> delegate_;
};

// A registration value rebuilt from its slice of the block ("" when it is
// not text).
std::string blockValue(const QMAppRegistrations& r, std::size_t offset, std::size_t length) {
  // An offset and length from QMAppRegistrations select the slice; a slice that is not UTF-8
  // yields "" through value_or, so the client is registered with an empty value rather than the
  // launch failing.
  return GenerateStringFromInvertData(r.invertedBlock.data() + offset, static_cast<long>(length)).value_or("");
}

// Caps of 10 at top and bottom and 2 at the sides keep the edges and stretch the middle; a missing
// picture gives null, so the bar gets no background image.
ImagePtr stretchableBarImage(std::string_view name) {
  ImagePtr image = PXImage(name);
  return image ? image->resizableImageWithCapInsets(EdgeInsets{10, 2, 10, 2}, ImageResizingMode::Stretch) : nullptr;
}

// A 1 × 1 clear picture used as the bars' shadow image, which leaves them without a visible shadow
// line.
ImagePtr emptyImage() { return Image::withColor(Color::clearColor(), Size{1, 1})->withName("empty"); }

// Produces debug lines such as "bootstrap session", in bootstrap order.
void logStep(const char* step) { logDebug(kLog, std::string("bootstrap ") + step); }

// The background fetch waits this long before it answers new data, when the
// platform leaves it the time.
constexpr double kFetchAnswerDelay = 5;
// Recorded once per push handled while not active, before the payload is checked.
constexpr unsigned long kPushPageEvent = 3081;
// The 5 s delay needs strictly more than this: with 12 s left it applies, with exactly 10 s the
// answer goes at once.
constexpr double kFetchDelayMinimumTimeLeft = 10;
// The four orientation masks combined; only tablets get them.
constexpr InterfaceOrientationMask kAllOrientations =
    kInterfaceOrientationMaskPortrait | kInterfaceOrientationMaskPortraitUpsideDown |
    kInterfaceOrientationMaskLandscapeLeft | kInterfaceOrientationMaskLandscapeRight;

// Null when either the session service or its sync manager is missing; callers treat null as
// nothing to sync.
std::shared_ptr<QMMomentSyncing> momentSync() {
  auto session = QMSessionService::sharedService();
  return session ? session->momentSyncManager() : nullptr;
}

// atof reads the leading number: "8.4.1" gives 8.4, true; "7.1" gives false; text with no leading
// number gives 0, false.
bool systemAtLeast8() {
  const std::string version = Device::current().systemVersion();
  return std::atof(version.c_str()) >= 8.0;
}

// The table of a screen that has one: a table screen's, else the first table
// directly in its loaded view.
TableView* tableOf(ViewController& screen) {
  if (auto* table = dynamic_cast<TableViewController*>(&screen)) return &table->tableView();
  // Testing isViewLoaded first keeps the search off a screen whose view has not been loaded.
  if (!screen.isViewLoaded()) return nullptr;
  // Only direct subviews are searched, and the first table found wins.
  for (const auto& view : screen.view()->subviews())
    if (auto* table = dynamic_cast<TableView*>(view.get())) return table;
  return nullptr;
}

// `root` presents `screen`, animated; a screen it presents is first
// dismissed without animation, and the new one is presented when that
// dismissal has ended (the platform refuses a presentation while a dismissal
// of the same context runs). The completion holds the root weakly.
void presentOverEverything(const std::shared_ptr<ViewController>& root, std::shared_ptr<ViewController> screen) {
  // With nothing presented, the screen is presented at once, with no dismissal.
  if (!root->presentedViewController()) {
    root->presentViewController(std::move(screen), true);
    return;
  }
  // The completion holds the new screen strongly so it survives until the dismissal ends; if the
  // root is gone by then, the screen is never shown.
  root->dismissViewControllerAnimated(false, [weak = std::weak_ptr<ViewController>(root), screen] {
    if (auto r = weak.lock()) r->presentViewController(screen, true);
  });
}

}  // namespace

// Each byte is complemented, so 0x9E becomes 0x61, 'a'; a null pointer or length of 0 or less
// answers empty text, not nothing.
std::optional<std::string> GenerateStringFromInvertData(const std::uint8_t* bytes, long length) {
  std::string text;
  if (length <= 0 || !bytes) return text;
  text.reserve(static_cast<std::size_t>(length));
  // The cast to uint8_t narrows the complement, which promotion to int computes over a wider
  // value, back to one byte before it becomes a char.
  for (long i = 0; i < length; ++i) text.push_back(static_cast<char>(static_cast<std::uint8_t>(~bytes[i])));
  // The check runs on the whole text, so one invalid sequence rejects the entire value.
  if (!isValidUTF8(text)) return std::nullopt;
  return text;
}

AppDelegate::AppDelegate(std::shared_ptr<QMCrashReporterSwitch> crashReporter)
    : crashReporter_(std::move(crashReporter)) {}

AppDelegate::~AppDelegate() = default;

// Null when the application's delegate is unset or of another type.
std::shared_ptr<AppDelegate> AppDelegate::sharedInstance() {
  return std::dynamic_pointer_cast<AppDelegate>(Application::shared().delegate());
}

std::shared_ptr<QQOAuth> AppDelegate::qqOAuth() { return qqSlot(); }

// The preferences helper and the shell come first, so anything the bootstrap starts already finds
// the shell installed.
bool AppDelegate::didFinishLaunchingWithOptions(Application& application, const Value& launchOptions) {
  assertOnMain();
  QMPrefsHelper::sharedHelper();
  QMApplicationShell::install(std::make_shared<DelegateShell>(weak_from_this()));

  application.setMinimumBackgroundFetchInterval(kApplicationBackgroundFetchIntervalMinimum);
  // The bootstrap's first step creates the session service that the login check below queries, so
  // it must precede that check.
  bootstrapBeforeUI();
  window_ = std::make_shared<Window>(Screen::main().bounds());
  const bool loggedIn = QMSessionService::sharedService()->checkUserLoginAfterBootup();
  drawer_ = QMRootViewController::create(loggedIn);
  // The container, owned by drawer_, gets the delegate only weakly, so neither keeps the other
  // alive.
  drawer_->setDelegate(std::weak_ptr<VelourViewControllerDelegate>(shared_from_this()));
  window_->setRootViewController(drawer_);
  window_->makeKeyAndVisible();
  // Runs after the container exists, because the notification's page is presented by it.
  if (const Value* payload = launchOptions.find(kApplicationLaunchOptionsRemoteNotificationKey)) {
    if (QMUserInfo::getInstance().isLogin()) handleRemoteNotificationWithUserInfo(*payload);
  }
  // The badge is cleared on every launch, whatever the notification state.
  application.setApplicationIconBadgeNumber(0);
  return true;
}

void AppDelegate::bootstrapBeforeUI() {
  QMSessionService::sharedServiceWithUserInfo(QMUserInfo::getInstance());
  logStep("session");
  PXPrintPhotoService::sharedInstance();
  logStep("print");
  setupFieldmill();
  logStep("fieldmill");
  configGlobalUIProperties();
  logStep("appearance");
  QMPushTokenManager::sharedTokenManager();
  logStep("push");
  setupCrashLog();
  logStep("tracker");

  // Limits from the constants above: 500 MiB and fourteen days.
  auto cache = ImageCache::sharedImageCache();
  cache->setMaxCacheSize(kImageCacheMaxSize);
  cache->setMaxCacheAge(kImageCacheMaxAge);
  logStep("image cache");

  // The registrations are read once and every client below takes its values from this one copy.
  const QMAppRegistrations registrations = QMAppRegistrations::current();
  ShareClient::weChat().registerApp(
      blockValue(registrations, QMAppRegistrations::kWeChatAppIdOffset, QMAppRegistrations::kWeChatAppIdLength),
      "Plimbo");
  CVApiSDK::registerApp(
      blockValue(registrations, QMAppRegistrations::kCorvaneAppKeyOffset, QMAppRegistrations::kCorvaneAppKeyLength),
      blockValue(registrations, QMAppRegistrations::kCorvaneAppSecretOffset,
                 QMAppRegistrations::kCorvaneAppSecretLength),
      "云舟照片");
  // Replaces any earlier OAuth object in the slot; the object gets the delegate weakly.
  qqSlot() = std::make_shared<QQOAuth>(registrations.qqAppId, std::weak_ptr<QQOAuthDelegate>(shared_from_this()));
  ShareClient::weibo().registerApp(registrations.weiboAppKey);
  logStep("share clients");

  StatusBar::shared().setStyle(StatusBarStyle::Default, false);
  logStep("status bar");
  NetworkActivityIndicatorManager::shared().setEnabled(true);
  logStep("activity indicator");
  // Bound weakly: a post after the delegate is gone does nothing.
  qm_observe(kNotifiRefreshToken, bindWeak(weak_from_this(), [](AppDelegate& d, const Notification&) {
               d.logoutCurrentUser();
             }));
  logStep("refresh token");
  AppVersionHelper::sharedVersionHelper()->checkVersion();
  logStep("version check");
}

void AppDelegate::setupFieldmill() {
  auto box = XRSecurityBox::boxWithEnv(QMAppRegistrations::current().securityBoxEnv);
  auto analytics = FDAnalytics::sharedInstanceWithSecurityBox(box);
  // Platform, channel and user are fixed texts; user "0" is set before anyone signs in.
  analytics->setPlatform("3");
  analytics->setChannel("30001");
  analytics->identifyWithUserId("0");
}

// A null switch from the constructor leaves the choice to the tracker startup.
void AppDelegate::setupCrashLog() { QMTrackerStartup(crashReporter_).setupCrashLog(); }

void AppDelegate::configGlobalUIProperties() {
  auto navigationBar = NavigationBar::appearance();
  navigationBar.setBackgroundImage(stretchableBarImage("icon_bar_bg_top"), BarMetrics::Default);
  navigationBar.setShadowImage(emptyImage());
  navigationBar.setBackgroundColor(Color::whiteColor());
  RefreshControl::appearance().setTintColor(colorWithHexValue(0xA9A9A9, 0.5));
  auto tabBar = TabBar::appearance();
  tabBar.setBackgroundImage(stretchableBarImage("icon_bar_bg_bottom"));
  tabBar.setShadowImage(emptyImage());
}

void AppDelegate::logoutCurrentUser() {
  // Screens change only on the main thread: a caller on another thread waits.
  MainLoop::shared().sync([weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    logInfo(kLog, "logoutCurrentUser");
    if (self->window_) {
      auto root = self->window_->rootViewController();
      // The presented screen goes first, without animation, so the welcome screen is not left
      // beneath it.
      if (root && root->presentedViewController()) root->dismissViewControllerAnimated(false);
    }
    if (auto analytics = FDAnalytics::sharedInstance()) {
      // Flush precedes reset, so pending events are sent before the collection state is cleared.
      analytics->flush();
      analytics->reset();
    }
    if (self->drawer_) self->drawer_->showLoginView();
  });
}

void AppDelegate::applicationDidBecomeActive(Application& application) {
  application.cancelAllLocalNotifications();
  QMUserInfo& user = QMUserInfo::getInstance();
  // All four conditions must hold; the refresh passes no completion, so its result is not awaited
  // here.
  if (user.isLogin() && user.sessionWillExpire() && user.hasToken() && !user.userID().empty())
    QMRPCClient::sharedClient()->refreshCredentialWithCompletion(nullptr);
  cancelBackgroundTask(application);
  resumeUpload();
  if (RZOstrelUpdater::isOstrelEnabled()) RZOstrelUpdater::checkNewVersion();
  if (!user.isLogin()) return;
  QMEventHelper::fetchLatestEvent();
  auto sync = momentSync();
  // No sync manager or an unfinished operation skips the sync; a manager that never synced skips
  // it in the next line.
  if (!sync || sync->isCurrentSyncUnfinished()) return;
  if (sync->haveEverSynced()) sync->startSync(false, false, true, nullptr);
}

void AppDelegate::applicationDidEnterBackground(Application&) { QMConfig::sharedInstance().synchronize(); }

void AppDelegate::applicationWillTerminate(Application&) {
  QMConfig::sharedInstance().synchronize();
  QK::uninit();
}

void AppDelegate::performFetchWithCompletionHandler(Application&,
                                                    OnceCallback<void(BackgroundFetchResult)> completionHandler) {
  auto sync = momentSync();
  if (!QMUserInfo::getInstance().isLogin() || !sync || !sync->haveEverSynced()) {
    std::move(completionHandler)(BackgroundFetchResult::NoData);
    return;
  }
  // The handler is shared so the sync completion and the delayed post reach one handler; each path
  // tests it before answering.
  auto answer = std::make_shared<OnceCallback<void(BackgroundFetchResult)>>(std::move(completionHandler));
  sync->startSync(false, false, true, [answer](bool succeeded, bool dataShouldReload,
                                                             const OptionalError&) {
    if (!*answer) return;
    if (!succeeded) return std::move(*answer)(BackgroundFetchResult::Failed);
    if (!dataShouldReload) return std::move(*answer)(BackgroundFetchResult::NoData);
    // Example: on system 9 with 12 s of background time left, NewData is answered 5 s later; with
    // 8 s left it is answered immediately.
    if (Application::shared().backgroundTimeRemaining() > kFetchDelayMinimumTimeLeft && systemAtLeast8()) {
      MainLoop::shared().postAfter(kFetchAnswerDelay, [answer] {
        if (*answer) std::move(*answer)(BackgroundFetchResult::NewData);
      });
      return;
    }
    std::move(*answer)(BackgroundFetchResult::NewData);
  });
}

void AppDelegate::didReceiveRemoteNotification(Application& application, const Value& userInfo) {
  // While active the page is never opened, only the event list refreshed.
  if (application.applicationState() == ApplicationState::Active) {
    QMEventHelper::fetchLatestEvent();
    return;
  }
  handleRemoteNotificationWithUserInfo(userInfo);
}

InterfaceOrientationMask AppDelegate::supportedInterfaceOrientationsForWindow(Application&, Window*) {
  return Device::current().userInterfaceIdiom() == UserInterfaceIdiom::Pad ? kAllOrientations
                                                                           : kInterfaceOrientationMaskPortrait;
}

void AppDelegate::cancelBackgroundTask(Application& application) {
  // The invalid identifier means no task is held; resetting it after ending makes a second call do
  // nothing.
  if (bgTask_ == kBackgroundTaskInvalid) return;
  application.endBackgroundTask(bgTask_);
  bgTask_ = kBackgroundTaskInvalid;
}

void AppDelegate::resumeUpload() {
  if (!QMUserInfo::getInstance().isLogin() || !CommonUtil::isConnectedViaWiFi()) return;
  auto session = QMSessionService::sharedService();
  if (auto backup = session ? session->backupManager() : nullptr) backup->resumeUpload();
}

void AppDelegate::startShowMenuViewController(VelourViewController& container, ViewController*) {
  // Only the first screen of the content's navigation stack has its table's swipe buttons hidden.
  StatusBar::shared().setHidden(true, StatusBarAnimation::None);
  auto* nav = dynamic_cast<QMBaseNav*>(container.contentViewController().get());
  if (!nav || nav->viewControllers().empty()) return;
  if (TableView* table = tableOf(*nav->viewControllers().front())) hideSwipeCellUtilityButton(*table, false);
}

void AppDelegate::didHideMenuViewController(VelourViewController& container, ViewController*) {
  StatusBar::shared().setHidden(false, StatusBarAnimation::None);
  container.containerViewController().resetAlreadyShowVar();
}

void AppDelegate::handleRemoteNotificationWithUserInfo(const Value& userInfo) {
  assertOnMain();
  if (auto analytics = FDAnalytics::sharedInstance()) analytics->trackEvent(kPushPageEvent);
  const Value* link = userInfo.find("m_url");
  // A missing, non-text or unparsable "m_url", or any host but "activity", ends here.
  auto url = link && link->isText() ? URL::parse(link->text()) : std::nullopt;
  if (!url || url->host() != std::optional<std::string>("activity")) return;
  // The query's "url" must be present and decode from Base64, or nothing opens.
  const auto encoded = QMURLQueryValue(*url, "url");
  const auto address = encoded ? base64DecodedString(*encoded) : std::nullopt;
  if (!address) return;
  // Only pages of the web open: a pushed "javascript:" or "file:" address
  // would run or read in the application's web view.
  if (!QMIsWebAddress(*address)) {
    logWarning(kLog, "push page is not a web address; not opened");
    return;
  }
  // Before the launch builds the container there is nothing to present from.
  if (!drawer_) return;
  auto nav = std::make_shared<NavigationController>(std::make_shared<QMWebViewController>(*address));
  presentOverEverything(drawer_, std::move(nav));
}

bool AppDelegate::openURL(Application& application, const URL& url, const std::string&, const Value&) {
  return QMApplicationOpenURL(application, url);
}

bool AppDelegate::openURL(Application& application, const std::optional<URL>& url,
                          const std::string& sourceApplication, const Value& annotation) {
  return url ? openURL(application, *url, sourceApplication, annotation) : false;
}

bool AppDelegate::QMApplicationOpenURL(Application& application, const URL& url) {
  assertOnMain();
  // The substring may appear anywhere in the URL's text, not only in its scheme.
  if (url.absoluteString().find("PXPrintoApp") != std::string::npos) {
    GLWWidget().parse(url, application);
    return true;
  }
  // The order decides: the first handler that accepts wins, so Weibo is tried before the
  // application's own routes.
  if (ShareClient::weibo().handleOpenURL(url, this)) return true;
  QMOpenURLHandler& router = QMOpenURLHandler::sharedInstance();
  // Once the routes claim a URL their answer is returned, even false, and later handlers are not
  // tried.
  if (router.canHandleURL(url)) return router.handleOpenURL(url);
  if (CVApiSDK::handleOpenURL(url, this)) return true;
  if (url.isFileURL() && QMUserInfo::getInstance().isLogin()) {
    // The upload screen is the navigation controller's first screen; it gets the file URL at once,
    // even when presenting waits for a dismissal.
    auto nav = QMFileUploadViewController::initNavFromStoryboard<QMFileUploadViewController>();
    auto* navigation = dynamic_cast<NavigationController*>(nav.get());
    auto* upload = navigation && !navigation->viewControllers().empty()
                       ? dynamic_cast<QMFileUploadViewController*>(navigation->viewControllers().front().get())
                       : nullptr;
    if (auto root = window_ ? window_->rootViewController() : nullptr) presentOverEverything(root, nav);
    if (upload) upload->setFileURL(url);
    return true;
  }
  // The last resort: the WeChat client's answer is the method's answer.
  return ShareClient::weChat().handleOpenURL(url, this);
}

void AppDelegate::didReceiveShareRequest(const ShareClientRequest& request) {
  // Only Weibo requests are logged; others are ignored.
  if (request.client == ShareClientKind::Weibo) logInfo(kLog, "Weibo asks for content to share");
}

// The share clients' answers and the messaging kit's answers below all reach the same router.
void AppDelegate::didReceiveShareResponse(const ShareClientResponse& response) {
  QMOpenURLHandler::sharedInstance().handleResponse(response);
}

void AppDelegate::didReceiveCorvaneRequest(const CVApiBaseRequest&) {}

void AppDelegate::didReceiveCorvaneResponse(const CVApiBaseResponse& response) {
  QMOpenURLHandler::sharedInstance().handleResponse(response);
}

void AppDelegate::tencentDidLogin() { logInfo(kLog, "QQ did login"); }

void AppDelegate::tencentDidNotLogin(bool) { logInfo(kLog, "QQ not login"); }

void AppDelegate::tencentDidNotNetWork() { logInfo(kLog, "QQ did not network"); }

void AppDelegate::didRegisterForRemoteNotificationsWithDeviceToken(Application&, const Bytes& deviceToken) {
  // The token's hexadecimal text is logged, then uploaded.
  const std::string token = tessel_hexString(deviceToken);
  logInfo(kLog, "device token " + token);
  QMPushTokenManager::sharedTokenManager()->uploadDeviceToken(token);
}

void AppDelegate::didFailToRegisterForRemoteNotificationsWithError(Application&, const Error& error) {
  logInfo(kLog, "registering for remote notifications failed: " + error.domain + " " + std::to_string(error.code));
}
