/*
 * Tests UiDriver on a 320x480 phone screen: why a tap fails on a view a person could not reach,
 * queries by class, tag, label and text, and the text of `dump`. Each test builds its views in the
 * driver's window. The failure messages give frames and the tap point in screen points. Those
 * points follow from the views' frames.
 */
#include "platform/ui/ui_driver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/ui/gesture_recognizer.h"

using namespace platform;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// A view that shows a text, as labels and buttons do.
class DriverLabel : public View {
 public:
  // Its `displayedText` is what `withText`, `oneWithText` and the `text=` part of `dump` and
  // `describe` read.
  DriverLabel(const Rect& frame, std::string text) : View(frame), text_(std::move(text)) {}
  std::string displayedText() const override { return text_; }

 private:
  std::string text_;
};

class UiDriverTest : public ::testing::Test {
 protected:
  // The 320x480 profile gives the window frame {{0, 0}, {320, 480}} that the expected dumps and
  // messages show.
  UiDriver ui{ScreenProfile::phone320x480};

  // Returns the UiDriverError message, or "tapped" when the tap went through; other exceptions
  // pass on to the test.
  std::string tapFailure(const View& view) {
    try {
      ui.tap(view);
    } catch (const UiDriverError& e) {
      return e.what();
    }
    return "tapped";
  }
};

}  // namespace

TEST_F(UiDriverTest, ATapOnSomethingAPersonCouldNotReachFailsNamingWhy) {
  auto button = std::make_shared<DriverLabel>(Rect::make(20, 100, 100, 44), "OK");
  button->setTag(7);
  int taps = 0;
  button->addGestureRecognizer(std::make_shared<TapGestureRecognizer>([&](GestureRecognizer&) { ++taps; }));
  ui.window().addSubview(button);
  ui.tap(*button);
  EXPECT_EQ(taps, 1);

  auto cover = std::make_shared<View>(Rect::make(0, 80, 320, 100));
  cover->setAccessibilityLabel("dimming layer");
  ui.window().addSubview(cover);
  // {70, 122} is the button's centre, (20 + 100/2, 100 + 44/2). The cover spans y 80 to 180, so it
  // lies over that point.
  EXPECT_EQ(tapFailure(*button),
            "cannot reach DriverLabel tag=7 text=\"OK\" {{20, 100}, {100, 44}} at {70, 122}: covered by View "
            "label=\"dimming layer\" {{0, 80}, {320, 100}}");
  cover->removeFromSuperview();

  struct Case {
    const char* what;
    std::function<void()> change;
    std::function<void()> undo;
    const char* message;
  };
  auto holder = std::make_shared<View>(Rect::make(0, 0, 320, 200));
  ui.window().addSubview(holder);
  // The holder sits at the window's origin, so moving the button into it leaves its screen frame
  // and tap point unchanged.
  holder->addSubview(button);
  // In the clipped case, the holder's centre stays at y 100, so the frame printed starts at 100 −
  // 110/2 = 45. The tap point's y of 122 in the holder's bounds lies past their height of 110.
  // Outside the window, the tap point's y is 400 + 122 = 522, past the screen's 480.
  const Case cases[] = {
      {"hidden", [&] { button->setHidden(true); }, [&] { button->setHidden(false); }, ": hidden (it)"},
      {"ancestor hidden", [&] { holder->setHidden(true); }, [&] { holder->setHidden(false); },
       ": hidden (View {{0, 0}, {320, 200}})"},
      {"transparent", [&] { button->setAlpha(0); }, [&] { button->setAlpha(1); }, ": transparent (it)"},
      {"disabled", [&] { holder->setUserInteractionEnabled(false); }, [&] { holder->setUserInteractionEnabled(true); },
       ": disabled, no user interaction (View"},
      {"clipped by an ancestor", [&] { holder->setBounds(Rect::make(0, 0, 320, 110)); },
       [&] { holder->setBounds(Rect::make(0, 0, 320, 200)); }, ": outside View {{0, 45}, {320, 110}}"},
      {"outside the window", [&] { holder->setFrame(Rect::make(0, 400, 320, 200)); },
       [&] { holder->setFrame(Rect::make(0, 0, 320, 200)); }, "at {70, 522}: outside the window"},
      {"not in a window", [&] { holder->removeFromSuperview(); }, [&] { ui.window().addSubview(holder); },
       ": it is not in a window"},
      {"window hidden", [&] { ui.window().setHidden(true); }, [&] { ui.window().makeKeyAndVisible(); },
       ": its window is hidden"},
  };
  // Each case must fail with its message, then succeed once undone. This also proves that the undo
  // restores reachability before the next case starts.
  for (const Case& c : cases) {
    c.change();
    EXPECT_THAT(tapFailure(*button), HasSubstr(c.message)) << c.what;
    c.undo();
    EXPECT_EQ(tapFailure(*button), "tapped") << c.what;
  }
  // One tap from the first `ui.tap`, plus one for each undone case. The covered and failing taps
  // add none.
  EXPECT_EQ(taps, 1 + std::size(cases));

  // A window above covers too.
  auto alert = std::make_shared<Window>();
  // At alert level, the new window lies in front and fills the screen, so it covers the button's
  // centre.
  alert->setWindowLevel(kWindowLevelAlert);
  alert->makeKeyAndVisible();
  EXPECT_THAT(tapFailure(*button), HasSubstr("covered by Window {{0, 0}, {320, 480}}"));
}

TEST_F(UiDriverTest, QueriesByClassTagLabelAndText) {
  auto panel = std::make_shared<View>(Rect::make(0, 0, 320, 100));
  auto title = std::make_shared<DriverLabel>(Rect::make(10, 10, 100, 20), "Photos");
  auto badge = std::make_shared<DriverLabel>(Rect::make(110, 10, 20, 20), "3");
  // The badge is hidden, but queries still include it.
  badge->setTag(3355153);
  badge->setHidden(true);
  panel->setAccessibilityLabel("header");
  ui.window().addSubview(panel);
  panel->addSubview(title);
  panel->addSubview(badge);

  // Pre-order visiting follows subview order, so the title comes before the badge.
  EXPECT_THAT(ui.find<DriverLabel>(), ElementsAre(title.get(), badge.get()));
  EXPECT_EQ(&ui.oneWithTag(3355153), badge.get()) << "hidden views are found";
  EXPECT_EQ(&ui.oneWithLabel("header"), panel.get());
  EXPECT_EQ(&ui.oneWithText("Photos"), title.get());
  EXPECT_TRUE(ui.withText("Videos").empty());
  // Two DriverLabels match, so `one` fails.
  EXPECT_THROW(ui.one<DriverLabel>(), UiDriverError);
  try {
    ui.oneWithText("Videos");
    ADD_FAILURE();
  } catch (const UiDriverError& e) {
    // The message is followed by the dump of the tree.
    EXPECT_THAT(e.what(), HasSubstr("no view with text \"Videos\" in:\nWindow"));
  }
  badge->removeFromSuperview();
  EXPECT_EQ(&ui.one<DriverLabel>(), title.get());
}

TEST_F(UiDriverTest, DumpOfASmallTree) {
  auto panel = std::make_shared<View>(Rect::make(0, 0, 320, 100));
  panel->setClipsToBounds(true);
  auto title = std::make_shared<DriverLabel>(Rect::make(10, 10, 100, 20), "Photos");
  title->setAccessibilityLabel("title");
  title->setAlpha(0.5);
  auto badge = std::make_shared<DriverLabel>(Rect::make(110, 10, 20, 20), "3");
  badge->setTag(7);
  auto gone = std::make_shared<View>(Rect::make(0, 0, 5, 5));
  // A hidden view and its subtree are left out of the dump.
  gone->setHidden(true);
  ui.window().addSubview(panel);
  panel->addSubview(title);
  panel->addSubview(badge);
  panel->addSubview(gone);
  // The frame in the dump is the target centre, (200 − 10, 20 − 10). The layer runs from the old
  // centre, (110 + 10, 10 + 10). No virtual time has passed, so the whole duration is left.
  View::animateWithDuration(kAlertAnimationDuration, [&] { badge->setCenter({200, 20}); });
  EXPECT_EQ(ui.dump(),
            "Window {{0, 0}, {320, 480}} key\n"
            "  View {{0, 0}, {320, 100}} clips\n"
            "    DriverLabel label=\"title\" text=\"Photos\" {{10, 10}, {100, 20}} alpha=0.5\n"
            "    DriverLabel tag=7 text=\"3\" {{190, 10}, {20, 20}}\n"
            "      ~ basic position from {120, 20} to {200, 20} (0.2s left)\n");
  // After the animation's full duration, its layer line is gone. The static dump starts at the
  // view given, without the window.
  ui.advance(kAlertAnimationDuration);
  EXPECT_EQ(UiDriver::dump(*badge), "DriverLabel tag=7 text=\"3\" {{190, 10}, {20, 20}}\n");
}
