#include "shell/AppDelegate.h"

#include "app/Categories/UIKitExtensions.h"
#include "app/Startup/QMApplicationShell.h"
#include "app/Tundro/AppVersionHelper.h"
#include "app/Utilities/QMPrefsHelper.h"
#include "app/Utilities/UIHelper.h"
#include "platform/core/check.h"
#include "platform/core/log.h"
#include "platform/text/utf16.h"
#include "platform/ui/bars.h"
#include "platform/ui/image_cache.h"
#include "platform/ui/network_activity_indicator_manager.h"
#include "platform/ui/refresh_control.h"
#include "platform/ui/screen.h"
#include "platform/ui/status_bar.h"
#include "print/PXPrintPhotoService.h"
#include "service/Core/Protocol/QMNotification.h"
#include "service/Fieldmill/FDAnalytics.h"
#include "service/Fieldmill/XRSecurityBox.h"
#include "service/Models/QMUserInfo.h"
#include "session/QMSessionService.h"
#include "share/CVApiSDK.h"
#include "shell/QMAppRegistrations.h"
#include "shell/QMPushTokenManager.h"
#include "transfer/Tessel/TesselExtensions.h"

using namespace platform;

namespace {

constexpr LogCategory kLog{"shell"};
constexpr std::int64_t kImageCacheMaxSize = 524288000;
constexpr double kImageCacheMaxAge = 1209600;

std::shared_ptr<QQOAuth>& qqSlot() {
  static auto* kept = new std::shared_ptr<QQOAuth>();  // lives for the process
  return *kept;
}

// The application's top as the screens below it reach it.
class DelegateShell : public QMApplicationShell {
 public:
  explicit DelegateShell(std::weak_ptr<AppDelegate> delegate) : delegate_(std::move(delegate)) {}
  std::shared_ptr<ViewController> drawerController() override {
    auto d = delegate_.lock();
    return d ? d->drawerController() : nullptr;
  }
  void showMainView() override { call([](AppDelegate& d) { d.drawerController()->showMainView(); }); }
  void showLoginView() override { call([](AppDelegate& d) { d.drawerController()->showLoginView(); }); }
  void logoutCurrentUser() override { call([](AppDelegate& d) { d.logoutCurrentUser(); }); }

 private:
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
  return GenerateStringFromInvertData(r.invertedBlock.data() + offset, static_cast<long>(length)).value_or("");
}

ImagePtr stretchableBarImage(std::string_view name) {
  ImagePtr image = PXImage(name);
  return image ? image->resizableImageWithCapInsets(EdgeInsets{10, 2, 10, 2}, ImageResizingMode::Stretch) : nullptr;
}

ImagePtr emptyImage() { return Image::withColor(Color::clearColor(), Size{1, 1})->withName("empty"); }

void logStep(const char* step) { logDebug(kLog, std::string("bootstrap ") + step); }

}  // namespace

std::optional<std::string> GenerateStringFromInvertData(const std::uint8_t* bytes, long length) {
  std::string text;
  if (length <= 0 || !bytes) return text;
  text.reserve(static_cast<std::size_t>(length));
  for (long i = 0; i < length; ++i) text.push_back(static_cast<char>(static_cast<std::uint8_t>(~bytes[i])));
  if (!isValidUTF8(text)) return std::nullopt;
  return text;
}

AppDelegate::AppDelegate(std::shared_ptr<QMCrashReporterSwitch> crashReporter)
    : crashReporter_(std::move(crashReporter)) {}

AppDelegate::~AppDelegate() = default;

std::shared_ptr<AppDelegate> AppDelegate::sharedInstance() {
  return std::dynamic_pointer_cast<AppDelegate>(Application::shared().delegate());
}

std::shared_ptr<QQOAuth> AppDelegate::qqOAuth() { return qqSlot(); }

bool AppDelegate::didFinishLaunchingWithOptions(Application& application, const Value& launchOptions) {
  assertOnMain();
  QMPrefsHelper::sharedHelper();
  QMApplicationShell::install(std::make_shared<DelegateShell>(weak_from_this()));

  application.setMinimumBackgroundFetchInterval(kApplicationBackgroundFetchIntervalMinimum);
  bootstrapBeforeUI();
  window_ = std::make_shared<Window>(Screen::main().bounds());
  const bool loggedIn = QMSessionService::sharedService()->checkUserLoginAfterBootup();
  drawer_ = QMRootViewController::create(loggedIn);
  drawer_->setDelegate(std::weak_ptr<VelourViewControllerDelegate>(shared_from_this()));
  window_->setRootViewController(drawer_);
  window_->makeKeyAndVisible();
  if (const Value* payload = launchOptions.find(kApplicationLaunchOptionsRemoteNotificationKey)) {
    if (QMUserInfo::getInstance().isLogin()) handleRemoteNotificationWithUserInfo(*payload);
  }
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

  auto cache = ImageCache::sharedImageCache();
  cache->setMaxCacheSize(kImageCacheMaxSize);
  cache->setMaxCacheAge(kImageCacheMaxAge);
  logStep("image cache");

  const QMAppRegistrations registrations = QMAppRegistrations::current();
  ShareClient::weChat().registerApp(
      blockValue(registrations, QMAppRegistrations::kWeChatAppIdOffset, QMAppRegistrations::kWeChatAppIdLength),
      "Plimbo");
  CVApiSDK::registerApp(
      blockValue(registrations, QMAppRegistrations::kCorvaneAppKeyOffset, QMAppRegistrations::kCorvaneAppKeyLength),
      blockValue(registrations, QMAppRegistrations::kCorvaneAppSecretOffset,
                 QMAppRegistrations::kCorvaneAppSecretLength),
      "云舟照片");
  qqSlot() = std::make_shared<QQOAuth>(registrations.qqAppId, std::weak_ptr<QQOAuthDelegate>(shared_from_this()));
  ShareClient::weibo().registerApp(registrations.weiboAppKey);
  logStep("share clients");

  StatusBar::shared().setStyle(StatusBarStyle::Default, false);
  logStep("status bar");
  NetworkActivityIndicatorManager::shared().setEnabled(true);
  logStep("activity indicator");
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
  analytics->setPlatform("3");
  analytics->setChannel("30001");
  analytics->identifyWithUserId("0");
}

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
  assertOnMain();
  logInfo(kLog, "logoutCurrentUser");
  if (drawer_) drawer_->showLoginView();
}

void AppDelegate::handleRemoteNotificationWithUserInfo(const Value& userInfo) {
  logInfo(kLog, "handleRemoteNotificationWithUserInfo");
  handledNotifications_.push_back(userInfo);
}

void AppDelegate::didRegisterForRemoteNotificationsWithDeviceToken(Application&, const Bytes& deviceToken) {
  const std::string token = tessel_hexString(deviceToken);
  logInfo(kLog, "device token " + token);
  QMPushTokenManager::sharedTokenManager()->uploadDeviceToken(token);
}

void AppDelegate::didFailToRegisterForRemoteNotificationsWithError(Application&, const Error& error) {
  logInfo(kLog, "registering for remote notifications failed: " + error.domain + " " + std::to_string(error.code));
}
