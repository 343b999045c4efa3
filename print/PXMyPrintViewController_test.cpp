// The my-prints screen: its coupon lines as a table of cases (in a pinned
// time zone), the codes it grants, and the screen itself against the local
// services (the drive's gifts, the print service's grants and promotions):
// the sign-in text while the kit's guest holds the grant, the coupon lines
// of a signed-in account, a failed grant still querying, a failed query's
// text, the first-visit flag.
#include "print/PXMyPrintViewController.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/core/main_loop.h"
#include "platform/foundation/user_defaults.h"
#include "platform/text/date_format.h"
#include "platform/ui/navigation_controller.h"
#include "print/GLWWidget.h"
#include "print/Networking/GLWLoginRegTask.h"
#include "print/PXPrintPhotoService.h"
#include "print/test_support.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "service/Models/QMUserInfo.h"
#include "testing/account_service.h"
#include "testing/gateway_service.h"
#include "testing/print_service.h"
#include "testing/print_service_account.h"

namespace {

using platform::Dict;
using platform::MainLoop;
using platform::Value;

// The drive user that the gateway session, the print-account binding and the sorano id are all
// keyed by in the screen tests.
constexpr const char* kUid = "U-myprints";
// One day in milliseconds, the unit of Coupon::expireDate; kNow + 5 * kDay falls on 20 November in
// Shanghai, kNow + kDay on 16 November.
constexpr long long kDay = 86'400'000;
// 1,700,000,000 s is 2023-11-15 06:13:20 in Shanghai.
constexpr long long kNow = 1'700'000'000'000;

// Pins the device zone to Asia/Shanghai for each test and restores the previous one afterwards, so
// the dates couponTexts formats do not depend on the machine running the tests.
class ZonePinned : public ::testing::Test {
 protected:
  void SetUp() override {
    zone_ = platform::TimeZone::device();
    platform::TimeZone::setDevice(*platform::TimeZone::named("Asia/Shanghai"));
  }
  void TearDown() override { platform::TimeZone::setDevice(*zone_); }
  std::optional<platform::TimeZone> zone_;
};

using CouponTextsTest = ZonePinned;

// The cases expect the following: account types 0 and 1 give the sign-in text whatever the
// promotions, while 2 and 3 give counts. The first line sums the remaining quantities (2 + 3 = 5).
// The second line names the quantity with the earliest expiry, the first listed winning a tie. A
// total of 0 or below gives the no-coupon text and an empty second line. Each row's `what` is
// printed on a mismatch.
TEST_F(CouponTextsTest, TheTwoLinesForEachCase) {
  using C = PXMyPrintViewController::Coupon;
  struct Case {
    const char* what;
    std::vector<C> coupons;
    int accountType;
    const char* first;
    const char* second;
  };
  const std::vector<Case> cases = {
      {"2 in 10 days and 3 in 5 days", {{2, kNow + 10 * kDay}, {3, kNow + 5 * kDay}}, 2, "5张免费冲印",
       "其中3张在2023年11月20日过期,请尽快使用。"},
      {"another print account", {{2, kNow + 10 * kDay}, {3, kNow + 5 * kDay}}, 3, "5张免费冲印",
       "其中3张在2023年11月20日过期,请尽快使用。"},
      {"the same expiry twice: the first wins", {{4, kNow + kDay}, {1, kNow + kDay}}, 2, "5张免费冲印",
       "其中4张在2023年11月16日过期,请尽快使用。"},
      {"a single coupon of 0", {{0, kNow + kDay}}, 2, "您暂时没有优惠券", ""},
      {"no coupon", {}, 2, "您暂时没有优惠券", ""},
      {"a total below 0", {{-2, kNow}, {1, kNow}}, 3, "您暂时没有优惠券", ""},
      {"signed out, whatever the promotions", {{2, kNow + kDay}}, 0, "请登录闪鹬账号，获得你的优惠券信息", ""},
      {"the guest, whatever the promotions", {{2, kNow + kDay}}, 1, "请登录闪鹬账号，获得你的优惠券信息", ""},
      {"seconds truncated", {{1, kNow + 999}}, 2, "1张免费冲印", "其中1张在2023年11月15日过期,请尽快使用。"},
  };
  for (const auto& c : cases) {
    const auto [first, second] = PXMyPrintViewController::couponTexts(c.coupons, c.accountType);
    EXPECT_EQ(first, c.first) << c.what;
    EXPECT_EQ(second, c.second) << c.what;
  }
}

// Codes come from each list entry's "code" text in order; entries that are not dictionaries or
// have no "code" are skipped, and "sdk_launch" always comes last, so no gifts and an empty list
// both give the launch alone.
TEST(MyPrintPromotionCodes, TheGiftsCodesThenTheLaunch) {
  using Codes = std::vector<std::string>;
  EXPECT_EQ(PXMyPrintViewController::promotionCodes(std::nullopt), Codes{"sdk_launch"});
  EXPECT_EQ(PXMyPrintViewController::promotionCodes(Value(platform::List{})), Codes{"sdk_launch"});
  EXPECT_EQ(PXMyPrintViewController::promotionCodes(Value(platform::List{
                Value(Dict{{"code", Value("G-1")}}), Value("junk"), Value(Dict{{"other", Value(1)}}),
                Value(Dict{{"code", Value("G-2")}})})),
            (Codes{"G-1", "G-2", "sdk_launch"}));
}

class MyPrintScreenTest : public printtest::PrintListTest {
 protected:
  // The gateway uses the account service and the print-account service uses the gateway; all four
  // are served by one local server, and the env table then points the web API, gateway and print
  // kit at its base URL, so every request the screen makes stays local.
  void SetUp() override {
    PrintListTest::SetUp();
    zone_ = platform::TimeZone::device();
    platform::TimeZone::setDevice(*platform::TimeZone::named("Asia/Shanghai"));
    accounts = std::make_shared<localsvc::AccountService>("cid", "csecret");
    gateway = std::make_shared<localsvc::GatewayService>(accounts, "127.0.0.1");
    printAccounts = std::make_shared<localsvc::PrintAccountService>(gateway);
    for (const auto& s :
         std::initializer_list<std::shared_ptr<localsvc::Service>>{accounts, gateway, printAccounts, print})
      local.addService(s);
    ASSERT_TRUE(local.start());
    const std::string base = local.baseURL();
    QMEnvConfig::overrideTableText(
        "{'apple1': {'default': '" + base + "/apple1'}, 'web_api': {'default': '" + base +
        "'}, 'print_kit': {'endpoint': {'default': '" + base +
        "/'}, 'app_key': {'default': 'pk'}, 'app_secret': {'default': 'ps'}, 'developer_site': {'default': '" + base +
        "'}, 'guest_mail_domain': {'default': 'guests.print.test'}, 'image_scheme': {'default': 'http'}}}");
    QMUserInfo::getInstance().setUserID(kUid);
    // A real gateway session gives the print client a non-empty sid and uid; without them
    // postWithAction builds no request and the gifts query yields nothing.
    QMUserInfo::getInstance().setSessionID(gateway->openSession(kUid));
    // The kit's app key and secret match the 'pk' and 'ps' of the env table.
    print->addClient("pk", "ps");
    print->addAccount("ann@example.com", "secret");
    // The partner's events: a gift of the drive and the launch.
    print->setPromotionMapping(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><promotionsMapping><app><key>pk</key>"
        "<is_guest_flow_enabled>true</is_guest_flow_enabled>"
        "<event><name>GIFT-A</name><promotion><id>P-GA</id><description>a</description></promotion></event>"
        "<event><name>sdk_launch</name><promotion><id>P-SDK</id><description>l</description></promotion></event>"
        "</app></promotionsMapping>");
    platform::UserDefaults::standard().setBool(kGLWIsNotInitialKey, true);
    QMRegisterPrintStoryboard();
  }
  // The order matters: the screen is dismissed and released before stalled requests are let go.
  // The main loop then runs until no answers are owed (up to 10 s), so no background reply meets a
  // stopped server or a cleared user. Only then are the server, user, env table and zone reset.
  void TearDown() override {
    if (nav) nav->dismissViewControllerAnimated(false);
    ui->settle();
    screen.reset();
    nav.reset();
    local.releaseStalls();
    MainLoop::shared().runUntil([] { return platform::AwaitedAnswers::owed() == 0; }, 10);
    local.stop();
    QMUserInfo::getInstance().setUserID(std::nullopt);
    QMUserInfo::getInstance().setSessionID(std::nullopt);
    QMEnvConfig::overrideTableText(std::nullopt);
    platform::TimeZone::setDevice(*zone_);
    PrintListTest::TearDown();
  }

  // Pushes a new my-prints screen, as the account screen does, and waits
  // until its first line leaves the loading text.
  void open() {
    screen = QMBaseViewController::initControllerFromStoryboard<PXMyPrintViewController>();
    ASSERT_TRUE(screen);
    // The navigation controller is presented from the drawer once, with a plain root; later open()
    // calls push onto the same stack.
    if (!nav) {
      nav = std::make_shared<platform::NavigationController>(std::make_shared<platform::ViewController>());
      shell->drawer->presentViewController(nav, false);
      ui->settle();
    }
    nav->pushViewController(screen, false);
    ui->settle();
    // Any text other than the loading text ends the wait, whether coupon lines, the sign-in text
    // or the failure text; after 20 s the test fails and prints the UI dump.
    ASSERT_TRUE(MainLoop::shared().runUntil(
        [&] { return screen->freePrintingLabel->text() != "正在加载您的优惠券信息"; }, 20))
        << ui->dump();
    ui->settle();
  }
  // Signs "ann" in to the kit, as its sign-in screen does.
  void signIn() {
    // The kit's login task needs the print-account credentials that createGlimperaWidget sets up.
    ASSERT_TRUE(PXPrintPhotoService::sharedInstance().createGlimperaWidget());  // the kit's credentials
    // Counts the login task's answers; respondsTo accepts every selector, so both a success and an
    // error arrive here.
    struct Login : GLWTaskDelegate {
      bool respondsTo(std::string_view) const override { return true; }
      void performWithObject(std::string_view, const Value&) override { ++calls; }
      void performWithError(std::string_view, const platform::Error&) override { ++calls, failed = true; }
      int calls = 0;
      bool failed = false;
    };
    auto& kit = GLWWidgetController::sharedController();
    auto login = std::make_shared<Login>();
    std::make_shared<GLWLoginTask>(kit.auth(), "ann@example.com", "secret", login)->start();
    // Waits up to 10 s for either answer, then requires that it was not the error.
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return login->calls > 0; }, 10));
    ASSERT_FALSE(login->failed);
    kit.setEmailAddress("ann@example.com");
    // Caches the login settings as the kit's own sign-in would, so its logged-in state reads 1.
    kit.auth()->oAuth2()->saveLoginSettingsToCache(*kit.auth()->getLoginSettings());
    ASSERT_EQ(GLWAuthUtils::currentLoggedInState(), 1);
    // The print account is the one bound to this drive user.
    printAccounts->bind(kUid, *GLWWidget::md5(kit.auth()->getLoginSettings()->at("userId").text()));
  }
  // Flattens the ids of every grant the print service received, in arrival order.
  std::vector<std::string> grantedIds() {
    std::vector<std::string> ids;
    for (const auto& g : print->promotionGrants()) ids.insert(ids.end(), g.ids.begin(), g.ids.end());
    return ids;
  }
  // Matches an exact text attribute in the whole UI dump, so it checks what is on screen rather
  // than one label's property.
  bool shows(const std::string& text) { return ui->dump().find("text=\"" + text + "\"") != std::string::npos; }

  std::optional<platform::TimeZone> zone_;
  localsvc::LocalService local;
  std::shared_ptr<localsvc::AccountService> accounts;
  std::shared_ptr<localsvc::GatewayService> gateway;
  std::shared_ptr<localsvc::PrintAccountService> printAccounts;
  std::shared_ptr<localsvc::PrintService> print = std::make_shared<localsvc::PrintService>();
  std::shared_ptr<PXMyPrintViewController> screen;
  std::shared_ptr<platform::NavigationController> nav;
};

TEST_F(MyPrintScreenTest, SignedOutTheSignInTextShowsAndNothingIsGranted) {
  // The guide flag is removed first, so the checks below show that opening sets it and that a
  // second opening keeps it.
  platform::UserDefaults::standard().removeObjectForKey(kPXGiftTipsGuideKey);
  open();
  EXPECT_EQ(screen->title(), "我的冲印");
  EXPECT_TRUE(shows("请登录闪鹬账号，获得你的优惠券信息")) << ui->dump();
  EXPECT_EQ(screen->willOverdueLabel->text(), "");
  // The kit grants nothing without its screens while nobody is signed in;
  // the query still ran and answered at once.
  EXPECT_TRUE(print->promotionGrants().empty());
  // After loading, the kit's shared controller has a delegate.
  EXPECT_EQ(GLWWidgetController::sharedController().delegate() != nullptr, true);
  // The first-visit flag is set once and stays.
  EXPECT_TRUE(platform::UserDefaults::standard().boolForKey(kPXGiftTipsGuideKey));
  nav->popViewControllerAnimated(false);
  ui->settle();
  // The second opening pushes a fresh screen from the storyboard onto the same navigation stack.
  open();
  EXPECT_TRUE(platform::UserDefaults::standard().boolForKey(kPXGiftTipsGuideKey));
  // The buttons take touches 320 points to their left.
  const auto frame = screen->orderHistoryButton->frame();
  // With the 320-point enlargement, x = -300 falls inside the touch area and x = -330 outside it.
  EXPECT_TRUE(screen->orderHistoryButton->pointInside({-300, frame.size.height / 2}, nullptr));
  EXPECT_FALSE(screen->orderHistoryButton->pointInside({-330, frame.size.height / 2}, nullptr));
}

// Sorano id S-1 has the gift GIFT-A, which the mapping turns into P-GA, so the signed-in account
// gets P-GA and then P-SDK.
TEST_F(MyPrintScreenTest, TheBoundAccountsCouponsAfterItsGiftsWereGranted) {
  printAccounts->setSoranoId(kUid, "S-1");
  printAccounts->setGifts("S-1", {"GIFT-A"});
  signIn();
  // Expiries follow the real clock, converted from seconds to milliseconds, because the server
  // holds live promotions; the quantities 2 + 3 + 0 total 5.
  const long long now = static_cast<long long>(platform::Clock::now() * 1000);
  print->addAccountPromotion("ann@example.com", localsvc::PrintService::promotionRecord("P-1", 2, now + 10 * kDay));
  print->addAccountPromotion("ann@example.com", localsvc::PrintService::promotionRecord("P-2", 3, now + 5 * kDay));
  print->addAccountPromotion("ann@example.com", localsvc::PrintService::promotionRecord("P-3", 0, std::nullopt));
  open();
  EXPECT_EQ(grantedIds(), (std::vector<std::string>{"P-GA", "P-SDK"}));
  EXPECT_EQ(print->promotionGrants().at(0).account, "ann@example.com");
  // The promotion without expiry reads as expiring first (at 1970), with
  // its 0 pieces.
  EXPECT_TRUE(shows("5张免费冲印")) << ui->dump();
  EXPECT_EQ(screen->willOverdueLabel->text(), "其中0张在1970年1月1日过期,请尽快使用。");
}

// Three openings in one test. With no sorano id set, the gifts query yields nothing and only P-SDK
// is granted. Next, one refused grant still leaves lines from the promotions query. Last, a 503 on
// the promotions query shows the failure text.
TEST_F(MyPrintScreenTest, WithoutGiftsTheLaunchAloneAFailedGrantStillQueriesAFailedQueryShowsItsText) {
  signIn();
  // 1,700,432,000,000 is kNow + 432,000,000 ms, five days later, so the second line reads 20
  // November.
  print->addAccountPromotion("ann@example.com", localsvc::PrintService::promotionRecord("P-1", 2, 1'700'432'000'000));
  open();
  EXPECT_EQ(grantedIds(), std::vector<std::string>{"P-SDK"});
  EXPECT_EQ(screen->freePrintingLabel->text(), "2张免费冲印");
  EXPECT_EQ(screen->willOverdueLabel->text(), "其中2张在2023年11月20日过期,请尽快使用。");
  nav->popViewControllerAnimated(false);
  ui->settle();

  localsvc::ScriptedAnswer refused;
  refused.status = 400;
  refused.body = R"({"error": "INVALID_INPUT", "error_description": "no"})";
  // Only the next grant request is refused, so the earlier grants and later requests are
  // unaffected.
  refused.times = 1;
  local.script("PUT", "/services/rest/v2/grantPromotion", refused);
  open();
  EXPECT_EQ(screen->freePrintingLabel->text(), "2张免费冲印");
  // Confirms that the grant was actually sent and refused, not skipped.
  const auto requests = local.requests();
  EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const auto& r) {
    return r.method == "PUT" && r.path == "/services/rest/v2/grantPromotion";
  }));
  nav->popViewControllerAnimated(false);
  ui->settle();

  localsvc::ScriptedAnswer failed;
  failed.status = 503;
  local.script("GET", "/services/rest/v2/accountPromotion", failed);
  open();
  EXPECT_TRUE(shows("获取优惠券信息失败")) << ui->dump();
  EXPECT_EQ(screen->willOverdueLabel->text(), "");
}

}  // namespace
