/*
 * Tests the check button's tap, code and image behaviour under a UI driver, with the device system
 * version swapped for each test. A counting delegate records the selected state it sees on each
 * call. bounceFrom reads the spring animation recorded for the button to learn which scale the
 * bounce started from.
 */
#include "app/View/PXCheckButton.h"

#include <gtest/gtest.h>

#include "app/View/QMAppInterface.h"
#include "platform/foundation/device.h"
#include "platform/image/named_images.h"
#include "platform/ui/ui_driver.h"
#include "platform/ui/view_animation.h"

using namespace platform;

namespace {

class CountingDelegate : public PXCheckButtonDelegate {
 public:
  void checkButtonValueChanged(PXCheckButton& button) override { states.push_back(button.isSelected()); }
  std::vector<bool> states;
};

// Restores the previous system name and version on destruction, so one test's version cannot carry
// over into the next.
class ScopedSystemVersion {
 public:
  explicit ScopedSystemVersion(std::string version)
      : name_(Device::current().systemName()), old_(Device::current().systemVersion()) {
    Device::current().setSystem(name_, std::move(version));
  }
  ~ScopedSystemVersion() { Device::current().setSystem(name_, old_); }

 private:
  std::string name_, old_;
};

// The bounce of the running spring animation of `button`: the scale it
// jumped to, or 0 when none runs.
double bounceFrom(const PXCheckButton& button) {
  for (const auto& a : ViewAnimation::runningFor(&button)) {
    // Only spring animations count. The first one found must also have the 0.35 s, damping 0.5,
    // velocity 1 and ease-out settings.
    if (a->kind != ViewAnimationRecord::Kind::Spring) continue;
    EXPECT_EQ(a->duration, 0.35);
    EXPECT_EQ(a->springDamping, 0.5);
    EXPECT_EQ(a->springVelocity, 1.0);
    EXPECT_NE(a->options & kViewAnimationOptionCurveEaseOut, 0u);
    const auto* change = a->changeOf(&button, "transform");
    // A spring with no transform change counts as no bounce.
    if (!change) return 0;
    EXPECT_EQ(std::get<AffineTransform>(change->to), AffineTransform::identity());
    // For a uniform scale, the a component is the scale factor itself.
    return std::get<AffineTransform>(change->from).a;
  }
  return 0;
}

}  // namespace

TEST(PXCheckButtonTest, ATapTogglesBouncesAndTellsTheDelegateCodeTellsNobody) {
  UiDriver ui;
  QMRegisterAppInterface();
  ScopedSystemVersion version("8.1");
  auto button = std::make_shared<PXCheckButton>(Rect::make(10, 10, 47, 47));
  auto delegate = std::make_shared<CountingDelegate>();
  button->setDelegate(delegate);
  ui.window().addSubview(button);
  EXPECT_EQ(button->type(), 1u);
  EXPECT_EQ(button->imageForState(kControlStateNormal), imageNamed("grid_selection_unchecked"));
  EXPECT_EQ(button->imageForState(kControlStateSelected), imageNamed("grid_selection_checked"));

  ui.tap(*button);
  EXPECT_TRUE(button->isSelected());
  EXPECT_EQ(bounceFrom(*button), 0.2);
  // The view's transform already reads as the identity once the animation is set up. Only the
  // recorded from-value shows the 0.2.
  EXPECT_EQ(button->transform(), AffineTransform::identity()) << "springs back to the identity";
  // Letting the bounce finish before the next tap leaves only the new animation running.
  ui.advance(kPXCheckButtonBounceDuration);
  ui.tap(*button);
  EXPECT_FALSE(button->isSelected());
  EXPECT_EQ(bounceFrom(*button), 1.5);
  EXPECT_EQ(delegate->states, (std::vector<bool>{true, false}));
  ui.advance(kPXCheckButtonBounceDuration);

  button->setSelected(true);
  EXPECT_TRUE(button->isSelected());
  EXPECT_EQ(bounceFrom(*button), 0.2) << "code bounces too";
  ui.advance(kPXCheckButtonBounceDuration);
  button->setSelected(true);
  EXPECT_EQ(bounceFrom(*button), 0) << "the same state plays nothing";
  EXPECT_EQ(delegate->states.size(), 2u) << "code tells nobody";
}

TEST(PXCheckButtonTest, NoBounceWithoutTheFlagOrBelowSeven) {
  UiDriver ui;
  const struct {
    const char* version;
    bool flag;
    double from;
  } cases[] = {{"6.1", true, 0}, {"7.0", true, 0.2}, {"10.0", true, 0.2}, {"8.1", false, 0}};
  for (const auto& c : cases) {
    ScopedSystemVersion version(c.version);
    auto button = std::make_shared<PXCheckButton>(Rect::make(0, 0, 47, 47));
    ui.window().addSubview(button);
    button->setSwitchStateNeedAnimation(c.flag);
    button->setSelected(true);
    EXPECT_TRUE(button->isSelected());
    EXPECT_EQ(bounceFrom(*button), c.from) << c.version << " " << c.flag;
    ui.advance(kPXCheckButtonBounceDuration);
    // Removing each button leaves only the current case's button in the window.
    button->removeFromSuperview();
  }
}

TEST(PXCheckButtonTest, TypesPickTheirImagesAndSetCheckOnlyTheNormalOne) {
  QMRegisterAppInterface();
  PXCheckButton button;
  // Confirms the images loaded, so the equality checks below don't just compare null with null.
  ASSERT_NE(imageNamed("grid_event_unchecked"), nullptr);
  button.setType(0);
  EXPECT_EQ(button.imageForState(kControlStateNormal), imageNamed("grid_event_unchecked"));
  EXPECT_EQ(button.imageForState(kControlStateSelected), imageNamed("grid_event_checked"));
  // Type 2 matches neither branch, so the event images stay.
  button.setType(2);
  EXPECT_EQ(button.imageForState(kControlStateNormal), imageNamed("grid_event_unchecked")) << "kept";
  button.setCheck(true);
  EXPECT_EQ(button.imageForState(kControlStateNormal), imageNamed("grid_selection_checked"));
  // setCheck leaves the selected-state image of the event type untouched.
  EXPECT_EQ(button.imageForState(kControlStateSelected), imageNamed("grid_event_checked"));
  button.setCheck(false);
  EXPECT_EQ(button.imageForState(kControlStateNormal), imageNamed("grid_selection_unchecked"));
}
