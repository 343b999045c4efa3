// The TV guide in a navigation controller of the UI model, driven through
// the UI driver on 480- and 568-point screens.
#include "share/TVViewController/QMTVUserGuideViewController.h"

#include <gtest/gtest.h>

#include "app/View/QMAppInterface.h"
#include "platform/core/main_loop.h"
#include "platform/foundation/test_support.h"
#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/ui_driver.h"
#include "service/Fieldmill/FDAnalytics.h"
#include "share/QMShareInterface.h"

using namespace platform;

namespace {

// Each test picks a screen profile through open(), since the screen height decides the layout.
// SetUp binds the main loop to the test thread and makes a temporary root.
class GuideTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MainLoop::shared().bindToCurrentThread();
    root_ = std::make_unique<TemporaryRoot>();
  }
  // Makes a fresh driver, registers the interfaces and makes the guide the navigation root.
  // Settling runs viewDidLoad and layout before any checks.
  void open(const ScreenProfile& profile) {
    ui_ = std::make_unique<UiDriver>(profile);
    QMRegisterAppInterface();
    QMRegisterShareInterface();
    guide_ = std::make_shared<QMTVUserGuideViewController>();
    nav_ = std::make_shared<NavigationController>(guide_);
    ui_->window().setRootViewController(nav_);
    ui_->settle();
  }
  void TearDown() override {
    // The guard matters because a test may call TearDown itself before gtest calls it again.
    // Resetting the application clears its record of opened URLs.
    if (ui_) ui_->window().setRootViewController(nullptr);
    ui_.reset();
    Application::shared().reset();
  }
  // The frames of page `page`'s elements (image, text, and the link when
  // there is one) in the page.
  std::vector<Rect> frames(const std::shared_ptr<View>& page) const {
    // Frames come out in subview order: image, text and then, on the first page only, the link.
    std::vector<Rect> out;
    for (const auto& v : page->subviews()) out.push_back(v->frame());
    return out;
  }

  std::unique_ptr<TemporaryRoot> root_;
  std::unique_ptr<UiDriver> ui_;
  std::shared_ptr<QMTVUserGuideViewController> guide_;
  std::shared_ptr<NavigationController> nav_;
};

TEST_F(GuideTest, TheElementsSitByTheScreenHeight) {
  struct Case {
    const ScreenProfile* profile;
    double image1, text1, link, image2, text2;
  };
  // Images of 260 × 180 and 260 × 150 (the manifest), centred.
  const Case cases[] = {
      {&ScreenProfile::phone320x568, 60, 60 + 180 + 66, 60 + 180 + 66 + 46 + 15, 130, 130 + 150 + 78},
      {&ScreenProfile::phone320x480, 25, 25 + 180 + 32, 25 + 180 + 32 + 46 + 15, 30, 30 + 150 + 42},
  };
  // Example on 568: text1 = 60 + 180 + 66 = 306 and link = 306 + 46 + 15 = 367. The column view
  // starts at the bar's bottom, and its content is two view widths wide.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.profile->name);
    open(*c.profile);
    const double w = guide_->view()->bounds().size.width;
    EXPECT_EQ(frames(guide_->firstGuideView()),
              (std::vector<Rect>{Rect::make((w - 260) / 2, c.image1, 260, 180), Rect::make(0, c.text1, w, 46),
                                 Rect::make((w - 150) / 2, c.link, 150, 40)}));
    EXPECT_EQ(frames(guide_->secondGuideView()),
              (std::vector<Rect>{Rect::make((w - 260) / 2, c.image2, 260, 150), Rect::make(0, c.text2, w, 100)}));
    const Rect bounds = guide_->view()->bounds();
    EXPECT_EQ(guide_->pageControl()->frame(), Rect::make(0, bounds.size.height - 40, bounds.size.width, 20));
    const double bar = nav_->navigationBar().frame().maxY();
    EXPECT_EQ(guide_->horizontalView()->frame(), Rect::make(0, bar, bounds.size.width, bounds.size.height - bar));
    EXPECT_EQ(guide_->horizontalView()->contentSize(), (Size{2 * bounds.size.width, bounds.size.height - bar}));
    const std::string dump = ui_->dump();
    EXPECT_NE(dump.find("只要家中的电视配备了奥瓦灵匣"), std::string::npos) << dump;
    EXPECT_NE(dump.find("了解奥瓦灵匣 >"), std::string::npos);
    EXPECT_EQ(nav_->navigationBar().topItem()->title(), "功能介绍");
    // Tearing down inside the loop lets the next profile open into a window with no root.
    TearDown();
  }
}

TEST_F(GuideTest, ThePageFollowsTheOffset) {
  open(ScreenProfile::phone320x568);
  auto& pages = *guide_->horizontalView();
  EXPECT_TRUE(pages.isPagingEnabled());
  // On a 320-wide screen the two pages make 640 points of content.
  EXPECT_EQ(pages.contentSize().width, 640);
  EXPECT_EQ(guide_->pageControl()->numberOfPages(), 2);

  // A half swipe springs back: the first dot stays current.
  ui_->drag(pages, {-100, 0});
  // A drag of −100 springs back to offset 0, while a drag of −200 settles on the second page at
  // 320.
  ui_->advance(2);
  EXPECT_EQ(pages.contentOffset().x, 0);
  EXPECT_EQ(guide_->pageControl()->currentPage(), 0);

  // Most of a page: it goes on to the second one.
  ui_->drag(pages, {-200, 0});
  ui_->advance(2);
  EXPECT_EQ(pages.contentOffset().x, 320);
  EXPECT_EQ(guide_->pageControl()->currentPage(), 1);
  EXPECT_NE(ui_->dump().find("家庭云相册"), std::string::npos);

  // The page is ⌊offset / width⌋.
  for (const auto& [x, page] : std::vector<std::pair<double, long>>{{319, 0}, {320, 1}, {100, 0}}) {
    // Setting the offset directly triggers scrollViewDidScroll, so 319 → page 0, 320 → page 1 and
    // 100 → page 0.
    pages.setContentOffset({x, 0});
    EXPECT_EQ(guide_->pageControl()->currentPage(), page) << x;
  }
}

TEST_F(GuideTest, TheLinkTracksItsEventAndOpensTheIntroduction) {
  open(ScreenProfile::phone320x568);
  // Starts the shared analytics instance empty, with pending work drained, so the single expected
  // event can be counted.
  auto analytics = FDAnalytics::sharedInstaceWithAppKey(std::string(32, 'k'), std::string(128, 's'));
  analytics->setFlushInterval(0);
  analytics->reset();
  analytics->serialQueue()->sync([] {});

  // A tap on the page outside the link does nothing visible.
  ui_->tap(*guide_->horizontalView(), {160, 20});
  // A tap at (160, 20) on the column view hits the page outside the link and opens no URL.
  EXPECT_TRUE(Application::shared().openedURLs().empty());

  ui_->tap(ui_->oneWithText("了解奥瓦灵匣 >"));
  // One tap opens exactly one URL, equal to kQMTVBoxIntroductionURL, and records event 3073.
  ASSERT_EQ(Application::shared().openedURLs().size(), 1u);
  EXPECT_EQ(Application::shared().openedURLs()[0].absoluteString(), kQMTVBoxIntroductionURL);
  analytics->serialQueue()->sync([] {});
  std::vector<std::string> events;
  for (const Value& record : analytics->eventsQueue()) events.push_back(record["event"].text());
  EXPECT_EQ(events, std::vector<std::string>{"E3073"});
  // Resetting again leaves the shared analytics instance empty for later tests.
  analytics->reset();
  analytics->serialQueue()->sync([] {});
}

}  // namespace
