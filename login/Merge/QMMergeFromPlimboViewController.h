// The merge candidate screens, each the root of a presented navigation
// screen that the welcome screen opens after a sign-in with a partner
// account, and the cards they show.
//
//   - QMMergeFromPlimboViewController: a maker account is signed in and own
//     (older) accounts share its e-mail or phone. When the view loads, the
//     member list is filtered once (`filtAccounts`): a list of fewer than 3
//     stays; otherwise the own entry (the last member whose soranoId is
//     `vdSoranoId`) comes first, then the other members whose phone is not
//     blank and equals the own entry's, in order; when none does, the first
//     other member. A list without an own entry, or with nothing but own
//     entries, stays as it is. One QMLoginAccountView card is shown for each
//     member that is not the signed-in account. "合并" on a card pushes the
//     own-account form ("seguePlimboLogin"); its merge marks every card of
//     that member merged, and once every card is merged the screen dismisses
//     its navigation screen and then calls `mergeFromPlimboSucessCallback`
//     with that merge's sign-in. "直接进入云舟" dismisses it and then calls
//     `skipMergeCallback`.
//   - QMMergeToVerdixViewController: an own account is signed in and is to
//     be bound to a maker account: "segueVerdixLogin" pushes the maker form
//     (whose merge calls `mergeSucessCallback`), "segueRegister" the web
//     registration, whose "前往登录" replaces it with the maker form.
//   - QMLoginAccountView: the card of one member (e-mail and phone lines,
//     the "合并" button, the merged mark), reporting the button to its weak
//     delegate.
//   - QMMemberInfoCell: a list cell from the nib "QMMemberInfo"; no screen
//     uses it.
//
// Threads: main thread only. Ownership: each screen owns its cards and
// members; callbacks are kept by value; a card's delegate is weak.
// Failure: none; a member without e-mail and phone gives a card with empty
// lines.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ViewController/QMBaseViewController.h"
#include "login/loginModel/QMLoginResult.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/table_view_cell.h"

class QMLoginAccountView;

class QMLoginAccountViewDelegate {
 public:
  virtual ~QMLoginAccountViewDelegate() = default;
  virtual void shouldMergeWithAccount(QMLoginAccountView& view, const std::shared_ptr<QMAccountMemberInfo>& info) = 0;
};

class QMLoginAccountView : public platform::View {
 public:
  explicit QMLoginAccountView(const platform::Rect& frame);

  const std::shared_ptr<QMAccountMemberInfo>& accountInfo() const { return accountInfo_; }
  void setAccountInfo(std::shared_ptr<QMAccountMemberInfo> info);
  void setDelegate(std::weak_ptr<QMLoginAccountViewDelegate> delegate) { delegate_ = std::move(delegate); }
  void markAsMerged();
  void didPressMergeButton();

  const std::shared_ptr<platform::Label>& emailLabel() const { return emailLabel_; }
  const std::shared_ptr<platform::Label>& phoneLabel() const { return phoneLabel_; }
  const std::shared_ptr<platform::Button>& mergeButton() const { return mergeButton_; }

 private:
  std::shared_ptr<QMAccountMemberInfo> accountInfo_;
  std::weak_ptr<QMLoginAccountViewDelegate> delegate_;
  std::shared_ptr<platform::Label> emailLabel_;
  std::shared_ptr<platform::Label> phoneLabel_;
  std::shared_ptr<platform::Button> mergeButton_;
};

// The filter of the candidates screen, on its own (see above).
std::vector<std::shared_ptr<QMAccountMemberInfo>> QMFilterMergeMembers(
    const std::vector<std::shared_ptr<QMAccountMemberInfo>>& members, const std::string& ownSoranoId);

class QMMergeFromPlimboViewController : public QMBaseViewController {
 public:
  static std::optional<std::string> storyboardName();
  static std::optional<std::string> navStoryboardIdentifier();

  QMMergeFromPlimboViewController();

  // Set by the opener before the screen loads.
  OptionalText vdSoranoId, userId, sessionId, accessToken, refreshToken;
  // The login result's member list; when the view loads, each member
  // becomes one object of `members()` (filtered), which the cards and the
  // forms share.
  std::vector<QMAccountMemberInfo> memberList;
  std::function<void()> skipMergeCallback;
  std::function<void(const std::shared_ptr<QMLoginResult>&)> mergeFromPlimboSucessCallback;

  void viewDidLoad() override;
  void prepareForSegue(platform::StoryboardSegue& segue, const platform::Value& sender) override;
  void actionSkipMerge();
  void filtAccounts();

  const std::vector<std::shared_ptr<QMAccountMemberInfo>>& members() const { return members_; }
  const std::shared_ptr<platform::ScrollView>& scrollView() const { return scrollView_; }
  const std::vector<std::shared_ptr<QMLoginAccountView>>& accountViews() const { return accountViews_; }
  const std::vector<std::shared_ptr<QMAccountMemberInfo>>& mergedAccountList() const { return mergedAccountList_; }
  const std::shared_ptr<platform::Button>& skipButton() const { return skipButton_; }

 private:
  struct CardDelegate;
  void initControls();
  void accountMerged(const std::shared_ptr<QMAccountMemberInfo>& member, const std::shared_ptr<QMLoginResult>& result);

  std::shared_ptr<CardDelegate> cardDelegate_;
  std::vector<std::shared_ptr<QMAccountMemberInfo>> members_;
  std::shared_ptr<platform::ScrollView> scrollView_;
  std::shared_ptr<platform::Button> skipButton_;
  std::vector<std::shared_ptr<QMLoginAccountView>> accountViews_;
  std::vector<std::shared_ptr<QMAccountMemberInfo>> mergedAccountList_;
};

class QMMergeToVerdixViewController : public QMBaseViewController {
 public:
  static std::optional<std::string> storyboardName();
  static std::optional<std::string> navStoryboardIdentifier();

  OptionalText qmSoranoId, userId, sessionId, accessToken, refreshToken;
  std::function<void(const std::shared_ptr<QMLoginResult>&)> mergeSucessCallback;

  void viewDidLoad() override;
  void prepareForSegue(platform::StoryboardSegue& segue, const platform::Value& sender) override;
  void doCancel();

  const std::shared_ptr<platform::Button>& loginVDButton() const { return loginVDButton_; }
  const std::shared_ptr<platform::Button>& registerButton() const { return registerButton_; }

 private:
  std::shared_ptr<platform::Button> loginVDButton_;
  std::shared_ptr<platform::Button> registerButton_;
};

inline constexpr const char* kQMMemberInfoNibName = "QMMemberInfo";

class QMMemberInfoCell : public platform::TableViewCell {
 public:
  explicit QMMemberInfoCell(const std::string& reuseIdentifier = kQMMemberInfoNibName);
  // The nib's cell; nullptr when the nib makes none.
  static std::shared_ptr<QMMemberInfoCell> instance();
  // Both separators show the image "line_list_01" stretched; the bottom one
  // moves 24 points to the left when `moveBottom` (`isFirst` changes nothing).
  void setUpSeperators(bool moveBottom, bool isFirst);

  std::shared_ptr<platform::ImageView> avatarImageView;
  std::shared_ptr<platform::Label> nameLabel, emailLabel, phoneLabel, accessTypeLabel;
  std::shared_ptr<platform::ImageView> topLine, bottomLine;
};

// Registers the nib "QMMemberInfo". Registering again replaces it.
void QMRegisterMemberInfoNib();
