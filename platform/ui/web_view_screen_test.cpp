// The ready-made web view screen, driven through its items with the scripted
// loader.
#include "platform/ui/web_view_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/navigation_controller.h"
#include "platform/ui/ui_driver.h"
#include "platform/ui/web_view_driver.h"

namespace platform {
namespace {

std::string html(const std::string& title, const std::string& rest = {}) {
  return "<html><head><title>" + title + "</title></head><body>" + rest + "</body></html>";
}

// Counts its action button and notes the screen's state as each load starts.
class SharingScreen : public WebViewScreen {
 public:
  using WebViewScreen::WebViewScreen;
  void actionButtonTapped() override { shared.push_back(webView().request()->url); }
  // The base version runs first, so the noted state is the one after the items were updated:
  // progress 0, stop enabled, reload disabled.
  void webViewDidStartLoad(WebView& view) override {
    WebViewScreen::webViewDidStartLoad(view);
    atStart.push_back({progress(), stopItem().isEnabled(), reloadItem().isEnabled()});
  }

  struct State {
    double progress;
    bool stop;
    bool reload;
    bool operator==(const State&) const = default;
  };
  std::vector<std::string> shared;
  std::vector<State> atStart;
};

class WebViewScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    loader->addPage("http://pages.test/", html("Home", "<a href=\"/next\">next</a>"));
    loader->addPage("http://pages.test/next", html("Next"));
    // The screen gets the scripted loader. Settling shows the screen, which loads its address
    // once.
    screen = std::make_shared<SharingScreen>("http://pages.test/", loader);
    nav = std::make_shared<NavigationController>(screen);
    driver.window().setRootViewController(nav);
    driver.settle();
  }

  // The state of the items: enabled ones by name.
  std::vector<std::string> enabledItems() {
    std::vector<std::string> names;
    for (BarButtonItem* item : {&screen->backItem(), &screen->forwardItem(), &screen->reloadItem(),
                                &screen->stopItem(), &screen->actionItem()}) {
      // Names come in toolbar order, so expected lists read back, forward, reload, stop, action.
      if (item->isEnabled()) names.push_back(item->imageName());
    }
    return names;
  }

  UiDriver driver;
  std::shared_ptr<ScriptedWebPageLoader> loader = std::make_shared<ScriptedWebPageLoader>();
  std::shared_ptr<SharingScreen> screen;
  std::shared_ptr<NavigationController> nav;
};

TEST_F(WebViewScreenTest, ItLoadsItsAddressWhenShownWithItemsAndProgress) {
  // SetUp's settle already ran the first load to its end: one request, with the home page on
  // screen.
  EXPECT_EQ(loader->requests().size(), 1u);
  EXPECT_EQ(screen->webView().request()->url, "http://pages.test/");
  EXPECT_EQ(screen->atStart, (std::vector<SharingScreen::State>{{0, true, false}})) << "progress 0 at the start";
  EXPECT_EQ(screen->progress(), 1);
  EXPECT_EQ(enabledItems(), (std::vector<std::string>{"webview_reload", "webview_action"}));
  const std::string dump = driver.dump();
  EXPECT_NE(dump.find("BarButtonItemView label=\"webview_back\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("ProgressView {{0, 64}, {375, 2}} progress=1"), std::string::npos) << dump;

  // Following the link adds a new page, so back turns on and forward stays off.
  tapWebLink(driver, screen->webView(), "/next");
  EXPECT_EQ(enabledItems(), (std::vector<std::string>{"webview_back", "webview_reload", "webview_action"}));
  // Tapping by label reaches the item views in the toolbar, which viewWillAppear showed.
  driver.tap(driver.oneWithLabel("webview_back"));
  EXPECT_EQ(screen->webView().request()->url, "http://pages.test/");
  EXPECT_EQ(enabledItems(), (std::vector<std::string>{"webview_forward", "webview_reload", "webview_action"}));
  driver.tap(driver.oneWithLabel("webview_forward"));
  EXPECT_EQ(screen->webView().request()->url, "http://pages.test/next");

  driver.tap(driver.oneWithLabel("webview_action"));
  EXPECT_EQ(screen->shared, std::vector<std::string>{"http://pages.test/next"}) << "the page now shown";
}

TEST_F(WebViewScreenTest, StopEndsTheLoadAndReloadStartsItAgain) {
  // Reload while idle asks the loader again for the page on screen; settling runs it to its end.
  driver.tap(driver.oneWithLabel("webview_reload"));
  EXPECT_EQ(loader->requests().size(), 2u);
  EXPECT_EQ(screen->progress(), 1);

  // A load that is still on its way when stop is tapped.
  screen->webView().loadRequest(URLRequest("http://pages.test/next"));
  // The scripted loader answers only when the loop runs, so without a settle the load is still
  // running here.
  EXPECT_EQ(enabledItems(), (std::vector<std::string>{"webview_stop", "webview_action"}));
  EXPECT_EQ(screen->progress(), 0);
  // sendAction calls the item's action directly. A stop ends the load with no delegate call, so
  // the state-change handler is what brings progress back to 1.
  screen->stopItem().sendAction();
  driver.settle();
  EXPECT_EQ(screen->progress(), 1);
  EXPECT_EQ(screen->webView().request()->url, "http://pages.test/") << "the stopped page never came";
  EXPECT_EQ(enabledItems(), (std::vector<std::string>{"webview_reload", "webview_action"}));
}

TEST(WebViewScreenBaseTest, TheActionButtonDoesNothingByDefault) {
  UiDriver driver;
  auto loader = std::make_shared<ScriptedWebPageLoader>();
  // An address that is no URL: the screen still shows and its items still act.
  auto screen = std::make_shared<WebViewScreen>("not an address", loader);
  auto nav = std::make_shared<NavigationController>(screen);
  driver.window().setRootViewController(nav);
  driver.settle();
  EXPECT_TRUE(loader->requests().empty()) << "no URL, nothing loaded";
  // The base actionButtonTapped does nothing, and no load ever ran, so the web view still has no
  // request.
  driver.tap(driver.oneWithLabel("webview_action"));
  EXPECT_FALSE(screen->webView().request());
}

}  // namespace
}  // namespace platform
