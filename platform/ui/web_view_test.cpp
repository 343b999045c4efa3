// The web view: over real HTTP against the local service, on file URLs, and
// through the scripted loader.
#include "platform/ui/web_view.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/main_loop.h"
#include "platform/core/url_error.h"
#include "platform/foundation/device.h"
#include "platform/foundation/test_support.h"
#include "platform/foundation/user_defaults.h"
#include "platform/text/resources.h"
#include "platform/text/url.h"
#include "platform/ui/application.h"
#include "platform/ui/network_activity_indicator_manager.h"
#include "platform/ui/test_support.h"
#include "platform/ui/ui_driver.h"
#include "platform/ui/web_view_driver.h"
#include "testing/local_service.h"

namespace platform {
namespace {

// Writes down every delegate call; refuses the navigations `refuse` names.
class Recorder : public WebViewDelegate {
 public:
  std::function<bool(const URLRequest&, WebViewNavigationType)> refuse = [](const URLRequest&, WebViewNavigationType) {
    return false;
  };
  std::vector<std::string> events;
  std::vector<std::string> userAgents;  // of the requests asked about

  bool shouldStartLoadWithRequest(WebView&, const URLRequest& request, WebViewNavigationType type) override {
    const bool refused = refuse(request, type);
    events.push_back((refused ? "refuse " : "should ") + request.url + " " + std::to_string(static_cast<int>(type)));
    // The header as the delegate sees it, or empty when absent. This shows the User-Agent is set
    // before the question is asked.
    userAgents.push_back(request.valueForHTTPHeaderField("User-Agent").value_or(""));
    return !refused;
  }
  void webViewDidStartLoad(WebView&) override { events.push_back("start"); }
  void webViewDidFinishLoad(WebView&) override { events.push_back("finish"); }
  void didFailLoadWithError(WebView&, const Error& error) override {
    events.push_back("fail " + std::to_string(error.code));
  }

  // A refused hop or a stop leaves neither a finish nor a failure, so tests wait on isLoading for
  // those.
  bool ended() const { return !events.empty() && (events.back() == "finish" || events.back().starts_with("fail")); }
  bool waitForEnd() { return MainLoop::shared().runUntil([this] { return ended(); }, 10); }
};

std::string html(const std::string& title, const std::string& rest = {}) {
  return "<html><head><title>" + title + "</title></head><body>" + rest + "</body></html>";
}

class WebViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One test registers a UserAgent default that web views read when made, so the defaults are
    // reloaded at both ends of every test.
    UserDefaults::standard().reload();
    recorder = std::make_shared<Recorder>();
  }
  void TearDown() override { UserDefaults::standard().reload(); }

  std::shared_ptr<WebView> makeWebView(std::shared_ptr<WebPageLoader> loader = nullptr) {
    auto view = std::make_shared<WebView>(driver.window().bounds(), std::move(loader));
    view->setDelegate(recorder);
    driver.window().addSubview(view);
    return view;
  }

  TemporaryRoot root;
  UiDriver driver;
  std::shared_ptr<Recorder> recorder;
};

class WebViewHTTPTest : public WebViewTest {
 protected:
  void SetUp() override {
    WebViewTest::SetUp();
    ASSERT_TRUE(service.start());
    base = service.baseURL();
  }
  void TearDown() override {
    service.stop();
    MainLoop::shared().runUntilIdle();
    WebViewTest::TearDown();
  }

  // A chain: /start -> /hop -> /final, a page titled "Final page".
  void scriptChain(const std::string& final = "/final") {
    // The first Location is relative and the second absolute, so both forms are followed.
    service.script("GET", "/start", {302, "", "text/html", {{"Location", "/hop"}}});
    service.script("GET", "/hop", {302, "", "text/html", {{"Location", base + final}}});
    // The title's double space and entity read as "Final & page"; the charset parameter becomes
    // the page's textEncodingName.
    service.script("GET", "/final", {200, html("Final  &amp; page"), "text/html; charset=utf-8"});
  }

  // Loads a page and waits for its finish: anything the earlier load could
  // still have said has come by then.
  void loadMarker(WebView& view) {
    service.script("GET", "/marker", {200, html("Marker"), "text/html"});
    view.loadRequest(URLRequest(base + "/marker"));
    ASSERT_TRUE(recorder->waitForEnd());
  }

  std::vector<std::string> requestedPaths() const {
    std::vector<std::string> paths;
    for (const auto& r : service.requests()) paths.push_back(r.path + (r.query.empty() ? "" : "?" + r.query));
    return paths;
  }

  localsvc::LocalService service;
  std::string base;
};

TEST_F(WebViewHTTPTest, ARedirectChainIsAskedHopByHopAsOtherNavigations) {
  scriptChain();
  auto view = makeWebView();
  view->loadRequest(URLRequest(base + "/start"));
  EXPECT_TRUE(view->isLoading());
  ASSERT_TRUE(recorder->waitForEnd());
  // One "start" covers the whole chain. The hops are only asked, and one finish ends it.
  EXPECT_EQ(recorder->events, (std::vector<std::string>{"should " + base + "/start 5", "start",
                                                        "should " + base + "/hop 5", "should " + base + "/final 5",
                                                        "finish"}));
  EXPECT_FALSE(view->isLoading());
  ASSERT_TRUE(view->request());
  // The page's request carries the final address, not the one asked for.
  EXPECT_EQ(view->request()->url, base + "/final");
  EXPECT_EQ(view->page()->statusCode, 200);
  EXPECT_EQ(view->page()->MIMEType, "text/html");
  EXPECT_EQ(view->page()->textEncodingName, "utf-8");
  EXPECT_EQ(view->page()->title, "Final & page");
  EXPECT_EQ(requestedPaths(), (std::vector<std::string>{"/start", "/hop", "/final"}));
  EXPECT_NE(driver.dump().find("WebView {{0, 0}, {375, 667}} page=" + base + "/final"), std::string::npos)
      << driver.dump();
}

TEST_F(WebViewHTTPTest, ARefusedHopIsNeverRequestedAndNothingFollowsIt) {
  scriptChain();
  auto view = makeWebView();
  // Only the last hop is refused, so /start and /hop are requested and /final never is.
  recorder->refuse = [](const URLRequest& r, WebViewNavigationType) { return r.url.ends_with("/final"); };
  view->loadRequest(URLRequest(base + "/start"));
  // Nothing follows a refused hop, so waitForEnd would not return; the test waits on isLoading.
  ASSERT_TRUE(MainLoop::shared().runUntil([&] { return !view->isLoading(); }, 10));
  EXPECT_EQ(recorder->events, (std::vector<std::string>{"should " + base + "/start 5", "start",
                                                        "should " + base + "/hop 5", "refuse " + base + "/final 5"}));
  // No page had ever finished on this view, so there is no request.
  EXPECT_FALSE(view->request()) << "no page came";

  recorder->events.clear();
  // Even after the marker finished, requestedPaths still lacks /final.
  loadMarker(*view);
  EXPECT_EQ(recorder->events, (std::vector<std::string>{"should " + base + "/marker 5", "start", "finish"}));
  EXPECT_EQ(requestedPaths(), (std::vector<std::string>{"/start", "/hop", "/marker"}));
}

TEST_F(WebViewHTTPTest, ATokenCaughtInARedirectIsRefusedAndNeverReachesTheService) {
  // The shape of the registration page's watch: an address on a "passport"
  // host with a "token" parameter is stopped and its token kept.
  std::vector<std::string> tokens;
  // A leading "&" lets a first-place token match too. For example, "a=1&token=T0K3N" becomes
  // "&a=1&token=T0K3N". The search finds "&token=", and substr reads from 7 characters past it,
  // the length of "&token=", up to the next "&", or to the end when there is none.
  recorder->refuse = [&](const URLRequest& r, WebViewNavigationType) {
    const URLParts parts = parseURL(r.url);
    if (!parts.host.starts_with("passport")) return false;
    const std::string query = "&" + parts.query;
    const auto at = query.find("&token=");
    if (at == std::string::npos) return false;
    tokens.push_back(query.substr(at + 7, query.find('&', at + 7) - at - 7));
    return true;
  };
  const std::string port = std::to_string(service.port());
  struct Case {
    std::string location;
    std::vector<std::string> tokens;
    std::vector<std::string> paths;
    std::string third;  // the delegate's third event: the redirect's hop
  };
  // The passport host is refused, so only /signup is requested. A token on the service's own host
  // is allowed, so /done is requested too.
  const std::vector<Case> cases = {
      {"http://passport.localhost:" + port + "/done?a=1&token=T0K3N", {"T0K3N"}, {"/signup"}, "refuse "},
      {base + "/done?token=elsewhere", {}, {"/signup", "/done?token=elsewhere"}, "should "},
  };
  service.script("GET", "/done", {200, html("Done"), "text/html"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    service.clearRequests();
    recorder->events.clear();
    tokens.clear();
    // Rescripting /signup points its redirect at this case's location.
    service.script("GET", "/signup", {302, "", "text/html", {{"Location", c.location}}});
    auto view = makeWebView();
    view->loadRequest(URLRequest(base + "/signup"));
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return !view->isLoading(); }, 10));
    loadMarker(*view);
    EXPECT_EQ(tokens, c.tokens);
    auto paths = requestedPaths();
    paths.pop_back();  // the marker
    EXPECT_EQ(paths, c.paths);
    ASSERT_GE(recorder->events.size(), 3u);
    // Event 0 is the first question and 1 is "start", so event 2 is the question about the
    // redirect's target.
    EXPECT_TRUE(recorder->events[2].starts_with(c.third)) << recorder->events[2];
  }
}

TEST_F(WebViewHTTPTest, TheUserAgentDefaultWhenTheViewIsMadeIsTheHeader) {
  service.script("GET", "/page", {200, html("Page"), "text/html"});
  // Each registration is read only by the view made after it.
  UserDefaults::standard().registerDefaults({{kWebViewUserAgentDefaultsKey, Value("plimbo/41 (Phone; iOS 8.1; Scale/2.00)")}});
  auto first = makeWebView();
  UserDefaults::standard().registerDefaults({{kWebViewUserAgentDefaultsKey, Value("later/1")}});
  auto second = makeWebView();
  // Both loads run after both views exist, so differing headers show the value was fixed when each
  // view was made, not when the request was sent.
  first->loadRequest(URLRequest(base + "/page"));
  ASSERT_TRUE(recorder->waitForEnd());
  recorder->events.clear();
  second->loadRequest(URLRequest(base + "/page"));
  ASSERT_TRUE(recorder->waitForEnd());

  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("User-Agent"), "plimbo/41 (Phone; iOS 8.1; Scale/2.00)");
  EXPECT_EQ(requests[1].header("User-Agent"), "later/1");
  EXPECT_EQ(recorder->userAgents, (std::vector<std::string>{"plimbo/41 (Phone; iOS 8.1; Scale/2.00)", "later/1"}))
      << "the delegate sees the request as it is sent";

  // The fallback expectation holds only when no UserAgent default is left after the reload. It is
  // built from the device's model, system name and version.
  UserDefaults::standard().reload();
  const Device& device = Device::current();
  EXPECT_EQ(makeWebView()->userAgent(),
            "Mozilla/5.0 (" + device.model() + "; " + device.systemName() + " " + device.systemVersion() + ") Mobile")
      << "without the default";
}

TEST_F(WebViewHTTPTest, AnyStatusIsAPageAndATransportFailureFails) {
  // A 404 with a body still finishes; the page keeps its status code and its title.
  service.script("GET", "/missing", {404, html("Not here"), "text/html"});
  auto view = makeWebView();
  view->loadRequest(URLRequest(base + "/missing"));
  ASSERT_TRUE(recorder->waitForEnd());
  EXPECT_EQ(recorder->events.back(), "finish");
  EXPECT_EQ(view->page()->statusCode, 404);
  EXPECT_EQ(view->page()->title, "Not here");

  recorder->events.clear();
  // With the service stopped, the load gets the same question and start as any load, then the
  // connect error.
  service.stop();
  view->loadRequest(URLRequest(base + "/gone"));
  ASSERT_TRUE(recorder->waitForEnd());
  EXPECT_EQ(recorder->events, (std::vector<std::string>{"should " + base + "/gone 5", "start",
                                                        "fail " + std::to_string(kURLErrorCannotConnectToHost)}));
  EXPECT_EQ(view->request()->url, base + "/missing") << "the page on screen stays";
}

TEST_F(WebViewHTTPTest, TheActivityIndicatorIsOnWhileARequestRuns) {
  // The Stall fault holds the response until releaseStalls, so the request is still running while
  // the indicator is checked.
  service.script("GET", "/slow", {200, html("Slow"), "text/html", {}, 0, localsvc::Fault::Stall});
  auto view = makeWebView();
  NetworkActivityIndicatorManager::shared().setEnabled(true);
  Application& app = Application::shared();
  EXPECT_FALSE(app.isNetworkActivityIndicatorVisible());
  view->loadRequest(URLRequest(base + "/slow"));
  // The service sees the request first, then the loop runs until the application's flag turns on.
  ASSERT_TRUE(service.waitForRequests(1));
  ASSERT_TRUE(MainLoop::shared().runUntil([&] { return app.isNetworkActivityIndicatorVisible(); }, 10));
  service.releaseStalls();
  ASSERT_TRUE(recorder->waitForEnd());
  EXPECT_FALSE(app.isNetworkActivityIndicatorVisible()) << "off before the page's finish";

  // Disabled, the manager leaves the flag alone even while a stalled request runs.
  NetworkActivityIndicatorManager::shared().setEnabled(false);
  service.script("GET", "/slow", {200, html("Slow"), "text/html", {}, 0, localsvc::Fault::Stall});
  view->loadRequest(URLRequest(base + "/slow"));
  ASSERT_TRUE(service.waitForRequests(2));
  MainLoop::shared().runUntilIdle();
  EXPECT_FALSE(app.isNetworkActivityIndicatorVisible()) << "disabled, the flag is left alone";
  // Stops the second load, which is still stalled.
  view->stopLoading();
}

TEST_F(WebViewTest, ABundleDocumentLoadsByFileURL) {
  TemporaryFolder resources;
  // A directory named folder.html, so its file URL fails as a directory rather than as a missing
  // file.
  std::filesystem::create_directories(resources.path() + "/web/folder.html");
  std::ofstream(resources.path() + "/web/terms.html") << html("Terms &#38; Conditions");
  const std::string previousRoot = Resources::root();
  // The resource root is swapped only to find terms.html and is restored at once; the loads use
  // file URLs directly.
  Resources::setRoot(resources.path());
  Resources::registerFolder("web");
  const std::optional<std::string> path = Resources::pathForResource("terms", "html");
  Resources::unregisterAll();
  Resources::setRoot(previousRoot);
  ASSERT_TRUE(path);

  struct Case {
    std::string url;
    std::string last;
  };
  const std::string folder = resources.path() + "/web";
  // Each case checks the event after the question and start: the real file finishes, while the
  // missing one and the directory fail with different codes.
  const std::vector<Case> cases = {
      {URL::fileURL(*path)->absoluteString(), "finish"},
      {URL::fileURL(folder + "/missing.html")->absoluteString(), "fail " + std::to_string(kURLErrorFileDoesNotExist)},
      {URL::fileURL(folder + "/folder.html")->absoluteString(), "fail " + std::to_string(kURLErrorFileIsDirectory)},
  };
  auto view = makeWebView();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    recorder->events.clear();
    view->loadRequest(URLRequest(c.url));
    driver.settle();
    EXPECT_EQ(recorder->events, (std::vector<std::string>{"should " + c.url + " 5", "start", c.last}));
  }
  // The two failures leave the first file's page on screen.
  EXPECT_EQ(view->request()->url, URL::fileURL(*path)->absoluteString());
  EXPECT_EQ(view->page()->title, "Terms & Conditions");
  EXPECT_EQ(view->page()->MIMEType, "text/html");
  // A file page has no HTTP status, so it reads 0.
  EXPECT_EQ(view->page()->statusCode, 0);
}

class ScriptedWebViewTest : public WebViewTest {
 protected:
  void SetUp() override {
    WebViewTest::SetUp();
    // Page A links to a relative "b.html" and, with an upper-case HREF in single quotes, to a
    // query whose "&amp;" the page decodes.
    loader->addPage("http://pages.test/a/", html("Page A", "<a href=\"b.html\">B</a> <a class=x HREF='/c?x=1&amp;y=2'>C</a>"));
    // "../a/" against /a/b.html resolves back to /a/.
    loader->addPage("http://pages.test/a/b.html", html("Page B", "<a href=\"../a/\">back to A</a>"));
    loader->addPage("http://pages.test/c?x=1&y=2", html("Page C"));
    view = makeWebView(loader);
    view->loadRequest(URLRequest("http://pages.test/a/"));
    driver.settle();
    ASSERT_TRUE(view->page());
    ASSERT_EQ(view->page()->title, "Page A");
    // Clears the setup load's events, so each test sees only its own.
    recorder->events.clear();
  }

  std::shared_ptr<ScriptedWebPageLoader> loader = std::make_shared<ScriptedWebPageLoader>();
  std::shared_ptr<WebView> view;
};

TEST_F(ScriptedWebViewTest, ATappedLinkIsALinkClickedNavigationAndARefusalKeepsThePage) {
  EXPECT_EQ(view->page()->hrefs(), (std::vector<std::string>{"b.html", "/c?x=1&y=2"}));
  recorder->refuse = [](const URLRequest&, WebViewNavigationType type) {
    return type == WebViewNavigationType::LinkClicked;
  };
  tapWebLink(driver, *view, "b.html");
  EXPECT_EQ(recorder->events, std::vector<std::string>{"refuse http://pages.test/a/b.html 0"});
  EXPECT_EQ(view->request()->url, "http://pages.test/a/");
  EXPECT_EQ(loader->requests().size(), 1u) << "the refused link was never asked of the loader";

  recorder->refuse = [](const URLRequest&, WebViewNavigationType) { return false; };
  recorder->events.clear();
  tapWebLink(driver, *view, "/c?x=1&y=2");
  EXPECT_EQ(recorder->events,
            (std::vector<std::string>{"should http://pages.test/c?x=1&y=2 0", "start", "finish"}));
  EXPECT_EQ(view->page()->title, "Page C");

  // Page C has no "b.html" link, so the driver fails before any navigation, naming the page's
  // address.
  EXPECT_EQ(driverFailure([&] { tapWebLink(driver, *view, "b.html"); }),
            "tapWebLink: no link with href \"b.html\" on the page http://pages.test/c?x=1&y=2");
  // Hidden, the view cannot be tapped, so the driver's tap fails first.
  view->setHidden(true);
  EXPECT_NE(driverFailure([&] { tapWebLink(driver, *view, "b.html"); }).find("hidden"), std::string::npos);
}

TEST_F(ScriptedWebViewTest, BackForwardAndReloadAskWithTheirTypes) {
  tapWebLink(driver, *view, "b.html");
  EXPECT_TRUE(view->canGoBack());
  EXPECT_FALSE(view->canGoForward());
  recorder->events.clear();

  // goBack asks with type 2 and moves within the list: afterwards back is off and forward on.
  view->goBack();
  driver.settle();
  EXPECT_EQ(view->request()->url, "http://pages.test/a/");
  EXPECT_FALSE(view->canGoBack());
  EXPECT_TRUE(view->canGoForward());
  view->goForward();
  driver.settle();
  EXPECT_EQ(view->request()->url, "http://pages.test/a/b.html");
  // A reload asks with type 3 and replaces the current entry, so the list keeps its two entries.
  view->reload();
  driver.settle();
  EXPECT_EQ(recorder->events, (std::vector<std::string>{
                                  "should http://pages.test/a/ 2", "start", "finish",
                                  "should http://pages.test/a/b.html 2", "start", "finish",
                                  "should http://pages.test/a/b.html 3", "start", "finish"}));
  EXPECT_TRUE(view->canGoBack());
  EXPECT_FALSE(view->canGoForward()) << "a reload keeps the list";

  // A new page drops what lay ahead.
  view->goBack();
  driver.settle();
  // The list holds A and B and is back on A; the new page C drops B, so going back from C reaches
  // A.
  tapWebLink(driver, *view, "/c?x=1&y=2");
  EXPECT_FALSE(view->canGoForward());
  view->goBack();
  driver.settle();
  EXPECT_EQ(view->request()->url, "http://pages.test/a/");
}

TEST_F(ScriptedWebViewTest, AnUnknownPageFailsAndAStoppedLoadSaysNothingMore) {
  // The scripted loader has no page for /nowhere, so the load fails with the cannot-find-host
  // code.
  view->loadRequest(URLRequest("http://pages.test/nowhere"));
  driver.settle();
  EXPECT_EQ(recorder->events, (std::vector<std::string>{"should http://pages.test/nowhere 5", "start",
                                                        "fail " + std::to_string(kURLErrorCannotFindHost)}));
  recorder->events.clear();
  view->loadRequest(URLRequest("http://pages.test/a/b.html"));
  EXPECT_TRUE(view->isLoading());
  // While loading, the dump still shows the last finished page, followed by "loading".
  EXPECT_NE(driver.dump().find("page=http://pages.test/a/ loading"), std::string::npos) << driver.dump();
  // The stop comes before the loop runs. isLoading turns false at once, and settling brings no
  // finish or failure.
  view->stopLoading();
  EXPECT_FALSE(view->isLoading());
  driver.settle();
  EXPECT_EQ(recorder->events, (std::vector<std::string>{"should http://pages.test/a/b.html 5", "start"}));
  EXPECT_EQ(view->request()->url, "http://pages.test/a/");
}

TEST_F(ScriptedWebViewTest, ScriptsAreRecordedAndAnsweredFromThePageOrTheTable) {
  view->setScriptResult("document.getElementsByClassName('c-nav')[0].style.display='none'", "none");
  // document.title is answered from the page, not from the table.
  EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("document.title"), "Page A");
  EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString(
                "document.getElementsByClassName('c-nav')[0].style.display='none'"),
            "none");
  EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("window.unknown()"), "");
  // Every script is recorded in order, whether it was answered or not.
  EXPECT_EQ(view->evaluatedScripts(),
            (std::vector<std::string>{"document.title", "document.getElementsByClassName('c-nav')[0].style.display='none'",
                                      "window.unknown()"}));
  WebView blank;
  EXPECT_EQ(blank.stringByEvaluatingJavaScriptFromString("document.title"), "") << "no page, no title";
}

TEST(WebPageTest, TitlesAndHrefsAreReadFromTheBodyInItsEncoding) {
  struct Case {
    std::string body;
    std::string encoding;
    std::string title;
    std::vector<std::string> hrefs;
  };
  // Title tags match in any case but only by their exact name, so titlebar is skipped. White space
  // collapses and entities decode, and an unclosed title runs to the end. Only an attribute named
  // href counts, quoted or not, with spaces around "=" allowed. Bytes that are text in no encoding
  // give no title.
  const std::vector<Case> cases = {
      {"<TITLE>\n  Two\t words </TITLE>", "", "Two words", {}},
      {"<titlebar>no</titlebar><title lang=en>&lt;yes&gt; &#x4E2D;&#25991;</title>", "utf-8", "<yes> 中文", {}},
      {"<title>unclosed", "", "unclosed", {}},
      {"<a href=plain>x</a><a data-href=\"no\">y</a><a\nhref = \"spaced\">", "", "", {"plain", "spaced"}},
      {std::string("<title>\xD6\xD0\xCE\xC4</title>"), "gbk", "中文", {}},
      {std::string("<title>\xFF\xFE</title>"), "", "", {}},  // not text in any encoding
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const WebPage page = WebPage::make(URLRequest("http://h/"), 200, "text/html", c.encoding,
                                       Bytes(c.body.begin(), c.body.end()));
    EXPECT_EQ(page.title, c.title);
    EXPECT_EQ(page.hrefs(), c.hrefs);
  }
}

TEST(WebPageTest, ALinkIsFoundByWhatItSays) {
  const std::string body =
      "<abbr href=\"no\">付款</abbr>\n"
      "<a href=\"/pay/confirm?payment=0&amp;action=pay\">付款</a>\n"
      "<A class=x HREF='/cancel'> <b>取消</b>\n &amp; back</A>\n"
      "<a name=top>no href</a><a href=\"/second\">付款</a>";
  const WebPage page =
      WebPage::make(URLRequest("http://h/"), 200, "text/html", "utf-8", Bytes(body.begin(), body.end()));
  // A link is matched by its visible text, with tags dropped, entities decoded and white space
  // collapsed. The first matching <a> wins and abbr is ignored; an <a> without href gives nothing.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"付款", "/pay/confirm?payment=0&action=pay"},  // the first link that reads so
      {"取消 & back", "/cancel"},                     // tags left out, white space collapsed
      {"no href", std::nullopt},                      // a link without an href
      {"退款", std::nullopt},
  };
  for (const auto& [text, href] : cases) EXPECT_EQ(page.linkHref(text), href) << text;
}

}  // namespace
}  // namespace platform
