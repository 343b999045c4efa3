// QMGuideViewController: the welcome screen a signed-out user sees, and the
// sign-in that starts from it. The scene "QMGuideViewController" of the
// storyboard "LoginStoryboard" (QMLoginStoryboard.h) makes it.
//
// The screen (its scene builds the background and blurred background image
// views, the paging layer view, the page control, the register and login
// buttons and a label above the page control):
//   - four welcome pages in a horizontal paging scroller over the background
//     ("guide_background", centred unscaled "guide_background_pad" on a
//     tablet) and its blurred copy (box blur radius 30, 2 iterations, clear
//     tint). While the offset x is below one page width the blurred copy and
//     the layer view take alpha x / width; a drag that ends without
//     deceleration, or a deceleration's end, snaps to floor(x / width + 0.5);
//   - the login button lays the sign-in form (QMGuideLoginView, 280 x 168 at
//     y 90, prefilled from "kLastLoginAccountKey") over the pages with a
//     tap-away layer below it; a tap on the layer drops the form over 0.25 s
//     and brings the pages back. The form is placed above the keyboard (the
//     key-frame drop-in "bounceAnimation" the first time a keyboard height is
//     seen, at once while it is up);
//   - account suggestions under the account field while typing: earlier
//     accounts ("kHistoryAccountKey", exact and case-sensitive) and, after an
//     "@", the name with nine mail domains (`matchedSuggestMailDomainList`);
//   - the sign-in: the working overlay takes the form's place, the login
//     manager answers, and the answer becomes the main screens (user record,
//     session, stored history, QMApplicationShell::showMainView), an alert by
//     tag, the not-registered action sheet, the check-code row with an image
//     the screen fetches itself, or a merge screen ("segueMergeFromPlimbo",
//     "segueMergeToVerdix"); "segueRegister" leads to registration. Each
//     step records its usage event (3003 ... 3024) when the data-collection
//     library exists.
//   - "忘记密码?" opens the password-recovery page outside the application:
//     https://<host>/account/password_reset.htm?fromSite=11, the host from
//     the environment table's "passport_host" (`QMPasswordResetURL`).
//
// Threads: main thread only, except `checkCodeImageReady`, which may run on
// the background queue that loaded the image: it decodes there and touches
// the form on the main queue.
// Ownership: the screen owns its views, the form while it exists, the
// overlay and the suggestion list; the form's handlers, the alerts'
// delegate, the animations' completions and the login manager's answer hold
// the screen weakly, so an answer that comes after it is gone is dropped.
// Failure: a page image that does not load leaves its page without it;
// every answer of the sign-in leads to a message or back to the form.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ViewController/QMBaseViewController.h"
#include "login/QMLoginManager.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/layout_constraint.h"
#include "platform/ui/page_control.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/table_view.h"

class QMGuideLoginView;
class QMGuideProgressView;

inline constexpr const char* kHistoryAccountKey = "kHistoryAccountKey";
inline constexpr const char* kLastLoginAccountKey = "kLastLoginAccountKey";
inline constexpr const char* kSegueRegister = "segueRegister";
inline constexpr const char* kSegueMergeFromPlimbo = "segueMergeFromPlimbo";
inline constexpr const char* kSegueMergeToVerdix = "segueMergeToVerdix";
inline constexpr const char* kBounceAnimationKey = "bounceAnimation";

// Alert tags of the screen.
inline constexpr long kQMGuideNetworkAlertTag = 10000;
inline constexpr long kQMGuideCheckCodeAlertTag = 10002;
inline constexpr long kQMGuideUserNameAlertTag = 10004;
inline constexpr long kQMGuidePasswordAlertTag = 10005;

// Geometry of the form, the overlay and the suggestion list.
inline constexpr double kQMGuideLoginViewWidth = 280;
inline constexpr double kQMGuideLoginViewHeight = 168;
inline constexpr double kQMGuideLoginViewTop = 90;
inline constexpr double kQMGuideCheckCodeRowHeight = 55;
inline constexpr double kQMGuideCheckCodeDropShift = 27;
inline constexpr double kQMGuideFormAnimationDuration = 0.25;
inline constexpr double kQMGuideBounceDuration = 0.4;
inline constexpr double kQMSuggestTableHeight = 170;
inline constexpr double kQMSuggestRowHeight = 34;

// The password-recovery page: https on the configured host.
std::string QMPasswordResetURL();

class QMGuideViewController : public QMBaseViewController,
                              public platform::TableViewDataSource,
                              public platform::TableViewDelegate,
                              public platform::AlertViewDelegate {
 public:
  static std::optional<std::string> storyboardName() { return std::string("LoginStoryboard"); }
  static std::optional<std::string> storyboardIdentifier() { return std::string("QMGuideViewController"); }

  QMGuideViewController();
  ~QMGuideViewController() override;

  // The sign-ins go to `manager` (tests); nullptr: the shared manager.
  void setLoginManager(QMLoginManager* manager) { loginManager_ = manager; }

  // The scene's views.
  void loadView() override;
  void viewDidLoad() override;
  void viewDidLayoutSubviews() override;
  platform::StatusBarStyle preferredStatusBarStyle() const override { return platform::StatusBarStyle::LightContent; }

  // Outlets.
  const std::shared_ptr<platform::ImageView>& backgroundImageView() const { return backgroundImageView_; }
  const std::shared_ptr<platform::ImageView>& blurImageView() const { return blurImageView_; }
  const std::shared_ptr<platform::View>& layerView() const { return layerView_; }
  const std::shared_ptr<platform::PageControl>& pageControl() const { return pageControl_; }
  const std::shared_ptr<platform::Button>& loginButton() const { return loginButton_; }
  const std::shared_ptr<platform::Button>& registerButton() const { return registerButton_; }
  const std::shared_ptr<platform::LayoutConstraint>& pageCtrlBottomConstraint() const { return pageCtrlBottom_; }
  const std::shared_ptr<platform::LayoutConstraint>& verdixLabelBottomContraint() const { return verdixLabelBottom_; }

  // State.
  const std::shared_ptr<platform::ScrollView>& pageScrollView() const { return pageScrollView_; }
  const std::vector<std::shared_ptr<platform::View>>& pageViews() const { return pages_; }
  // Made on first access.
  const std::shared_ptr<QMGuideLoginView>& loginView();
  // The form while it exists (reading it does not make one).
  const std::shared_ptr<QMGuideLoginView>& currentLoginView() const { return loginView_; }
  const std::shared_ptr<platform::Button>& buttonLayerView();
  const std::shared_ptr<QMGuideProgressView>& operatingProgressView();
  double keyboardHeight() const { return keyboardHeight_; }
  bool keyboardShown() const { return keyboardShown_; }

  // Actions.
  void onClickedLoginBtn();
  void onClickedRegisterBtn();
  void onClickedPageControl();
  void presentLoginView();
  void presentRegisterView();
  void layerButtonDidClicked();
  void setOperatingViewHidden(bool hidden);
  void alertWithNetworkError();
  void gotoPage(platform::ScrollView& scroller);
  void gotoPageAtIndex(long index, bool animated);
  void handlingKeyboardWillShow(const platform::Notification& notification);
  static platform::Point positionFromCGRect(const platform::Rect& rect);
  void registerObservers() override;
  void prepareForSegue(platform::StoryboardSegue& segue, const platform::Value& sender) override;

  // Account suggestions.
  const std::vector<std::string>& historyAccounts() const { return historyAccounts_; }
  const std::vector<std::string>& suggestAccountList() const { return suggestAccountList_; }
  unsigned suggestMode() const { return suggestMode_; }
  const std::shared_ptr<platform::TableView>& suggestTableView();
  // The nine mail domains, each with its leading "@", made once per process.
  static const std::vector<std::string>& allSuggestMailDomainList();
  // The completions of `text` over `history` and the mail domains.
  static std::vector<std::string> matchedSuggestMailDomainList(const std::string& text,
                                                               const std::vector<std::string>& history);
  std::vector<std::string> matchedSuggestMailDomainList(const std::string& text) const {
    return matchedSuggestMailDomainList(text, historyAccounts_);
  }
  void presentHistoryAccountsView();
  void presentMailDomainSuggestionView();
  void hideSuggestTableView();

  // The sign-in.
  void submitLogin(const std::string& account, const std::string& password,
                   const std::optional<std::string>& checkCode);
  void processLoginResult(const QMLoginOutcome& outcome);
  void processSoranoError(const SoranoLoginResult& error);
  void presentCheckCodeView();
  void checkCodeImageReady(const platform::Notification& notification);
  void processLoginSucess(const std::shared_ptr<QMLoginResult>& result);
  void forgetPassword();
  // The form's handlers.
  void accountDidChange(bool rowTakenOff, const std::string& before, const std::string& after);
  void accountDidReturn(const std::string& account);
  void refreshCheckCode();

  // Scroll, table and alert delegates.
  void scrollViewDidScroll(platform::ScrollView& scrollView) override;
  void scrollViewDidEndDragging(platform::ScrollView& scrollView, bool willDecelerate) override;
  void scrollViewDidEndDecelerating(platform::ScrollView& scrollView) override;
  std::int64_t tableViewNumberOfRowsInSection(platform::TableView& tableView, std::int64_t section) override;
  std::shared_ptr<platform::TableViewCell> tableViewCellForRowAtIndexPath(platform::TableView& tableView,
                                                                          platform::IndexPath indexPath) override;
  void tableViewWillDisplayCell(platform::TableView& tableView, platform::TableViewCell& cell,
                                platform::IndexPath indexPath) override;
  std::optional<double> tableViewHeightForRowAtIndexPath(platform::TableView& tableView,
                                                         platform::IndexPath indexPath) override;
  void tableViewDidSelectRowAtIndexPath(platform::TableView& tableView, platform::IndexPath indexPath) override;
  void alertViewClickedButtonAtIndex(platform::AlertView& alert, long buttonIndex) override;

 private:
  std::shared_ptr<QMGuideViewController> self();
  std::weak_ptr<QMGuideViewController> weakSelf();
  QMLoginManager& manager() const;
  std::shared_ptr<platform::View> pageViewWithImageName(const std::string& imageName, const std::string& text,
                                                        const std::optional<std::string>& detail);
  void setupPageScrollView();
  platform::Rect pageFrame(std::size_t index);
  platform::Rect suggestTableFrame();
  // The form grows (+55) or shrinks (-55) by the check-code row, keeping its origin.
  void resizeForm(double delta);
  void insertLayerBelowForm();
  void showAlert(const std::string& title, const std::optional<std::string>& message, long tag);
  void showNotRegisteredSheet();
  static void track(unsigned long event, std::optional<platform::Dict> properties = std::nullopt);

  QMLoginManager* loginManager_ = nullptr;
  std::shared_ptr<platform::ImageView> backgroundImageView_;
  std::shared_ptr<platform::ImageView> blurImageView_;
  std::shared_ptr<platform::View> layerView_;
  std::shared_ptr<platform::PageControl> pageControl_;
  std::shared_ptr<platform::Button> loginButton_;
  std::shared_ptr<platform::Button> registerButton_;
  std::shared_ptr<platform::View> verdixLabel_;
  std::shared_ptr<platform::LayoutConstraint> pageCtrlBottom_;
  std::shared_ptr<platform::LayoutConstraint> verdixLabelBottom_;

  std::shared_ptr<platform::ScrollView> pageScrollView_;
  std::vector<std::shared_ptr<platform::View>> pages_;
  std::shared_ptr<QMGuideLoginView> loginView_;
  std::shared_ptr<platform::Button> buttonLayerView_;
  std::shared_ptr<QMGuideProgressView> operatingProgressView_;
  double keyboardHeight_ = 0;
  bool keyboardShown_ = false;

  std::vector<std::string> historyAccounts_;
  std::vector<std::string> suggestAccountList_;
  unsigned suggestMode_ = 0;
  std::shared_ptr<platform::TableView> suggestTableView_;
};
