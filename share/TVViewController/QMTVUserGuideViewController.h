// QMTVUserGuideViewController: the "功能介绍" screen of the TV feature, two
// pages swiped sideways on a paging column view (one column per page, as
// wide as the column view): what the feature needs, with a link out to the
// box's introduction page, and where the box shows its device code.
//
//   column view   the whole view below the navigation bar, paging on
//   page control  (0, height − 40, width, 20), kept at the bottom; 2 pages,
//                 light grey dots, the current one `QMBlueColor`
//   page 1        image "qm_tv_guide_1th" at its size, top 60 (25 on a
//                 screen not 568 points high); text 46 high, 2 lines,
//                 image bottom + 66 (32); link button "了解奥瓦灵匣 >",
//                 150 × 40, text bottom + 15
//   page 2        image "qm_tv_guide_2nd", top 130 (30); text 100 high,
//                 3 lines, image bottom + 78 (42)
// Every element of a page is centred horizontally and stays so.
//
// The page control shows ⌊horizontal offset / the screen view's width⌋ at
// every scroll. The link tracks event 3073 and opens the introduction page
// with the application's URL opening (`kQMTVBoxIntroductionURL`).
//
// Threads: main thread only. Ownership: the screen owns its views; it is the
// column view's data source, delegate and scroll-view delegate (held weakly
// there). Failure: none.
#pragma once

#include <memory>

#include "platform/ui/page_control.h"
#include "platform/ui/view_controller.h"
#include "share/TVViewController/VDHDHorizontalScrollView.h"

inline constexpr const char* kQMTVBoxIntroductionURL = "https://www.plimbo.com/tvbox/introduction.html";
inline constexpr unsigned long kQMTVEventGuideLink = 3073;

class QMTVUserGuideViewController : public platform::ViewController,
                                    public VDHDHorizontalScrollViewDataSource,
                                    public VDHDHorizontalScrollViewDelegate,
                                    public platform::ScrollViewDelegate {
 public:
  QMTVUserGuideViewController() = default;

  void viewDidLoad() override;
  void viewDidLayoutSubviews() override;

  std::optional<std::size_t> numberOfColumnsInHorizontalScrollView(VDHDHorizontalScrollView& view) override;
  std::shared_ptr<platform::View> horizontalScrollViewViewForColumn(VDHDHorizontalScrollView& view,
                                                                   std::size_t index) override;
  std::optional<double> horizontalScrollViewWidthForColumn(VDHDHorizontalScrollView& view,
                                                           std::size_t index) override;
  void horizontalScrollViewDidSelectColumn(VDHDHorizontalScrollView& view, std::size_t index) override;
  void scrollViewDidScroll(platform::ScrollView& scrollView) override;

  void introButtonDidClicked();

  const std::shared_ptr<VDHDHorizontalScrollView>& horizontalView() const { return horizontalView_; }
  const std::shared_ptr<platform::PageControl>& pageControl() const { return pageControl_; }
  const std::shared_ptr<platform::View>& firstGuideView();
  const std::shared_ptr<platform::View>& secondGuideView();

 private:
  std::shared_ptr<VDHDHorizontalScrollView> horizontalView_;
  std::shared_ptr<platform::PageControl> pageControl_;
  std::shared_ptr<platform::View> firstGuideView_;
  std::shared_ptr<platform::View> secondGuideView_;
};
