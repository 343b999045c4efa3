// The share model and the dispatch behind the share box: each target code
// to the recording share clients, the messaging-application stand-in, the
// composers' recorder and the pasteboard; pictures read back by Pillow.
#include "share/PXShareDispatch.h"

#include <gtest/gtest.h>

#include "album/model/Models/QMAlbum.h"
#include "album/model/test_support.h"
#include "app/View/QMProgressController.h"
#include "app/View/ViewUtil.h"
#include "app/View/test_support.h"
#include "app/ViewController/QMWebViewController.h"
#include "platform/image/codec.h"
#include "platform/image/named_images.h"
#include "platform/outside/general_pasteboard.h"
#include "platform/outside/messaging_app.h"
#include "platform/outside/share_client.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/durations.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/web_view_driver.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "share/CVApiSDK/CVApiSDK.h"
#include "share/TVViewController/QMTVBindedListViewController.h"
#include "share/test_support.h"

using namespace platform;

namespace {

// Host the share-page config points at in the fixture; every expected dispatch link is built on
// it.
constexpr const char* kHost = "https://s.example";

// The host here ends in a slash, which the model trims so links get a single slash. A key with a
// space is escaped to %20 as a path segment. A footprint keeps its own title but has no link or
// description, and types 4 and 9 get the generic title.
TEST(PXShareModelTest, LinksTitlesAndDescriptionsFollowTheSourceType) {
  QMEnvConfig::overrideTableText("{'share_page': {'default': 'https://s.example/'}}");
  struct Case {
    std::uint64_t type;
    const char* key;
    std::optional<std::string> url;
    const char* title;
    std::optional<std::string> description;
  } const cases[] = {
      {0, "P1", "https://s.example/a/P1", "照片分享", "我通过《云舟》给你分享了照片，快来看看吧！https://s.example/a/P1"},
      {1, "A1", "https://s.example/a/A1", "相册分享", "我通过《云舟》给你分享了相册，快来看看吧！https://s.example/a/A1"},
      {2, "f 1", "https://s.example/f/f%201", "文件分享",
       "我通过《云舟》给你分享了文件，快来看看吧！https://s.example/f/f%201"},
      {3, "F1", std::nullopt, "足迹分享", std::nullopt},
      {5, "https://act.example/p?id=1", std::nullopt, "活动分享",
       "我通过《云舟》给你分享了活动，快来看看吧！https://act.example/p?id=1"},
      {4, "X", std::nullopt, "分享", std::nullopt},
      {9, "X", std::nullopt, "分享", std::nullopt},
  };
  // Every case also checks that shouldCompressImage starts true for a model built from key, type
  // and preview alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    PXShareModel model(c.key, c.type, nullptr);
    EXPECT_TRUE(model.shouldCompressImage);
    EXPECT_EQ(model.shareUrl(), c.url);
    EXPECT_EQ(model.title(), c.title);
    EXPECT_EQ(model.description(), c.description);
  }
  EXPECT_EQ(photoShareURLForKey("K9"), "https://s.example/a/K9");
  // What a link target may send: the link, or an activity page's address; never an empty one.
  EXPECT_FALSE(PXShareModel("F1", 3, nullptr).hasShareLink());
  EXPECT_TRUE(PXShareModel("https://act.example/p", 5, nullptr).hasShareLink());
  // An empty key gives no link for an activity and for photos, so the box would drop the link
  // targets.
  EXPECT_FALSE(PXShareModel("", 5, nullptr).hasShareLink());
  EXPECT_FALSE(PXShareModel("", 0, nullptr).hasShareLink());
  // Clears the override so the table does not leak into later tests.
  QMEnvConfig::overrideTableText(std::nullopt);
}

// Builds a window whose root is a navigation controller over screen_, with the share clients
// registered and installed and the messaging application installed. dispatch_ is installed as the
// share box and a dismiss block counts taps. TearDown undoes these steps.
class PXShareDispatchTest : public albumtest::AlbumModelTest {
 protected:
  void SetUp() override {
    AlbumModelTest::SetUp();
    // No trailing slash here, so links are the host followed directly by the path.
    QMEnvConfig::overrideTableText(std::string("{'share_page': {'default': '") + kHost + "'}}");
    ShareClient::resetAll();
    MessagingApp::shared().reset();
    Application::shared().reset();
    ui_ = std::make_unique<UiDriver>();
    windowDelegate_ = std::make_unique<ScopedWindowDelegate>(*ui_);
    QMRegisterAppInterface();
    ShareClient::weChat().registerApp("wx0123456789abcdef");
    ShareClient::qq().registerApp("100200");
    ShareClient::weibo().registerApp("3456789012");
    CVApiSDK::registerApp("cvapp", "cvsecret", "plimbo");
    for (ShareClient* client : {&ShareClient::weChat(), &ShareClient::qq(), &ShareClient::weibo()})
      client->setAppInstalled(true);
    MessagingApp::shared().setInstalled(true);
    ComposeRecorder::reset();
    // Installing dispatch_ makes both direct calls and the web screen's share reach the same
    // object.
    QMShareBox::install(dispatch_);
    nav_ = std::make_shared<NavigationController>(screen_);
    ui_->window().setRootViewController(nav_);
    ui_->settle();
    // Counts each run of the dismiss block; handleTap runs it once per tap.
    ViewUtil::sharedInstance()->setShareBoxDismissBlock([this] { ++dismissals_; });
  }
  void TearDown() override {
    // The block captures this, so it is removed before the fixture is destroyed.
    ViewUtil::sharedInstance()->setShareBoxDismissBlock(nullptr);
    ViewUtil::sharedInstance()->clear();
    QMShareBox::install(nullptr);
    ui_->window().setRootViewController(nullptr);
    windowDelegate_.reset();
    ui_.reset();
    ShareClient::resetAll();
    MessagingApp::shared().reset();
    QMEnvConfig::overrideTableText(std::nullopt);
    AlbumModelTest::TearDown();
  }

  // A null preview falls back to preview_. A model that really has no preview must therefore be
  // built directly, as the composer test does.
  std::shared_ptr<PXShareModel> model(std::uint64_t type, std::string key = "K1", ImagePtr preview = nullptr) {
    return std::make_shared<PXShareModel>(std::move(key), type, preview ? preview : preview_);
  }
  // Shows the box for the model over the screen; answers its target codes.
  std::vector<std::int64_t> show(const std::shared_ptr<PXShareModel>& m) {
    dispatch_->shareModel(m, *screen_);
    ui_->settle();
    std::vector<std::int64_t> codes;
    // Read through the dispatch's weak handle; the codes are the buttons' tags in display order.
    auto box = dispatch_->shareBox();
    EXPECT_TRUE(box);
    if (box)
      for (const auto& b : box->buttons()) codes.push_back(b->tag());
    return codes;
  }
  // Shows the box and taps the target of `code` in it.
  void share(const std::shared_ptr<PXShareModel>& m, std::int64_t code) {
    // Fails when no button carries the code, and after the tap checks that the mask view has left
    // the window.
    show(m);
    auto box = dispatch_->shareBox();
    ASSERT_TRUE(box);
    for (const auto& b : box->buttons()) {
      if (b->tag() != code) continue;
      ui_->tap(*b);
      ui_->settle();
      EXPECT_FALSE(ui_->window().viewWithTag(kPXShareBoxMaskTag)) << "the box closes on the tap";
      return;
    }
    FAIL() << "no target " << code;
  }
  // Searches the whole UI dump, so any overlay or view containing the text counts.
  bool overlayShows(const std::string& text) const { return ui_->dump().find(text) != std::string::npos; }

  std::unique_ptr<UiDriver> ui_;
  std::unique_ptr<ScopedWindowDelegate> windowDelegate_;
  // Built with make_shared because shareModel and the composers rely on weak_from_this.
  std::shared_ptr<PXShareDispatch> dispatch_ = std::make_shared<PXShareDispatch>();
  std::shared_ptr<ViewController> screen_ = std::make_shared<ViewController>();
  std::shared_ptr<NavigationController> nav_;
  // The 640×480 preview that the reduced pictures are measured against.
  ImagePtr preview_ = sharetest::noisyPicture(640, 480);
  int dismissals_ = 0;
};

// An album inserts 0 just before 10. A footprint or empty key loses 1, 2, 3 and 10. Code 4 never
// appears although handleTap routes it to QQ.
TEST_F(PXShareDispatchTest, TheBoxOffersTVForAlbumsAndLinkTargetsOnlyWithALink) {
  struct Case {
    const char* what;
    std::uint64_t type;
    std::string key;
    std::vector<std::int64_t> codes;
  } const cases[] = {
      {"photos", 0, "K1", {1, 2, 3, 5, 6, 7, 8, 9, 10}},
      {"an album", 1, "K1", {1, 2, 3, 5, 6, 7, 8, 9, 0, 10}},
      {"a file", 2, "K1", {1, 2, 3, 5, 6, 7, 8, 9, 10}},
      {"a footprint", 3, "K1", {5, 6, 7, 8, 9}},
      {"an activity page", 5, "https://act.example/p", {1, 2, 3, 5, 6, 7, 8, 9, 10}},
      {"photos without key", 0, "", {5, 6, 7, 8, 9}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(show(model(c.type, c.key)), c.codes);
  }
}

// Seven taps across WeChat, QQ, Weibo, the messaging application and copy link, each running the
// dismiss block once, hence 7 at the end.
TEST_F(PXShareDispatchTest, LinkTargetsSendTheLinkTextsAndReducedPictures) {
  const std::string link = std::string(kHost) + "/a/K1";
  const std::string description = "我通过《云舟》给你分享了照片，快来看看吧！" + link;

  // WeChat, both scenes: a web page with a 200 × 200 thumbnail under 32,768 bytes.
  share(model(0), 1);
  share(model(0), 2);
  const auto& weChat = ShareClient::weChat().sentMessages();
  ASSERT_EQ(weChat.size(), 2u);
  for (int scene = 0; scene < 2; ++scene) {
    SCOPED_TRACE(scene);
    const ShareMessage& m = weChat[static_cast<std::size_t>(scene)];
    EXPECT_EQ(m.scene, scene);
    EXPECT_EQ(m.kind, ShareMessage::Kind::WebPage);
    EXPECT_EQ(m.title, "照片分享");
    EXPECT_EQ(m.description, description);
    EXPECT_EQ(m.url, link);
    ASSERT_TRUE(m.thumbnail);
    // Re-encoded at quality 0.5 only to measure the thumbnail against the WeChat limit.
    auto jpeg = imageJPEGRepresentation(*m.thumbnail, 0.5);
    ASSERT_TRUE(jpeg);
    EXPECT_LE(jpeg->size(), kPXWeChatThumbnailByteLimit);
    EXPECT_EQ(sharetest::pictureInfo(*jpeg), "JPEG 200 200");
  }

  // QQ zone: the fixed title, the JPEG of the reduced picture.
  share(model(2, "F7"), 3);
  ASSERT_EQ(ShareClient::qq().sentMessages().size(), 1u);
  const ShareMessage& qq = ShareClient::qq().sentMessages()[0];
  EXPECT_EQ(qq.title, "分享一个相册");
  EXPECT_EQ(qq.url, std::string(kHost) + "/f/F7");
  EXPECT_EQ(qq.description, "我通过《云舟》给你分享了文件，快来看看吧！" + std::string(kHost) + "/f/F7");
  EXPECT_LE(qq.imageData.size(), kPXSharePictureByteLimit);
  EXPECT_EQ(sharetest::pictureInfo(qq.imageData), "JPEG 200 200");
  // A send code of 0 shows nothing, so no failure text may be on screen.
  EXPECT_FALSE(overlayShows("发送失败")) << "a sent message shows nothing";

  // Weibo: the description and the whole preview as PNG.
  share(model(0), 5);
  ASSERT_EQ(ShareClient::weibo().sentMessages().size(), 1u);
  EXPECT_EQ(ShareClient::weibo().sentMessages()[0].text, description);
  // Weibo receives the full preview, unreduced.
  EXPECT_EQ(sharetest::pictureInfo(ShareClient::weibo().sentMessages()[0].imageData), "PNG 640 480");

  // The messaging application: a news card with the link, scene 0 then 1.
  share(model(1, "A5"), 6);
  share(model(1, "A5"), 7);
  // One opened request per tap. The scene comes back as the strings "0" and "1", in tap order.
  ASSERT_EQ(MessagingApp::shared().receiveOpenedRequests(), 2u);
  const auto& received = MessagingApp::shared().received();
  ASSERT_EQ(received.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(received[k].fields.at("newsDetailURL"), Value(std::string(kHost) + "/a/A5"));
    EXPECT_EQ(received[k].fields.at("scene"), Value(std::to_string(k)));
    ASSERT_TRUE(received[k].pasteboardImage);
    // The messaging application receives the picture through the pasteboard, reduced to 200 pixels
    // wide.
    EXPECT_EQ(received[k].pasteboardImage->size().width, 200);
  }

  // Copy link: the link on the pasteboard and the success message.
  share(model(1, "A5"), 10);
  EXPECT_EQ(GeneralPasteboard::string(), std::string(kHost) + "/a/A5");
  EXPECT_TRUE(overlayShows("复制分享链接成功")) << ui_->dump();
  EXPECT_EQ(dismissals_, 7) << "the dismiss block ran on every tap";
}

// Cancel and the mask both go through handleTap with codes it drops, so the dismiss block runs
// twice. No client, composer or pasteboard receives anything.
TEST_F(PXShareDispatchTest, CancelAndTheMaskCloseTheBoxAndSendNothing) {
  show(model(0));
  ui_->tap(ui_->oneWithText("取消"));
  ui_->settle();
  EXPECT_FALSE(ui_->window().viewWithTag(kPXShareBoxMaskTag));
  show(model(0));
  View* mask = ui_->window().viewWithTag(kPXShareBoxMaskTag);
  ASSERT_TRUE(mask);
  // Taps the mask view itself rather than a button.
  ui_->tap(*mask, Point{5, 5});
  ui_->settle();
  EXPECT_FALSE(ui_->window().viewWithTag(kPXShareBoxMaskTag));
  EXPECT_EQ(dismissals_, 2);
  EXPECT_TRUE(ShareClient::weChat().sentMessages().empty());
  EXPECT_TRUE(ComposeRecorder::records().empty());
  EXPECT_FALSE(GeneralPasteboard::string());
}

TEST_F(PXShareDispatchTest, MessageAndMailComposersCarryTheJPEGCover) {
  // Uses the named icon as preview when it exists, else preview_; either way the attachment is
  // checked as a 200×200 JPEG.
  share(model(2, "F1", imageNamed("icon29") ? imageNamed("icon29") : preview_), 8);
  ASSERT_EQ(ComposeRecorder::records().size(), 1u);
  auto sms = ComposeRecorder::last();
  EXPECT_EQ(sms->kind, ComposeRecord::Kind::Message);
  EXPECT_EQ(sms->body, "我通过《云舟》给你分享了文件，快来看看吧！" + std::string(kHost) + "/f/F1");
  EXPECT_TRUE(sms->recipients.empty());
  ASSERT_EQ(sms->attachments.size(), 1u);
  EXPECT_EQ(sms->attachments[0].type, "public.jpeg");
  EXPECT_EQ(sms->attachments[0].filename, "cover.jpg");
  EXPECT_LE(sms->attachments[0].bytes->size(), kPXSharePictureByteLimit);
  EXPECT_EQ(sharetest::pictureInfo(*sms->attachments[0].bytes), "JPEG 200 200");
  // Although the dispatch presents from screen_, the recorder reports nav_ as the presenter.
  EXPECT_EQ(sms->presentedFrom.lock(), nav_) << "presented over the screen that shared";
  // Waits out the presentation before finishing and the dismissal after it, so no composer is left
  // undismissed.
  ui_->advance(kModalTransitionDuration);
  ui_->finishComposer(static_cast<long>(MessageComposeResult::Sent));
  ui_->advance(kModalTransitionDuration);
  EXPECT_TRUE(ComposeRecorder::undismissed().empty());
  // The callback's clear removed the kept screen.
  EXPECT_FALSE(ViewUtil::sharedInstance()->viewController()) << "the share is forgotten";

  // Showing the box again calls shareModel, which stores the screen anew after the clear above.
  share(model(0), 9);
  ASSERT_EQ(ComposeRecorder::records().size(), 2u);
  auto mail = ComposeRecorder::last();
  EXPECT_EQ(mail->kind, ComposeRecord::Kind::Mail);
  EXPECT_FALSE(mail->bodyIsHTML);
  EXPECT_TRUE(mail->subject.empty());
  ASSERT_EQ(mail->attachments.size(), 1u);
  EXPECT_EQ(mail->attachments[0].type, "image/jpeg");
  EXPECT_EQ(mail->attachments[0].filename, "cover.jpg");
  EXPECT_EQ(sharetest::pictureInfo(*mail->attachments[0].bytes), "JPEG 200 200");
  ui_->advance(kModalTransitionDuration);
  ui_->finishComposer(static_cast<long>(MailComposeResult::Cancelled));
  ui_->advance(kModalTransitionDuration);
  EXPECT_TRUE(ComposeRecorder::undismissed().empty());

  // Without a preview: no attachment.
  auto bare = std::make_shared<PXShareModel>("K2", 0, nullptr);
  share(bare, 8);
  ASSERT_EQ(ComposeRecorder::records().size(), 3u);
  EXPECT_TRUE(ComposeRecorder::last()->attachments.empty());
  ui_->advance(kModalTransitionDuration);
  ui_->finishComposer(static_cast<long>(MessageComposeResult::Cancelled));
  ui_->advance(kModalTransitionDuration);
}

TEST_F(PXShareDispatchTest, DevicesThatCannotSendFallBack) {
  // The flag is set on the composer class before the tap, so handleTap sees a device that cannot
  // send texts.
  MessageComposeViewController::setCanSendText(false);
  share(model(0), 8);
  EXPECT_EQ(ui_->alert().message(), "设备无法发送短信");
  EXPECT_EQ(ui_->alert().buttons(), std::vector<std::string>{"我知道了"});
  ui_->alert().tap("我知道了");
  ui_->settle();

  MailComposeViewController::setCanSendMail(false);
  share(model(0), 9);
  const auto opened = Application::shared().openedURLs();
  ASSERT_FALSE(opened.empty());
  EXPECT_EQ(opened.back().absoluteString(), "mailto:");
  // Neither case recorded a composer: SMS stopped at the alert and mail opened "mailto:".
  EXPECT_TRUE(ComposeRecorder::records().empty());
}

// Calls handleQQSendResult directly for each code. The overlay is dismissed and time advanced
// between cases so no message carries into the next. Codes 0 and 7 must show nothing.
TEST_F(PXShareDispatchTest, QQSendResultsShowTheirMessages) {
  struct Case {
    int code;
    const char* message;  // nullptr: nothing shown
  } const cases[] = {{0, nullptr},           {1, "未安装QQ"},     {2, "API接口不支持"}, {3, "发送参数错误"},
                     {4, "发送参数错误"},     {5, "发送参数错误"}, {6, "App未注册"},     {-1, "发送失败"},
                     {7, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    QMProgressController::dismiss();
    ui_->advance(1);
    PXShareDispatch::handleQQSendResult(c.code);
    ui_->settle();
    // Each listed message may show only for its own code.
    for (const char* message : {"未安装QQ", "API接口不支持", "发送参数错误", "App未注册", "发送失败"})
      EXPECT_EQ(overlayShows(message), c.message && std::string(c.message) == message) << message << ui_->dump();
  }
  // An unregistered client answers 6 through the same path.
  ShareClient::qq().reset();
  ShareClient::qq().setAppInstalled(true);
  QMProgressController::dismiss();
  ui_->advance(1);
  share(model(0), 3);
  EXPECT_TRUE(overlayShows("App未注册")) << ui_->dump();
}

// Target 6 is offered for a footprint because it needs no link. Without a detail URL the kit
// refuses the card, so the alert shows and the application opens nothing.
TEST_F(PXShareDispatchTest, AFootprintHasNoLinkForTheMessagingApplication) {
  share(model(3, "F1"), 6);
  EXPECT_EQ(ui_->alert().message(), "生成的柯凡信息无效");
  EXPECT_EQ(ui_->alert().buttons(), std::vector<std::string>{"确定"});
  EXPECT_EQ(MessagingApp::shared().receiveOpenedRequests(), 0u);
}

// The saved album carries key A42 so firstInstanceWhere finds it. A key with no stored album then
// leaves screen_ on top.
TEST_F(PXShareDispatchTest, TheTVTargetOpensTheBoundListOfTheAlbumOfTheKey) {
  auto album = QMAlbum::create();
  album->remoteID = 42;
  album->name = "旅行";
  album->shareKey = "A42";
  ASSERT_TRUE(album->save());
  share(model(1, "A42"), 0);
  auto* list = dynamic_cast<QMTVBindedListViewController*>(nav_->topViewController());
  ASSERT_TRUE(list);
  ASSERT_TRUE(list->album());
  EXPECT_EQ(list->album()->shareKey, std::optional<std::string>("A42"));

  // No album of the key: nothing is pushed.
  nav_->popViewControllerAnimated(false);
  ui_->settle();
  share(model(1, "A-none"), 0);
  EXPECT_EQ(nav_->topViewController(), screen_.get());
}

// The web screen's share button reaches dispatch_ with an activity model keyed by the page
// address. The link targets stay, the title is the activity one and the link is that address.
// There is no thumbnail, and the kept screen becomes the web screen instead of screen_.
TEST_F(PXShareDispatchTest, TheWebScreensActivityShareReachesTheSameDispatch) {
  auto loader = std::make_shared<ScriptedWebPageLoader>();
  loader->addPage("http://pages.test/act", "<html><head><title>Act</title></head></html>");
  auto web = std::make_shared<QMWebViewController>("http://pages.test/act", loader);
  screen_->presentViewController(std::make_shared<NavigationController>(web), false);
  ui_->settle();
  ui_->tap(ui_->oneWithLabel("webview_action"));
  ui_->settle();
  auto box = dispatch_->shareBox();
  ASSERT_TRUE(box);
  std::vector<std::int64_t> codes;
  for (const auto& b : box->buttons()) codes.push_back(b->tag());
  EXPECT_EQ(codes, (std::vector<std::int64_t>{1, 2, 3, 5, 6, 7, 8, 9, 10}));
  for (const auto& b : box->buttons())
    if (b->tag() == 1) ui_->tap(*b);
  ui_->settle();
  ASSERT_EQ(ShareClient::weChat().sentMessages().size(), 1u);
  const ShareMessage& m = ShareClient::weChat().sentMessages()[0];
  EXPECT_EQ(m.title, "活动分享");
  EXPECT_EQ(m.url, "http://pages.test/act");
  EXPECT_EQ(m.description, "我通过《云舟》给你分享了活动，快来看看吧！http://pages.test/act");
  EXPECT_FALSE(m.thumbnail) << "a page has no preview";
  EXPECT_EQ(ViewUtil::sharedInstance()->viewController().get(), web.get());
}

}  // namespace
