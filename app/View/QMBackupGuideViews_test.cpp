// The backup guides: the after-login panel, the photo wall, the backup
// guide and the permission notice, through the UI model on the virtual
// clock, on phones and the tablet.
#include "app/View/QMBackupGuideViews.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/Categories/UIKitExtensions.h"
#include "app/View/QMAfterLoginGuideView.h"
#include "app/View/QMAppInterface.h"
#include "platform/foundation/test_support.h"
#include "platform/image/codec.h"
#include "platform/image/test_support.h"
#include "platform/text/resources.h"
#include "platform/ui/screen.h"
#include "platform/ui/storyboard.h"
#include "platform/ui/ui_driver.h"
#include "platform/ui/window.h"

namespace {

using namespace platform;

// Takes the nib's last top-level object, which for the one-object guide nibs is the view itself.
// Returns null when the nib gives nothing or that object is of another type.
template <typename T>
std::shared_ptr<T> loadNib(const char* name) {
  auto objects = Nib::loadNibNamed(name, nullptr);
  return objects.empty() ? nullptr : std::dynamic_pointer_cast<T>(objects.back());
}

// Records which button reached the delegate, or "?" when the button passed in is not the view's
// own, so a wiring mix-up shows in calls.
class RecordingGuideDelegate : public QMAfterLoginGuideViewDelegate {
 public:
  void shareGuideViewOnClickedConfirmBtn(QMAfterLoginGuideView& view, Button& button) override {
    calls.push_back(&button == view.confirmButton().get() ? "confirm" : "?");
  }
  void shareGuideViewOnClickedCancelBtn(QMAfterLoginGuideView& view, Button& button) override {
    calls.push_back(&button == view.cancelButton().get() ? "cancel" : "?");
  }
  std::vector<std::string> calls;
};

// Overrides neither callback. The test taps through it and through a null delegate to check that
// only the recording delegate is called.
class SilentGuideDelegate : public QMAfterLoginGuideViewDelegate {};

TEST(QMAfterLoginGuideViewTest, TheNibsLastObjectGreyTextsAndTheTitleTopByPhone) {
  // Each case pairs a screen profile with the title's expected top after layout: 20 on the 320 x
  // 480 phone, 60 on the other two.
  const struct {
    const ScreenProfile* screen;
    double titleTop;
  } cases[] = {{&ScreenProfile::phone320x480, 20},
               {&ScreenProfile::phone375x667, 60},
               {&ScreenProfile::tablet768x1024, 60}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.screen->name);
    // Each profile gets its own driver and registers the interface anew before the guide is made.
    UiDriver ui(*c.screen);
    QMRegisterAppInterface();
    auto delegate = std::make_shared<RecordingGuideDelegate>();
    auto guide = QMAfterLoginGuideView::instanceWithDelegate(delegate);
    ASSERT_TRUE(guide);
    EXPECT_EQ(guide->delegate(), delegate);
    // The three labels and the cancel button's normal title are all expected in grey 0x666666.
    const Color grey = colorWithHexValue(0x666666);
    EXPECT_EQ(guide->titleLabel()->textColor(), grey);
    EXPECT_EQ(guide->textLabel()->textColor(), grey);
    EXPECT_EQ(guide->detailTextLabel()->textColor(), grey);
    EXPECT_EQ(guide->cancelButton()->titleColorForState(kControlStateNormal), std::optional<Color>(grey));
    guide->setFrame(Screen::main().bounds());
    ui.window().addSubview(guide);
    // settle lets layout run, so the title's frame reflects its constraint before it is read.
    ui.settle();
    EXPECT_EQ(guide->titleLabel()->frame().origin.y, c.titleTop);
  }
}

TEST(QMAfterLoginGuideViewTest, TheButtonsReachTheDelegateOnlyWhereItAnswers) {
  UiDriver ui;
  QMRegisterAppInterface();
  auto recording = std::make_shared<RecordingGuideDelegate>();
  auto silent = std::make_shared<SilentGuideDelegate>();
  // The same two taps go through three delegates in turn: recording, silent and null.
  for (std::shared_ptr<QMAfterLoginGuideViewDelegate> delegate :
       {std::shared_ptr<QMAfterLoginGuideViewDelegate>(recording), std::shared_ptr<QMAfterLoginGuideViewDelegate>(silent),
        std::shared_ptr<QMAfterLoginGuideViewDelegate>()}) {
    auto guide = QMAfterLoginGuideView::instanceWithDelegate(delegate);
    guide->setFrame(Screen::main().bounds());
    ui.window().addSubview(guide);
    ui.settle();
    ui.tap(*guide->confirmButton());
    ui.tap(*guide->cancelButton());
    // Removed so that the next guide is the only one in the window when it is tapped.
    guide->removeFromSuperview();
  }
  // Only the recording delegate saw calls, one per button, in tap order.
  EXPECT_EQ(recording->calls, (std::vector<std::string>{"confirm", "cancel"}));
}

class QMPhotoWallViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The resource root is swapped for a temporary folder and restored in TearDown, so the test
    // pictures stay out of other tests' resources.
    previousRoot_ = Resources::root();
    Resources::unregisterAll();
    Resources::setRoot(folder_.path());
    std::filesystem::create_directories(folder_.path() + "/app");
    Resources::registerFolder("app");
    writePNG("wall_a@2x.png", 1280, 960);  // 640 x 480 points
    writePNG("wall_b@2x.png", 800, 960);   // 400 x 480 points
  }
  void TearDown() override {
    Resources::unregisterAll();
    Resources::setRoot(previousRoot_);
  }
  void writePNG(const std::string& name, int w, int h) {
    ASSERT_TRUE(image_test::writeBytes(folder_.path() + "/app/" + name,
                                       encodePNG(Bitmap::filled(w, h, {1, 2, 3, 255})).value()));
  }

  UiDriver ui_;
  TemporaryFolder folder_;
  std::string previousRoot_;
};

TEST_F(QMPhotoWallViewTest, TheWallSlidesItsPicturesWidthPerDurationEndlessly) {
  // A 320-wide wall showing a 640-wide picture: the carriers are wider than the wall, and clipping
  // hides what lies outside it.
  auto wall = std::make_shared<QMPhotoWallView>(Rect{0, 0, 320, 480});
  EXPECT_TRUE(wall->clipsToBounds());
  auto label = std::make_shared<Label>(Rect{0, 0, 100, 20});
  wall->addSubview(label);
  wall->setAnimationImageName("wall_a");
  wall->setAnimationDuration(20);
  // Added to the window so that its animations run on the driver's clock.
  ui_.window().addSubview(wall);
  // The carriers stay behind the wall's other subviews.
  ASSERT_EQ(wall->subviews().size(), 3u);
  EXPECT_EQ(wall->subviews().back(), label);
  EXPECT_EQ(wall->firstImageView()->contentMode(), ContentMode::Left);

  wall->startAnimating();
  EXPECT_TRUE(wall->isAnimating());
  // The frames read are the animation's targets, so each pass is checked at x -640 and x 0.
  // Advancing by the 20-second duration completes the pass, and the completion starts the next one
  // with a fresh animation.
  for (int pass = 0; pass < 3; ++pass) {
    SCOPED_TRACE(pass);
    // Each pass: from side by side to one width further left.
    EXPECT_EQ(wall->firstImageView()->frame(), (Rect{-640, 0, 640, 480}));
    EXPECT_EQ(wall->secondImageView()->frame(), (Rect{0, 0, 640, 480}));
    const auto animation = wall->firstImageView()->layer().animationKeys();
    EXPECT_FALSE(animation.empty());
    ui_.advance(20);
  }
  // Stopping ends the slide: no new pass starts.
  wall->stopAnimating();
  EXPECT_FALSE(wall->isAnimating());
  // Two full durations pass without the first carrier gaining a new animation.
  ui_.advance(40);
  EXPECT_TRUE(wall->firstImageView()->layer().animationKeys().empty());
}

TEST_F(QMPhotoWallViewTest, TheSameNameTwiceChangesNothingAndANewNameShowsItsPicture) {
  auto wall = std::make_shared<QMPhotoWallView>(Rect{0, 0, 320, 480});
  wall->setAnimationImageName("wall_a");
  auto first = wall->firstImageView();
  auto label = std::make_shared<Label>(Rect{0, 0, 100, 20});
  wall->addSubview(label);
  const auto before = wall->subviews();
  // The same name again must leave the same subview objects in the same order.
  wall->setAnimationImageName("wall_a");
  EXPECT_EQ(wall->subviews(), before);
  EXPECT_EQ(wall->firstImageView(), first);

  wall->setAnimationImageName("wall_b");
  EXPECT_EQ(wall->firstImageView(), first);  // the carriers are kept
  ASSERT_TRUE(first->image());
  EXPECT_EQ(first->image()->size(), (Size{400, 480}));
  // The label, added after the carriers, stays in front after they are re-added for the new name.
  EXPECT_EQ(wall->subviews().back(), label);
  EXPECT_EQ(wall->wallImage()->size(), (Size{400, 480}));
}

TEST_F(QMPhotoWallViewTest, FrameAnimationImagesRunAsAPlainImageView) {
  auto wall = std::make_shared<QMPhotoWallView>(Rect{0, 0, 320, 480});
  wall->setAnimationImageName("wall_a");
  auto a = Image::withBitmap(Bitmap::filled(2, 2, {255, 0, 0, 255}));
  auto b = Image::withBitmap(Bitmap::filled(2, 2, {0, 0, 255, 255}));
  // With frame images set, startAnimating goes to the base class even though a wall name is also
  // set.
  wall->setAnimationImages({a, b});
  wall->setAnimationDuration(1);
  wall->startAnimating();
  EXPECT_TRUE(wall->isAnimating());
  EXPECT_TRUE(wall->firstImageView()->layer().animationKeys().empty());  // no slide
  // Half of a one-second cycle over two images shows the second one, b.
  ui_.advance(0.5);
  EXPECT_EQ(wall->displayedImage(), b);
  wall->stopAnimating();
  EXPECT_FALSE(wall->isAnimating());
}

// Three forced layout passes must leave one 200-point raise on the tablet and no shift on the
// phone.
TEST(QMBackupGuideViewTest, TheTabletRaiseIsAppliedOnceOverLayoutPasses) {
  for (const ScreenProfile* screen : {&ScreenProfile::phone375x667, &ScreenProfile::tablet768x1024}) {
    SCOPED_TRACE(screen->name);
    UiDriver ui(*screen);
    QMRegisterAppInterface();
    auto guide = loadNib<QMBackupGuideView>(kQMBackupGuideViewNibName);
    ASSERT_TRUE(guide);
    const auto& o = guide->outlets();
    // Positions are read before the view enters the window, as the nib left them.
    const double titleY = o.title->center().y;
    const double buttonY = o.btnOpenAutoBackup->center().y;
    ui.window().addSubview(guide);
    for (int pass = 0; pass < 3; ++pass) {
      guide->setNeedsLayout();
      guide->layoutIfNeeded();
    }
    const double raise = screen->idiom == UserInterfaceIdiom::Pad ? kQMBackupGuidePadRaise : 0;
    EXPECT_EQ(o.title->center().y, titleY - raise);
    EXPECT_EQ(o.btnOpenAutoBackup->center().y, buttonY - raise);
    // The guide keeps the nib's 568 height, so the image's y is (568 - 122) / 2 = 223, and its x
    // is half the screen's portrait width.
    EXPECT_EQ(o.imageview->center(), (Point{screen->portraitSize.width / 2, (568 - 122) / 2.0}));
    ASSERT_TRUE(o.btnOpenAutoBackup->backgroundImageForState(kControlStateNormal));
    EXPECT_EQ(o.btnOpenAutoBackup->backgroundImageForState(kControlStateNormal)->capInsets(), (EdgeInsets{1, 1, 1, 1}));
  }
}

// The cases cross phone and tablet with the photo and location notices. m is the bottom margin,
// imageY the image centre's distance above the bottom edge, c the offset for label and photo, and
// imageSize the expected picture bounds.
TEST(QMReadPhotoErrorViewTest, BothNoticesOnAPhoneAndATablet) {
  const struct {
    const ScreenProfile* screen;
    bool location;
    const char* text;
    double m;
    double imageY;  // from the bottom
    double c;
    Size imageSize;
  } cases[] = {
      {&ScreenProfile::phone375x667, false, "云舟需要启用您的照片权限", 12, 90, -180, {280, 180}},
      {&ScreenProfile::phone375x667, true, "云舟需要启用您的定位权限", 12, 67, -135, {296, 135}},
      {&ScreenProfile::tablet768x1024, false, "云舟需要启用您的照片权限", 252, 90, -180, {280, 180}},
      {&ScreenProfile::tablet768x1024, true, "云舟需要启用您的定位权限", 252, 67, -135, {296, 135}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.screen->name) + (c.location ? " location" : " photos"));
    UiDriver ui(*c.screen);
    QMRegisterAppInterface();
    auto notice = loadNib<QMReadPhotoErrorView>(kQMReadPhotoErrorViewNibName);
    ASSERT_TRUE(notice);
    // A fixed 600 x 900 frame makes every expected point a plain number, with x 300 in each case.
    notice->setFrame(Rect{0, 0, 600, 900});
    notice->setNeedLocation(c.location);
    ui.window().addSubview(notice);
    ui.settle();
    EXPECT_EQ(notice->permissionIndicator()->text(), c.text);
    EXPECT_EQ(notice->permissionIndicatorImageView()->bounds().size, c.imageSize);
    // For example, the tablet location case expects y = 900 - 252 - 67 = 581.
    EXPECT_EQ(notice->permissionIndicatorImageView()->center(), (Point{300, 900 - c.m - c.imageY}));
    EXPECT_EQ(notice->permissionIndicator()->center(), (Point{300, 900 - c.m + c.c - 17}));
    EXPECT_EQ(notice->photoImageView()->center(), (Point{300, (900 - c.m + c.c - 25) / 2}));
  }
}

// Only checks that the nib yields a QMTakePhotoGuideView.
TEST(QMTakePhotoGuideViewTest, TheInterfaceFileMakesIt) {
  UiDriver ui;
  QMRegisterAppInterface();
  EXPECT_TRUE(loadNib<QMTakePhotoGuideView>(kQMTakePhotoGuideViewNibName));
}

}  // namespace
