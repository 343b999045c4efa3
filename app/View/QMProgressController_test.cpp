/*
 * Checks the progress overlay through a UI driver with a virtual clock. The tests cover the three
 * tagged views over the window, the blur picture under opaque and translucent tints, and the
 * present and dismiss animations. They also cover how long results stay, in-place changes, and
 * that a later display survives earlier timers and dismissals. Because the controller is shared
 * across tests, the fixture's destructor dismisses and advances one second, so each test starts
 * with no overlay in the window.
 */
#include "app/View/QMProgressController.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/View/test_support.h"
#include "platform/image/effects.h"
#include "platform/ui/snapshot.h"
#include "platform/ui/view_animation.h"

using namespace platform;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class QMProgressControllerTest : public ::testing::Test {
 protected:
  QMProgressControllerTest() { ui.window().setBackgroundColor(Color::whiteColor()); }
  // The dismissal followed by one virtual second lets the 0.1 s animation end, so the overlay
  // leaves the window and is dropped.
  ~QMProgressControllerTest() override {
    QMProgressController::dismiss();
    ui.advance(1);
  }
  QMProgressController& hud = QMProgressController::sharedController();
  UiDriver ui;
  // Declared after ui because it is built from it; members are initialised in declaration order.
  ScopedWindowDelegate delegate{ui};
};

}  // namespace

TEST_F(QMProgressControllerTest, TheOverlayOfThreeTaggedViewsOverTheWindow) {
  QMProgressController::showProgressMessage("正在删除");
  // Settling finishes the presentation, so the black view reads its final opacity of 0.1 below.
  ui.settle();
  ASSERT_TRUE(QMProgressController::hasProgressShowing());
  View& overlay = *hud.backgroundView();
  EXPECT_EQ(overlay.superview(), &ui.window());
  EXPECT_EQ(overlay.frame(), ui.window().bounds());
  EXPECT_EQ(ui.window().subviews().back().get(), &overlay) << "in front";

  BlurView* blur = hud.backgroundBlurView();
  ASSERT_NE(blur, nullptr);
  EXPECT_EQ(blur->tag(), 1);
  EXPECT_EQ(blur->frame(), overlay.bounds());
  EXPECT_EQ(blur->tintColor(), Color::blackColor());
  EXPECT_EQ(blur->blurRadius(), 20);
  EXPECT_FALSE(blur->isDynamic());
  EXPECT_EQ(blur->underlyingView(), &ui.window());
  ASSERT_TRUE(blur->layer().contents()) << "redrawn when presented";
  // What lay beneath: the white window, under the black tint.
  EXPECT_EQ(blur->layer().contents()->bitmap().rgba(10, 10), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));

  View* black = hud.blackTransparentView();
  ASSERT_NE(black, nullptr);
  EXPECT_EQ(black->tag(), 2);
  EXPECT_EQ(black->alpha(), 0.1);
  QMProgressView* panel = hud.progressView();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->tag(), 3);
  // The 205 by 100 panel is centred in the 375 by 667 window, giving origin (85, 283.5).
  EXPECT_EQ(panel->frame(), Rect::make((375 - 205) / 2.0, (667 - 100) / 2.0, 205, 100));
  EXPECT_EQ(panel->layer().cornerRadius(), 6);
  EXPECT_EQ(panel->messageLabel()->text(), "正在删除");
  EXPECT_TRUE(panel->activityIndicator()->isAnimating());
  EXPECT_TRUE(panel->iconImageView()->isHidden());

  const std::string dump = ui.dump();
  // The dump also reports three iterations, the blur view's own value, since the controller never
  // sets it.
  EXPECT_THAT(dump, HasSubstr("BlurView tag=1 {{0, 0}, {375, 667}} radius=20 iterations=3 tint=#000000 static")) << dump;
  EXPECT_THAT(dump, HasSubstr("QMProgressView tag=3")) << dump;
  EXPECT_THAT(dump, HasSubstr("text=\"正在删除\"")) << dump;
}

TEST_F(QMProgressControllerTest, UnderTheOpaqueTintThePictureIsTheBlurViewsOwnPixelForPixel) {
  // A red right half gives the window content that the opaque tint must still cover completely.
  auto red = std::make_shared<View>(Rect::make(187, 0, 188, 667));
  red->setBackgroundColor(Color::redColor());
  ui.window().addSubview(red);
  QMProgressController::showProgressMessage("正在删除...");
  ui.settle();
  BlurView* blur = hud.backgroundBlurView();
  const ImagePtr ours = blur->layer().contents();
  ASSERT_TRUE(ours);
  blur->updateAsynchronously(false);  // the view's own snapshot and blur
  const ImagePtr& own = blur->layer().contents();
  ASSERT_TRUE(own);
  // Scale, size and every pixel must match, so the shortcut cannot be told apart from the view's
  // own redraw.
  EXPECT_EQ(ours->scale(), own->scale());
  EXPECT_EQ(ours->size(), own->size());
  EXPECT_TRUE(ours->bitmap().pixels == own->bitmap().pixels) << "the same pixels";
  EXPECT_THAT(ui.dump(), HasSubstr("tint=#000000 static contents=375x667"));
}

TEST_F(QMProgressControllerTest, UnderATranslucentTintThePictureMatchesABlurAtTheScreensDensity) {
  // A white window whose right half is red, seen through a half-clear tint.
  auto red = std::make_shared<View>(Rect::make(187, 0, 188, 667));
  red->setBackgroundColor(Color::redColor());
  ui.window().addSubview(red);
  // An alpha of 0.25 is below 1, so the controller takes the snapshot-and-blur path.
  const Color tint = Color::rgba(0, 0, 1, 0.25);
  ImagePtr full = snapshotView(ui.window(), 0);
  ASSERT_TRUE(full);
  // The reference is the window blurred at full density with the controller's radius of 20 and the
  // blur view's three iterations.
  ImagePtr reference = boxBlur(*full, 20, 3, tint);
  const double scale = full->scale();

  // Setting the tint before showing builds the overlay, and its blur view keeps the tint through
  // the presentation.
  hud.backgroundBlurView()->setTintColor(tint);
  QMProgressController::showProgressMessage("正在删除");
  ui.settle();
  const ImagePtr& shown = hud.backgroundBlurView()->layer().contents();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->size(), (Size{375, 667})) << "the window's point size";
  // The worst channel difference over a sparse grid, every 7 points across and 40 down, with each
  // image sampled at its own scale.
  int worst = 0;
  for (int y = 5; y < 667; y += 40) {
    for (int x = 2; x < 375; x += 7) {
      const auto ours = shown->bitmap().rgba(static_cast<int>(x * shown->scale()), static_cast<int>(y * shown->scale()));
      const auto theirs = reference->bitmap().rgba(static_cast<int>(x * scale), static_cast<int>(y * scale));
      for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(int{ours[c]} - int{theirs[c]}));
    }
  }
  EXPECT_LE(worst, 12) << "within a few levels of the full-density blur, across the red edge too";
  // Far from the edge: the colours themselves, tinted.
  EXPECT_EQ(shown->bitmap().rgba(20, 300), reference->bitmap().rgba(static_cast<int>(20 * scale), static_cast<int>(300 * scale)));
  EXPECT_EQ(shown->bitmap().rgba(355, 300), reference->bitmap().rgba(static_cast<int>(355 * scale), static_cast<int>(300 * scale)));
  EXPECT_THAT(ui.dump(), HasSubstr("tint=#0000FF40 static contents=375x667"));
}

TEST_F(QMProgressControllerTest, PresentingAnimatesFromTheLargerScaleAndDismissingBack) {
  // Clearing the journal leaves only this test's animations to inspect.
  ViewAnimation::clearJournal();
  QMProgressController::showProgressMessage("x");
  QMProgressView* panel = hud.progressView();
  // Inspected before advancing, while the presentation is still running.
  auto running = ViewAnimation::runningFor(panel);
  ASSERT_EQ(running.size(), 1u);
  const auto& present = *running.front();
  EXPECT_EQ(present.kind, ViewAnimationRecord::Kind::Transition);
  EXPECT_EQ(present.duration, 0.1);
  const auto* scale = present.changeOf(panel, "transform");
  ASSERT_NE(scale, nullptr);
  EXPECT_EQ(std::get<AffineTransform>(scale->from), AffineTransform::scale(1.2, 1.2));
  EXPECT_EQ(std::get<AffineTransform>(scale->to), AffineTransform::identity());
  const auto* overlayAlpha = present.changeOf(hud.backgroundView().get(), "alpha");
  ASSERT_NE(overlayAlpha, nullptr);
  EXPECT_EQ(std::get<double>(overlayAlpha->from), 0);
  EXPECT_EQ(std::get<double>(overlayAlpha->to), 1);
  ui.advance(0.1);

  // The overlay is captured before dismissing, because the dismissal drops the controller's
  // reference.
  std::shared_ptr<View> overlay = hud.backgroundView();
  QMProgressController::dismiss();
  running = ViewAnimation::runningFor(panel);
  ASSERT_EQ(running.size(), 1u);
  EXPECT_EQ(std::get<AffineTransform>(running.front()->changeOf(panel, "transform")->to),
            AffineTransform::scale(1.2, 1.2));
  EXPECT_TRUE(QMProgressController::hasProgressShowing()) << "until the animation ends";
  ui.advance(0.1);
  EXPECT_EQ(overlay->superview(), nullptr);
  EXPECT_EQ(panel->transform(), AffineTransform::identity());
  EXPECT_FALSE(QMProgressController::hasProgressShowing());
  // Calling backgroundView() here builds a new overlay that is not shown.
  EXPECT_NE(hud.backgroundView(), overlay) << "the next show builds a new overlay";
  EXPECT_THAT(ui.dump(), Not(HasSubstr("QMProgressView")));
}

// Each case checks just before its delay ends, then after the delay plus the 0.1 s animation. 8
// units give 0.8 s, 25 give 2.5 s, and the empty message gives the 0.8 s floor. The last message's
// nine characters are nine UTF-16 units, so 0.9 s.
TEST_F(QMProgressControllerTest, ResultsStayForTheMessageDelay) {
  using Show = void (*)(const std::string&);
  const struct {
    Show show;
    const char* name;
    std::string message;
    double stays;
  } cases[] = {
      {&QMProgressController::showSuccessMessage, "success of 8 units", "12345678", 0.8},
      {&QMProgressController::showFailMessage, "failure of 25 units", std::string(25, 'x'), 2.5},
      {&QMProgressController::showErrorMessage, "error, empty", "", 0.8},
      {&QMProgressController::showSuccessMessage, "success of 9 units", "上传成功上传成功!", 0.9},
  };
  for (const auto& c : cases) {
    // Each case ends with the overlay dropped, so the next case builds and presents a fresh one.
    c.show(c.message);
    ui.advance(c.stays - 0.01);
    EXPECT_TRUE(QMProgressController::hasProgressShowing()) << c.name;
    ui.advance(0.02 + kQMProgressAnimationDuration);
    EXPECT_FALSE(QMProgressController::hasProgressShowing()) << c.name;
  }
}

TEST_F(QMProgressControllerTest, DismissWithAResultChangesThePanelInPlace) {
  QMProgressController::showProgressMessage("正在上传");
  ui.advance(0.1);
  std::shared_ptr<View> overlay = hud.backgroundView();
  QMProgressController::dismissWithSuccessMessage(std::string(30, 'x'));  // 30 units: still exactly 0.8 s
  EXPECT_EQ(hud.backgroundView(), overlay) << "no second overlay";
  // Type 1 is set on the panel already shown, without a new presentation.
  EXPECT_EQ(hud.progressView()->progressType(), 1);
  ui.advance(0.79);
  EXPECT_TRUE(QMProgressController::hasProgressShowing());
  ui.advance(0.02 + kQMProgressAnimationDuration);
  EXPECT_FALSE(QMProgressController::hasProgressShowing());

  QMProgressController::showProgressMessage("正在删除");
  // 12 units give a 1.2 s delay from this call, so the overlay is still shown at 1.19 s and gone
  // after the animation.
  QMProgressController::dismissWithFailMessage(std::string(12, 'x'));
  ui.advance(1.19);
  EXPECT_TRUE(QMProgressController::hasProgressShowing());
  ui.advance(0.02 + kQMProgressAnimationDuration);
  EXPECT_FALSE(QMProgressController::hasProgressShowing());

  QMProgressController::dismiss();  // nothing shown: nothing happens
  ui.settle();
  EXPECT_FALSE(QMProgressController::hasProgressShowing());
}

TEST_F(QMProgressControllerTest, AProgressMessageAfterAResultOutlivesTheResultsTimer) {
  // The result's timer captures the first display. The progress message at 0.3 s starts a second
  // display, so the timer that fires at 0.8 s does nothing.
  QMProgressController::showSuccessMessage("已保存");
  ui.advance(0.3);
  QMProgressController::showProgressMessage("正在上传");
  ui.advance(0.7);  // 1.0 s: the result's dismissal was due at 0.8 s
  EXPECT_TRUE(QMProgressController::hasProgressShowing());
  EXPECT_EQ(hud.progressView()->messageLabel()->text(), "正在上传");
  QMProgressController::dismiss();
  ui.advance(kQMProgressAnimationDuration);
  EXPECT_FALSE(QMProgressController::hasProgressShowing());
}

TEST_F(QMProgressControllerTest, AShowDuringTheDismissalAnimationStays) {
  QMProgressController::showProgressMessage("a");
  ui.advance(0.1);
  // The dismissal's completion would run at 0.15 s. Showing "b" at 0.05 s bumps the generation
  // first, so the completion leaves the overlay and "b" ends at full opacity.
  QMProgressController::dismiss();
  ui.advance(0.05);
  QMProgressController::showProgressMessage("b");
  ui.advance(1);
  EXPECT_TRUE(QMProgressController::hasProgressShowing());
  EXPECT_EQ(hud.backgroundView()->alpha(), 1);
}

TEST_F(QMProgressControllerTest, PanelTypesPickTheirIcon) {
  const struct {
    int type;
    const char* image;
    bool spinner;
  } cases[] = {
      {0, "", true},
      {1, "QMProgressSuccess", false},
      {2, "QMProgressFail", false},
      {3, "QMProgressError", false},
      {7, "", false},  // unknown: an empty, visible icon view
  };
  // Setting the types one after another on one panel also checks that each call undoes what the
  // previous one left, such as the running spinner from type 0.
  QMProgressView* panel = hud.progressView();
  for (const auto& c : cases) {
    panel->setProgressType(c.type);
    EXPECT_EQ(panel->activityIndicator()->isAnimating(), c.spinner) << c.type;
    EXPECT_EQ(panel->activityIndicator()->isHidden(), !c.spinner) << c.type;
    EXPECT_EQ(panel->iconImageView()->isHidden(), c.spinner) << c.type;
    const ImagePtr& icon = panel->iconImageView()->image();
    // An image without a name reads as "?", which never matches an expected name.
    EXPECT_EQ(icon ? icon->name().value_or("?") : "", c.image) << c.type;
    EXPECT_EQ(qmProgressImageName(c.type), c.image);
  }
}

// Not a fixture test, so no window delegate is installed. With the delegate removed, mainWindow()
// is null and presenting does nothing.
TEST(QMProgressControllerNoWindowTest, WithoutTheDelegatesWindowNothingIsShown) {
  UiDriver ui;
  // Registers the application's interface, which includes the panel's nib.
  QMRegisterAppInterface();
  Application::shared().setDelegate(nullptr);
  QMProgressController::showSuccessMessage("x");
  ui.settle();
  EXPECT_FALSE(QMProgressController::hasProgressShowing());
  // Runs the 0.8 s timer, whose dismissal clears the overlay that prepare built, so it does not
  // carry over into later tests.
  ui.advance(1);
}
