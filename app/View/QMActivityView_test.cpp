/*
 * Exercises the overlay's four initialisers, its nib and its class-level messages against a driven
 * interface. Each test shows a message, lets queued main-queue work run with `ui.settle()`, and
 * moves the virtual clock with `ui.advance()` to check that removal happens just before or just
 * after a delay. The fixture clears the class's shared box and layer after every test, so the
 * static state never reaches the next test. Visibility is judged against `ui.window()`, so the
 * tests rely on the key window being the driver's window.
 */
#include "app/View/QMActivityView.h"

#include <gtest/gtest.h>

#include <numbers>

#include "app/View/test_support.h"
#include "platform/image/named_images.h"
#include "platform/text/locale.h"
#include "platform/ui/image_view.h"
#include "platform/ui/progress_view.h"
#include "platform/ui/device_orientation.h"
#include "platform/ui/storyboard.h"

using namespace platform;

namespace {

class QMActivityViewTest : public ::testing::Test {
 protected:
  // Hiding first takes any shared layer off the window, and clearing the pair then leaves both
  // shared views null. The next test's "nothing before any message" check depends on that null
  // state.
  ~QMActivityViewTest() override {
    QMActivityView::hideActivityMessage();
    QMActivityView::setSharedActivityView(nullptr, nullptr);
  }
  // The shown layer's box.
  static View* shownBox() {
    // Yields the layer's first subview only while the layer still sits in some superview. A
    // removed layer, or no layer at all, gives null.
    auto layer = QMActivityView::sharedBackgroundView();
    return layer && layer->superview() && !layer->subviews().empty() ? layer->subviews().front().get() : nullptr;
  }
  // Compares with the driver's window itself, not just any superview, so a layer that was
  // re-parented elsewhere does not count as showing.
  bool showing() const {
    auto layer = QMActivityView::sharedBackgroundView();
    return layer && layer->superview() == &ui.window();
  }
  // The nib's label carries tag 21 in both boxes. A missing tag, or a view that is not a label,
  // gives null.
  static Label* label(View& box) { return dynamic_cast<Label*>(box.viewWithTag(kQMActivityViewLabelTag)); }

  UiDriver ui;
  ScopedWindowDelegate delegate{ui};
};

// The initialisers add only the inner box to the view itself, so exactly one subview is expected.
View& innerBox(QMActivityView& view) {
  EXPECT_EQ(view.subviews().size(), 1u);
  return *view.subviews().front();
}

// Looks only at direct subviews and returns the first one of type T, or null when there is none.
template <typename T>
T* firstOf(View& view) {
  for (const auto& v : view.subviews())
    if (auto* t = dynamic_cast<T*>(v.get())) return t;
  return nullptr;
}

// On a phone the initialisers set exactly these four flexible margins; a tablet adds width and
// height (see the tablet case below).
constexpr AutoresizingMask kMargins = kViewAutoresizingFlexibleLeftMargin | kViewAutoresizingFlexibleRightMargin |
                                      kViewAutoresizingFlexibleTopMargin | kViewAutoresizingFlexibleBottomMargin;

}  // namespace

TEST_F(QMActivityViewTest, TheFourInitialisersMakeTheirBoxes) {
  // The Chinese preference makes the localized loading string resolve to the text checked for the
  // loading label. It is reset at the end of the test.
  Locale::setPreferredLanguages({"zh-Hans"});
  const Rect frame = Rect::make(0, 0, 320, 480);
  struct Case {
    const char* name;
    std::shared_ptr<QMActivityView> view;
    Size box;
    double radius;
    double opacity;
  };
  const Case cases[] = {
      {"no label", QMActivityView::initWithFrameNoLabel(frame), {90, 90}, 9, 0.6},
      {"loading", QMActivityView::initWithFrame(frame), {90, 90}, 9, 0.7},
      {"state", QMActivityView::initWithFrame(frame, 2, "备份成功"), {180, 120}, 8, 0.9},
      {"message", QMActivityView::initWithFrame(frame, std::string("unused")), {240, 140}, 8, 0.9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QMActivityView& view = *c.view;
    EXPECT_EQ(view.frame(), frame);
    EXPECT_EQ(view.layer().cornerRadius(), 10);
    EXPECT_TRUE(view.autoresizesSubviews());
    EXPECT_EQ(view.autoresizingMask(), kMargins);
    View& box = innerBox(view);
    // The inner box is centred on (160, 240), the middle of the 320 x 480 frame. For example, the
    // 240 x 140 box expects (40, 170, 240, 140).
    EXPECT_EQ(box.frame(), Rect::make(160 - c.box.width / 2, 240 - c.box.height / 2, c.box.width, c.box.height));
    EXPECT_EQ(box.backgroundColor(), Color::blackColor());
    EXPECT_EQ(box.layer().cornerRadius(), c.radius);
    EXPECT_EQ(box.alpha(), c.opacity);
  }

  auto* spinner = firstOf<ActivityIndicatorView>(innerBox(*cases[0].view));
  ASSERT_NE(spinner, nullptr);
  // (45, 45) is the middle of the 90 x 90 box.
  EXPECT_EQ(spinner->center(), (Point{45, 45}));
  EXPECT_TRUE(spinner->isAnimating());
  EXPECT_EQ(spinner->activityIndicatorViewStyle(), ActivityIndicatorViewStyle::WhiteLarge);
  EXPECT_EQ(firstOf<Label>(innerBox(*cases[0].view)), nullptr);

  Label* loading = firstOf<Label>(innerBox(*cases[1].view));
  ASSERT_NE(loading, nullptr);
  EXPECT_EQ(loading->frame(), Rect::make(0, 65, 90, 25));
  EXPECT_EQ(loading->text(), "正在加载...") << "the application's string table";
  EXPECT_EQ(loading->font(), Font::boldSystemFontOfSize(14));
  EXPECT_EQ(loading->textColor(), Color::whiteColor());
  EXPECT_EQ(loading->textAlignment(), TextAlignment::Center);

  View& stateBox = innerBox(*cases[2].view);
  auto* icon = firstOf<ImageView>(stateBox);
  ASSERT_NE(icon, nullptr);
  ASSERT_NE(icon->image(), nullptr);
  EXPECT_EQ(icon->image(), imageNamed("successIcon.png"));
  EXPECT_EQ(icon->center(), (Point{90, 40}));
  Label* stateLabel = firstOf<Label>(stateBox);
  EXPECT_EQ(stateLabel->frame(), Rect::make(10, 60, 160, 60));
  EXPECT_EQ(stateLabel->text(), "备份成功");
  EXPECT_EQ(stateLabel->numberOfLines(), 3u);
  EXPECT_EQ(stateLabel->lineBreakMode(), LineBreakMode::WordWrap);
  // State 1 gives the error icon, and state 0 adds no image view at all.
  EXPECT_EQ(firstOf<ImageView>(innerBox(*QMActivityView::initWithFrame(frame, 1, "x")))->image(),
            imageNamed("errorIcon.png"));
  EXPECT_EQ(firstOf<ImageView>(innerBox(*QMActivityView::initWithFrame(frame, 0, "x"))), nullptr) << "no image";

  QMActivityView& progress = *cases[3].view;
  // Only the message initialiser keeps its inner box as `contantview`. The no-label view checks
  // below that it is null there.
  ASSERT_EQ(progress.contantview().get(), &innerBox(progress));
  ASSERT_TRUE(progress.firstLabel() && progress.secondLabel());
  EXPECT_EQ(progress.firstLabel()->frame(), Rect::make(10, 75, 220, 30));
  EXPECT_EQ(progress.secondLabel()->frame(), Rect::make(10, 100, 220, 30));
  EXPECT_EQ(progress.firstLabel()->text(), "正在准备同步 不要退出");
  EXPECT_EQ(progress.secondLabel()->text(), "请稍后.....");
  EXPECT_EQ(progress.firstLabel()->font(), Font::boldSystemFontOfSize(16));
  // 140 / 3 is about 46.67, one third of the box's height.
  EXPECT_EQ(firstOf<ActivityIndicatorView>(*progress.contantview())->center(), (Point{120, 140.0 / 3}));
  EXPECT_EQ(cases[0].view->contantview(), nullptr) << "only the progress box is kept";

  // The idiom is changed on the shared device, so it is reset right after the single tablet check.
  Device::current().setUserInterfaceIdiom(UserInterfaceIdiom::Pad);
  EXPECT_EQ(QMActivityView::initWithFrame(frame, std::string())->autoresizingMask(),
            kMargins | kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight)
      << "all six flexible on a tablet";
  Device::current().reset();
  Locale::setPreferredLanguages({});
}

TEST_F(QMActivityViewTest, TheNibHoldsTwoBoxesWithTheirPartsByTag) {
  // The nib has to be registered before this point, otherwise loading finds nothing.
  ASSERT_TRUE(Nib::exists("QMActivityView")) << "registered by the application's registering call";
  auto objects = Nib::loadNibNamed("QMActivityView", nullptr);
  ASSERT_EQ(objects.size(), 2u);
  auto spinnerBox = std::dynamic_pointer_cast<View>(objects[0]);
  auto messageBox = std::dynamic_pointer_cast<View>(objects[1]);
  ASSERT_TRUE(spinnerBox && messageBox);
  EXPECT_NE(dynamic_cast<ActivityIndicatorView*>(spinnerBox->viewWithTag(20)), nullptr);
  EXPECT_NE(dynamic_cast<Label*>(spinnerBox->viewWithTag(21)), nullptr);
  EXPECT_NE(dynamic_cast<ImageView*>(spinnerBox->viewWithTag(22)), nullptr);
  EXPECT_NE(dynamic_cast<ImageView*>(messageBox->viewWithTag(20)), nullptr);
  EXPECT_NE(dynamic_cast<Label*>(messageBox->viewWithTag(21)), nullptr);
  // Tag 22, the result icon, exists only in object 0.
  EXPECT_EQ(messageBox->viewWithTag(22), nullptr);
}

TEST_F(QMActivityViewTest, AShortActivityMessageNarrowsTheBoxAndStaysUntilHidden) {
  QMActivityView::showActivityMessage("备份中");
  ui.settle();
  ASSERT_TRUE(showing());
  auto layer = QMActivityView::sharedBackgroundView();
  EXPECT_EQ(layer->frame(), ui.window().bounds());
  EXPECT_EQ(layer->backgroundColor(), Color::white(0, 0.6));
  View* box = shownBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box, QMActivityView::sharedActivityView().get());
  // "备份中" is three UTF-16 units and measures narrower than the 150-point label, so the box is 15 x
  // 3 + 85 = 130 wide.
  EXPECT_EQ(box->frame().size.width, 15 * 3 + 85) << "130 points for three UTF-16 units";
  EXPECT_EQ(box->center(), layer->center());
  EXPECT_EQ(box->layer().cornerRadius(), 8);
  EXPECT_TRUE(box->layer().masksToBounds());
  EXPECT_TRUE(dynamic_cast<ActivityIndicatorView*>(box->viewWithTag(20))->isAnimating());
  EXPECT_EQ(label(*box)->text(), "备份中");
  // Thirty seconds pass and the layer stays, because no removal is scheduled for an activity
  // message.
  ui.advance(30);
  EXPECT_TRUE(showing()) << "no timer of its own";

  QMActivityView::hideActivityMessage();
  EXPECT_FALSE(showing());
}

// A message that is not narrower than the label leaves the nib's box width of 200 unchanged.
TEST_F(QMActivityViewTest, AMessageAsWideAsItsLabelKeepsTheBox) {
  // 20 wide units of 15 points: 300, wider than the 150-point label.
  const std::string wide = "一二三四五六七八九十一二三四五六七八九十";
  QMActivityView::showActivityMessage(wide);
  ui.settle();
  ASSERT_NE(shownBox(), nullptr);
  EXPECT_EQ(shownBox()->frame().size.width, 200);
}

TEST_F(QMActivityViewTest, TheSpinnerBoxTurnsIntoASuccessOrAFailureAndLeavesAfterItsDelay) {
  QMActivityView::hideActivitySuccessMessage("ok");
  QMActivityView::hideActivityFaildMessage("no");
  ui.settle();
  // With no shared box yet, both hide calls have nothing to act on, and the layer stays null.
  EXPECT_EQ(QMActivityView::sharedBackgroundView(), nullptr) << "nothing before any message";

  QMActivityView::showActivityMessage("上传");
  ui.settle();
  View* box = shownBox();
  ASSERT_NE(box, nullptr);
  QMActivityView::hideActivitySuccessMessage("完成");
  // Checked before settling: the change is queued on the main queue, so the spinner is still
  // running at this point.
  EXPECT_TRUE(dynamic_cast<ActivityIndicatorView*>(box->viewWithTag(20))->isAnimating()) << "queued on the main queue";
  ui.settle();
  EXPECT_FALSE(dynamic_cast<ActivityIndicatorView*>(box->viewWithTag(20))->isAnimating());
  EXPECT_TRUE(box->viewWithTag(20)->isHidden());
  auto* icon = dynamic_cast<ImageView*>(box->viewWithTag(22));
  EXPECT_FALSE(icon->isHidden());
  EXPECT_EQ(icon->image(), imageNamed("icon_successful"));
  EXPECT_EQ(label(*box)->text(), "完成");
  // The success delay is a fixed 0.8 s, so the layer is still there at 0.79 s and gone at 0.81 s.
  ui.advance(0.79);
  EXPECT_TRUE(showing());
  ui.advance(0.02);
  EXPECT_FALSE(showing()) << "0.8 s later";

  // A failure wider than twice the label (300) in the system font of 12,
  // removed after 0.1 s per unit.
  const std::string wide = "一二三四五六七八九十一二三四五六七八九十一二三";  // 23 units, 315 measured (the first line)
  QMActivityView::showActivityMessage("上传");
  ui.settle();
  box = shownBox();
  QMActivityView::hideActivityFaildMessage(wide);
  ui.settle();
  EXPECT_EQ(dynamic_cast<ImageView*>(box->viewWithTag(22))->image(), imageNamed("icon_error_01"));
  EXPECT_EQ(label(*box)->font(), Font::systemFontOfSize(12));
  // The removal comes at 2.3 s: the layer is still shown at 2.29 s and gone at 2.31 s.
  ui.advance(2.29);
  EXPECT_TRUE(showing());
  ui.advance(0.02);
  EXPECT_FALSE(showing());

  // Afterwards they act on the last box, shown or not.
  QMActivityView::hideActivitySuccessMessage("again");
  // The class still holds the box after its layer has gone, so the label updates even though
  // nothing is on screen.
  ui.settle();
  EXPECT_EQ(label(*box)->text(), "again");
}

TEST_F(QMActivityViewTest, AMessageStaysForItsDelay) {
  struct Case {
    std::string message;
    double stays;
  };
  // 30 units give 3.0 s. "abcde" gives 0.5 s, which is below the 0.8 s floor, so it stays 0.8 s.
  // The empty string also stays 0.8 s.
  const Case cases[] = {{std::string(30, 'a'), 3.0}, {"abcde", 0.8}, {"", 0.8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_DOUBLE_EQ(QMActivityView::messageDelay(c.message), c.stays);
    QMActivityView::showFaildMessage(c.message);
    ui.settle();
    ui.advance(c.stays - 0.01);
    EXPECT_TRUE(showing());
    ui.advance(0.02);
    EXPECT_FALSE(showing());
  }
  // 1.5 is a double, so the delay overload is chosen; an int would select the icon-type overload
  // used below.
  QMActivityView::showMessage("abc", 1.5);
  ui.advance(1.49);
  EXPECT_TRUE(showing());
  ui.advance(0.02);
  EXPECT_FALSE(showing()) << "the given delay";
}

TEST_F(QMActivityViewTest, TheIconByTypeAndTheWidthRulesOfAMessage) {
  struct Case {
    int type;
    const char* icon;
  };
  for (const Case& c : {Case{0, "icon_error_01"}, Case{1, "icon_error_02"}, Case{2, "icon_successful"},
                        Case{3, "icon_x"}}) {
    SCOPED_TRACE(c.type);
    QMActivityView::showMessage("abc", c.type);
    ui.settle();
    View* box = shownBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(QMActivityView::sharedBackgroundView()->backgroundColor(), Color::white(0, 0.3));
    auto* icon = dynamic_cast<ImageView*>(box->viewWithTag(20));
    EXPECT_FALSE(icon->isHidden());
    EXPECT_EQ(icon->image(), imageNamed(c.icon));
    // "abc" measures 22.5 and is narrower than the label, so the box is 107.5 wide.
    EXPECT_EQ(box->frame().size.width, 22.5 + 85) << "the measured width + 85";
  }
  // Checked without settling, so `showMessage` must attach its box at once.
  QMActivityView::showSuccessMessage("x");
  EXPECT_EQ(dynamic_cast<ImageView*>(shownBox()->viewWithTag(20))->image(), imageNamed("icon_successful"));
  QMActivityView::showErrorMessage("x");
  EXPECT_EQ(dynamic_cast<ImageView*>(shownBox()->viewWithTag(20))->image(), imageNamed("icon_x"));

  // Any other type: the text alone over the whole box.
  const std::string middle = "一二三四五六七八九十一二三四五六七八九十";  // 300: neither rule
  // Type 7 has no icon: the icon view hides and the label spans the whole box. The message's 300
  // is neither narrower than the label nor wider than 300, so the width stays 200 and the font
  // stays 15.
  QMActivityView::showMessage(middle, 7);
  ui.settle();
  View* box = shownBox();
  EXPECT_TRUE(box->viewWithTag(20)->isHidden());
  EXPECT_EQ(label(*box)->frame(), box->bounds());
  EXPECT_EQ(box->frame().size.width, 200);
  EXPECT_EQ(label(*box)->font(), Font::systemFontOfSize(15));

  const std::string wide = "一二三四五六七八九十一二三四五六七八九十一二三";  // 315 > 2 x 150
  // 315 exceeds twice the 150-point label, so the font shrinks to 11.
  QMActivityView::showMessage(wide, 2);
  ui.settle();
  EXPECT_EQ(label(*shownBox())->font(), Font::systemFontOfSize(11));
}

TEST_F(QMActivityViewTest, ANewMessageReplacesTheShownOneAndTheOldTimerRemovesNothing) {
  // The first layer is due to go at 0.8 s. It is replaced at 0.5 s by a 20-unit message lasting 2
  // s.
  QMActivityView::showFaildMessage("abcde");  // 0.8 s
  ui.settle();
  auto first = QMActivityView::sharedBackgroundView();
  ui.advance(0.5);
  QMActivityView::showSuccessMessage(std::string(20, 'b'));  // 2 s
  ui.settle();
  auto second = QMActivityView::sharedBackgroundView();
  EXPECT_NE(first, second);
  EXPECT_EQ(first->superview(), nullptr) << "replaced at once";
  // The new layer is the window's frontmost subview.
  EXPECT_EQ(ui.window().subviews().back(), second);
  // The first message's timer fires at a total of 1.0 s. It removes only its own layer, which is
  // already gone, so the second layer stays.
  ui.advance(0.5);  // the first message's timer fires
  EXPECT_EQ(second->superview(), &ui.window());
  // The second layer was shown at 0.5 s, so it is still there at 1.99 s after that point and gone
  // at 2.01 s.
  ui.advance(1.49);
  EXPECT_EQ(second->superview(), &ui.window());
  ui.advance(0.02);
  EXPECT_EQ(second->superview(), nullptr);
}

TEST_F(QMActivityViewTest, TheBoxTurnsToTheDeviceOrientation) {
  struct Case {
    DeviceOrientation orientation;
    double angle;
  };
  // Only the two landscape orientations rotate the box. Portrait and face-up leave it unrotated.
  for (const Case& c : {Case{DeviceOrientation::LandscapeLeft, std::numbers::pi / 2},
                        Case{DeviceOrientation::LandscapeRight, -std::numbers::pi / 2},
                        Case{DeviceOrientation::Portrait, 0}, Case{DeviceOrientation::FaceUp, 0}}) {
    SCOPED_TRACE(static_cast<int>(c.orientation));
    setDeviceOrientation(c.orientation);
    QMActivityView::showActivityMessage("a");
    EXPECT_EQ(shownBox()->transform(), AffineTransform::rotation(c.angle));
    QMActivityView::showMessage("a", 2);
    EXPECT_EQ(shownBox()->transform(), AffineTransform::rotation(c.angle));
  }
}

TEST_F(QMActivityViewTest, WithoutAWindowNothingIsShown) {
  // With no application delegate there is no key window, so neither call creates a shared layer.
  Application::shared().setDelegate(nullptr);
  QMActivityView::showActivityMessage("a");
  QMActivityView::showMessage("a", 2);
  ui.settle();
  EXPECT_EQ(QMActivityView::sharedBackgroundView(), nullptr);
}

TEST_F(QMActivityViewTest, ReplacingTheSharedPairRemovesTheOldOnes) {
  auto layer = std::make_shared<View>(Rect::make(0, 0, 100, 200));
  auto box = std::make_shared<View>(Rect::make(0, 0, 10, 10));
  // The box is placed in the layer at the layer's centre: a 100 x 200 layer puts it at (50, 100).
  QMActivityView::setSharedActivityView(box, layer);
  EXPECT_EQ(box->superview(), layer.get());
  EXPECT_EQ(box->center(), (Point{50, 100}));
  ui.window().addSubview(layer);

  auto box2 = std::make_shared<View>(Rect::make(0, 0, 10, 10));
  // Replacing only the box detaches the old box and keeps the layer in place. Replacing the layer
  // takes the old layer off its window.
  QMActivityView::setSharedActivityView(box2, layer);
  EXPECT_EQ(box->superview(), nullptr) << "the old box leaves";
  EXPECT_EQ(layer->superview(), &ui.window()) << "the same layer stays";
  auto layer2 = std::make_shared<View>(Rect::make(0, 0, 100, 200));
  QMActivityView::setSharedActivityView(box2, layer2);
  EXPECT_EQ(layer->superview(), nullptr) << "the old layer leaves";
  EXPECT_EQ(QMActivityView::sharedBackgroundView(), layer2);
}
