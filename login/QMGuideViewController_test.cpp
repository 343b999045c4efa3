// The welcome screen and its sign-in, headless through the UI driver, over
// real HTTP against the local account service, gateway, data-collection
// service and registration page; the application's top is a recorder of its
// calls.
#include "login/QMGuideViewController.h"

#include <gtest/gtest.h>

#include "app/Startup/QMApplicationShellRecorder.h"
#include "app/View/QMProgressController.h"
#include "app/View/test_support.h"
#include "login/Merge/QMMergeFromPlimboViewController.h"
#include "login/Register/QMVerdixRegisterViewController.h"
#include "login/QMLoginStoryboard.h"
#include "login/View/QMGuideViews.h"
#include "platform/ui/action_sheet.h"
#include "platform/ui/animation.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/modal_registry.h"
#include "platform/ui/navigation_controller.h"
#include "service/Core/Env/DefaultClients.h"
#include "service/Fieldmill/FDAnalytics.h"
#include "service/Fieldmill/XRSecurityBox.h"
#include "session/QMSessionService.h"
#include "session/test_support.h"
#include "testing/registration_service.h"
#include "testing/track_service.h"

namespace {

using platform::MainLoop;
using platform::Rect;
using platform::Value;

// A login manager that answers what the test gives, without a request.
class ScriptedLoginManager : public QMLoginManager {
 public:
  // Both base arguments are null, because the override below answers every sign-in from `next` and
  // never sends a request.
  ScriptedLoginManager() : QMLoginManager(nullptr, nullptr) {}
  // Records the typed name, using an empty string when there is none, and ignores the other two
  // fields. It answers on a later main-queue turn rather than inside the call, so the screen gets
  // the reply asynchronously, as it would from the network.
  void loginWithUserName(const OptionalText& userName, const OptionalText&, const OptionalText&,
                         platform::OnceCallback<void(const QMLoginOutcome&)> callback) override {
    names.push_back(userName.value_or(""));
    // The move-only callback goes into shared ownership so the dispatched lambda can hold it.
    // `outcome = next` copies the answer now, so changing `next` afterwards does not alter a reply
    // already queued.
    auto answer = std::make_shared<platform::OnceCallback<void(const QMLoginOutcome&)>>(std::move(callback));
    platform::DispatchQueue::main().async([answer, outcome = next] { std::move (*answer)(outcome); });
  }
  // The default answer, which the sheet test treats as its -996 not-registered case.
  QMLoginOutcome next = QMLoginError(kQMLoginErrorNoAccount);
  // Every name passed to loginWithUserName, in call order. The sheet test reads the last one.
  std::vector<std::string> names;
};

// Runs the real screen against one local server that hosts the account, gateway, data-collection
// and registration services. Recorders that share `journal_` stand in for the transfer queues,
// album module, usage tracker and application shell; each is installed in SetUp and removed with
// nullptr in TearDown.
class QMGuideViewControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::UserDefaults::standard().reload();
    // The account service is built with the "cid"/"csecret" pair, the same pair the env table's
    // key_secret and the sorano client below carry. The gateway and the registration page both
    // take it.
    accounts_ = std::make_shared<localsvc::AccountService>("cid", "csecret");
    gateway_ = std::make_shared<localsvc::GatewayService>(accounts_, "127.0.0.1");
    track_ = std::make_shared<localsvc::TrackService>();
    registration_ = std::make_shared<localsvc::RegistrationService>(accounts_);
    service_.addService(accounts_);
    service_.addService(gateway_);
    service_.addService(track_);
    service_.addService(registration_);
    // A fatal failure here stops SetUp, and gtest then skips the test body.
    ASSERT_TRUE(service_.start());
    // The gateway maps the demo/demo account to user id U-demo, which the sign-in test reads back
    // from the user info.
    accounts_->addAccount("demo", "demo");
    gateway_->setUserId("demo", "U-demo");
    base_ = service_.baseURL();
    // Points the apple1, passport and register endpoints at `base_`, so every request the screen
    // derives from the table reaches the local server. coinlo_passport keeps an example host, and
    // the forgotten-password URL is built from that host.
    QMEnvConfig::overrideTableText("{'apple1': {'default': '" + base_ + "/apple1'}, 'coinlo_passport': " +
                                   "{'default': 'passport.example.test'}, 'sorano': {'passportURL': " +
                                   "{'default': '" + base_ + "'}, 'registerURL': {'default': '" + base_ +
                                   "/register'}, 'key_secret': {'default': ['cid', 'csecret']}}}");
    // The shared RPC client gets the same key, secret and token URL, so password grants reach
    // `accounts_`, and grantCount("password") counts them.
    auto sorano = QMRPCClient::sharedClient()->soranoClient();
    sorano->setAppKey("cid");
    sorano->setAppSecret("csecret");
    sorano->setOAuthURL(base_ + "/oauth2/token");
    QMTransferQueues::install(queues_);
    QMAlbumModule::install(album_);
    QMUsageTracker::setShared(usage_);
    QMApplicationShell::install(shell_);
    // The data-collection client is reset so events left from earlier tests are dropped, then
    // pointed at the local track service. The track service takes the app key from the same box.
    auto box = XRSecurityBox::boxWithEnv(kPlimboSecurityBoxEnv);
    tracker_ = FDAnalytics::sharedInstanceWithSecurityBox(box);
    ASSERT_TRUE(tracker_);
    tracker_->reset();
    tracker_->setServerURL(base_);
    track_->acceptBoxKey(*box->appKey());
    // The login interface and storyboard must be registered before show(), which builds the screen
    // from the storyboard.
    QMRegisterLoginInterface();
    QMRegisterLoginStoryboard();
    // The launch makes the session service while nobody is signed in.
    QMSessionService::sharedServiceWithUserInfo(QMUserInfo::getInstance());
  }

  // Order matters. Modals and the root go first and are settled while `screen_` is still alive, so
  // its disappearance runs on a live object. Then pending server work is let go and drained before
  // the sign-out. Only after that are the user, database and stores cleared, and the env table is
  // dropped last.
  void TearDown() override {
    platform::ModalRegistry::reset();
    ui.window().setRootViewController(nullptr);
    ui.settle();
    screen_.reset();
    QMApplicationShell::install(nullptr);
    QMTransferQueues::install(nullptr);
    QMAlbumModule::install(nullptr);
    QMUsageTracker::setShared(nullptr);
    service_.releaseStalls();
    // Runs the main loop until idle, so answers freed by releaseStalls reach their callbacks
    // before the sign-out below.
    MainLoop::shared().runUntilIdle();
    // Signs out at the client, the session service and the user info, so the next test starts with
    // nobody signed in, the same state SetUp's launch assumes.
    QMRPCClient::sharedClient()->logoutWithCompletion(nullptr);
    if (auto session = QMSessionService::sharedService()) session->processUserLogout();
    QMUserInfo& user = QMUserInfo::getInstance();
    user.reset();
    user.setAccessToken(std::nullopt);
    user.setRefreshToken(std::nullopt);
    QMDBManager::releaseSharedInstance();
    platform::RecordStore::shared().close();
    // Flushes the tracker while the env table still points at the local server, and moves the mark
    // to the current count.
    markEvents();
    QMEnvConfig::overrideTableText(std::nullopt);
    platform::UserDefaults::standard().reload();
  }

  // Builds a fresh screen on each call. The looping tests call show() and hide() once per case.
  void show() {
    screen_ = QMBaseViewController::initControllerFromStoryboard<QMGuideViewController>();
    ASSERT_TRUE(screen_);
    ui.window().setRootViewController(screen_);
    ui.settle();
    // After the screen's own observer, on the same queue: once this has run,
    // the screen has heard the image too.
    imageAnswers_ = 0;
    // Registered only after settle(), so it comes after the screen's own observer on the same
    // queue. `imageAnswers_` counts the check-code image answers since this show().
    imageObservation_ = platform::NotificationCenter::defaultCenter().addObserver(
        kNotifiGetCheckCodeFinish, nullptr, platform::DispatchQueue::mainQueue(),
        [this](const platform::Notification&) { ++imageAnswers_; });
  }
  // Takes the screen away (and what it presented).
  void hide() {
    // Any presented screen, such as a merge or registration navigation, is dismissed without
    // animation and settled before the root goes, so the dismissal finishes while the screen is
    // still in the window.
    if (screen_ && screen_->presentedViewController()) screen_->dismissViewControllerAnimated(false);
    ui.settle();
    ui.window().setRootViewController(nullptr);
    ui.settle();
  }
  // root(), form() and overlayShown() dereference without checking, so call form() only while
  // formShown() holds.
  platform::View& root() const { return *screen_->view(); }
  QMGuideLoginView& form() const { return *screen_->currentLoginView(); }
  bool formShown() const {
    // Counts the form as shown only while it sits directly in the root view; a form that has been
    // created but taken out does not count.
    return screen_->currentLoginView() && screen_->currentLoginView()->superview() == &root();
  }
  bool overlayShown() {
    return screen_->operatingProgressView()->superview() == &root();
  }
  bool pagesShown() const { return !screen_->pageScrollView()->isHidden(); }
  double width() const { return root().bounds().width(); }
  double height() const { return root().bounds().height(); }
  double blur() const { return screen_->blurImageView()->alpha(); }
  static double keyboardHeight() { return platform::Keyboard::shared().frame().height(); }
  // The top edge that centres the form above a keyboard of height h.
  double centredTop(double h, double formHeight = kQMGuideLoginViewHeight) const {
    return std::floor((height() - h - formHeight) / 2);
  }

  // Opens the form (as the login button does), types and submits; waits
  // until the working overlay has gone (the answer came).
  void submit(const std::string& account, const std::string& password) {
    // Opens the form only when it is not already up, then waits out the keyboard animation so the
    // form has its final place before typing.
    if (!formShown()) {
      ui.tap(*screen_->loginButton());
      ui.advance(platform::kKeyboardAnimationDuration);
    }
    if (QMProgressController::hasProgressShowing()) ui.advance(1);  // a message goes by itself
    // Clears the account field first, since it may be prefilled from the last login or left from
    // an earlier case.
    form().accountField()->setText("");
    ui.tap(*form().accountField());
    ui.type(account);
    ui.pressReturn();  // the suggestions go, the password takes the focus
    ui.type(password);
    // With the check-code row, Return moves from the password to the code field. A fixed code is
    // typed, and the outcome comes from what the test scripted on the server.
    if (form().needsCheckcode()) {
      ui.pressReturn();
      ui.type("123456");
    }
    ui.tap(*form().loginButton());
    // Checked straight after the tap. The sign-in only starts once the form animation ends, so
    // that time is advanced before waiting for the overlay to go.
    ASSERT_TRUE(overlayShown());  // until the answer
    ui.advance(kQMGuideFormAnimationDuration);
    // On timeout the failure message carries the full view dump.
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return !overlayShown(); })) << ui.dump();
    ui.settle();
  }
  // Waits for the next answer of a check-code image load to reach the
  // screen, then lets the message go.
  // `before`: the count of answers before the action that fetches.
  bool waitForImage(int before) {
    // Returns false on timeout so callers can ASSERT on it. After the answer, the loop is drained
    // and one second passes so the progress message goes by itself.
    if (!MainLoop::shared().runUntil([&] { return imageAnswers_ > before; })) return false;
    MainLoop::shared().runUntilIdle();
    ui.advance(1);
    return true;
  }

  // The numbered events the data-collection service took, after a flush.
  std::vector<std::string> trackedEvents() {
    // The empty sync on the tracker's serial queue returns only after the flush work queued ahead
    // of it has run. Each record becomes its event name plus " P305=<value>" when that property is
    // present, for example "E3005 P305=30001". All other properties are dropped.
    tracker_->flush();
    tracker_->serialQueue()->sync([] {});
    std::vector<std::string> out;
    for (const Value& record : track_->events()) {
      std::string line = record["event"].stringValue();
      for (const auto& [key, value] : record["properties"].dict())
        if (key == "P305") line += " P305=" + value.stringValue();
      out.push_back(line);
    }
    return out;
  }
  // The numbered events taken since the last `markEvents`.
  std::vector<std::string> events() {
    // Keeps only names with the prefix "E30" (rfind at 0 is a prefix test) from index
    // `eventsMark_` on, so E3013 and E3024 pass and events named otherwise are left out.
    std::vector<std::string> out;
    const auto all = trackedEvents();
    for (std::size_t i = eventsMark_; i < all.size(); ++i)
      if (all[i].rfind("E30", 0) == 0) out.push_back(all[i]);
    return out;
  }
  // Sets the mark to the count taken so far, so the next events() call sees only later events.
  void markEvents() { eventsMark_ = trackedEvents().size(); }
  // For example, checkCodeURL(base_, "CC-1") gives base_ + "/checkcode?cc_id=CC-1".
  static std::string checkCodeURL(const std::string& base, const std::string& id) {
    return base + "/checkcode?cc_id=" + id;
  }

  platform::LogCapture log_;
  platform::TemporaryRoot root_;
  platform::UiDriver ui;
  // Takes `ui` and so must be declared after it, because members are built in declaration order.
  ScopedWindowDelegate delegate_{ui};
  localsvc::LocalService service_;
  std::string base_;
  std::shared_ptr<localsvc::AccountService> accounts_;
  std::shared_ptr<localsvc::GatewayService> gateway_;
  std::shared_ptr<localsvc::TrackService> track_;
  std::shared_ptr<localsvc::RegistrationService> registration_;
  // Declared before the three recorders because their initialisers read it. All three append to
  // this one journal.
  session_test::Journal journal_ = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<session_test::RecordingTransferQueues> queues_ =
      std::make_shared<session_test::RecordingTransferQueues>(journal_);
  std::shared_ptr<session_test::RecordingAlbumModule> album_ =
      std::make_shared<session_test::RecordingAlbumModule>(journal_);
  std::shared_ptr<session_test::RecordingUsageTracker> usage_ =
      std::make_shared<session_test::RecordingUsageTracker>(journal_);
  std::shared_ptr<QMApplicationShellRecorder> shell_ = std::make_shared<QMApplicationShellRecorder>();
  FDAnalytics::Ptr tracker_;
  // Index into trackedEvents() where events() starts, set by markEvents().
  std::size_t eventsMark_ = 0;
  // Dropped in TearDown only after the window has let it go.
  std::shared_ptr<QMGuideViewController> screen_;
  int imageAnswers_ = 0;
  platform::Observation imageObservation_;
};

// --- the welcome pages -------------------------------------------------------

TEST_F(QMGuideViewControllerTest, TheWelcomePagesOverTheBackgroundAndItsBlur) {
  // The screen has four pages, and each page text appears exactly once in the view tree.
  show();
  ASSERT_EQ(screen_->pageViews().size(), 4u);
  for (const char* text : {"一键冲印，实体照片随手可得", "（由闪鹬提供冲印服务，前30张免费）",
                           "自动备份图片到云端，珍藏美好回忆。", "10TB超大空间，为你提供免费的储存服务"}) {
    EXPECT_EQ(ui.withText(text).size(), 1u) << text;
  }
  // The pages lie side by side; the text sits 160 points above the bottom.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(screen_->pageViews()[i]->frame().origin.x, i * width());
  // The text label spans the full width and is 30 points tall, with its top 160 points above the
  // bottom.
  EXPECT_EQ(ui.oneWithText("自动备份图片到云端，珍藏美好回忆。").frame(), Rect::make(0, height() - 160, width(), 30));
  // The scroller's content is four view widths wide and one view height tall.
  EXPECT_EQ(screen_->pageScrollView()->contentSize(), (platform::Size{4 * width(), height()}));
  // Each page shows its image, centred.
  for (const auto& page : screen_->pageViews()) {
    // Each page's first subview must be an image view holding an image.
    auto* image = dynamic_cast<platform::ImageView*>(page->subviews().front().get());
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->image());
  }
  ASSERT_TRUE(screen_->backgroundImageView()->image());
  ASSERT_TRUE(screen_->blurImageView()->image());
  // The blurred copy is a different image from the background, and it starts fully transparent.
  EXPECT_NE(screen_->backgroundImageView()->image(), screen_->blurImageView()->image());
  EXPECT_EQ(blur(), 0);
  EXPECT_EQ(screen_->preferredStatusBarStyle(), platform::StatusBarStyle::LightContent);
  // The scroller lies directly above the blurred copy.
  const auto& subviews = root().subviews();
  // Checks the z-order: the view right after the blurred copy in the root's subviews is the page
  // scroller.
  auto blurAt = std::find(subviews.begin(), subviews.end(), screen_->blurImageView());
  ASSERT_NE(blurAt, subviews.end());
  EXPECT_EQ(*(blurAt + 1), screen_->pageScrollView());
  std::cout << ui.dump();
  // Two observers while on screen, registered once per appearance.
  EXPECT_EQ(screen_->observerCount(), 2u);
  // Taking the screen off the window drops both observers. Putting it back registers two again,
  // not four.
  ui.window().setRootViewController(nullptr);
  ui.settle();
  EXPECT_EQ(screen_->observerCount(), 0u);
  ui.window().setRootViewController(screen_);
  ui.settle();
  EXPECT_EQ(screen_->observerCount(), 2u);
}

TEST_F(QMGuideViewControllerTest, PagingBlursTheFirstPageAwayAndSnaps) {
  show();
  auto& scroller = *screen_->pageScrollView();
  // On the first page the blur and the layer alpha follow offset / width: half a width gives 0.5,
  // and dragging back gives 0.
  ui.drag(scroller, {-width() / 2, 0});
  EXPECT_EQ(scroller.contentOffset().x, width() / 2);
  EXPECT_EQ(blur(), 0.5);
  EXPECT_EQ(screen_->layerView()->alpha(), 0.5);
  ui.drag(scroller, {width() / 2, 0});
  EXPECT_EQ(scroller.contentOffset().x, 0);
  EXPECT_EQ(blur(), 0);
  EXPECT_EQ(screen_->layerView()->alpha(), 0);

  // On release the scroller snaps. Six tenths of a width forward lands on page 1, while four
  // tenths falls back to page 0.
  const struct {
    double fraction;
    long page;
  } releases[] = {{0.6, 1}, {0.4, 0}};
  for (const auto& r : releases) {
    SCOPED_TRACE(r.fraction);
    // Each release starts again from page 0 at offset 0.
    scroller.setContentOffset({0, 0});
    screen_->pageControl()->setCurrentPage(0);
    ui.drag(scroller, {-width() * r.fraction, 0});
    ui.advance(platform::kScrollDecelerationDuration);
    EXPECT_EQ(screen_->pageControl()->currentPage(), r.page);
    EXPECT_EQ(scroller.contentOffset().x, r.page * width());
  }
  // A negative page index is ignored.
  screen_->gotoPageAtIndex(-1, false);
  EXPECT_EQ(scroller.contentOffset().x, 0);
}

TEST_F(QMGuideViewControllerTest, TheLoginButtonBlursOnlyOnTheFirstPage) {
  show();
  // On page 0 the login button sets the blur to 1 without animation and swaps the pages for the
  // form. A tap at (5, 5) on the tap-away layer undoes both.
  ui.tap(*screen_->loginButton());
  EXPECT_EQ(blur(), 1);  // at once
  EXPECT_FALSE(pagesShown());
  EXPECT_TRUE(formShown());
  ui.tap(*screen_->buttonLayerView(), {5, 5});
  EXPECT_EQ(blur(), 0);
  EXPECT_TRUE(pagesShown());

  // On page 2 the blur is whatever paging left. Neither opening nor closing the form changes it.
  // advance(1) lets the scroll settle before the value is read.
  ui.scrollTo(*screen_->pageScrollView(), {2 * width(), 0});
  ASSERT_EQ(screen_->pageControl()->currentPage(), 2);
  const double before = blur();
  ui.advance(1);
  ui.tap(*screen_->loginButton());
  EXPECT_EQ(blur(), before);
  ui.tap(*screen_->buttonLayerView(), {5, 5});
  EXPECT_EQ(blur(), before);
}

// --- the form and the keyboard ----------------------------------------------

TEST_F(QMGuideViewControllerTest, TheFormDropsInAboveTheKeyboardOnce) {
  // Saved before show() so the new form is prefilled with it.
  platform::UserDefaults::standard().setObject(kLastLoginAccountKey, Value("demo"));
  show();
  ui.tap(*screen_->loginButton());
  const double h = keyboardHeight();
  ASSERT_GT(h, 0);
  // The form's expected top is centred between the top of the view and the keyboard.
  const double y = centredTop(h);
  // Made at floor((width - 280) / 2), then centred on the scroller by the layout pass.
  const double x = width() / 2 - 140;
  EXPECT_EQ(form().frame(), Rect::make(x, y, 280, 168));
  EXPECT_EQ(form().accountField()->text(), "demo");  // prefilled
  EXPECT_TRUE(form().accountField()->isFirstResponder());
  auto bounce = std::dynamic_pointer_cast<const platform::KeyframeAnimation>(
      form().layer().animationForKey(kBounceAnimationKey));
  ASSERT_TRUE(bounce);
  // Keyframes for the form's centre: x + 140 across, and the top plus 84 (half of 168) down. It
  // starts above the view at -84, overshoots 20 below the final top, comes back 10 above it, and
  // ends there. With a top of 92 the centre goes -84, 196, 166, 176.
  const std::vector<platform::AnimationValue> expected{platform::Point{x + 140, -168 + 84},
                                                       platform::Point{x + 140, y + 20 + 84},
                                                       platform::Point{x + 140, y - 10 + 84},
                                                       platform::Point{x + 140, y + 84}};
  EXPECT_EQ(bounce->keyPath, "position");
  EXPECT_EQ(bounce->values, expected);
  EXPECT_EQ(bounce->duration, 0.4);
  // Kept after it ends, which is why it is still attached once the 0.4 seconds have passed.
  EXPECT_FALSE(bounce->removedOnCompletion);
  EXPECT_TRUE(screen_->keyboardShown());
  EXPECT_NE(ui.dump().find("~ keyframe position"), std::string::npos) << ui.dump();
  ui.advance(0.4);
  EXPECT_TRUE(form().layer().animationForKey(kBounceAnimationKey));  // kept at its end
  std::cout << ui.dump();

  // Dismissed: it slides to the keyboard's top edge, then goes.
  auto first = screen_->currentLoginView();
  // Tapping away hides the keyboard at once. When the form animation ends, the old form's top sits
  // at the keyboard's top edge (height - h), and it has been removed.
  ui.tap(*screen_->buttonLayerView(), {5, 5});
  EXPECT_FALSE(screen_->keyboardShown());
  ui.advance(kQMGuideFormAnimationDuration);
  EXPECT_EQ(first->frame().origin.y, height() - h);
  EXPECT_FALSE(first->superview());
  EXPECT_FALSE(screen_->currentLoginView());

  // Reopened with the same keyboard: a new form at its created frame.
  ui.tap(*screen_->loginButton());
  ui.advance(platform::kKeyboardAnimationDuration);
  ASSERT_NE(screen_->currentLoginView(), first);
  EXPECT_EQ(form().frame(), Rect::make(x, 90, 280, 168));
  EXPECT_FALSE(form().layer().animationForKey(kBounceAnimationKey));
  EXPECT_EQ(screen_->keyboardHeight(), h);
}

TEST_F(QMGuideViewControllerTest, AKeyboardOfAnotherHeightRecentresTheFormAtOnce) {
  show();
  ui.tap(*screen_->loginButton());
  // Lets the first drop-in finish.
  ui.advance(0.4);
  const double h = keyboardHeight();
  auto bounce = form().layer().animationForKey(kBounceAnimationKey);
  ASSERT_TRUE(bounce);
  // The password field carries an input bar of 44 points.
  form().passwordField()->setInputAccessoryView(std::make_shared<platform::View>(Rect::make(0, 0, width(), 44)));
  // Focusing the password field adds the 44-point bar to the keyboard height. The form recentres
  // for h + 44 at once, without time passing, and keeps the same bounce animation object.
  ui.tap(*form().passwordField());
  EXPECT_EQ(screen_->keyboardHeight(), h + 44);
  EXPECT_EQ(form().frame().origin.y, centredTop(h + 44));
  EXPECT_EQ(form().layer().animationForKey(kBounceAnimationKey), bounce);  // no second drop-in
}

// --- the sign-in ---------------------------------------------------------------

TEST_F(QMGuideViewControllerTest, DemoSignsInAndTheMainScreensShow) {
  show();
  int loginSuccess = 0;
  auto seen = platform::NotificationCenter::defaultCenter().addObserver(
      kNotifiLoginSuccess, nullptr, nullptr, [&](const platform::Notification&) { ++loginSuccess; });
  ui.tap(*screen_->loginButton());
  ui.advance(platform::kKeyboardAnimationDuration);
  // The account field already has the focus after opening, so typing lands there.
  ui.type("demo");
  ui.pressReturn();  // on to the password
  ASSERT_TRUE(form().passwordField()->isFirstResponder());
  ui.type("demo");
  // Taken before the tap, because the overlay's final frame is derived from it.
  const Rect formFrame = form().frame();
  ui.tap(*form().loginButton());
  // The overlay takes the form's place and shrinks into it over 0.25 s; the
  // sign-in starts at the animation's end.
  ASSERT_TRUE(overlayShown());
  EXPECT_EQ(form().alpha(), 0);
  EXPECT_NE(ui.dump().find("QMGuideProgressView"), std::string::npos);
  std::cout << ui.dump();
  // 0.05 seconds before the animation ends, the form is still in place and no password grant has
  // been made.
  ui.advance(kQMGuideFormAnimationDuration - 0.05);
  EXPECT_TRUE(formShown());
  EXPECT_EQ(accounts_->grantCount("password"), 0);
  ui.advance(0.05);
  // The overlay ends up as the form's frame inset by 20 at top and bottom: y + 20 and 168 - 40 =
  // 128 tall.
  EXPECT_EQ(screen_->operatingProgressView()->frame(),
            Rect::make(formFrame.origin.x, formFrame.origin.y + 20, 280, 168 - 40));
  EXPECT_FALSE(formShown());
  // The sign-in is over once the shell recorder has a call, and that call must be the only one,
  // showMainView.
  ASSERT_TRUE(MainLoop::shared().runUntil([&] { return !shell_->calls.empty(); }));
  EXPECT_EQ(shell_->calls, std::vector<std::string>{"showMainView"});
  EXPECT_FALSE(overlayShown());
  EXPECT_EQ(loginSuccess, 1);
  QMUserInfo& user = QMUserInfo::getInstance();
  EXPECT_EQ(user.userName(), "demo");
  EXPECT_EQ(user.userID(), "U-demo");
  EXPECT_TRUE(user.accessToken());
  auto& defaults = platform::UserDefaults::standard();
  // A successful sign-in saves the account both to the history list and as the last login account.
  EXPECT_EQ(defaults.objectForKey(kHistoryAccountKey), Value(platform::List{Value("demo")}));
  EXPECT_EQ(defaults.stringForKey(kLastLoginAccountKey), "demo");
  EXPECT_EQ(events(), std::vector<std::string>{"E3003"});
}

TEST_F(QMGuideViewControllerTest, EveryAlertOfTheSignInWithItsTagButtonAndEvent) {
  show();
  struct Case {
    const char* name;
    std::function<void()> script;
    const char* title;
    std::string message;
    long tag;
    const char* event;
  };
  // Each row scripts one failure of the password grant. For 20002 and 20003 the alert shows the
  // screen's own message in place of the service's text, while 40010 and 30001 show the service's
  // text. Only 20002, 20003 and 40010 carry a nonzero tag, and only the unknown code adds P305 to
  // its event.
  const Case cases[] = {
      {"20002", [&] { accounts_->scriptError("password", 20002, "whatever the service says"); }, "登录错误",
       "请输入用户名", 10004, "E3008"},
      {"20003", [&] { accounts_->scriptError("password", 20003, "bad"); }, "登录错误", "请输入密码", 10005, "E3008"},
      {"40010", [&] { accounts_->scriptError("password", 40010, "验证码错误"); }, "登录错误", "验证码错误", 10002,
       "E3008"},
      {"another code", [&] { accounts_->scriptError("password", 30001, "账号被锁定"); }, "登录错误", "账号被锁定", 0,
       "E3005 P305=30001"},
      {"a malformed answer",
       [&] { accounts_->scriptAnswer("password", 200, Value{{"unexpected", true}}); }, "服务器异常",
       "服务器开小差了，请稍候重试", 0, "E3006"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Marked per case so each case sees only its own events.
    markEvents();
    c.script();
    submit("demo", "demo");
    ASSERT_EQ(platform::AlertView::visibleAlerts().size(), 1u);
    auto alert = ui.alert();
    EXPECT_EQ(alert.title(), c.title);
    EXPECT_EQ(alert.message(), c.message);
    EXPECT_EQ(alert.tag(), c.tag);
    EXPECT_EQ(alert.buttons(), std::vector<std::string>{"好的"});
    EXPECT_EQ(events(), (std::vector<std::string>{"E3003", c.event}));
    // Counted before the tap, because the 40010 button fetches a check-code image.
    const int images = imageAnswers_;
    alert.tap("好的");
    ui.advance(platform::kAlertAnimationDuration);
    EXPECT_TRUE(formShown());
    EXPECT_EQ(form().needsCheckcode(), c.tag == 10002);  // 40010's button leads to the check-code row
    if (c.tag == 10002) {
      ASSERT_TRUE(waitForImage(images));
      // Brings back a form without the row, so the 168-point height below holds for every case.
      screen_->presentLoginView();  // back without the row
    }
    EXPECT_EQ(form().frame().height(), 168);
  }
  // None of the failures reached the main screens.
  EXPECT_TRUE(shell_->calls.empty());
}

TEST_F(QMGuideViewControllerTest, ARefusedConnectionShowsTheNetworkAlert) {
  show();
  // With the server stopped, the connection is refused and the network alert, with its own tag, is
  // shown.
  service_.stop();
  submit("demo", "demo");
  auto alert = ui.alert();
  EXPECT_EQ(alert.title(), "网络故障");
  EXPECT_EQ(alert.message(), "当前没有网络连接，请确认网络没有问题后重试");
  EXPECT_EQ(alert.tag(), kQMGuideNetworkAlertTag);
  EXPECT_EQ(alert.buttons(), std::vector<std::string>{"好的"});
  alert.tap("好的");
  ui.advance(platform::kAlertAnimationDuration);
  EXPECT_TRUE(formShown());
  ASSERT_TRUE(service_.start());  // the events go out once the service is back
  // The tracker is pointed at the restarted server's base URL before the events are read.
  tracker_->setServerURL(service_.baseURL());
  EXPECT_EQ(events(), (std::vector<std::string>{"E3003", "E3007"}));
}

TEST_F(QMGuideViewControllerTest, TheNotRegisteredSheetLeadsToRegistrationOrBackToTheForm) {
  // Lives across all four cases. Only the -996 cases hand it to the screen.
  ScriptedLoginManager double_;
  struct Case {
    const char* name;
    bool fromDouble;  // -996 from the double, else 40013 from the service
    const char* choice;
  };
  const Case cases[] = {{"40013, register", false, "注册"}, {"40013, cancel", false, "取消"},
                        {"-996, register", true, "注册"},   {"-996, cancel", true, "取消"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    show();
    markEvents();
    // Null for the 40013 cases, where the answer comes from the scripted account service.
    screen_->setLoginManager(c.fromDouble ? &double_ : nullptr);
    if (!c.fromDouble) accounts_->scriptError("password", 40013, "not registered");
    submit("nobody", "pw");
    // The front modal must be an action sheet. Its destructive button is the register choice and
    // its cancel button is the other.
    auto sheet = std::dynamic_pointer_cast<platform::ActionSheet>(platform::ModalRegistry::front());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(ui.alert().title(), "你输入的账号尚未注册");
    EXPECT_EQ(ui.alert().buttons(), (std::vector<std::string>{"注册", "取消"}));
    EXPECT_EQ(sheet->buttonTitleAtIndex(sheet->destructiveButtonIndex()), "注册");
    EXPECT_EQ(sheet->buttonTitleAtIndex(sheet->cancelButtonIndex()), "取消");
    ui.alert().tap(c.choice);
    ui.advance(platform::kModalTransitionDuration);
    if (std::string(c.choice) == "注册") {
      // Choosing to register presents a navigation whose top is the register screen, with the
      // pages still showing under it.
      auto* nav = dynamic_cast<platform::NavigationController*>(screen_->presentedViewController());
      ASSERT_TRUE(nav);
      auto* registration = dynamic_cast<QMVerdixRegisterViewController*>(nav->topViewController());
      ASSERT_TRUE(registration);
      EXPECT_TRUE(pagesShown());
      // The local registration page loads in it.
      ASSERT_TRUE(MainLoop::shared().runUntil([&] {
        const auto& page = registration->webview();
        return page && !page->isLoading() && page->page() && page->page()->title == "注册";
      })) << ui.dump();
      // Its way back closes it and leaves the sign-in form open.
      ASSERT_TRUE(registration->gotoLoginCallback);
      // The register screen's way back dismisses the navigation and leaves the form shown, the
      // same end as the cancel choice.
      registration->gotoLoginCallback();
      ui.advance(platform::kModalTransitionDuration);
      EXPECT_FALSE(screen_->presentedViewController());
    }
    EXPECT_TRUE(formShown());
    // Both choices and both sources record E3003 followed by E3009.
    EXPECT_EQ(events(), (std::vector<std::string>{"E3003", "E3009"}));
    if (c.fromDouble) {
      EXPECT_EQ(double_.names.back(), "nobody");
    }
    // Cleared between cases so the next show() starts with an empty window.
    hide();
  }
}

TEST_F(QMGuideViewControllerTest, CheckCodesBringTheRowOnceWithAFreshImage) {
  show();
  // Each scripted error carries a new image URL and id. The id is "CC-" followed by the current
  // image count plus one, so with a count of 0 the first is CC-1.
  for (std::int64_t code : {20004, 20014, 20014}) {
    SCOPED_TRACE(code);
    const int images = accounts_->checkCodeImageCount();
    const std::string id = "CC-" + std::to_string(images + 1);
    accounts_->scriptError("password", code, "check code required", checkCodeURL(base_, id), id);
    const int answers = imageAnswers_;
    submit("demo", "demo");
    ASSERT_TRUE(waitForImage(answers));
    EXPECT_TRUE(formShown());
    EXPECT_TRUE(form().needsCheckcode());
    // The row adds 55 points only the first time it appears, even though 20014 asks for it twice.
    EXPECT_EQ(form().frame().height(), 168 + 55);  // taller once, however often
    EXPECT_EQ(form().checkcodeField()->text(), "");
    EXPECT_TRUE(form().checkcodeField()->isFirstResponder());
    EXPECT_EQ(accounts_->checkCodeImageCount(), images + 1);
    ASSERT_TRUE(form().checkcodeImageView());
    EXPECT_TRUE(form().checkcodeImageView()->image());
    // The new URL is stored in the user info, and the id on the default sorano HTTP client.
    EXPECT_EQ(QMUserInfo::getInstance().checkCodeURL(), checkCodeURL(base_, id));
    EXPECT_EQ(defaultSoranoHTTPClient()->cc_id(), id);
  }
  // A tap on the image fetches another.
  const int images = accounts_->checkCodeImageCount();
  const int answers = imageAnswers_;
  // Tapping the image fetches another one, raising the server's count by one.
  ui.tap(*form().checkcodeImageView());
  ASSERT_TRUE(waitForImage(answers));
  EXPECT_EQ(accounts_->checkCodeImageCount(), images + 1);
  // Editing the account drops the row: 55 points off, 27 down.
  const Rect before = form().frame();
  ui.tap(*form().accountField());
  ui.type("x");
  EXPECT_FALSE(form().needsCheckcode());
  // Dropping the row takes 55 points off the height and moves the form down 27, about half of 55,
  // which keeps it near the centre.
  EXPECT_EQ(form().frame(), Rect::make(before.origin.x, before.origin.y + 27, before.width(), before.height() - 55));
  // No markEvents here, so this counts every event since SetUp's reset. E3013 appears once,
  // although the row was asked for three times and the image refreshed once.
  auto names = events();
  EXPECT_EQ(std::count(names.begin(), names.end(), "E3013"), 1);
}

TEST_F(QMGuideViewControllerTest, AFailedImageLoadLeavesTheImageEmptyAndTheOverlayGone) {
  show();
  // The image URL points at a path the server does not serve.
  accounts_->scriptError("password", 20014, "check code required", base_ + "/no-such-image", "CC-9");
  const int answers = imageAnswers_;
  submit("demo", "demo");
  // The image answer still arrives after the failed load, leaving the image view empty and the
  // overlay gone.
  ASSERT_TRUE(waitForImage(answers));
  ASSERT_TRUE(form().checkcodeImageView());
  EXPECT_FALSE(form().checkcodeImageView()->image());
  EXPECT_FALSE(overlayShown());
  // The form brought back later comes without the row.
  accounts_->scriptError("password", 20003, "bad");
  submit("demo", "demo");
  ui.alert().tap("好的");
  ui.advance(platform::kAlertAnimationDuration);
  EXPECT_FALSE(form().needsCheckcode());
  EXPECT_EQ(form().frame().height(), 168);
}

TEST_F(QMGuideViewControllerTest, MergeStatusesHandTheirValuesToTheMergeScreens) {
  // Two members. The first entry's soranoId is what both merge screens receive.
  const Value members{platform::List{Value{{"soranoId", "S-demo"}, {"accessType", 1}, {"nickName", "demo"}},
                                     Value{{"soranoId", "S-old"}, {"accessType", 2}, {"email", "old@x.com"}}}};
  struct Case {
    const char* optCode;
    const char* event;
  };
  // optCode "3" leads to the merge-from screen and E3024; "4" leads to the merge-to screen and
  // E3023.
  for (const Case& c : {Case{"3", "E3024"}, Case{"4", "E3023"}}) {
    SCOPED_TRACE(c.optCode);
    show();
    markEvents();
    // Sets what the gateway answers to demo's sign-in: the status code plus the member list.
    gateway_->setSignInData("demo", Value{{"optCode", c.optCode}, {"memberList", members}});
    submit("demo", "demo");
    ui.advance(platform::kModalTransitionDuration);
    auto* nav = dynamic_cast<platform::NavigationController*>(screen_->presentedViewController());
    EXPECT_EQ(events(), (std::vector<std::string>{"E3003", c.event}));
    ASSERT_TRUE(nav) << ui.dump();
    // Under the merge navigation the pages are back and the form is gone.
    EXPECT_TRUE(pagesShown());
    EXPECT_FALSE(formShown());
    // Used only as the argument to the merge-to success callback.
    std::shared_ptr<QMLoginResult> merged = std::make_shared<QMLoginResult>();
    merged->userName = "demo";
    merged->loginOutput = std::make_shared<LoginDataEntityOutput>();
    merged->loginOutput->userId = "U-demo";
    if (std::string(c.optCode) == "3") {
      auto* merge = dynamic_cast<QMMergeFromPlimboViewController*>(nav->topViewController());
      ASSERT_TRUE(merge);
      // The merge-from screen receives the first member's soranoId, the gateway's user id, all
      // three tokens and the whole member list.
      EXPECT_EQ(merge->vdSoranoId, "S-demo");
      EXPECT_EQ(merge->userId, "U-demo");
      EXPECT_TRUE(merge->sessionId);
      EXPECT_TRUE(merge->accessToken);
      EXPECT_TRUE(merge->refreshToken);
      ASSERT_EQ(merge->memberList.size(), 2u);
      EXPECT_EQ(merge->memberList[1].soranoId, "S-old");
      ASSERT_TRUE(merge->skipMergeCallback && merge->mergeFromPlimboSucessCallback);
      merge->skipMergeCallback();  // signs in with the same result
    } else {
      auto* merge = dynamic_cast<QMMergeToVerdixViewController*>(nav->topViewController());
      ASSERT_TRUE(merge);
      EXPECT_EQ(merge->qmSoranoId, "S-demo");
      EXPECT_EQ(merge->userId, "U-demo");
      EXPECT_TRUE(merge->sessionId && merge->accessToken && merge->refreshToken);
      ASSERT_TRUE(merge->mergeSucessCallback);
      merge->mergeSucessCallback(merged);
    }
    // Both ways out end with showMainView as the shell's last call, and with demo saved as the
    // last login account.
    EXPECT_EQ(shell_->calls.back(), "showMainView");
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey(kLastLoginAccountKey), "demo");
    hide();
  }
}

TEST_F(QMGuideViewControllerTest, InactiveAndUnknownStatuses) {
  show();
  // The alert shows while the form is already back, with an English title and a single OK button.
  gateway_->setSignInData("demo", Value{{"optCode", "1"}});  // status 3: not activated
  submit("demo", "demo");
  auto alert = ui.alert();
  EXPECT_EQ(alert.title(), "Error");
  EXPECT_EQ(alert.message(), "账号未激活");
  EXPECT_EQ(alert.buttons(), std::vector<std::string>{"OK"});
  EXPECT_TRUE(formShown());  // already back
  alert.tap("OK");
  ui.advance(platform::kAlertAnimationDuration);
  EXPECT_TRUE(formShown());

  // With this status the screen hides both the pages and the form, presents nothing and does not
  // reach the main screens.
  gateway_->setSignInData("demo", Value{{"optCode", "2"}});  // status 4: none of the known
  submit("demo", "demo");
  EXPECT_FALSE(pagesShown());
  EXPECT_FALSE(formShown());
  EXPECT_TRUE(platform::ModalRegistry::items().empty());
  EXPECT_TRUE(shell_->calls.empty());
}

TEST_F(QMGuideViewControllerTest, TheForgottenPasswordPageOpensOutside) {
  show();
  ui.tap(*screen_->loginButton());
  // The forgotten-password link works without waiting out the keyboard animation.
  ui.tap(*form().forgetButton());
  const auto opened = platform::Application::shared().openedURLs();
  ASSERT_EQ(opened.size(), 1u);
  // An https URL on the env table's passport host, with a fixed path and query. It is the only URL
  // opened and E3012 the only event.
  EXPECT_EQ(opened[0].absoluteString(), "https://passport.example.test/account/password_reset.htm?fromSite=11");
  EXPECT_EQ(events(), std::vector<std::string>{"E3012"});
}

// --- account suggestions ------------------------------------------------------

TEST_F(QMGuideViewControllerTest, SuggestionMatching) {
  // Nine domains. allOfName joins "ann" with each of them in list order.
  const auto& domains = QMGuideViewController::allSuggestMailDomainList();
  ASSERT_EQ(domains.size(), 9u);
  std::vector<std::string> allOfName;
  for (const auto& d : domains) allOfName.push_back("ann" + d);
  // Cases pin the rules: history prefix matches, case-sensitive, domain completions only after an
  // at sign, history entries before completions, and each entry listed once.
  const std::vector<std::string> history{"abc", "xyz"};
  const struct {
    const char* name;
    std::vector<std::string> history;
    std::string text;
    std::vector<std::string> expected;
  } cases[] = {
      {"a prefix of one entry", history, "a", {"abc"}},
      {"no entry", history, "q", {}},
      {"case matters", history, "A", {}},
      {"empty history, no at sign", {}, "ann", {}},
      {"empty history, at sign", {}, "ann@", allOfName},
      {"a domain prefix", {"ann@163.net"}, "ann@16", {"ann@163.net", "ann@163.com"}},
      {"two at signs", {"ann@x", "ann", "bob"}, "ann@q@", {"ann@x", "ann"}},
      {"an entry equal to a completion", {"ann@qq.com", "ann@qq.co"}, "ann@qq", {"ann@qq.com", "ann@qq.co"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QMGuideViewController::matchedSuggestMailDomainList(c.text, c.history), c.expected);
  }
  // The same address on a second call shows the list is built once and kept.
  EXPECT_EQ(&QMGuideViewController::allSuggestMailDomainList(), &domains);  // built once
}

TEST_F(QMGuideViewControllerTest, TheSuggestionListWhileTyping) {
  // Seeded before show() so the screen loads it as its history.
  platform::UserDefaults::standard().setObject(kHistoryAccountKey, Value(platform::List{Value("abc"), Value("xyz")}));
  show();
  ui.tap(*screen_->loginButton());
  ui.advance(platform::kKeyboardAnimationDuration);
  EXPECT_EQ(screen_->historyAccounts(), (std::vector<std::string>{"abc", "xyz"}));
  ui.type("a");
  auto table = screen_->suggestTableView();
  ASSERT_EQ(table->superview(), &root());
  // One typed character matches the history by prefix, giving mode 1 with one row. The tap-away
  // layer is removed while the list is up.
  EXPECT_EQ(screen_->suggestMode(), 1u);
  EXPECT_EQ(screen_->suggestAccountList(), std::vector<std::string>{"abc"});
  EXPECT_FALSE(screen_->buttonLayerView()->superview());  // the tap-away layer is off while the list is up
  const Rect field = form().accountField()->convertRectToView(form().accountField()->bounds(), &root());
  // The list sits 10 points under the account field, as wide as the field and 170 tall, with
  // 34-point rows.
  EXPECT_EQ(table->frame(), Rect::make(field.origin.x, field.maxY() + 10, field.width(), 170));
  EXPECT_EQ(table->numberOfRowsInSection(0), 1);
  EXPECT_EQ(table->rectForRowAtIndexPath({0, 0}).height(), 34);
  std::cout << ui.dump();
  // "aq" matches nothing, so the list goes away.
  ui.type("q");
  EXPECT_FALSE(table->superview());
  // Emptying the field shows the whole history.
  ui.backspace(2);
  ASSERT_EQ(table->superview(), &root());
  // An empty field gives mode 0 and lists the whole history, two rows.
  EXPECT_EQ(screen_->suggestMode(), 0u);
  EXPECT_EQ(table->numberOfRowsInSection(0), 2);
  // Choosing keeps the password and moves the focus to it.
  form().passwordField()->setText("secret");
  // Choosing row 1 fills in "xyz", keeps the typed password, moves the focus to the password
  // field, removes the list and puts the tap-away layer back.
  ui.tapRow(*table, {0, 1});
  EXPECT_EQ(form().accountField()->text(), "xyz");
  EXPECT_EQ(form().passwordField()->text(), "secret");
  EXPECT_TRUE(form().passwordField()->isFirstResponder());
  EXPECT_FALSE(table->superview());
  EXPECT_EQ(screen_->buttonLayerView()->superview(), &root());
  // Return in the account field hides the list.
  ui.tap(*form().accountField());
  ui.backspace(3);
  ASSERT_TRUE(table->superview());
  // "zz" matches no entry, yet the list stays up until Return.
  ui.type("zz");
  ui.pressReturn();
  EXPECT_FALSE(table->superview());
}

TEST_F(QMGuideViewControllerTest, ARefusedAccountStaysInMemoryOnly) {
  show();
  accounts_->scriptError("password", 20003, "bad");
  submit("newcomer", "pw");
  // An account the service refused is kept in the screen's history but not written to the
  // defaults.
  EXPECT_EQ(screen_->historyAccounts(), std::vector<std::string>{"newcomer"});
  EXPECT_TRUE(platform::UserDefaults::standard().objectForKey(kHistoryAccountKey).isNull());
  ui.alert().tap("好的");
  ui.advance(platform::kAlertAnimationDuration);
  // The next successful sign-in writes the whole in-memory history, keeping its order: the refused
  // account first, then demo.
  submit("demo", "demo");
  ASSERT_EQ(shell_->calls, std::vector<std::string>{"showMainView"});
  EXPECT_EQ(platform::UserDefaults::standard().objectForKey(kHistoryAccountKey),
            Value(platform::List{Value("newcomer"), Value("demo")}));
}

}  // namespace

namespace {

// On a tablet the pad background is centred unscaled, and the page text and
// the bottom constraints follow the tablet's rule.
TEST(QMGuideViewControllerTabletTest, ThePadBackgroundIsCentredAndTheTextSitsHigher) {
  // No fixture here, so the test sets up its own root, a tablet-sized driver, the window delegate
  // and the login registration.
  platform::TemporaryRoot root;
  platform::UiDriver ui(platform::ScreenProfile::tablet768x1024);
  ScopedWindowDelegate delegate(ui);
  QMRegisterLoginInterface();
  QMRegisterLoginStoryboard();
  auto screen = QMBaseViewController::initControllerFromStoryboard<QMGuideViewController>();
  ASSERT_TRUE(screen);
  ui.window().setRootViewController(screen);
  ui.settle();
  const double height = screen->view()->bounds().height();
  // On the tablet both background views are centred, not scaled.
  EXPECT_EQ(screen->backgroundImageView()->contentMode(), platform::ContentMode::Center);
  EXPECT_EQ(screen->blurImageView()->contentMode(), platform::ContentMode::Center);
  ASSERT_TRUE(screen->backgroundImageView()->image());
  // The pad background image is 384 by 512.
  EXPECT_EQ(screen->backgroundImageView()->image()->size(), (platform::Size{384, 512}));  // "guide_background_pad"
  EXPECT_EQ(screen->pageCtrlBottomConstraint()->constant(), 120);
  EXPECT_EQ(screen->verdixLabelBottomContraint()->constant(), 115);
  // The page text's top is the view height minus the login button's height and a further 220
  // points (120 + 30 + 70).
  const double top = height - screen->loginButton()->frame().height() - 120 - 30 - 70;
  EXPECT_EQ(ui.oneWithText("自动备份图片到云端，珍藏美好回忆。").frame().origin.y, top);
  // The page control's bottom edge sits 120 points above the view's bottom, the same as its
  // constraint.
  EXPECT_EQ(screen->pageControl()->frame().maxY(), height - 120);
  // With no TearDown here, the screen is taken off the window and settled before the test ends.
  ui.window().setRootViewController(nullptr);
  ui.settle();
}

}  // namespace
