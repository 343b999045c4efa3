/*
 * Checks that installing registers the scheme and that receiving reads only request-path URLs,
 * each once. It also checks that the query is decoded with bad pieces counted, the pasteboard
 * bytes are captured, and an answer URL goes out only for a request naming an appId. The answer
 * arrives through the application delegate once the main loop settles. After uninstalling, new
 * requests are ignored.
 */
#include <gtest/gtest.h>

#include "platform/foundation/test_support.h"
#include "platform/outside/general_pasteboard.h"
#include "platform/outside/messaging_app.h"
#include "platform/ui/application.h"
#include "platform/ui/ui_driver.h"

using namespace platform;

namespace {

class MessagingAppTest : public ::testing::Test {
 protected:
  // The app is process-wide, so it is reset before and after each test; reset also marks earlier
  // URLs as read.
  MessagingAppTest() { MessagingApp::shared().reset(); }
  ~MessagingAppTest() override { MessagingApp::shared().reset(); }
  UiDriver ui;  // the main thread and a clean application
  TemporaryRoot root;
};

// Records each delivered URL prefixed by its source application, so the test can check both.
struct Opened : ApplicationDelegate {
  std::vector<std::string> urls;
  bool openURL(Application&, const URL& url, const std::string& source, const Value&) override {
    urls.push_back(source + " " + url.absoluteString());
    return true;
  }
};

}  // namespace

TEST_F(MessagingAppTest, InstalledItReadsRequestsAndAnswersWithTheCodeSet) {
  MessagingApp& app = MessagingApp::shared();
  auto& application = Application::shared();
  EXPECT_FALSE(application.canOpenURL(*URL::parse("corvanesso://")));
  app.setInstalled(true);
  EXPECT_TRUE(application.canOpenURL(*URL::parse("corvanesso://")));
  auto opened = std::make_shared<Opened>();
  application.setDelegate(opened);

  GeneralPasteboard::setData({1, 2, 3}, "emotionData");
  app.setAnswerCode(-2);
  ASSERT_TRUE(application.openURL(*URL::parse("corvanesso://api/request?appId=cvX&text=a%20b&bad=%E5&piece")));
  ASSERT_TRUE(application.openURL(*URL::parse("corvanesso://api/other?appId=cvX")));
  ASSERT_TRUE(application.openURL(*URL::parse("corvanesso://api/request?text=no-app-id")));
  // Three URLs were opened; the one on the other path is skipped, leaving 2.
  EXPECT_EQ(app.receiveOpenedRequests(), 2u);
  EXPECT_EQ(app.receiveOpenedRequests(), 0u) << "each URL is read once";
  ASSERT_EQ(app.received().size(), 2u);
  const auto& first = app.received()[0];
  EXPECT_EQ(first.fields, (Dict{{"appId", Value("cvX")}, {"text", Value("a b")}}));
  // "bad=%E5" fails to decode and "piece" has no '=', so two pieces are counted.
  EXPECT_EQ(first.undecodedPieces, 2u);
  EXPECT_EQ(first.emotionData, (Bytes{1, 2, 3}));
  EXPECT_FALSE(first.pasteboardImage);
  ASSERT_TRUE(first.answer);
  EXPECT_FALSE(app.received()[1].answer) << "no app id: no answer";
  // `deliverURL` runs on the main loop, so the answer reaches the delegate only after settling.
  ui.settle();
  EXPECT_EQ(opened->urls, std::vector<std::string>{"com.corvane.messenger cvX://api/response?errorCode=-2&type=0"});

  // Uninstalled, it reads nothing.
  app.setInstalled(false);
  ASSERT_TRUE(application.openURL(*URL::parse("corvanesso://api/request?appId=cvX")));
  EXPECT_EQ(app.receiveOpenedRequests(), 0u);
  application.setDelegate(nullptr);
}
