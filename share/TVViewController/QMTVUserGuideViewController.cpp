/*
 * Builds the TV feature's two-page guide screen. viewDidLoad makes a paging horizontal column
 * view, with the controller as its weakly held data source and delegates, plus a two-dot page
 * control near the bottom. viewDidLayoutSubviews fits the column view below a visible navigation
 * bar and reloads it only when that frame changes. Each column reuses a "Cell", empties it and
 * places one of two page views that are built lazily and then cached. Scrolling sets the page
 * control from the offset, and the first page's link tracks an analytics event and opens the
 * introduction URL.
 */
#include "share/TVViewController/QMTVUserGuideViewController.h"

#include <algorithm>
#include <cmath>

#include "app/Categories/QMViewControllerExtensions.h"
#include "app/Utilities/UIHelper.h"
#include "platform/core/log.h"
#include "platform/core/weak_ptr.h"
#include "platform/image/named_images.h"
#include "platform/text/url.h"
#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"
#include "platform/ui/table_view_cell.h"
#include "service/Fieldmill/FDAnalytics.h"

using namespace platform;

namespace {

const LogCategory kGuide{"share"};

// Flexible left and right margins keep a view horizontally centred when the page changes width.
constexpr AutoresizingMask kCentred = kViewAutoresizingFlexibleLeftMargin | kViewAutoresizingFlexibleRightMargin;
constexpr AutoresizingMask kFills = kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight;

// Only a height of exactly 568 counts as tall; every other height, larger or smaller, gets the
// compact offsets.
bool tallScreen() { return Screen::main().bounds().size.height == 568; }

// The bottom edge, used to stack the text under the image and the link under the text.
double bottomOf(const View& view) { return view.frame().origin.y + view.frame().size.height; }

// The page's image, centred, its top at `top`.
std::shared_ptr<ImageView> guideImage(const View& page, const std::string& name, double top) {
  // The view takes the image's own size. A missing image gives a zero-size view at x = width / 2.
  // Example: a 260-wide image on a 320 page sits at x = 30.
  auto image = imageNamed(name);
  const Size size = image ? image->size() : Size{};
  auto view = std::make_shared<ImageView>(Rect::make((page.bounds().size.width - size.width) / 2, top, size.width,
                                                     size.height));
  view->setImage(image);
  view->setAutoresizingMask(kCentred);
  return view;
}

std::shared_ptr<Label> guideText(const View& page, const std::string& text, double top, double height,
                                 std::size_t lines) {
  // The label spans the full page width, so its centred alignment centres the text on the page.
  auto label = std::make_shared<Label>(Rect::make(0, top, page.bounds().size.width, height));
  label->setBackgroundColor(Color::clearColor());
  label->setNumberOfLines(lines);
  label->setTextAlignment(TextAlignment::Center);
  label->setText(text);
  label->setAutoresizingMask(kViewAutoresizingFlexibleWidth);
  return label;
}

}  // namespace

void QMTVUserGuideViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  auto& root = *view();
  root.setBackgroundColor(Color::whiteColor());
  setTitle("功能介绍");
  addBackButton(*this);

  horizontalView_ = std::make_shared<VDHDHorizontalScrollView>(root.bounds());
  horizontalView_->setAutoresizingMask(kFills);
  horizontalView_->setPagingEnabled(true);
  // The controller registers itself only through weak pointers, so the column view does not keep
  // it alive. shared_from_this requires the controller to be owned by a shared_ptr.
  auto self = std::dynamic_pointer_cast<QMTVUserGuideViewController>(shared_from_this());
  horizontalView_->setViewDataSource(std::weak_ptr<VDHDHorizontalScrollViewDataSource>(self));
  horizontalView_->setViewDelegate(std::weak_ptr<VDHDHorizontalScrollViewDelegate>(self));
  horizontalView_->setDelegate(std::weak_ptr<ScrollViewDelegate>(self));
  root.addSubview(horizontalView_);

  const Rect bounds = root.bounds();
  // The control sits 40 points above the bottom and is 20 high. Its flexible top margin keeps it
  // there when the view resizes.
  pageControl_ = std::make_shared<PageControl>(Rect::make(0, bounds.size.height - 40, bounds.size.width, 20));
  pageControl_->setAutoresizingMask(kViewAutoresizingFlexibleTopMargin | kViewAutoresizingFlexibleWidth);
  pageControl_->setNumberOfPages(2);
  pageControl_->setCurrentPage(0);
  pageControl_->setPageIndicatorTintColor(Color::lightGrayColor());
  pageControl_->setCurrentPageIndicatorTintColor(QMBlueColor());
  pageControl_->setBackgroundColor(Color::clearColor());
  root.addSubview(pageControl_);
}

void QMTVUserGuideViewController::viewDidLayoutSubviews() {
  ViewController::viewDidLayoutSubviews();
  // The screen's content is not extended under the navigation bar.
  Rect frame = view()->bounds();
  // Example: with the bar's maxY at 64 in a 320 × 568 view, the frame becomes (0, 64, 320, 504).
  // std::max clamps the height at 0 when the bar is lower than the view is tall.
  auto* navigation = navigationController();
  if (navigation && !navigation->isNavigationBarHidden()) {
    const double top = navigation->navigationBar().frame().maxY();
    frame.origin.y = top;
    frame.size.height = std::max(0.0, frame.size.height - top);
  }
  // The early return skips reloading on layout passes that do not change the frame. A reload
  // rebuilds the columns at the new size.
  if (horizontalView_->frame() == frame) return;
  horizontalView_->setFrame(frame);
  horizontalView_->reloadData();
}

const std::shared_ptr<View>& QMTVUserGuideViewController::firstGuideView() {
  // Built once and then returned from the cache. The page is sized from the column view when it
  // exists, else from the controller's view. On a tall screen with a 180-high image, the text
  // lands at 60 + 180 + 66 = 306 and the link at 306 + 46 + 15 = 367.
  if (firstGuideView_) return firstGuideView_;
  const bool tall = tallScreen();
  auto page = std::make_shared<View>(horizontalView_ ? horizontalView_->bounds() : view()->bounds());
  page->setAutoresizingMask(kFills);
  auto image = guideImage(*page, "qm_tv_guide_1th", tall ? 60 : 25);
  auto text = guideText(*page, "只要家中的电视配备了奥瓦灵匣\n就可以远程分享相册到电视上了",
                        bottomOf(*image) + (tall ? 66 : 32), 46, 2);
  auto link = std::make_shared<Button>(ButtonType::Custom);
  link->setFrame(Rect::make((page->bounds().size.width - 150) / 2, bottomOf(*text) + 15, 150, 40));
  link->setBackgroundColor(Color::clearColor());
  link->setTitle("了解奥瓦灵匣 >", kControlStateNormal);
  link->setTitleColor(QMBlueColor(), kControlStateNormal);
  link->setAutoresizingMask(kCentred);
  // The action is bound through a weak reference, so the button does not keep the controller
  // alive.
  link->addTarget(ControlAction{"introButtonDidClicked:",
                                bindWeak(weakFrom(this), &QMTVUserGuideViewController::introButtonDidClicked)},
                  kControlEventTouchUpInside);
  page->addSubview(image);
  page->addSubview(text);
  page->addSubview(link);
  firstGuideView_ = page;
  return firstGuideView_;
}

const std::shared_ptr<View>& QMTVUserGuideViewController::secondGuideView() {
  // Cached like the first page. On a tall screen with a 150-high image, the text lands at 130 +
  // 150 + 78 = 358.
  if (secondGuideView_) return secondGuideView_;
  const bool tall = tallScreen();
  auto page = std::make_shared<View>(horizontalView_ ? horizontalView_->bounds() : view()->bounds());
  page->setAutoresizingMask(kFills);
  auto image = guideImage(*page, "qm_tv_guide_2nd", tall ? 130 : 30);
  auto text = guideText(*page, "在配备灵匣的电视上，找到\n家庭屏上的家庭\"家庭云相册\"，即可\n看到介绍视频或设备码",
                        bottomOf(*image) + (tall ? 78 : 42), 100, 3);
  page->addSubview(image);
  page->addSubview(text);
  secondGuideView_ = page;
  return secondGuideView_;
}

std::optional<std::size_t> QMTVUserGuideViewController::numberOfColumnsInHorizontalScrollView(
    VDHDHorizontalScrollView&) {
  return 2;
}

std::shared_ptr<View> QMTVUserGuideViewController::horizontalScrollViewViewForColumn(VDHDHorizontalScrollView& view,
                                                                                     std::size_t index) {
  // Uses a pooled "Cell" when one is available, else a new one, sized to the column width by the
  // full height of the column view.
  auto cell = std::dynamic_pointer_cast<TableViewCell>(view.dequeueReusableCellWithIdentifier("Cell"));
  if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "Cell");
  cell->setFrame(Rect::make(0, 0, view.columnWidthAtIndex(index), view.bounds().size.height));
  // A reused cell still holds the page of its earlier column.
  for (const auto& old : std::vector<std::shared_ptr<View>>(cell->contentView().subviews())) old->removeFromSuperview();
  // The content view's subview list is iterated over a copy above, because removeFromSuperview
  // changes it.
  std::shared_ptr<View> page;
  // Any index other than 0 or 1 yields an empty cell.
  if (index == 0) page = firstGuideView();
  if (index == 1) page = secondGuideView();
  if (page) {
    // The cached page is refitted to the cell every time, because it may have been built at an
    // earlier size.
    page->setFrame(cell->contentView().bounds());
    page->setAutoresizingMask(kFills);
    cell->contentView().addSubview(page);
  }
  return cell;
}

std::optional<double> QMTVUserGuideViewController::horizontalScrollViewWidthForColumn(VDHDHorizontalScrollView& view,
                                                                                      std::size_t) {
  // Each column is as wide as the column view, so paging moves exactly one page.
  return view.bounds().size.width;
}

void QMTVUserGuideViewController::horizontalScrollViewDidSelectColumn(VDHDHorizontalScrollView&, std::size_t index) {
  logDebug(kGuide, "guide page selected: " + std::to_string(index));
}

void QMTVUserGuideViewController::scrollViewDidScroll(ScrollView& scrollView) {
  // The page uses the controller view's width rather than the column view's. Example: at width
  // 320, offset 319 gives page 0 and 320 gives page 1. A width of zero or less returns before
  // dividing, and the control is set only when the page changes.
  const double width = view()->bounds().size.width;
  if (width <= 0) return;
  const long page = static_cast<long>(std::floor(scrollView.contentOffset().x / width));
  if (page != pageControl_->currentPage()) pageControl_->setCurrentPage(page);
}

void QMTVUserGuideViewController::introButtonDidClicked() {
  // The event is tracked only when a shared analytics instance exists, and the URL is opened only
  // when it parses.
  if (auto analytics = FDAnalytics::sharedInstance()) analytics->trackEvent(kQMTVEventGuideLink);
  if (auto url = URL::parse(kQMTVBoxIntroductionURL)) Application::shared().openURL(*url);
}
