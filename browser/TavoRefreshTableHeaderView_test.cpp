/*
 * Drives the refresh header through a real scroll view in a window. The fixture builds a 375×600
 * list with 2000 points of content. The header sits 200 points tall directly above the content. A
 * Host forwards the list's drag start, scrolls and lift to the header and answers whether it is
 * loading. Each test pulls through the UI driver and checks the header's state, the indicator's
 * stripes and progress, and the list's top inset.
 */
#include "browser/TavoRefreshTableHeaderView.h"

#include <gtest/gtest.h>

#include "platform/ui/durations.h"
#include "platform/ui/ui_driver.h"
#include "platform/ui/window.h"

namespace {

using platform::Point;

// A host as the list screens are: it forwards the scroll events to the
// header and says whether it is loading.
class Host : public platform::ScrollViewDelegate, public TavoRefreshTableHeaderDelegate {
 public:
  // The header under test, held here so the forwarding overrides can reach it.
  std::shared_ptr<TavoRefreshTableHeaderView> header;
  // Read by the header on each change; true from a trigger until a test clears it.
  bool loading = false;
  int triggers = 0;

  // Counts triggers and starts loading at once, so later pulls meet a loading host and cannot
  // trigger a second reload.
  void tavoRefreshTableHeaderDidTriggerRefresh(TavoRefreshTableHeaderView&) override {
    ++triggers;
    loading = true;
  }
  bool tavoRefreshTableHeaderDataSourceIsLoading(TavoRefreshTableHeaderView&) override { return loading; }
  // Begin, scroll and lift are forwarded in the order the list reports them; the header depends on
  // the begin arriving before the scrolls.
  void scrollViewWillBeginDragging(platform::ScrollView& s) override { header->tavoRefreshScrollViewWillBeginScroll(s); }
  void scrollViewDidScroll(platform::ScrollView& s) override { header->tavoRefreshScrollViewDidScroll(s); }
  void scrollViewDidEndDragging(platform::ScrollView& s, bool) override { header->tavoRefreshScrollViewDidEndDragging(s); }
};

class TavoRefreshTableHeaderViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    list_ = std::make_shared<platform::ScrollView>(platform::Rect::make(0, 0, 375, 600));
    list_->setContentSize({375, 2000});
    host_ = std::make_shared<Host>();
    // The frame at y −200 puts the header just above the content, where a pull uncovers it.
    host_->header = std::make_shared<TavoRefreshTableHeaderView>(platform::Rect::make(0, -200, 375, 200));
    // The shared host becomes the header's weak delegate; the fixture's host_ keeps it alive.
    host_->header->setDelegate(host_);
    list_->setDelegate(host_);
    list_->addSubview(host_->header);
    ui_.window().addSubview(list_);
    ui_.settle();
  }
  // A pull of `distance` points past the top (the finger moves twice as far
  // against the edge's resistance), lifted at rest.
  void pull(double distance) { ui_.drag(*list_, Point{0, 2 * distance}); }
  // Long enough for the spring back and the inset animations to finish.
  void rest() { ui_.advance(platform::kScrollDecelerationDuration); }
  TavoRefreshTableHeaderView& header() { return *host_->header; }

  platform::UiDriver ui_;
  std::shared_ptr<platform::ScrollView> list_;
  std::shared_ptr<Host> host_;
};

TEST_F(TavoRefreshTableHeaderViewTest, APullTriggersFromSixtyFivePointsAndMovesTheStripesOnTheWay) {
  struct Case {
    double pull;
    bool triggers;
  };
  // Cases around the 65-point trigger: 64 stays normal, 65 and more trigger. Every case is above
  // the 15-point progress threshold.
  for (const Case c : {Case{40, false}, Case{64, false}, Case{65, true}, Case{100, true}}) {
    SCOPED_TRACE(c.pull);
    // Takes the previous case's list out of the window before SetUp builds a fresh list, header
    // and host for this case.
    list_->removeFromSuperview();
    SetUp();
    EXPECT_EQ(header().state(), TavoRefreshNormal);
    const double stripes = header().indicator()->stripeOffset();
    // A finger move of twice the pull leaves the offset at −pull. For example, 130 points of
    // finger give an offset of −65.
    ui_.drag(*list_, Point{0, 2 * c.pull});
    EXPECT_EQ(list_->contentOffset().y, -c.pull) << "the finger lifts at the pull";
    EXPECT_NE(header().indicator()->stripeOffset(), stripes) << "the stripes follow the pull";
    // Past the progress threshold the indicator's progress is the pull itself, so 40 gives 40.
    EXPECT_EQ(header().indicator()->progress(), c.pull);
    EXPECT_EQ(host_->triggers, c.triggers ? 1 : 0);
    EXPECT_EQ(header().state(), c.triggers ? TavoRefreshLoading : TavoRefreshNormal);
    EXPECT_EQ(header().indicator()->isAnimating(), c.triggers);
    EXPECT_EQ(list_->contentInset().top, c.triggers ? kTavoRefreshLoadingInset : 0);
  }
}

TEST_F(TavoRefreshTableHeaderViewTest, PullingPastTheTriggerAndBackUnderItReturnsToNormal) {
  // The finger goes 100 points down, then back to 30, and lifts there.
  std::vector<platform::PanSample> samples;
  // Twenty steps of 10 points take the finger to 200, a pull of 100, which passes the trigger and
  // makes the state pulling.
  for (int i = 1; i <= 20; ++i) samples.push_back({Point{0, 10.0 * i}, 1.0 / 60});
  // Fourteen steps back leave the finger at 60, a pull of 30. That is under the trigger, so the
  // state returns to normal and the lift there triggers nothing.
  for (int i = 1; i <= 14; ++i) samples.push_back({Point{0, 200 - 10.0 * i}, 1.0 / 60});
  ui_.pan(*list_, samples);
  EXPECT_EQ(host_->triggers, 0);
  EXPECT_EQ(header().state(), TavoRefreshNormal);
}

TEST_F(TavoRefreshTableHeaderViewTest, WhileLoadingTheInsetFollowsThePullUpToSixtyAndNoPullTriggersAgain) {
  pull(65);
  rest();
  ASSERT_EQ(header().state(), TavoRefreshLoading);
  // While loading, the inset is the pull clamped to [0, 60], so a pull of 100 still gives 60.
  pull(100);
  EXPECT_EQ(list_->contentInset().top, kTavoRefreshLoadingInset) << "a pull of 100 points keeps the inset at 60";
  EXPECT_EQ(host_->triggers, 1) << "the host is loading: no second reload";
  EXPECT_EQ(header().state(), TavoRefreshLoading) << "a drag while the host loads leaves the state";
  rest();
  // An offset of 300 is a pull of −300, which clamps to an inset of 0.
  ui_.scrollTo(*list_, Point{0, 300});
  EXPECT_EQ(list_->contentInset().top, 0) << "scrolled up past the top the header gives way";
}

TEST_F(TavoRefreshTableHeaderViewTest, TheEndOfLoadingTakesTheInsetBackAndStopsTheIndicatorLater) {
  pull(70);
  rest();
  ASSERT_EQ(header().state(), TavoRefreshLoading);
  EXPECT_EQ(list_->contentInset().top, kTavoRefreshLoadingInset) << "held while loading";
  EXPECT_EQ(list_->contentOffset().y, -kTavoRefreshLoadingInset) << "the header stays in view";
  host_->loading = false;
  // Called directly, as a host would after its reload; the host already reports not loading.
  header().tavoRefreshScrollViewDataSourceDidFinishedLoading(*list_);
  // 0.3 s covers both the inset animation and the indicator's 0.2 s delayed stop.
  ui_.advance(kTavoRefreshInsetOutDuration);
  EXPECT_EQ(list_->contentInset().top, 0) << "back to 0 within 0.3 s";
  EXPECT_EQ(list_->contentOffset().y, 0);
  EXPECT_FALSE(header().indicator()->isAnimating()) << "stopped 0.2 s after the end";
  EXPECT_EQ(header().state(), TavoRefreshLoading) << "loading until the next drag";

  // The next pull starts from normal.
  pull(30);
  EXPECT_EQ(header().state(), TavoRefreshNormal);
  EXPECT_EQ(host_->triggers, 1);
}

TEST_F(TavoRefreshTableHeaderViewTest, AScrollAtTheLoadingOffsetAfterTheEndDoesNotHoldTheHeaderOpenAgain) {
  pull(70);
  rest();
  ASSERT_EQ(header().state(), TavoRefreshLoading);
  // A list still at the loading offset with its inset gone, as a motion that
  // began before the end of loading leaves it.
  platform::ScrollView late(platform::Rect::make(0, 0, 375, 600));
  late.setContentSize({375, 2000});
  late.setContentOffset({0, -kTavoRefreshLoadingInset});
  // An offset of −60 is a pull of 60, inside [0, 60], so the inset becomes 60.
  header().tavoRefreshScrollViewDidScroll(late);
  EXPECT_EQ(late.contentInset().top, kTavoRefreshLoadingInset) << "while loading the header holds itself open";
  host_->loading = false;
  header().tavoRefreshScrollViewDataSourceDidFinishedLoading(*list_);
  late.setContentInset({});
  late.setContentOffset({0, -kTavoRefreshLoadingInset});
  // After the end of loading a scroll may only lower the inset, so the cleared inset stays 0
  // although the pull is 60.
  header().tavoRefreshScrollViewDidScroll(late);
  EXPECT_EQ(late.contentInset().top, 0) << "once loading ended it gives way";
  ui_.advance(kTavoRefreshInsetOutDuration);
  EXPECT_EQ(list_->contentInset().top, 0);
  EXPECT_EQ(list_->contentOffset().y, 0);
}

TEST_F(TavoRefreshTableHeaderViewTest, TheIndicatorStopsOnlyAfterItsDelay) {
  pull(70);
  // Reported right after the lift, while the list is still springing back and the inset animating
  // in.
  header().tavoRefreshScrollViewDataSourceDidFinishedLoading(*list_);  // as it springs back
  // At 0.1 s the 0.2 s delayed stop has not yet run.
  ui_.advance(kTavoRefreshIndicatorStopDelay / 2);
  EXPECT_TRUE(header().indicator()->isAnimating());
  const double before = header().indicator()->stripeOffset();
  // Three indicator timer steps with no pull: any change in the stripes comes from the running
  // animation.
  ui_.advance(kPXActivityIndicatorTimerStep * 3);
  EXPECT_NE(header().indicator()->stripeOffset(), before) << "the stripes move on their own while loading";
  ui_.advance(kTavoRefreshIndicatorStopDelay);
  EXPECT_FALSE(header().indicator()->isAnimating());
  rest();
  EXPECT_EQ(list_->contentInset().top, 0) << "a load that ends during the spring back leaves no inset";
  EXPECT_EQ(list_->contentOffset().y, 0);
}

TEST_F(TavoRefreshTableHeaderViewTest, WithoutADelegateAReleaseStillEntersLoading) {
  // An empty weak pointer: with no delegate, the header counts as not loading and has no one to
  // tell about the trigger.
  header().setDelegate({});
  pull(65);
  EXPECT_EQ(header().state(), TavoRefreshLoading);
  EXPECT_EQ(list_->contentInset().top, kTavoRefreshLoadingInset);
}

}  // namespace
