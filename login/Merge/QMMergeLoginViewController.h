// The merge forms: the second account of a merge is proven by its password
// here, then the gateway merges the two accounts and the form hands the
// resulting sign-in back to the screen that opened it.
//
//   - QMMergeLoginViewController: what both forms share: a scroll view
//     (`contentView`) filling the screen with every control on it, the
//     password field, the check-code view (hidden until the account service
//     asks for a code, then shown for the form's life), "忘记密码？" and the
//     confirm button "确定". Confirm reads the user name, password and check
//     code on the main thread, then runs one block on the global queue: the
//     blocking password grant, then the blocking merge (QMLoginManager).
//     Every screen change of that block reaches the main queue in the order
//     it was made: the confirm title ("验证中...", "验证成功，开始迁移",
//     "迁移成功"), and after any failure the failure message with the button
//     enabled and titled "确定" again. A failed grant shows "登录失败,请重试";
//     a refusal the service's message (20014 and 40010 with a check-code id
//     keep the id in the account-service client and show the code view; any
//     other refusal reloads a showing code image); a failed merge the text of
//     its code (`errorTextForCode`). The merged sign-in gets the user name
//     that was sent and the tokens by merge type (type 1: the tokens of the
//     grant just made; type 0: the form's own tokens).
//     The code image's address is the service's URL with "qmrand=<seconds
//     since 1970, six decimals>" appended ("&", or "?" for a URL without a
//     query), new on every load.
//     The keyboard's did-show sets the bottom content and indicator insets
//     to the keyboard's height (its begin frame), will-hide sets them to 0.
//     "忘记密码？" opens `QMPasswordResetURL()` (the welcome screen's,
//     QMGuideViewController.h) outside the application.
//   - QMPlimboLoginViewController: the signed-in maker account proves one of
//     its own (older) accounts, shown on a QMPlimboAccountView card; merge
//     type 0; after the merge it calls `mergeFromPlimboCallback` and pops
//     itself.
//   - QMVerdixLoginViewController: the signed-in own account is bound to a
//     maker account whose name the user types; merge type 1; after the
//     merge it calls `mergeToVerdixCallback` and dismisses the navigation
//     screen it lives in.
//   - QMPlimboAccountView: the card of the own account (avatar, e-mail and
//     phone lines, two layouts by which of them is blank).
//
// Threads: main thread only, except the confirm block (a worker of the
// global queue), which reads only values copied before it started and posts
// every change to the main queue; those posts hold the form weakly (a form
// gone drops them). Ownership: the form owns its controls; callbacks are
// kept by value. Failure: every failure ends with "确定" enabled; nothing is
// retried by itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ViewController/QMBaseViewController.h"
#include "login/QMLoginManager.h"
#include "platform/core/notification_center.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/text_field.h"

class QMLineTextField;
class QMVerificationCodeView;
class QMPlimboAccountView;

inline constexpr const char* kQMMergeLoginFailedText = "登录失败,请重试";
inline constexpr const char* kQMMergeConfirmTitle = "确定";
inline constexpr const char* kQMMergeVerifyingTitle = "验证中...";
inline constexpr const char* kQMMergeVerifiedTitle = "验证成功，开始迁移";
inline constexpr const char* kQMMergeDoneTitle = "迁移成功";
// The empty-domain error code of the base form's merge.
inline constexpr std::int64_t kQMMergeNotImplemented = -1000;

// The text shown for a failed merge's code.
std::string QMMergeErrorTextForCode(std::int64_t code);
// `url` with "qmrand=<seconds>" ("%f") appended as a query parameter.
std::string QMCheckCodeImageURL(const std::string& url, double seconds);

class QMMergeLoginViewController : public QMBaseViewController {
 public:
  static std::optional<std::string> storyboardName();

  QMMergeLoginViewController();
  ~QMMergeLoginViewController() override;

  void viewDidLoad() override;

  // Set by the opener before the form shows.
  std::string userId, sessionId, accessToken, refreshToken;
  std::uint64_t mergeType() const { return mergeType_; }

  virtual std::optional<std::string> userName() const { return std::nullopt; }
  std::optional<std::string> password() const;
  std::optional<std::string> checkCode() const;
  // Runs on the confirm block's worker.
  virtual std::shared_ptr<QMMergeAccountResult> mergeWithAccessToken(const std::string& token,
                                                                    platform::OptionalError* error);
  virtual void mergeSucessWithResult(const std::shared_ptr<QMLoginResult>& result) {}

  void actionLogin();
  void actionForgetPassword();
  // From any thread.
  void showLoading();
  void showMsg(const std::string& text);
  void showErrorWithMsg(const std::string& text);
  void showError(std::int64_t code);
  // Main thread.
  void presentCheckCodeView(const std::string& url);

  const std::shared_ptr<platform::ScrollView>& contentView() const { return contentView_; }
  const std::shared_ptr<QMLineTextField>& passwordTextField() const { return passwordTextField_; }
  const std::shared_ptr<QMVerificationCodeView>& verificationCodeView() const { return verificationCodeView_; }
  const std::shared_ptr<platform::Button>& forgetPasswordButton() const { return forgetPasswordButton_; }
  const std::shared_ptr<platform::Button>& loginButton() const { return loginButton_; }
  bool isCheckCodeShowing() const;

  virtual bool textFieldShouldReturn(platform::TextField& field) { return true; }

 protected:
  virtual void initControls();
  void setupPasswordView();
  void setupVerificationCodeView(const std::optional<std::string>& url);
  void setupForgetPasswordButton();
  void setupLoginButton();
  void setMergeType(std::uint64_t type) { mergeType_ = type; }
  double screenWidth() const;
  const std::shared_ptr<platform::TextFieldDelegate>& fieldDelegate() const { return fieldDelegate_; }

 private:
  struct FieldDelegate;
  // Posts `work` on the main queue, dropped when the form is gone.
  void onMain(std::function<void(QMMergeLoginViewController&)> work);
  void keyboardDidShow(const platform::Notification& n);
  void keyboardWillHide(const platform::Notification& n);

  std::shared_ptr<platform::TextFieldDelegate> fieldDelegate_;
  std::shared_ptr<platform::ScrollView> contentView_;
  std::shared_ptr<QMLineTextField> passwordTextField_;
  std::shared_ptr<QMVerificationCodeView> verificationCodeView_;
  std::shared_ptr<platform::Button> forgetPasswordButton_;
  std::shared_ptr<platform::Button> loginButton_;
  std::uint64_t mergeType_ = 0;
  std::vector<platform::Observation> keyboardObservers_;
};

class QMPlimboLoginViewController : public QMMergeLoginViewController {
 public:
  std::shared_ptr<QMAccountMemberInfo> accountInfo;
  std::string vdSoranoId;
  std::function<void(const std::shared_ptr<QMLoginResult>&)> mergeFromPlimboCallback;

  void viewWillAppear(bool animated) override;
  std::optional<std::string> userName() const override;
  std::shared_ptr<QMMergeAccountResult> mergeWithAccessToken(const std::string& token,
                                                            platform::OptionalError* error) override;
  void mergeSucessWithResult(const std::shared_ptr<QMLoginResult>& result) override;
  bool textFieldShouldReturn(platform::TextField& field) override;
  const std::shared_ptr<QMPlimboAccountView>& accountView() const { return accountView_; }

 protected:
  void initControls() override;

 private:
  void setupAccountView();
  std::shared_ptr<QMPlimboAccountView> accountView_;
};

class QMVerdixLoginViewController : public QMMergeLoginViewController {
 public:
  std::string qmSoranoId;
  std::function<void(const std::shared_ptr<QMLoginResult>&)> mergeToVerdixCallback;

  std::optional<std::string> userName() const override;
  std::shared_ptr<QMMergeAccountResult> mergeWithAccessToken(const std::string& token,
                                                            platform::OptionalError* error) override;
  void mergeSucessWithResult(const std::shared_ptr<QMLoginResult>& result) override;
  bool textFieldShouldReturn(platform::TextField& field) override;
  const std::shared_ptr<QMLineTextField>& userNameTextField() const { return userNameTextField_; }

 protected:
  void initControls() override;

 private:
  void setupUserNameTextField();
  std::shared_ptr<QMLineTextField> userNameTextField_;
};

class QMPlimboAccountView : public platform::View {
 public:
  explicit QMPlimboAccountView(const platform::Rect& frame);
  const std::shared_ptr<QMAccountMemberInfo>& accountInfo() const { return accountInfo_; }
  void setAccountInfo(std::shared_ptr<QMAccountMemberInfo> info);
  const std::shared_ptr<platform::Label>& emailLabel() const { return emailLabel_; }
  const std::shared_ptr<platform::Label>& phoneLabel() const { return phoneLabel_; }
  const std::shared_ptr<platform::ImageView>& avatarView() const { return avatarView_; }

 private:
  std::shared_ptr<QMAccountMemberInfo> accountInfo_;
  std::shared_ptr<platform::ImageView> avatarView_;
  std::shared_ptr<platform::Label> emailLabel_;
  std::shared_ptr<platform::Label> phoneLabel_;
};
