/*
 * Runs the welcome screen: a four-page intro pager whose first-page scroll fades in a blurred
 * backdrop and a dim layer, register and login buttons, and a lazily built sign-in form with
 * account suggestions, a check-code row and a progress overlay. A submit hides the form behind the
 * overlay, and only when that animation ends does it call the login manager. processLoginResult
 * sends errors to alerts or the not-registered sheet, status 0 to processLoginSucess, and statuses
 * 1 and 2 to merge segues; prepareForSegue then hands the result and the success callbacks to the
 * destination's top screen. On success the user goes into QMUserInfo and the session, the account
 * history and last account go into user defaults, and the application shell is asked for the main
 * screens.
 */
#include "login/QMGuideViewController.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "app/Categories/UIKitExtensions.h"
#include "app/Startup/QMApplicationShell.h"
#include "app/Utilities/UIHelper.h"
#include "login/Merge/QMMergeFromPlimboViewController.h"
#include "login/Register/QMVerdixRegisterViewController.h"
#include "login/View/QMGuideViews.h"
#include "platform/core/dispatch.h"
#include "platform/core/log.h"
#include "platform/core/weak_ptr.h"
#include "platform/foundation/device.h"
#include "platform/foundation/user_defaults.h"
#include "platform/image/effects.h"
#include "platform/text/string_ops.h"
#include "platform/text/url.h"
#include "platform/ui/action_sheet.h"
#include "platform/ui/animation.h"
#include "platform/ui/application.h"
#include "platform/ui/font.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/storyboard.h"
#include "platform/ui/table_view_cell.h"
#include "platform/ui/window.h"
#include "service/Core/Env/DefaultClients.h"
#include "service/Core/Env/QMEnvConfig.h"
#include "service/Core/Protocol/QMNotification.h"
#include "service/Fieldmill/FDAnalytics.h"
#include "service/Models/QMUserInfo.h"
#include "session/QMAPIClient.h"
#include "session/QMSessionService.h"

using namespace platform;

namespace {

constexpr LogCategory kLog{"login"};
// Must equal the number of rows in kPages. It also sets the page control's count and the scroll
// content width, which is four view widths.
constexpr std::size_t kPageCount = 4;
constexpr const char* kCellIdentifier = "identifier";

// One intro page: the image file name, the main caption, and an optional smaller second line.
struct PageRow {
  const char* image;
  const char* text;
  const char* detail;  // nullptr: none
};
// The first page has an empty caption. Scrolling away from it is what fades the blur and the dim
// layer in (see scrollViewDidScroll).
constexpr PageRow kPages[kPageCount] = {
    {"guide_plimbo_icon", "", nullptr},
    {"guide_1", "一键冲印，实体照片随手可得", "（由闪鹬提供冲印服务，前30张免费）"},
    {"guide_2", "自动备份图片到云端，珍藏美好回忆。", nullptr},
    {"guide_3", "10TB超大空间，为你提供免费的储存服务", nullptr},
};

bool isPad() { return Device::current().userInterfaceIdiom() == UserInterfaceIdiom::Pad; }

// Also true for an empty prefix, so an empty typed part matches every history entry.
bool startsWith(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// A linear search that keeps insertion order. Only used for the account history, which submitLogin
// appends to once per distinct account.
void addOnce(std::vector<std::string>& list, const std::string& entry) {
  if (std::find(list.begin(), list.end(), entry) == list.end()) list.push_back(entry);
}

// Safe to call with null. True only when view is a direct child of parent. The lazily built views
// use it to decide whether to add or re-add themselves.
bool isOn(const View* view, const View& parent) { return view && view->superview() == &parent; }

// White, centred caption. The flexible top margin keeps its distance from the bottom when the page
// is resized.
std::shared_ptr<Label> pageLabel(const Rect& frame, const std::string& text, double fontSize) {
  auto label = std::make_shared<Label>(frame);
  label->setText(text);
  label->setTextColor(Color::whiteColor());
  label->setTextAlignment(TextAlignment::Center);
  label->setFont(Font::systemFontOfSize(fontSize));
  label->setBackgroundColor(Color::clearColor());
  label->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleTopMargin);
  return label;
}

}  // namespace

std::string QMPasswordResetURL() {
  std::string host = QMEnvConfig::defaultConfig()->currentEnvValueForKey("coinlo_passport").text();
  // A configured URL gives its host; the page is always asked for over https.
  if (auto url = URL::parse(host); url && url->host() && !url->host()->empty()) host = *url->host();
  return "https://" + host + "/account/password_reset.htm?fromSite=11";
}

QMGuideViewController::QMGuideViewController() = default;
QMGuideViewController::~QMGuideViewController() = default;

// Valid only once the screen is held by a shared_ptr. All weak callbacks below go through
// weakSelf, which depends on this.
std::shared_ptr<QMGuideViewController> QMGuideViewController::self() {
  return std::static_pointer_cast<QMGuideViewController>(shared_from_this());
}
std::weak_ptr<QMGuideViewController> QMGuideViewController::weakSelf() { return self(); }

// A manager set with setLoginManager (as the merge test does) wins over the shared one. That
// pointer is not owned here.
QMLoginManager& QMGuideViewController::manager() const {
  return loginManager_ ? *loginManager_ : QMLoginManager::sharedInstance();
}

// Does nothing when there is no analytics instance, so events are simply dropped.
void QMGuideViewController::track(unsigned long event, std::optional<Dict> properties) {
  if (auto analytics = FDAnalytics::sharedInstance()) analytics->trackEvent(event, std::move(properties));
}

// The scene: the background and its blurred copy, the layer view, the page
// control with a label under it, and the register and login buttons.
void QMGuideViewController::loadView() {
  // Z-order follows insertion: background, blur, dim layer, then the page control, the buttons and
  // the label. viewDidLoad later slips the pager in between the blur and the dim layer.
  ViewController::loadView();
  View& root = *view();
  const Rect bounds = root.bounds();
  // Frames come from the bounds at load time. Autoresizing masks and the two bottom constraints
  // keep things placed afterwards.
  const double W = bounds.width(), H = bounds.height();
  const auto full = kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight;

  backgroundImageView_ = std::make_shared<ImageView>(bounds);
  blurImageView_ = std::make_shared<ImageView>(bounds);
  layerView_ = std::make_shared<View>(bounds);
  // A 30% black dim, invisible until scrolling fades it in. It takes no touches, so it never
  // blocks the pager underneath.
  layerView_->setBackgroundColor(Color{0, 0, 0, 0.3});
  layerView_->setAlpha(0);
  layerView_->setUserInteractionEnabled(false);
  for (const auto& v : std::initializer_list<std::shared_ptr<View>>{backgroundImageView_, blurImageView_, layerView_}) {
    v->setAutoresizingMask(full);
    root.addSubview(v);
  }

  pageControl_ = std::make_shared<PageControl>(Rect::make(0, H - 110, W, 20));
  pageControl_->setNumberOfPages(kPageCount);
  pageControl_->setAutoresizingMask(kViewAutoresizingFlexibleWidth);
  pageControl_->addTarget({"onClickedPageControl:", bindWeak(weakSelf(), &QMGuideViewController::onClickedPageControl)},
                          kControlEventValueChanged);
  root.addSubview(pageControl_);
  // view.bottom = pageControl.bottom + 90, so the page control's bottom sits 90 points above the
  // view's bottom. The iPad branch of pageViewWithImageName raises this to 120.
  pageCtrlBottom_ = LayoutConstraint::constraintWithItem(view(), LayoutAttribute::Bottom, LayoutRelation::Equal,
                                                         pageControl_, LayoutAttribute::Bottom, 1, 90);

  // Two buttons with 20-point outer margins and a 20-point gap. For example, W = 375 gives
  // floor(315/2) = 157 each, placed at x = 20 and x = 375 - 20 - 157 = 198.
  const double buttonWidth = std::floor((W - 60) / 2);
  registerButton_ = std::make_shared<Button>(ButtonType::Custom);
  registerButton_->setFrame(Rect::make(20, H - 80, buttonWidth, 44));
  registerButton_->setTitle("注册", kControlStateNormal);
  loginButton_ = std::make_shared<Button>(ButtonType::Custom);
  loginButton_->setFrame(Rect::make(W - 20 - buttonWidth, H - 80, buttonWidth, 44));
  loginButton_->setTitle("登录", kControlStateNormal);
  for (const auto& button : {registerButton_, loginButton_}) {
    button->setTitleColor(Color::whiteColor(), kControlStateNormal);
    button->layer().setCornerRadius(4);
    button->setAutoresizingMask(kViewAutoresizingFlexibleTopMargin | kViewAutoresizingFlexibleWidth);
    root.addSubview(button);
  }
  registerButton_->addTarget(
      {"onClickedRegisterBtn:", bindWeak(weakSelf(), &QMGuideViewController::onClickedRegisterBtn)},
      kControlEventTouchUpInside);
  loginButton_->addTarget({"onClickedLoginBtn:", bindWeak(weakSelf(), &QMGuideViewController::onClickedLoginBtn)},
                          kControlEventTouchUpInside);

  verdixLabel_ = std::make_shared<Label>(Rect::make(0, H - 30, W, 20));
  verdixLabel_->setAutoresizingMask(kViewAutoresizingFlexibleWidth);
  root.addSubview(verdixLabel_);
  verdixLabelBottom_ = LayoutConstraint::constraintWithItem(view(), LayoutAttribute::Bottom, LayoutRelation::Equal,
                                                            verdixLabel_, LayoutAttribute::Bottom, 1, 10);
  // Only these two views switch to constraints. Every other view keeps its autoresizing mask.
  for (const auto& v : std::initializer_list<std::shared_ptr<View>>{pageControl_, verdixLabel_})
    v->setTranslatesAutoresizingMaskIntoConstraints(false);
  root.addConstraint(pageCtrlBottom_);
  root.addConstraint(verdixLabelBottom_);
}

void QMGuideViewController::viewDidLoad() {
  QMBaseViewController::viewDidLoad();
  // The blur starts hidden. Scrolling off the first page, or the login button while on the first
  // page, reveals it.
  blurImageView_->setAlpha(0);
  registerButton_->setBackgroundColor(colorWithHexString("#2B9BFA"));
  loginButton_->setBackgroundColor(colorWithHexString("#1A81ED"));

  ImagePtr background = imageWithFileName(isPad() ? "guide_background_pad" : "guide_background");
  backgroundImageView_->setImage(background);
  // The blurred copy is made once, from the same image. With no image, both views stay empty.
  blurImageView_->setImage(background ? boxBlur(*background, 30, 2, Color::clearColor()) : nullptr);
  if (isPad()) {
    backgroundImageView_->setContentMode(ContentMode::Center);
    blurImageView_->setContentMode(ContentMode::Center);
  }

  // Only text entries are kept from the stored history. Anything else under the key is dropped,
  // and a non-list value gives an empty history.
  historyAccounts_.clear();
  const Value stored = UserDefaults::standard().objectForKey(kHistoryAccountKey);
  if (stored.isList())
    for (const Value& entry : stored.list())
      if (entry.isText()) historyAccounts_.push_back(entry.text());
  suggestAccountList_.clear();

  const Rect bounds = view()->bounds();
  // Built here, after loadView, because setupPageScrollView's page builder reads loginButton_ and
  // may change pageCtrlBottom_ and verdixLabelBottom_, all of which loadView creates.
  pageScrollView_ = std::make_shared<ScrollView>(bounds);
  pageScrollView_->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
  pageScrollView_->setContentSize(Size{kPageCount * bounds.width(), bounds.height()});
  pageScrollView_->setPagingEnabled(true);
  pageScrollView_->setBounces(false);
  pageScrollView_->setShowsHorizontalScrollIndicator(false);
  setupPageScrollView();
  pageScrollView_->setDelegate(std::weak_ptr<ScrollViewDelegate>(self()));
  // Placed above the blur and below the dim layer, so the dim layer darkens the pages as well.
  view()->insertSubviewAbove(pageScrollView_, blurImageView_.get());
}

// Page i starts i view widths to the right. For example, with a width of 375, index 2 gives x =
// 750.
Rect QMGuideViewController::pageFrame(std::size_t index) {
  const Rect bounds = view()->bounds();
  return bounds.offsetBy(static_cast<double>(index) * bounds.width(), 0);
}

// Rebuilds pages_ in kPages order, so an index into pages_ equals the page number used by
// viewDidLayoutSubviews.
void QMGuideViewController::setupPageScrollView() {
  pages_.clear();
  for (std::size_t i = 0; i < kPageCount; ++i) {
    const PageRow& row = kPages[i];
    auto page = pageViewWithImageName(row.image, row.text,
                                      row.detail ? std::optional<std::string>(row.detail) : std::nullopt);
    page->setFrame(pageFrame(i));
    page->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
    pageScrollView_->addSubview(page);
    pages_.push_back(page);
  }
}

std::shared_ptr<View> QMGuideViewController::pageViewWithImageName(const std::string& imageName,
                                                                   const std::string& text,
                                                                   const std::optional<std::string>& detail) {
  const Rect bounds = view()->bounds();
  auto page = std::make_shared<View>(bounds);
  page->setBackgroundColor(Color::clearColor());
  // A missing image leaves the page with captions only.
  if (ImagePtr image = imageWithFileName(imageName)) {
    auto imageView = std::make_shared<ImageView>(image);
    const Size size = image->size();
    // Centred and rounded up. For example, with bounds 375 wide and an image 100 wide, x =
    // ceil(137.5) = 138.
    imageView->setFrame(Rect::make(std::ceil((bounds.width() - size.width) / 2),
                                   std::ceil((bounds.height() - size.height) / 2), size.width, size.height));
    imageView->setAutoresizingMask(kViewAutoresizingFlexibleLeftMargin | kViewAutoresizingFlexibleRightMargin |
                                   kViewAutoresizingFlexibleTopMargin | kViewAutoresizingFlexibleBottomMargin);
    imageView->setBackgroundColor(Color::clearColor());
    page->addSubview(imageView);
  }
  // On phones the caption sits 160 points above the bottom. On iPad it moves up to clear the
  // raised page control and the buttons, and the two bottom constraints are set to their iPad
  // values (again for every page, to the same numbers).
  double top = bounds.height() - 160;
  if (isPad()) {
    pageCtrlBottom_->setConstant(120);
    verdixLabelBottom_->setConstant(115);
    // For example, a 44-point button gives top = H - 264.
    top = bounds.height() - loginButton_->frame().height() - 120 - 30 - 70;
  }
  page->addSubview(pageLabel(Rect::make(0, top, bounds.width(), 30), text, 14));
  if (detail && !detail->empty()) page->addSubview(pageLabel(Rect::make(0, top + 30, bounds.width(), 20), *detail, 12));
  return page;
}

// After a resize or rotation, this recomputes the pager frame, the content width and every page
// frame from the new bounds, then jumps without animation to the current page so the same page
// stays visible. The form is recentred horizontally only.
void QMGuideViewController::viewDidLayoutSubviews() {
  QMBaseViewController::viewDidLayoutSubviews();
  if (!pageScrollView_) return;
  const Rect bounds = view()->bounds();
  pageScrollView_->setFrame(bounds);
  pageScrollView_->setContentSize(Size{kPageCount * bounds.width(), bounds.height()});
  for (std::size_t i = 0; i < pages_.size(); ++i) pages_[i]->setFrame(pageFrame(i));
  gotoPageAtIndex(pageControl_->currentPage(), false);
  if (loginView_) {
    Point center = loginView_->center();
    center.x = pageScrollView_->center().x;
    loginView_->setCenter(center);
  }
}

// Paging.

void QMGuideViewController::scrollViewDidScroll(ScrollView& scrollView) {
  // Only the intro pager drives the fade. Any other scroll view reporting to this delegate is
  // ignored.
  if (&scrollView != pageScrollView_.get()) return;
  const double x = scrollView.contentOffset().x;
  const double width = view()->bounds().width();
  // Blur and dim follow the first page's scroll. For example, width 375 and x = 150 gives an alpha
  // of 0.4. Past the first page neither is updated, so each keeps its last value.
  if (x < width) {
    blurImageView_->setAlpha(x / width);
    layerView_->setAlpha(x / width);
  }
}

// If deceleration is pending, scrollViewDidEndDecelerating settles the page instead.
void QMGuideViewController::scrollViewDidEndDragging(ScrollView& scrollView, bool willDecelerate) {
  if (&scrollView == pageScrollView_.get() && !willDecelerate) gotoPage(scrollView);
}

void QMGuideViewController::scrollViewDidEndDecelerating(ScrollView& scrollView) {
  if (&scrollView == pageScrollView_.get()) gotoPage(scrollView);
}

void QMGuideViewController::gotoPage(ScrollView& scroller) {
  // Rounds to the nearest page. For example, x = 560 on a width of 375 gives floor(1.493 + 0.5) =
  // 1.
  const long page = static_cast<long>(std::floor(scroller.contentOffset().x / view()->bounds().width() + 0.5));
  pageControl_->setCurrentPage(page);
  gotoPageAtIndex(page, true);
}

void QMGuideViewController::gotoPageAtIndex(long index, bool animated) {
  // Negative indices, and any call made before viewDidLoad has built the pager, are ignored.
  if (index < 0 || !pageScrollView_) return;
  pageScrollView_->scrollRectToVisible(pageFrame(static_cast<std::size_t>(index)), animated);
}

void QMGuideViewController::onClickedPageControl() { gotoPageAtIndex(pageControl_->currentPage(), true); }

// The form.

const std::shared_ptr<QMGuideLoginView>& QMGuideViewController::loginView() {
  // Built once and kept until layerButtonDidClicked drops it. A newly built form reads the last
  // signed-in account from defaults again.
  if (loginView_) return loginView_;
  const double width = view()->bounds().width();
  // Centred horizontally at a fixed top. The flexible side margins keep it centred as the width
  // changes.
  loginView_ = std::make_shared<QMGuideLoginView>(Rect::make(std::floor((width - kQMGuideLoginViewWidth) / 2),
                                                             kQMGuideLoginViewTop, kQMGuideLoginViewWidth,
                                                             kQMGuideLoginViewHeight));
  loginView_->setAutoresizingMask(kViewAutoresizingFlexibleLeftMargin | kViewAutoresizingFlexibleRightMargin);
  const std::string last = UserDefaults::standard().stringForKey(kLastLoginAccountKey);
  // Saved accounts that are blank or whitespace only are not filled in.
  if (!trimming(last, CharacterSet::whitespaceAndNewline()).empty()) loginView_->accountField()->setText(last);
  auto weak = weakSelf();
  loginView_->setLoginHandler(bindWeak(weak, &QMGuideViewController::submitLogin));
  // The handlers take the screen weakly, so the form does not keep the screen alive.
  loginView_->setForgetHandler(bindWeak(weak, [](QMGuideViewController& screen) {
    track(3012);
    screen.forgetPassword();
  }));
  // Holds nothing of the screen: the image comes back by notification.
  loginView_->setRefreshHandler([] {
    track(3013);
    QMAPIClient::sharedInstance().getCheckCodeImage(QMUserInfo::getInstance().checkCodeURL());
  });
  loginView_->setChangeHandler(bindWeak(weak, &QMGuideViewController::accountDidChange));
  loginView_->setReturnHandler(bindWeak(weak, &QMGuideViewController::accountDidReturn));
  return loginView_;
}

// A full-screen clear button placed behind the form, so a tap outside the form closes it through
// layerButtonDidClicked.
const std::shared_ptr<Button>& QMGuideViewController::buttonLayerView() {
  if (buttonLayerView_) return buttonLayerView_;
  buttonLayerView_ = std::make_shared<Button>(ButtonType::Custom);
  buttonLayerView_->setFrame(view()->bounds());
  buttonLayerView_->setBackgroundColor(Color::clearColor());
  buttonLayerView_->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
  buttonLayerView_->addTarget(
      {"layerButtonDidClicked:", bindWeak(weakSelf(), &QMGuideViewController::layerButtonDidClicked)},
      kControlEventTouchUpInside);
  return buttonLayerView_;
}

// Its frame is replaced by the form's frame in submitLogin. The fixed frame here only matters
// before that.
const std::shared_ptr<QMGuideProgressView>& QMGuideViewController::operatingProgressView() {
  if (operatingProgressView_) return operatingProgressView_;
  operatingProgressView_ =
      std::make_shared<QMGuideProgressView>(Rect::make(20, 170, view()->bounds().width() - 40, 169));
  operatingProgressView_->setAutoresizingMask(kViewAutoresizingFlexibleWidth);
  operatingProgressView_->setBackgroundColor(Color::whiteColor());
  operatingProgressView_->layer().setCornerRadius(4);
  return operatingProgressView_;
}

// Grows or shrinks only the height. Callers pass plus or minus kQMGuideCheckCodeRowHeight to add
// or drop the check-code row.
void QMGuideViewController::resizeForm(double delta) {
  Rect frame = loginView_->frame();
  frame.size.height += delta;
  loginView_->setFrame(frame);
}

// Directly below the form when the form is on the view, else on top (the
// form then comes above it).
void QMGuideViewController::insertLayerBelowForm() {
  // loginView() builds the form if needed, but only whether the form is on the view decides where
  // the layer goes.
  View& root = *view();
  if (isOn(loginView().get(), root)) {
    root.insertSubviewBelow(buttonLayerView(), loginView_.get());
  } else {
    root.addSubview(buttonLayerView());
  }
}

void QMGuideViewController::onClickedLoginBtn() {
  // On the first page the blur is not yet visible, so it is forced on behind the form.
  // layerButtonDidClicked takes it back off on the same page.
  if (pageControl_->currentPage() == 0) blurImageView_->setAlpha(1);
  presentLoginView();
}

void QMGuideViewController::onClickedRegisterBtn() { presentRegisterView(); }

void QMGuideViewController::presentRegisterView() { performSegueWithIdentifier(kSegueRegister); }

void QMGuideViewController::presentLoginView() {
  // The pager is hidden while the form is up, so it cannot be swiped. layerButtonDidClicked shows
  // it again.
  pageScrollView_->setHidden(true);
  // A form reopened after a check-code round drops its extra row and shrinks back.
  if (loginView_ && loginView_->needsCheckcode()) {
    loginView_->setNeedsCheckcode(false);
    resizeForm(-kQMGuideCheckCodeRowHeight);
  }
  View& root = *view();
  // Layer first, then form, so in both cases the form ends up above the layer.
  if (!isOn(buttonLayerView().get(), root)) insertLayerBelowForm();
  if (!isOn(loginView().get(), root)) root.addSubview(loginView_);
  loginView_->setAlpha(1);
  // Focusing the account field raises the keyboard, and handlingKeyboardWillShow then positions
  // the form.
  loginView_->accountField()->becomeFirstResponder();
}

// Closes the form. It slides so its top meets where the keyboard's top was, and it is removed when
// the slide ends. loginView_ is cleared only if no newer form has replaced it in the meantime.
void QMGuideViewController::layerButtonDidClicked() {
  View& root = *view();
  if (loginView_ && isOn(loginView_.get(), root)) {
    std::shared_ptr<QMGuideLoginView> form = loginView_;
    Rect target = form->frame();
    // For example, H = 667 with a 216-point keyboard gives a target y of 451.
    target.origin.y = root.bounds().height() - keyboardHeight_;
    View::animateWithDuration(
        kQMGuideFormAnimationDuration, [form, target] { form->setFrame(target); },
        [weak = weakSelf(), form](bool) {
          form->removeFromSuperview();
          if (auto screen = weak.lock(); screen && screen->loginView_ == form) screen->loginView_.reset();
        });
  }
  if (buttonLayerView_ && isOn(buttonLayerView_.get(), root)) buttonLayerView_->removeFromSuperview();
  if (pageControl_->currentPage() == 0) blurImageView_->setAlpha(0);
  // Reset so that the next keyboard show runs the drop-in bounce again.
  keyboardShown_ = false;
  pageScrollView_->setHidden(false);
}

void QMGuideViewController::setOperatingViewHidden(bool hidden) {
  View& root = *view();
  if (!hidden) {
    // addSubview also brings the overlay to the front if it is already shown.
    root.addSubview(operatingProgressView());
  } else if (operatingProgressView_ && isOn(operatingProgressView_.get(), root)) {
    operatingProgressView_->removeFromSuperview();
  }
}

// The screen is the alert's delegate. The tag tells alertViewClickedButtonAtIndex which form to
// reopen.
void QMGuideViewController::showAlert(const std::string& title, const std::optional<std::string>& message, long tag) {
  auto alert = AlertView::create(title, message.value_or(""), std::weak_ptr<AlertViewDelegate>(self()), "好的");
  alert->setTag(tag);
  alert->show();
}

void QMGuideViewController::alertWithNetworkError() {
  showAlert("网络故障", std::string("当前没有网络连接，请确认网络没有问题后重试"), kQMGuideNetworkAlertTag);
}

// For any button, the check-code alert reopens the check-code form and every other alert reopens
// the plain form.
void QMGuideViewController::alertViewClickedButtonAtIndex(AlertView& alert, long) {
  if (alert.tag() == kQMGuideCheckCodeAlertTag) {
    presentCheckCodeView();
  } else {
    presentLoginView();
  }
}

// Keyboard placement.

Point QMGuideViewController::positionFromCGRect(const Rect& rect) {
  // The centre uses floored half sizes. For example, (10, 20, 101, 51) gives (60, 45).
  return Point{rect.origin.x + std::floor(rect.size.width / 2), rect.origin.y + std::floor(rect.size.height / 2)};
}

void QMGuideViewController::handlingKeyboardWillShow(const Notification& notification) {
  // A missing end frame is treated as zero height.
  Rect end = rectFromValue(notification.userInfo[kKeyboardFrameEndUserInfoKey]).value_or(Rect{});
  const auto windows = Window::windows();
  // Converted from the first window into this view, so the height is measured in this view's
  // coordinates.
  if (!windows.empty()) end = view()->convertRectFromView(end, windows.front());
  const double h = end.size.height;
  // Repeated notifications with the same height change nothing.
  if (h == keyboardHeight_) return;
  keyboardHeight_ = h;

  View& root = *view();
  QMGuideLoginView* form = loginView_ && isOn(loginView_.get(), root) ? loginView_.get() : nullptr;
  const double formHeight = form ? form->frame().height() : 0;
  // Centres the form in the space above the keyboard. For example, H = 667, h = 216 and a
  // 300-point form give floor(151/2) = 75.
  const double y = std::floor((root.bounds().height() - h - formHeight) / 2);
  // When the keyboard is already up and only its height changed, the form moves without animation
  // and the suggestions are kept under the account field.
  if (keyboardShown_ && h != 0) {
    if (form) {
      Rect frame = form->frame();
      frame.origin.y = y;
      form->setFrame(frame);
      if (suggestTableView_) suggestTableView_->setFrame(suggestTableFrame());
    }
    return;
  }
  // The keyboard was not shown and has zero height, so there is nothing to place.
  if (!keyboardShown_ && h == 0) return;
  if (form) {
    const Rect frame = form->frame();
    auto bounce = KeyframeAnimation::animationWithKeyPath("position");
    // Drops in from just above the top, overshoots 20 points down, then 10 up, then rests at y.
    // The model frame is set to the rest position, so the form stays there once the kept animation
    // ends.
    for (double top : {-frame.height(), y + 20, y - 10, y}) {
      bounce->values.emplace_back(positionFromCGRect(Rect::make(frame.origin.x, top, frame.width(), frame.height())));
    }
    bounce->duration = kQMGuideBounceDuration;
    bounce->removedOnCompletion = false;
    form->setFrame(Rect::make(frame.origin.x, y, frame.width(), frame.height()));
    form->layer().addAnimation(*bounce, kBounceAnimationKey);
  }
  keyboardShown_ = true;
}

void QMGuideViewController::registerObservers() {
  // Both observers take the screen weakly. Check-code images and keyboard placement reach the
  // screen only after this has run.
  registerObserverWithBlock(bindWeak(weakSelf(), &QMGuideViewController::checkCodeImageReady),
                            kNotifiGetCheckCodeFinish);
  registerObserverWithBlock(bindWeak(weakSelf(), &QMGuideViewController::handlingKeyboardWillShow),
                            kKeyboardWillShowNotification);
}

// The destinations are navigation screens; the values go to their top screens.
namespace {
template <typename T>
std::shared_ptr<T> topScreenOf(StoryboardSegue& segue) {
  auto destination = segue.destination();
  if (auto nav = std::dynamic_pointer_cast<NavigationController>(destination)) {
    ViewController* top = nav->topViewController();
    destination = top ? top->shared_from_this() : nullptr;
  }
  return std::dynamic_pointer_cast<T>(destination);
}
}  // namespace

// The register segue needs no result. The merge segues expect the sender to hold a QMLoginResult,
// and with none nothing is handed over.
void QMGuideViewController::prepareForSegue(StoryboardSegue& segue, const Value& sender) {
  auto weak = weakSelf();
  if (segue.identifier() == kSegueRegister) {
    if (auto registration = topScreenOf<QMVerdixRegisterViewController>(segue)) {
      // After registration, the screen dismisses and then reopens the form. Each step locks the
      // weak reference again, so a screen gone by then is skipped.
      registration->gotoLoginCallback = [weak] {
        auto screen = weak.lock();
        if (!screen) return;
        screen->dismissViewControllerAnimated(true, [weak] {
          if (auto again = weak.lock()) again->onClickedLoginBtn();
        });
      };
    }
    return;
  }
  auto result = sender.object<QMLoginResult>();
  if (!result) return;
  const auto output = result->loginOutput;
  // Merged results go through the same success path as a plain sign-in.
  auto succeed = [weak](const std::shared_ptr<QMLoginResult>& merged) {
    if (auto screen = weak.lock()) screen->processLoginSucess(merged);
  };
  if (segue.identifier() == kSegueMergeToVerdix) {
    if (auto merge = topScreenOf<QMMergeToVerdixViewController>(segue)) {
      merge->qmSoranoId = result->soranoId;
      merge->userId = output ? output->userId : std::nullopt;
      merge->sessionId = output ? output->sessionId : std::nullopt;
      merge->accessToken = result->accessToken;
      merge->refreshToken = result->refreshToken;
      merge->mergeSucessCallback = succeed;
    }
  } else if (segue.identifier() == kSegueMergeFromPlimbo) {
    if (auto merge = topScreenOf<QMMergeFromPlimboViewController>(segue)) {
      merge->vdSoranoId = result->soranoId;
      merge->userId = output ? output->userId : std::nullopt;
      merge->sessionId = output ? output->sessionId : std::nullopt;
      merge->memberList = result->memberList;
      merge->accessToken = result->accessToken;
      merge->refreshToken = result->refreshToken;
      // Skipping signs in with the original, unmerged result.
      merge->skipMergeCallback = [weak, result] {
        if (auto screen = weak.lock()) screen->processLoginSucess(result);
      };
      merge->mergeFromPlimboSucessCallback = succeed;
    }
  }
}

// Account suggestions.

const std::vector<std::string>& QMGuideViewController::allSuggestMailDomainList() {
  // The implementer's nine: widely used public mail providers, in this order.
  static const std::vector<std::string> domains{"@qq.com",    "@163.com",   "@126.com",
                                                "@sina.com",  "@sohu.com",  "@gmail.com",
                                                "@139.com",   "@yeah.net",  "@hotmail.com"};
  return domains;
}

// Splits on every '@'. For example, "ab@gm" gives ["ab", "gm"], "ab" gives ["ab"], and "a@b@c"
// gives three parts.
std::vector<std::string> QMGuideViewController::matchedSuggestMailDomainList(const std::string& text,
                                                                              const std::vector<std::string>& history) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find('@', start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  // Each string once, in the order first met; the set keeps a long history
  // from costing a search of the result per match.
  std::vector<std::string> result;
  std::unordered_set<std::string> held;
  auto add = [&](const std::string& entry) {
    if (held.insert(entry).second) result.push_back(entry);
  };
  // With exactly one '@', the whole text must prefix a history entry. Otherwise only the part
  // before the first '@' is used, so "a@b@c" offers every history entry starting with "a".
  const std::string& prefix = parts.size() == 2 ? text : parts[0];
  for (const auto& entry : history)
    if (startsWith(entry, prefix)) add(entry);
  // Domain completions come only with one '@', and they follow the history matches. "ab@" offers
  // all nine domains after "ab", and a longer typed domain narrows them by prefix.
  if (parts.size() == 2) {
    const std::string typedDomain = "@" + parts[1];
    for (const auto& domain : allSuggestMailDomainList())
      if (startsWith(domain, typedDomain)) add(parts[0] + domain);
  }
  return result;
}

// 10 points below the account field and as wide as it, in this view's coordinates.
Rect QMGuideViewController::suggestTableFrame() {
  const auto& field = loginView()->accountField();
  const Rect inView = field->convertRectToView(field->bounds(), view().get());
  return Rect::make(inView.origin.x, inView.maxY() + 10, inView.width(), kQMSuggestTableHeight);
}

// Built lazily. The screen is both its data source and its delegate, held weakly.
const std::shared_ptr<TableView>& QMGuideViewController::suggestTableView() {
  if (suggestTableView_) return suggestTableView_;
  suggestTableView_ = std::make_shared<TableView>(suggestTableFrame(), TableViewStyle::Plain);
  suggestTableView_->setSeparatorStyle(TableViewCellSeparatorStyle::None);
  suggestTableView_->setBackgroundColor(colorWithHexValue(0xF2F2F2, 0.9));
  suggestTableView_->layer().setCornerRadius(4);
  suggestTableView_->setClipsToBounds(true);
  suggestTableView_->setDataSource(std::weak_ptr<TableViewDataSource>(self()));
  suggestTableView_->setDelegate(std::weak_ptr<TableViewDelegate>(self()));
  return suggestTableView_;
}

// Mode 0 lists the history. The clear layer is taken off while suggestions show, and picking a row
// puts it back.
void QMGuideViewController::presentHistoryAccountsView() {
  suggestMode_ = 0;
  View& root = *view();
  if (!isOn(suggestTableView().get(), root)) root.addSubview(suggestTableView_);
  if (buttonLayerView_ && isOn(buttonLayerView_.get(), root)) buttonLayerView_->removeFromSuperview();
}

// Uses the same showing path, then switches to mode 1 so the rows come from suggestAccountList_.
void QMGuideViewController::presentMailDomainSuggestionView() {
  presentHistoryAccountsView();
  suggestMode_ = 1;
}

void QMGuideViewController::hideSuggestTableView() {
  if (suggestTableView_ && isOn(suggestTableView_.get(), *view())) suggestTableView_->removeFromSuperview();
}

// rowTakenOff means the form lost its check-code row: it shrinks by the row and shifts down.
// Non-empty text shows its matches, or hides the table when there are none. Empty text shows the
// history, if there is any.
void QMGuideViewController::accountDidChange(bool rowTakenOff, const std::string&, const std::string& after) {
  if (rowTakenOff && loginView_) {
    Rect frame = loginView_->frame();
    loginView_->setFrame(Rect::make(frame.origin.x, frame.origin.y + kQMGuideCheckCodeDropShift, frame.width(),
                                    frame.height() - kQMGuideCheckCodeRowHeight));
  }
  if (!after.empty()) {
    suggestAccountList_ = matchedSuggestMailDomainList(after);
    if (suggestAccountList_.empty()) {
      hideSuggestTableView();
    } else {
      presentMailDomainSuggestionView();
      suggestTableView_->reloadData();
    }
  } else if (!historyAccounts_.empty()) {
    presentHistoryAccountsView();
    suggestTableView_->reloadData();
  } else {
    hideSuggestTableView();
  }
}

void QMGuideViewController::accountDidReturn(const std::string&) { hideSuggestTableView(); }

// Must pick the same list as cellForRow and didSelectRow, based on suggestMode_.
std::int64_t QMGuideViewController::tableViewNumberOfRowsInSection(TableView&, std::int64_t) {
  return static_cast<std::int64_t>(suggestMode_ == 1 ? suggestAccountList_.size() : historyAccounts_.size());
}

std::shared_ptr<TableViewCell> QMGuideViewController::tableViewCellForRowAtIndexPath(TableView& tableView,
                                                                                     IndexPath indexPath) {
  auto cell = tableView.dequeueReusableCellWithIdentifier(kCellIdentifier);
  if (!cell) {
    cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, kCellIdentifier);
    cell->setBackgroundColor(Color::clearColor());
    cell->contentView().setBackgroundColor(Color::clearColor());
  }
  const auto& list = suggestMode_ == 1 ? suggestAccountList_ : historyAccounts_;
  const auto row = static_cast<std::size_t>(indexPath.row);
  // A row past the end of the list gets an empty label.
  cell->textLabel().setText(row < list.size() ? list[row] : std::string());
  cell->textLabel().setTextColor(colorWithHexString("#9E9E9E"));
  return cell;
}

void QMGuideViewController::tableViewWillDisplayCell(TableView&, TableViewCell& cell, IndexPath) {
  cell.setBackgroundColor(Color::clearColor());
}

std::optional<double> QMGuideViewController::tableViewHeightForRowAtIndexPath(TableView&, IndexPath) {
  return kQMSuggestRowHeight;
}

// Picking a row fills in the account, puts the layer back under the form and moves focus to the
// password.
void QMGuideViewController::tableViewDidSelectRowAtIndexPath(TableView& tableView, IndexPath indexPath) {
  tableView.deselectRowAtIndexPath(indexPath, true);
  const auto& list = suggestMode_ == 1 ? suggestAccountList_ : historyAccounts_;
  const auto row = static_cast<std::size_t>(indexPath.row);
  if (row >= list.size()) return;
  const std::string chosen = list[row];
  loginView()->accountField()->setText(chosen);
  hideSuggestTableView();
  View& root = *view();
  if (!isOn(buttonLayerView().get(), root)) insertLayerBelowForm();
  loginView_->passwordField()->becomeFirstResponder();
}

// The sign-in.

void QMGuideViewController::submitLogin(const std::string& account, const std::string& password,
                                        const std::optional<std::string>& checkCode) {
  // The form fades out, and the overlay, placed on the form's frame, shrinks by 20 points at the
  // top and bottom. Only when that animation ends is the form removed, the account added to the
  // history and the request sent. For example, a frame at y 100 with height 300 gives an overlay
  // at y 120 with height 260.
  track(3003);
  View& root = *view();
  if (buttonLayerView_ && isOn(buttonLayerView_.get(), root)) buttonLayerView_->removeFromSuperview();
  hideSuggestTableView();
  std::shared_ptr<QMGuideLoginView> form = loginView();
  auto overlay = operatingProgressView();
  const Rect frame = form->frame();
  overlay->setFrame(frame);
  setOperatingViewHidden(false);
  form->setAlpha(0);
  const Rect target = Rect::make(frame.origin.x, frame.origin.y + 20, frame.width(), frame.height() - 40);
  View::animateWithDuration(
      kQMGuideFormAnimationDuration, [overlay, target] { overlay->setFrame(target); },
      bindWeak(weakSelf(), [account, password, checkCode, form](QMGuideViewController& screen, bool) {
        form->removeFromSuperview();
        addOnce(screen.historyAccounts_, account);
        screen.manager().loginWithUserName(account, password, checkCode,
                                           bindWeak(screen.weakSelf(), &QMGuideViewController::processLoginResult));
      }));
}

// Errors from other domains only hide the overlay. Login-domain errors first reopen the form, then
// show the matching sheet or alert.
void QMGuideViewController::processLoginResult(const QMLoginOutcome& outcome) {
  setOperatingViewHidden(true);
  if (const auto* error = std::get_if<Error>(&outcome)) {
    if (error->domain != kQMLoginErrorDomain) return;
    presentLoginView();
    if (error->code == kQMLoginErrorNoAccount) {
      track(3009);
      showNotRegisteredSheet();
    } else if (error->code == kQMLoginErrorRequestFailed) {
      track(3007);
      alertWithNetworkError();
    } else {
      track(3006);
      showAlert("服务器异常", std::string("服务器开小差了，请稍候重试"), 0);
    }
  } else if (const auto* result = std::get_if<std::shared_ptr<QMLoginResult>>(&outcome)) {
    if (!*result) return;
    // Statuses 1 and 2 present a merge screen with the result as sender, then close the form
    // behind it. Status 3 shows an alert and reopens the form. Any other value only hides the
    // overlay.
    switch ((*result)->statusCode) {
      case 0: processLoginSucess(*result); break;
      case 1:
        track(3024);
        performSegueWithIdentifier(kSegueMergeFromPlimbo, Value::object(*result));
        layerButtonDidClicked();
        break;
      case 2:
        track(3023);
        performSegueWithIdentifier(kSegueMergeToVerdix, Value::object(*result));
        layerButtonDidClicked();
        break;
      case 3:
        AlertView::create("Error", "账号未激活", {}, "OK")->show();
        presentLoginView();
        break;
      default: break;
    }
  } else if (const auto* refusal = std::get_if<std::shared_ptr<SoranoLoginResult>>(&outcome)) {
    // A null refusal is ignored.
    if (*refusal) processSoranoError(**refusal);
  }
}

// Register is the sheet's destructive button. Choosing it closes the form, and cancel reopens it.
void QMGuideViewController::showNotRegisteredSheet() {
  auto sheet = ActionSheet::create("你输入的账号尚未注册", {}, "取消", "注册");
  qm_showInView(*sheet, *view(), nullptr, bindWeak(weakSelf(), [](QMGuideViewController& screen, ActionSheet& s,
                                                                  long index) {
                  if (index == s.destructiveButtonIndex()) {
                    screen.presentRegisterView();
                    screen.layerButtonDidClicked();
                  } else if (index == s.cancelButtonIndex()) {
                    screen.presentLoginView();
                  }
                }));
}

// A check-code URL or id in the refusal is stored first. presentCheckCodeView then requests the
// image from the URL stored in QMUserInfo.
void QMGuideViewController::processSoranoError(const SoranoLoginResult& error) {
  if (error.checkCodeUrl) {
    defaultSoranoHTTPClient()->setCheck_code_url(error.checkCodeUrl);
    QMUserInfo::getInstance().setCheckCodeURL(error.checkCodeUrl);
  }
  if (error.ccid) defaultSoranoHTTPClient()->setCc_id(error.ccid);
  switch (error.errorCode) {
    case 20004:
    case 20014: presentCheckCodeView(); return;
    case 40013:
      track(3009);
      showNotRegisteredSheet();
      return;
    case 20002:
      track(3008);
      showAlert("登录错误", std::string("请输入用户名"), kQMGuideUserNameAlertTag);
      return;
    case 20003:
      track(3008);
      showAlert("登录错误", std::string("请输入密码"), kQMGuidePasswordAlertTag);
      return;
    case 40010:
      track(3008);
      showAlert("登录错误", error.errorMsg, kQMGuideCheckCodeAlertTag);
      return;
    // Codes not listed above are tracked along with the code itself and shown with the server's
    // message.
    default:
      track(3005, Dict{{StringFromQMFDKey(305), Value(error.errorCode)}});
      showAlert("登录错误", error.errorMsg, 0);
      return;
  }
}

// Adds the check-code row only once, growing the form. It then shows the form and the layer,
// clears the field and requests a new image, which checkCodeImageReady fills in.
void QMGuideViewController::presentCheckCodeView() {
  showErrorMsg("请输入验证码");
  const auto& form = loginView();
  if (!form->needsCheckcode()) {
    form->setNeedsCheckcode(true);
    resizeForm(kQMGuideCheckCodeRowHeight);
  }
  form->setAlpha(1);
  View& root = *view();
  if (!isOn(form.get(), root)) root.addSubview(form);
  if (!isOn(buttonLayerView().get(), root)) insertLayerBelowForm();
  form->checkcodeField()->setText("");
  form->checkcodeField()->becomeFirstResponder();
  QMAPIClient::sharedInstance().getCheckCodeImage(QMUserInfo::getInstance().checkCodeURL());
}

// The image is decoded on the posting thread, and the view updates move to the main queue. Missing
// or non-byte data clears the image. The overlay is hidden in either case.
void QMGuideViewController::checkCodeImageReady(const Notification& notification) {
  const Value* data = notification.userInfo.find(kCheckCodeImageKey);
  ImagePtr image = data && data->isBytes() ? Image::imageWithData(data->bytes()) : nullptr;
  DispatchQueue::main().async(bindWeak(weakSelf(), [image](QMGuideViewController& screen) {
    if (screen.loginView_ && screen.loginView_->checkcodeImageView())
      screen.loginView_->checkcodeImageView()->setImage(image);
    screen.setOperatingViewHidden(true);
  }));
}

// The order is user info, then session, then defaults, then the shell. A null result changes
// nothing.
void QMGuideViewController::processLoginSucess(const std::shared_ptr<QMLoginResult>& result) {
  if (!result) return;
  QMUserInfo& user = QMUserInfo::getInstance();
  if (result->loginOutput) user.setUserInfo(*result->loginOutput);
  user.setUserName(result->userName);
  user.setAccessToken(result->accessToken);
  user.setRefreshToken(result->refreshToken);

  // Uses the existing session service, or else creates one with this user before handing the
  // sign-in to it.
  if (QMSessionService* session = QMSessionService::sharedService()) {
    session->processUserLogin(user);
  } else {
    QMSessionService::sharedServiceWithUserInfo(user).processUserLogin(user);
  }

  // The history gains an account at each submit, before any result comes back. Here it is saved as
  // a whole.
  List history;
  for (const auto& account : historyAccounts_) history.emplace_back(account);
  UserDefaults& defaults = UserDefaults::standard();
  defaults.setObject(kHistoryAccountKey, Value(std::move(history)));
  // With no user name, an empty value is written under the last-account key.
  defaults.setObject(kLastLoginAccountKey, result->userName ? Value(*result->userName) : Value());
  defaults.synchronize();

  // With no installed shell, the sign-in is applied but the screen stays, and only a warning is
  // logged.
  if (auto shell = QMApplicationShell::shared()) {
    shell->showMainView();
  } else {
    logWarning(kLog, "signed in, but no application shell to show the main screens");
  }
}

void QMGuideViewController::forgetPassword() {
  // If the URL does not parse, nothing is opened.
  if (auto url = URL::parse(QMPasswordResetURL())) Application::shared().openURL(*url);
}
