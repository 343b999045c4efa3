/*
 * Drives the web screen in a test window: each test presents or pushes it from a host root
 * controller, and pages come from a scripted loader. A recording box is installed as the share
 * box. SetUp reloads defaults and installs the box before any screen loads. TearDown uninstalls
 * the box and reloads again, so neither the box nor the registered user agent carries into the
 * next test.
 */
#include "app/ViewController/QMWebViewController.h"

#include <gtest/gtest.h>

#include <regex>

#include "app/ViewController/QMShareBox.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/test_support.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/durations.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/ui_driver.h"
#include "platform/ui/web_view_driver.h"

namespace {

using namespace platform;

// Records each request and the screen it was shown over, so tests can check both without showing
// anything.
struct RecordingShareBox : QMShareBox {
  void shareModel(const QMShareRequest& request, ViewController& controller) override {
    requests.push_back(request);
    controllers.push_back(&controller);
  }
  std::vector<QMShareRequest> requests;
  std::vector<ViewController*> controllers;
};

class QMWebViewControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UserDefaults::standard().reload();
    loader->addPage("http://pages.test/", "<html><head><title>Home</title></head><body>"
                                          "<a href=\"/next\">next</a></body></html>");
    loader->addPage("http://pages.test/next", "<html><head><title>Next</title></head></html>");
    QMShareBox::install(box);
    // Every test presents from host, so it is made the window's root and settled before any test
    // runs.
    ui.window().setRootViewController(host);
    ui.settle();
  }
  void TearDown() override {
    QMShareBox::install(nullptr);
    UserDefaults::standard().reload();
  }
  std::shared_ptr<QMWebViewController> make() {
    return std::make_shared<QMWebViewController>("http://pages.test/", loader);
  }
  std::shared_ptr<BarButtonItem> cancelItem(QMWebViewController& web) { return web.navigationItem().leftBarButtonItem(); }

  TemporaryRoot root_;
  UiDriver ui;
  std::shared_ptr<ScriptedWebPageLoader> loader = std::make_shared<ScriptedWebPageLoader>();
  std::shared_ptr<ViewController> host = std::make_shared<ViewController>();
  std::shared_ptr<RecordingShareBox> box = std::make_shared<RecordingShareBox>();
};

TEST_F(QMWebViewControllerTest, TheUserAgentIsRegisteredInItsFormAndNotStored) {
  auto web = make();
  host->presentViewController(std::make_shared<NavigationController>(web), false);
  ui.settle();
  const std::string agent = UserDefaults::standard().stringForKey(kWebViewUserAgentDefaultsKey);
  EXPECT_EQ(agent, QMWebUserAgent());
  // Checks the shape: name/build, then model, iOS version and a scale with exactly two decimals,
  // all inside parentheses.
  EXPECT_TRUE(std::regex_match(agent, std::regex(R"(^[^/ ]+/[^ ]* \([^;]+; iOS [0-9.]+; Scale/[0-9]+\.[0-9]{2}\)$)")))
      << agent;
  // The test screen's scale is 2, so the formatted scale reads 2.00.
  EXPECT_NE(agent.find("; Scale/2.00)"), std::string::npos) << agent;
  const std::string executable = Bundle::main().objectForInfoDictionaryKey("CFBundleExecutable").stringValue();
  const std::string start = (executable.empty() ? Bundle::main().bundleIdentifier() : executable) + "/" +
                            Bundle::main().objectForInfoDictionaryKey("CFBundleVersion").stringValue() + " (";
  // rfind with position 0 only matches at the start, so this is a prefix check.
  EXPECT_EQ(agent.rfind(start, 0), 0u) << agent;
  // After a reload the key reads empty, which shows the value was registered rather than written
  // to the stored defaults.
  UserDefaults::standard().reload();
  EXPECT_EQ(UserDefaults::standard().stringForKey(kWebViewUserAgentDefaultsKey), "") << "registered, not stored";
}

TEST_F(QMWebViewControllerTest, APresentedRootGetsTheCancelButtonThatClosesThePresentation) {
  auto web = make();
  // A right item set before loading shows that viewDidLoad removes it, rather than merely never
  // adding one.
  web->navigationItem().setRightBarButtonItem(
      std::make_shared<BarButtonItem>("x", BarButtonItemStyle::Plain, ControlAction{}));
  host->presentViewController(std::make_shared<NavigationController>(web), true);
  // The presentation is animated, so time is advanced by the modal duration before the screen is
  // checked.
  ui.advance(kModalTransitionDuration);
  auto cancel = cancelItem(*web);
  ASSERT_TRUE(cancel);
  EXPECT_EQ(cancel->action().name, "doneItemSelector:");
  EXPECT_FALSE(web->navigationItem().rightBarButtonItem());
  ui.tap(ui.oneWithLabel("icon_navbar_cancel"));
  ui.advance(kModalTransitionDuration);
  EXPECT_FALSE(host->presentedViewController());
}

TEST_F(QMWebViewControllerTest, APushedScreenHasNoCancelButton) {
  auto nav = std::make_shared<NavigationController>(std::make_shared<ViewController>());
  host->presentViewController(nav, false);
  ui.settle();
  auto web = make();
  // Pushed over the navigation root, the stack holds two screens, so no cancel item is made.
  nav->pushViewController(web, false);
  ui.settle();
  EXPECT_FALSE(cancelItem(*web));
}

TEST_F(QMWebViewControllerTest, SharingHandsTheBoxThePageShownNow) {
  auto web = make();
  host->presentViewController(std::make_shared<NavigationController>(web), false);
  ui.settle();
  // Following the link makes the web view's current request differ from the address the screen was
  // made with.
  tapWebLink(ui, web->webView(), "/next");
  ui.settle();
  ui.tap(ui.oneWithLabel("webview_action"));
  ASSERT_EQ(box->requests.size(), 1u);
  EXPECT_EQ(box->requests[0].shareKey, "http://pages.test/next");
  EXPECT_EQ(box->requests[0].sourceType, 5);
  EXPECT_FALSE(box->requests[0].previewImage);
  EXPECT_EQ(box->controllers[0], web.get());

  // With the box uninstalled, shared() returns null and a second tap shares nothing.
  QMShareBox::install(nullptr);
  ui.tap(ui.oneWithLabel("webview_action"));
  EXPECT_EQ(box->requests.size(), 1u) << "no box, nothing shared";
}

}  // namespace
