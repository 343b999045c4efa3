/*
 * Checks ViewUtil against test doubles of the platform: the device's system version, a UiDriver
 * that settles and advances time, recorded layer animations and compose controllers, and a
 * DriveFixture file service for the share flows. The blur is compared with an edge-extended mean
 * computed by python3, and the dates with the system `date` command in Asia/Shanghai. State that
 * would outlive a test is undone: ViewUtilTest resets the device in its destructor, and
 * FileLinkShareTest clears the process-wide shared instance in TearDown.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "app/View/QMProgressController.h"
#include "app/View/ViewUtil.h"
#include "app/View/test_support.h"
#include "platform/foundation/device.h"
#include "platform/foundation/test_support.h"
#include "platform/image/effects.h"
#include "platform/outside/general_pasteboard.h"
#include "platform/ui/compose_controllers.h"
#include "platform/ui/layer.h"
#include "transfer/Services/QMFileService/test_support.h"

using namespace platform;
using ::testing::HasSubstr;
using namespace file_service_test;

namespace {

// The action captures the caller's counter by reference, so the counter must outlive every button
// holding it. Here both are locals of the same test.
ControlAction counting(int& taps) { return ControlAction{"tapped:", [&taps] { ++taps; }}; }

class ViewUtilTest : public ::testing::Test {
 protected:
  // setSystem changes the process-wide current device, so resetting it here keeps one test's
  // system version from steering the branches of the next.
  ~ViewUtilTest() override { Device::current().reset(); }
  UiDriver ui;
  // Declared after `ui` so it is built after the driver it refers to and destroyed before it.
  ScopedWindowDelegate windowDelegate{ui};
};

}  // namespace

TEST_F(ViewUtilTest, StretchableImagesAndBarButtonsOnBothSystemBranches) {
  ImagePtr picture = Image::withColor(Color::rgba(1, 0, 0), Size{20, 30});
  const EdgeInsets insets{10, 4, 6, 8};

  // Version 6.1 is neither 5.x nor 7, so resizeableImage takes the cap-insets branch and
  // barButtonWith the custom-button branch.
  Device::current().setSystem("PhoneOS", "6.1");
  ImagePtr six = ViewUtil::resizeableImage(picture, insets);
  ASSERT_TRUE(six);
  EXPECT_EQ(six->capInsets(), insets);
  EXPECT_EQ(six->resizingMode(), ImageResizingMode::Stretch);
  EXPECT_EQ(ViewUtil::resizeableImage(nullptr, insets), nullptr);

  Device::current().setSystem("PhoneOS", "5.1");
  ImagePtr five = ViewUtil::resizeableImage(picture, insets);
  ASSERT_TRUE(five);
  // With insets {10, 4, 6, 8} the 5.x branch keeps only left 4 and top 10, hence the reference
  // stretchableImage(4, 10). The bottom 6 and right 8 are dropped.
  EXPECT_EQ(five->capInsets(), picture->stretchableImage(4, 10)->capInsets()) << "only the left and top insets count";

  int taps = 0;
  Device::current().setSystem("PhoneOS", "7.0");
  auto plain = ViewUtil::barButtonWith("完成", counting(taps));
  EXPECT_EQ(plain->title(), "完成");
  EXPECT_EQ(plain->style(), BarButtonItemStyle::Plain);
  EXPECT_FALSE(plain->customView());
  ASSERT_TRUE(plain->titleTextAttributesForState(kControlStateNormal));
  EXPECT_EQ(plain->titleTextAttributesForState(kControlStateNormal)->foregroundColor,
            Color::rgba(0, 122 / 255.0, 1, 1));
  // Both bar buttons share one counter: the plain item's action takes it to 1, and the custom
  // button's touch up inside takes it to 2.
  plain->sendAction();
  EXPECT_EQ(taps, 1);

  Device::current().setSystem("PhoneOS", "6.1");
  auto custom = ViewUtil::barButtonWith("完成", counting(taps));
  auto* button = dynamic_cast<Button*>(custom->customView().get());
  ASSERT_TRUE(button);
  EXPECT_EQ(button->frame(), Rect::make(0, 0, 60, 30));
  EXPECT_EQ(button->titleForState(kControlStateNormal), "完成");
  EXPECT_EQ(button->titleLabel().font(), Font::systemFontOfSize(14));
  EXPECT_EQ(button->titleColorForState(kControlStateNormal), Color::rgba(0, 122 / 255.0, 1, 1));
  button->sendActionsForControlEvents(kControlEventTouchUpInside);
  EXPECT_EQ(taps, 2);
}

TEST(ViewUtilBlur, BoxSizesByLevel) {
  // Traced through blurBoxSize: 0.9 gives n 90, even, so 89. The out-of-range 1.5 and −0.2 count
  // as 0.5, giving n 50 and then 49. 0.51 gives 51, odd, so 49, and 0.52 gives 52, so 51. 0.03
  // gives 3, so 1, and 0.02, 0.01 and 0.0 fall below 1 and are raised to the minimum box of 1.
  const std::pair<double, int> cases[] = {{0.9, 89}, {1.5, 49}, {-0.2, 49}, {0.5, 49}, {0.51, 49}, {0.52, 51},
                                          {1.0, 99}, {0.03, 1}, {0.02, 1},  {0.01, 1}, {0.0, 1}};
  for (const auto& [level, box] : cases) EXPECT_EQ(ViewUtil::blurBoxSize(level), box) << level;
}

TEST(ViewUtilBlur, TheBoxOf89AgainstTheEdgeExtendedMeanOfPython) {
  TemporaryFolder folder;
  // A 120 × 7 picture of stripes: every box reaches past an edge somewhere.
  const int w = 120, h = 7;
  // Red varies along both axes, green jumps at x 60 and blue changes per row. With a radius of 44
  // against 7 rows, every vertical box is mostly repeated edge rows.
  Bitmap bitmap = Bitmap::filled(w, h);
  std::ofstream pixels(folder.path() + "/pixels.txt");
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::uint8_t v[4] = {static_cast<std::uint8_t>((x * 37 + y * 11) % 256),
                                 static_cast<std::uint8_t>(x < 60 ? 250 : 5), static_cast<std::uint8_t>(y * 40),
                                 255};
      std::uint8_t* p = bitmap.pixel(x, y);
      // Each pixel goes to pixels.txt as one line of four components, in row-major order, the same
      // order the script reads with px[y * w + x].
      for (int c = 0; c < 4; ++c) p[c] = v[c], pixels << int(v[c]) << (c == 3 ? '\n' : ' ');
    }
  }
  pixels.close();
  ImagePtr picture = Image::withBitmap(std::move(bitmap));
  ImagePtr blurred = ViewUtil::blurryImage(picture, 0.9);
  ASSERT_TRUE(blurred);
  ASSERT_EQ(blurred->bitmap().width, w);

  // The reference takes r = 89 // 2 = 44 and clamps indices to 0…n − 1, so edge pixels repeat. It
  // runs a horizontal pass per row, then a vertical pass over the float results, and prints each
  // pixel row-major to match the read loop below.
  const std::string script =
      "import sys\n"
      "w, h, box = 120, 7, 89\n"
      "px = [list(map(int, l.split())) for l in open(sys.argv[1])]\n"
      "img = [[px[y * w + x] for x in range(w)] for y in range(h)]\n"
      "r = box // 2\n"
      "def line(vals):\n"
      "    n = len(vals)\n"
      "    return [[sum(vals[min(max(i + k, 0), n - 1)][c] for k in range(-r, r + 1)) / box for c in range(4)]"
      " for i in range(n)]\n"
      "rows = [line(row) for row in img]\n"
      "cols = [line([rows[y][x] for y in range(h)]) for x in range(w)]\n"
      "for y in range(h):\n"
      "    for x in range(w):\n"
      "        print(' '.join('%.3f' % v for v in cols[x][y]))\n";
  std::ofstream(folder.path() + "/mean.py") << script;
  // If python3 is missing or fails, the stream runs dry and the assertion in the loop fails rather
  // than passing silently.
  std::istringstream python(
      commandOutput("/usr/bin/python3 '" + folder.path() + "/mean.py' '" + folder.path() + "/pixels.txt'"));
  int compared = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::uint8_t* p = blurred->bitmap().pixel(x, y);
      for (int c = 0; c < 4; ++c) {
        double expected = -1;
        ASSERT_TRUE(python >> expected) << "python3 answered too little";
        // A tolerance of one level allows for the blur rounding to 8-bit components while the
        // reference stays in floating point.
        EXPECT_NEAR(p[c], expected, 1.0) << x << "," << y << " component " << c;
        ++compared;
      }
    }
  }
  // 120 × 7 pixels × 4 components = 3,360 values, so the Python output must cover the whole
  // bitmap.
  EXPECT_EQ(compared, w * h * 4);

  // A level below 0.03 leaves the picture as it is.
  EXPECT_EQ(ViewUtil::blurryImage(picture, 0.01)->bitmap(), picture->bitmap());
}

TEST_F(ViewUtilTest, DaysInShanghaiAroundMidnight) {
  // 2026-12-16 00:00:00 in Shanghai is 2026-12-15 16:00:00 UTC.
  const double midnight = 1797350400;
  // The instants are just before, at, just after and at the last second of the Shanghai day. `date
  // +%F` gives the same yyyy-MM-dd form the helpers return.
  for (double at : {midnight - 1, midnight, midnight + 1, midnight + 86399}) {
    auto date = [](double seconds) {
      std::string out = commandOutput("TZ=Asia/Shanghai date -d @" + std::to_string(static_cast<long long>(seconds)) +
                                      " +%F");
      while (!out.empty() && out.back() == '\n') out.pop_back();
      return out;
    };
    EXPECT_EQ(ViewUtil::getToday(Date{at}), date(at)) << at;
    // Yesterday is checked against the instant minus 86,400 s, the same fixed subtraction
    // getYesterday uses, not against a calendar day step.
    EXPECT_EQ(ViewUtil::getYesterday(Date{at}), date(at - 86400)) << at;
  }
  // Fixed strings pin the boundary without relying on the `date` command: the midnight instant
  // belongs to the new day, one second earlier to the old.
  EXPECT_EQ(ViewUtil::getToday(Date{midnight}), "2026-12-16");
  EXPECT_EQ(ViewUtil::getToday(Date{midnight - 1}), "2026-12-15");
}

TEST_F(ViewUtilTest, FadeAndBounceAreRecordedLayerAnimations) {
  auto shown = std::make_shared<View>(Rect::make(0, 0, 40, 40));
  ui.window().addSubview(shown);
  View& view = *shown;
  int faded = 0;
  // fadeView hides the view at once and attaches the fade as its only layer animation. The
  // completion waits for that animation to stop.
  ViewUtil::sharedInstance()->fadeView(view, [&] { ++faded; });
  EXPECT_TRUE(view.isHidden());
  ASSERT_EQ(view.layer().attachedAnimations().size(), 1u);
  auto fade = std::dynamic_pointer_cast<const Transition>(view.layer().attachedAnimations()[0].animation);
  ASSERT_TRUE(fade);
  EXPECT_EQ(fade->type, kTransitionFade);
  EXPECT_EQ(fade->duration, 0.6);
  // Advancing by the fade's 0.6 s ends the transition; the completion runs exactly once and the
  // layer keeps no animation.
  ui.advance(0.6);
  EXPECT_EQ(faded, 1);
  EXPECT_TRUE(view.layer().attachedAnimations().empty());

  ViewUtil::bounceAnimateButton(view);
  // The second call removes the first animation under the same key before adding its own, so the
  // lookup finds a single key-frame animation.
  ViewUtil::bounceAnimateButton(view);
  auto bounce = std::dynamic_pointer_cast<const KeyframeAnimation>(view.layer().animationForKey("bounceAnimateLayer"));
  ASSERT_TRUE(bounce);
  EXPECT_EQ(bounce->keyPath, "transform.scale");
  EXPECT_EQ(bounce->values, (std::vector<AnimationValue>{0.9, 1.0, 1.1}));
  EXPECT_EQ(bounce->duration, 0.3);
  EXPECT_TRUE(bounce->autoreverses);
  EXPECT_EQ(bounce->repeatCount, 2);
  view.removeFromSuperview();
}

TEST_F(ViewUtilTest, TheFactoriesOfTheTable) {
  int taps = 0;
  auto custom = ViewUtil::getCustomButton("a", "b", counting(taps));
  EXPECT_EQ(custom->frame(), Rect::make(0, 0, 24, 30));
  EXPECT_EQ(custom->imageEdgeInsets(), (EdgeInsets{4, 0, 4, 0}));
  auto item = ViewUtil::barButtounWithImage("a", "b", counting(taps));
  ASSERT_TRUE(dynamic_cast<Button*>(item->customView().get()));
  EXPECT_EQ(dynamic_cast<Button*>(item->customView().get())->imageEdgeInsets(), (EdgeInsets{4, 1, 4, 1}));
  auto title = ViewUtil::getCustomTitleButton("编辑", counting(taps));
  EXPECT_EQ(title->frame(), Rect::make(0, 0, 60, 30));
  EXPECT_EQ(title->titleLabel().font(), Font::systemFontOfSize(12));
  EXPECT_EQ(title->titleColorForState(kControlStateNormal), Color::whiteColor());
  auto left = ViewUtil::getCustomTitleButton("编辑", counting(taps), Rect::make(1, 2, 100, 40));
  EXPECT_EQ(left->frame(), Rect::make(1, 2, 100, 40));
  EXPECT_EQ(left->titleLabel().font(), Font::systemFontOfSize(18));
  EXPECT_EQ(left->contentHorizontalAlignment(), ContentHorizontalAlignment::Left);
  auto folder = ViewUtil::getFolderButton("a", "b", counting(taps), Rect::make(0, 0, 100, 100));
  EXPECT_EQ(folder->contentEdgeInsets(), (EdgeInsets{17.5, 26.5, 17.5, 26.5}));
  auto label = ViewUtil::getFolderLabel(Rect::make(0, 0, 50, 12));
  EXPECT_EQ(label->font(), Font::systemFontOfSize(10));
  EXPECT_EQ(label->textAlignment(), TextAlignment::Center);
  auto tagButton = ViewUtil::getFolderTagButton(Rect::make(0, 0, 9, 9), counting(taps), 42);
  EXPECT_EQ(tagButton->tag(), 42);
  EXPECT_EQ(tagButton->backgroundColor(), Color::rgba(0x9C / 255.0, 0xD3 / 255.0, 0xFD / 255.0, 1));
  auto grid = ViewUtil::getFolderGridSelButton(Rect::make(0, 0, 70, 70), counting(taps), 7, "a");
  EXPECT_TRUE(grid->isHidden());
  EXPECT_EQ(grid->contentEdgeInsets(), (EdgeInsets{43, 43, 4, 4}));

  // The image form of setBtn clears the title and replaces the touch-up-inside actions. The new
  // action adds 10, so a surviving earlier counting action would give 11 here instead of 10.
  ViewUtil::setBtn(*title, "x", "y", ControlAction{"other:", [&taps] { taps += 10; }});
  EXPECT_EQ(title->titleForState(kControlStateNormal), std::nullopt);
  title->sendActionsForControlEvents(kControlEventTouchUpInside);
  EXPECT_EQ(taps, 10) << "the earlier action was replaced";
  // The title form replaces the actions again; the counting action then takes 10 to 11, and
  // "other:" no longer fires.
  ViewUtil::setBtn(*title, "新", counting(taps));
  EXPECT_EQ(title->titleForState(kControlStateNormal), "新");
  title->sendActionsForControlEvents(kControlEventTouchUpInside);
  EXPECT_EQ(taps, 11);
}

namespace {

class FileLinkShareTest : public DriveFixture {
 protected:
  void SetUp() override {
    // The fixture drive gets one folder with one file. Listing it yields the QMFile the share and
    // open-in flows use.
    DriveFixture::SetUp();
    ASSERT_TRUE(drive_->addFolder(kUid, "/Docs"));
    ASSERT_TRUE(drive_->addFile(kUid, "/Docs/报告.pdf", "GS", "TS", 77, 1'420'000'000));
    Answer listed = list("/Docs");
    ASSERT_TRUE(listed.success);
    file_ = listed.result()->items()[0];
    // The screen must sit in the window for the action sheet and composers to have a view to show
    // in.
    ui.window().setRootViewController(screen_);
    ui.settle();
  }
  void TearDown() override {
    // The shared instance lives for the process, so its file, screen and share object are
    // forgotten before the next test.
    ViewUtil::sharedInstance()->clear();
    DriveFixture::TearDown();
  }
  // Shows the sheet and taps a way; the link's request (when one goes) has
  // its answer when the overlay leaves its progress state.
  void choose(const std::string& way) {
    ViewUtil::sharedInstance()->shareFile(file_, screen_);
    ui.settle();
    EXPECT_EQ(ui.alert().title(), "请选择分享方式");
    EXPECT_EQ(ui.alert().buttons(), (std::vector<std::string>{"邮件分享", "短信分享", "复制分享链接", "取消"}));
    ui.alert().tap(way);
  }
  std::string waitForOverlayText(const std::string& text) {
    // Polls the main loop for up to 10 s, because the link request answers asynchronously. On a
    // timeout the view dump is printed.
    EXPECT_TRUE(MainLoop::shared().runUntil([&] { return ui.dump().find(text) != std::string::npos; }, 10))
        << ui.dump();
    return ui.dump();
  }

  UiDriver ui;
  ScopedWindowDelegate windowDelegate{ui};
  std::shared_ptr<ViewController> screen_ = std::make_shared<ViewController>();
  std::shared_ptr<QMFile> file_;
};

}  // namespace

TEST_F(FileLinkShareTest, TheLinkGoesByMessageMailOrCopy) {
  // SMS: the composer's body holds the name and the link.
  choose("短信分享");
  // The composer appears only after the share-link request answers, so the test waits for the
  // recorder instead of settling once.
  ASSERT_TRUE(MainLoop::shared().runUntil([] { return ComposeRecorder::last() != nullptr; }, 10)) << ui.dump();
  auto sms = ComposeRecorder::last();
  EXPECT_EQ(sms->kind, ComposeRecord::Kind::Message);
  const std::string prefix = "hi，我通过云舟给你分享了文件'报告.pdf'，点击下边的链接查看：\n    http://";
  EXPECT_EQ(sms->body.substr(0, prefix.size()), prefix);
  EXPECT_THAT(sms->body, HasSubstr("/f/"));
  // The composer is finished only after its presentation transition, and the dismissal is awaited
  // the same way before the checks.
  ui.advance(kModalTransitionDuration);
  ui.finishComposer(static_cast<long>(MessageComposeResult::Sent));
  ui.advance(kModalTransitionDuration);
  EXPECT_TRUE(ComposeRecorder::undismissed().empty()) << "the finished composer was dismissed";
  EXPECT_FALSE(ViewUtil::sharedInstance()->shareFile()) << "and the share forgotten";

  // Mail: the subject names the file; the body is the same, plain.
  choose("邮件分享");
  // The recorder still holds the message composer, so a second record means the mail composer
  // arrived.
  ASSERT_TRUE(MainLoop::shared().runUntil([] { return ComposeRecorder::records().size() == 2; }, 10)) << ui.dump();
  auto mail = ComposeRecorder::last();
  EXPECT_EQ(mail->kind, ComposeRecord::Kind::Mail);
  EXPECT_EQ(mail->subject, "你的朋友通过云舟给你分享了文件'报告.pdf'");
  EXPECT_EQ(mail->body.substr(0, prefix.size()), prefix);
  EXPECT_FALSE(mail->bodyIsHTML);
  ui.advance(kModalTransitionDuration);
  ui.finishComposer(static_cast<long>(MailComposeResult::Cancelled));
  ui.advance(kModalTransitionDuration);

  // Copy: the link on the pasteboard and "复制成功".
  choose("复制分享链接");
  waitForOverlayText("复制成功");
  ASSERT_TRUE(GeneralPasteboard::string());
  EXPECT_THAT(*GeneralPasteboard::string(), HasSubstr("/f/"));
  // Copying presents no composer, so the count stays at the two from before.
  EXPECT_EQ(ComposeRecorder::records().size(), 2u);
}

TEST_F(FileLinkShareTest, FailuresAndImpossibleWays) {
  // SMS impossible: "无法发送短信", no request.
  MessageComposeViewController::setCanSendText(false);
  const std::size_t before = service_->requests().size();
  choose("短信分享");
  waitForOverlayText("无法发送短信");
  EXPECT_EQ(service_->requests().size(), before);
  MessageComposeViewController::setCanSendText(true);

  // Mail impossible: "mailto:" opened.
  MailComposeViewController::setCanSendMail(false);
  choose("邮件分享");
  // Opening "mailto:" happens synchronously on the tap, so it is checked without waiting.
  ASSERT_FALSE(Application::shared().openedURLs().empty());
  EXPECT_EQ(Application::shared().openedURLs().back().absoluteString(), "mailto:");
  MailComposeViewController::setCanSendMail(true);

  // The service refuses the link: "获取分享链接失败".
  file_->parentPath = "/Gone";
  ui.advance(2);
  choose("复制分享链接");
  waitForOverlayText("获取分享链接失败");
  EXPECT_TRUE(ComposeRecorder::records().empty());

  // An answer without a link: "获取分享连接失败".
  ViewUtil::sharedInstance()->didGetShareLinkWithShareLink(std::nullopt, std::nullopt);
  waitForOverlayText("获取分享连接失败");

  // Cancel forgets the share.
  ui.advance(2);
  ViewUtil::sharedInstance()->shareFile(file_, screen_);
  ui.settle();
  ui.alert().tap("取消");
  // Cancel forgets both the file and the screen through clear.
  EXPECT_FALSE(ViewUtil::sharedInstance()->shareFile());
  EXPECT_FALSE(ViewUtil::sharedInstance()->viewController());
}

TEST_F(FileLinkShareTest, OpenInNeedsADownloadedCopyAndOffersItsApplications) {
  // Not downloaded: "无法打开".
  ViewUtil::sharedInstance()->openInOtherApp(file_, screen_);
  waitForOverlayText("无法打开");

  // With the cached copy the options menu lists the applications for PDFs,
  // shown from the screen's bounds; the preview comes from the screen.
  setInstalledDocumentApplications({{"WPS", {"pdf"}}, {"Notes", {"txt"}}});
  auto cache = file_->storeCachePath();
  ASSERT_TRUE(cache);
  std::filesystem::create_directories(std::filesystem::path(*cache).parent_path());
  // Writing any file at storeCachePath makes the file count as downloaded.
  std::ofstream(*cache) << "%PDF-1.4";
  ui.advance(2);
  ViewUtil::sharedInstance()->openInOtherApp(file_, screen_);
  ui.settle();
  // On this phone-sized window the menu is shown from the screen's whole bounds, not the tablet's
  // one-point line.
  EXPECT_THAT(ui.dump(), HasSubstr("alerts: options file=\"报告.pdf\" buttons=[0 \"预览\", 1 \"WPS\", 2 \"取消\" cancel] "
                                   "from rect {{0, 0}, {375, 667}}"));
  ui.alert().tap("WPS");
  ui.settle();
  // The shared instance keeps the hand-off, whose sentTo records which application received the
  // file.
  auto doc = ViewUtil::sharedInstance()->docInteractionController();
  ASSERT_TRUE(doc);
  ASSERT_EQ(doc->sentTo().size(), 1u);
  EXPECT_EQ(doc->sentTo()[0].application, "WPS");
  setInstalledDocumentApplications({});
}

TEST_F(ViewUtilTest, BlurringAnImageViewFadesABlurredCopyInAndTakesItAway) {
  auto imageView = std::make_shared<ImageView>(Image::withColor(Color::rgba(0, 1, 0), Size{30, 20}));
  imageView->setFrame(Rect::make(0, 0, 30, 20));
  ui.window().addSubview(imageView);
  int done = 0;
  ViewUtil::sharedInstance()->blurImageView(imageView, 0.4, [&] { ++done; });
  // The white glass view is added first and the blurred image view second, both filling the image
  // view's bounds.
  ASSERT_EQ(imageView->subviews().size(), 2u);
  auto* glass = imageView->subviews()[0].get();
  auto* blurred = dynamic_cast<ImageView*>(imageView->subviews()[1].get());
  ASSERT_TRUE(blurred);
  EXPECT_EQ(glass->backgroundColor(), Color::whiteColor());
  EXPECT_EQ(glass->alpha(), 0);
  // The view already holds the animation's final alpha while the fade runs, and the glass view
  // stays at 0.
  EXPECT_EQ(blurred->alpha(), 0.9) << "the animation's final value";
  EXPECT_EQ(blurred->frame(), imageView->bounds());
  ASSERT_TRUE(blurred->image());
  // The blurred copy equals blurryImage at level 0.9, that is box 89.
  EXPECT_EQ(blurred->image()->bitmap(), ViewUtil::blurryImage(imageView->image(), 0.9)->bitmap());
  EXPECT_EQ(done, 0);
  // After the given duration the completion runs once and both added views are removed.
  ui.advance(0.4);
  EXPECT_EQ(done, 1);
  EXPECT_TRUE(imageView->subviews().empty());
  imageView->removeFromSuperview();
}
