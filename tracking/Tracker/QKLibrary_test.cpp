// The rest of the public interface: each operation's refusals with their
// lines, what it forwards, and the operations that name pages by their
// objects, over a tracker whose executor is recorded.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/core/identity.h"
#include "tracking/DeviceId/QKDevice.h"
#include "tracking/Tracker/QK.h"
#include "tracking/Tracker/QKLogger.h"
#include "tracking/Tracker/QKTrackHook.h"
#include "tracking/Tracker/QKVariables.h"
#include "tracking/Tracker/api_test_support.h"
#include "tracking/Tracker/test_support.h"

namespace {

using platform::Dict;

using qktest::errorLine;

// These are distinct subclasses, so the page keys and names below come from these class names.
class OrderViewController : public platform::ViewController {};
class BannerView : public platform::View {};

// Answers the controller it was given as every view's owner.
class Owner : public QKEasyTraceDelegate {
 public:
  // Holds a raw pointer, so the controller it names must outlive any use of the delegate.
  explicit Owner(platform::ViewController* controller) : controller_(controller) {}
  QKEasyTracePageObject queryParentUIViewControllerOrUIView(platform::View&) override { return controller_; }

 private:
  platform::ViewController* controller_;
};

class QKLibraryTest : public qktest::QKApiFixture {
 protected:
  // Counts the items the exec proxy has buffered but not yet handed to the executor; the tests
  // compare differences of this count.
  std::size_t queued() { return QK::getExecProxy()->mHshaQueue()->bufferedCount(); }
};

// All cases run in one fixture, one after another, and nothing is reset between them.
struct Case {
  std::string name;
  std::function<void()> call;
  std::string line;  // "" for silent
  bool forwarded;    // one item queued
};

// A refused call must log its one error line and queue nothing; an accepted call must stay silent
// and queue exactly one item.
TEST_F(QKLibraryTest, EachOperationRefusesWithItsLineOrForwardsOneItem) {
  // Boundary pairs sit side by side: index -1 is refused while 0 passes, a negative longitude or
  // latitude is refused, a missing share content is allowed, a custom event or an end without a
  // name is dropped silently, and h5 functype 2002 is silent and queues nothing while 2101 queues
  // one.
  const std::vector<Case> cases = {
      {"trade empty", [] { QK::trade(""); }, errorLine("Trade", "OrderID can't be empty."), false},
      {"trade", [] { QK::trade("order-1"); }, "", true},
      {"item -1", [] { QK::itemSelected("list", -1); },
       errorLine("ItemSelected", "ControlName can't be empty and index can't be less than 0."), false},
      {"item 0", [] { QK::itemSelected("list", 0); }, "", true},
      {"item no control", [] { QK::itemSelected("", 2); },
       errorLine("ItemSelected", "ControlName can't be empty and index can't be less than 0."), false},
      {"item on page -1", [] { QK::itemSelectedOnPage("list", "Home", -1); },
       errorLine("ItemSelected[onPage]",
                 "PageName or ControlName can't be empty and index can't be less than 0."),
       false},
      {"item no page", [] { QK::itemSelectedOnPage("list", platform::Value(), 1); },
       errorLine("ItemSelected[onPage]",
                 "PageName or ControlName can't be empty and index can't be less than 0."),
       false},
      {"item on page", [] { QK::itemSelectedOnPage("list", "Home", 0); }, "", true},
      {"click no page", [] { QK::ctrlClickedOnPage("ok", platform::Value()); },
       errorLine("CtrlClicked[onPage]", "PageName or ControlName can't be empty."), false},
      {"click on page", [] { QK::ctrlClickedOnPage("ok", "Home"); }, "", true},
      {"click", [] { QK::ctrlClicked("ok"); }, "", true},
      {"arrive", [] { QK::pushArrive(""); }, errorLine("pushArrive", "PushName can't be empty."), false},
      {"display", [] { QK::pushDisplay(std::nullopt); }, errorLine("PushDisplay", "PushName can't be empty."), false},
      {"view", [] { QK::pushView(""); }, errorLine("PushView", "PushName can't be empty."), false},
      {"push", [] { QK::pushView("news"); }, "", true},
      {"no keyword", [] { QK::searchKeyword("", "music"); },
       errorLine("SearchKeyword", "Keyword and category can't be empty."), false},
      {"no category", [] { QK::searchKeyword("jazz", ""); },
       errorLine("SearchKeyword", "Keyword and category can't be empty."), false},
      {"search", [] { QK::searchKeyword("jazz", "music"); }, "", true},
      {"share no category", [] { QK::share("a photo", ""); }, errorLine("Share", "Category can't be empty."), false},
      {"share", [] { QK::share(std::nullopt, "photos"); }, "", true},
      {"gps longitude", [] { QK::updateGPSInfo("Home", -1, 30); },
       errorLine("updateGPSInfo", "PageName can't be empty and (longitude or latitude) can't be less than 0."),
       false},
      {"gps latitude", [] { QK::updateGPSInfo("Home", 120, -0.5); },
       errorLine("updateGPSInfo", "PageName can't be empty and (longitude or latitude) can't be less than 0."),
       false},
      {"gps", [] { QK::updateGPSInfo("Home", 120, 30); }, "", true},
      {"register", [] { QK::userRegister(""); }, errorLine("UserRegister", "Usernick can't be empty."), false},
      {"register ok", [] { QK::userRegister("alice"); }, "", true},
      {"custom no name", [] { QK::commitEvent(QKOptionalText(""), Dict{}); }, "", false},
      {"custom", [] { QK::commitEvent(QKOptionalText("opened"), Dict{{"k", "v"}}); }, "", true},
      {"begin", [] { QK::commitEventBegin("load", std::nullopt); }, "", true},
      {"end no name", [] { QK::commitEventEnd(std::nullopt, std::nullopt); }, "", false},
      {"session no dict", [] { QK::updateSessionProperties(std::nullopt); }, "", false},
      {"session", [] { QK::updateSessionProperties(Dict{{"k", "v"}}); }, "", true},
      {"enter", [] { QK::pageEnter("Home"); }, "", true},
      {"leave", [] { QK::pageLeave("Home"); }, "", true},
      {"h5 click no dict", [] { QK::h5CtrlClicked(std::nullopt); }, "", false},
      {"h5 click", [] { QK::h5CtrlClicked(Dict{{"functype", "2101"}}); }, "", true},
      {"h5 no dict", [] { QK::h5QK(std::nullopt, nullptr); }, errorLine("h5QK", "dataDict is nil, return"), false},
      {"h5 no functype", [] { QK::h5QK(Dict{{"url", "u"}}, nullptr); },
       errorLine("h5QK", "There is no functype key in dataDict,return"), false},
      {"h5 2002", [] { QK::h5QK(Dict{{"functype", "2002"}}, nullptr); }, "", false},
      {"h5 2101", [] { QK::h5QK(Dict{{"functype", "2101"}}, nullptr); }, "", true},
  };
  for (const Case& c : cases) {
    // Counting from the size before the call keeps items queued by earlier cases out of this
    // check.
    const std::size_t before = queued();
    // A fresh capture for each case keeps lines from earlier calls out of the count.
    platform::LogCapture log;
    c.call();
    std::vector<std::string> lines;
    // Only lines carrying the error tag count; any other log output from the call is ignored.
    for (const auto& l : log.lines())
      if (l.message.find("<error>") != std::string::npos) lines.push_back(l.message);
    EXPECT_EQ(lines, c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line}) << c.name;
    // A refused call must leave the buffered count unchanged.
    EXPECT_EQ(queued() - before, c.forwarded ? 1u : 0u) << c.name;
  }
}

TEST_F(QKLibraryTest, SettingsAndDictionariesApplyAtOnceUnlessEmpty) {
  auto proxy = QK::getExecProxy();
  struct Refusal {
    std::function<void()> call;
    std::string line;
  };
  // Each refusal has an empty, missing or malformed argument; "1||2" fails because a field may not
  // hold the record separator "||".
  const Refusal refusals[] = {
      {[] { QK::bindPageName(Dict{}); }, errorLine("BindPageName", "Dict can't be empty.")},
      {[] { QK::bindPageName(std::nullopt); }, errorLine("BindPageName", "Dict can't be empty.")},
      {[] { QK::updateQKCookie("https://a.example", Dict{}); },
       errorLine("updateQKCookie", "Url and dict can't be empty.")},
      {[] { QK::updateQKCookie("", Dict{{"k", "v"}}); }, errorLine("updateQKCookie", "Url and dict can't be empty.")},
      {[] { QK::updateQKSIDToCookie(""); }, errorLine("UpdateQKSIDToCookie", "Url can't be empty.")},
      {[] { QK::setAppVersion(""); }, errorLine("SetAppVersion", "Content can't be empty.(We use '-' instead)")},
      {[] { QK::setAppVersion("1||2"); }, errorLine("SetAppVersion", "Content can't contain '\\n',\"||\".")},
  };
  for (const Refusal& r : refusals) {
    platform::LogCapture log;
    r.call();
    // The refusal must log exactly its own line.
    EXPECT_EQ(qkmc_api_test::messages(log), std::vector<std::string>{r.line});
  }
  // None of the refused bindings reached the executor.
  EXPECT_FALSE(proxy->mExec()->mPageNameDict());

  // Accepted settings are read straight back without turning on dispatch, so they take effect at
  // once rather than waiting in the queue.
  QK::bindPageName(Dict{{"HomeViewController", "Home"}});
  EXPECT_EQ(proxy->mExec()->mPageNameDict(), (QKOptionalArgs{Dict{{"HomeViewController", "Home"}}}));
  QK::useSimplePageName();
  EXPECT_TRUE(proxy->mExec()->mIsUseSimplePageName());
  // The version must reach both the soft configuration and the mini tracker's device info.
  QK::setAppVersion("3.1");
  EXPECT_EQ(runtime()->mSoftConfig()->mAppVersion(), "3.1");
  EXPECT_EQ(QKMCGlobalVariables::getInstance().mDeviceInfo->fields().mAppVersion, "3.1");
  QK::turnOnSecuritySDKSupport();
  EXPECT_TRUE(runtime()->mSoftConfig()->mIsSecuritySDKSupport());
  // Turning easy trace off shows on the shared helper at once.
  QK::turnOffEasyTrace();
  EXPECT_FALSE(QKEasyTraceHelper::sharedHelper().mIsEasyTraceEnable());
}

TEST_F(QKLibraryTest, AControllersPropertiesMoveSpmToTspmAndCommitUnderItsClassName) {
  auto order = std::make_shared<OrderViewController>();
  // The "spm" key is renamed "_tspm", while other keys pass through unchanged.
  QK::et_updateViewControllerProperties(order, Dict{{"spm", "1.2"}, {"k", "v"}});
  EXPECT_EQ(qkProperties(*order), (std::optional<Dict>{Dict{{"_tspm", "1.2"}, {"k", "v"}}}));
  // The page key uses "OrderView" and the controller's identity hash in decimal, so it belongs to
  // this one object.
  const std::string key =
      QKExec::getEasyTracePageKey("OrderView", std::to_string(platform::identityHash(*order)));
  const auto item = exec->easyTracePageItem(key);
  ASSERT_TRUE(item) << "the automatic page's properties, on the caller's thread";
  EXPECT_EQ(item->mProperties, (QKOptionalArgs{Dict{{"_tspm", "1.2"}, {"k", "v"}}}));

  // A missing dictionary and a null controller are both ignored.
  QK::et_updateViewControllerProperties(order, std::nullopt);  // nothing
  QK::et_updateViewControllerProperties(nullptr, Dict{{"k", "v"}});
  // Properties reach the page item directly, and none of the three calls records a commit on the
  // executor.
  EXPECT_TRUE(exec->commits().empty());
}

TEST_F(QKLibraryTest, ObjectsArePagesUnderTheirClassNames) {
  auto order = std::make_shared<OrderViewController>();
  auto banner = std::make_shared<BannerView>();
  // The enter carries a dictionary; the leave below names no controller and so adds nothing to the
  // queue.
  QK::et_viewEnter(order, Dict{{"k", "v"}});
  QK::et_viewLeave(std::shared_ptr<platform::ViewController>(), std::nullopt);  // nothing
  QK::et_viewControllerCtrlClicked(order, "buy", std::nullopt);
  QK::et_viewCtrlClicked(banner, "close", std::nullopt);
  EXPECT_EQ(queued(), 3u) << "an automatic enter and two automatic clicks";
  // Dispatch starts only here, and draining runs the three buffered items on the executor, so the
  // page item exists.
  QK::getExecProxy()->turnOnExecDispatch();
  qktest::drainDispatch(*runtime());
  const std::string key =
      QKExec::getEasyTracePageKey("OrderView", std::to_string(platform::identityHash(*order)));
  ASSERT_TRUE(exec->easyTracePageItem(key));
  // The item records the full class name, even though its key uses "OrderView".
  EXPECT_EQ(exec->easyTracePageItem(key)->mVCPage, "OrderViewController");
}

TEST_F(QKLibraryTest, AUrlNavigationIsStoredAndShownInRealTimeDebug) {
  auto order = std::make_shared<OrderViewController>();
  // With real-time debug off, a navigation only stores the URL on the controller.
  QK::urlNavigation(order, platform::URL::parse("https://a.example/p?x=1"));
  ASSERT_TRUE(qkNavUrl(*order));
  EXPECT_TRUE(exec->commits().empty());
  // Once real-time debug is on, each navigation also commits one "EasyTrace" record straight to
  // the executor.
  runtime()->mVariables()->setMRealTimeDebug(true);
  QK::urlNavigation(order, platform::URL::parse("https://a.example/q?y=2"));
  // The second navigation replaces the stored URL.
  EXPECT_EQ(qkNavUrl(*order)->query(), "y=2");
  const auto commits = exec->commits();
  ASSERT_EQ(commits.size(), 1u);
  EXPECT_EQ(commits[0].page, "EasyTrace");
  // The event id 6666 is checked as given; arg1 is "url", arg2 the controller's class name and
  // arg3 the new URL's query, without host or path.
  EXPECT_EQ(commits[0].eventId, 6666);
  EXPECT_EQ(commits[0].arg1, "url");
  EXPECT_EQ(commits[0].arg2, "OrderViewController");
  EXPECT_EQ(commits[0].arg3, "y=2");
}

TEST_F(QKLibraryTest, AWebPageEnterMarksItsOwnerAndCarriesItsNavigation) {
  auto order = std::make_shared<OrderViewController>();
  auto web = std::make_shared<platform::View>();
  {
    // Before any delegate is set, the owner of the web view cannot be found, and a "viewcontroller
    // is null" line is logged.
    platform::LogCapture log;
    QK::h5PageEnter(Dict{{"url", "https://m.example/a"}}, web);
    EXPECT_THAT(qkmc_api_test::messages(log), ::testing::Contains(::testing::HasSubstr("viewcontroller is null")));
  }
  // The Owner delegate answers the order controller for every view, so the web view's owner is
  // found.
  QKEasyTraceHelper::sharedHelper().setMEasyTraceDelegate(std::make_shared<Owner>(order.get()));
  // Here h5QK handles functype 2001 as the web page enter.
  QK::h5QK(Dict{{"functype", "2001"}, {"url", "https://m.example/a"}}, web);
  // The owning controller is marked with "1", and one item is queued.
  EXPECT_EQ(qkH5HasCalled(*order), "1");
  EXPECT_EQ(queued(), 1u);
}

TEST_F(QKLibraryTest, AfterACrashOnlyTheDeviceIdAnswers) {
  const std::string id = QKDevice::qkdid();
  // After this call the tracker stops answering every operation below except the device id.
  QK::onCrashOccur();
  // The device id must equal the one read before the crash.
  EXPECT_EQ(QK::qkdid(), id);
  platform::LogCapture log;
  auto order = std::make_shared<OrderViewController>();
  // Each of these calls would log an error or record something on a live tracker; after the crash
  // they must do nothing.
  QK::trade("");
  QK::itemSelected("", -1);
  QK::bindPageName(Dict{});
  QK::h5QK(std::nullopt, nullptr);
  QK::setAppVersion("");
  QK::et_updateViewControllerProperties(order, Dict{{"k", "v"}});
  QK::urlNavigation(order, platform::URL::parse("https://a.example"));
  // No session id is answered either.
  EXPECT_FALSE(QK::qksid());
  // Not even the refusal lines appear.
  EXPECT_TRUE(log.lines().empty());
  EXPECT_FALSE(qkProperties(*order));
  EXPECT_FALSE(qkNavUrl(*order));
  EXPECT_TRUE(exec->commits().empty());
}

}  // namespace
