// The self-contained views of the sign-in screens. Each owns its controls and
// their local rules (which field takes the focus next, what return does, when
// the main button is enabled, which texts go out and whether they are
// trimmed); every user decision leaves through a handler that the owner sets
// (called only when set). No view calls a service or shows a message.
//
//   - QMGuideLoginView: the sign-in form (account, password, an optional
//     check-code row with its image; "忘记密码?" and "登录" at the bottom).
//     Texts going out are trimmed of blanks and tabs. Return is refused on a
//     blank field; in the account field it reports the account and moves to
//     the password; in the password field it moves to the check code while
//     the row is on, else signs in at once (whatever the button's state).
//     An account edit empties the password and, while the row is on, the
//     check code and takes the row off (reported as YES to `changeHandler`,
//     else NO). The login button is enabled exactly when account, password
//     and (while on) check code are not blank after the edit.
//   - QMGuideRegisterView: the registration form; texts go out as typed;
//     return is refused only on an empty field; typing into the password puts
//     the register button in place of the agreement line, any other edit
//     empties the password and brings the agreement line back. Its agreement
//     links open outside the application.
//   - QMGuideActiveAccountView: the activation panel with its agreement link
//     and confirm button.
//   - QMVerificationCodeView: a check-code field and the code image, loaded
//     from exactly the URL given through the image download cache; a tap on
//     the image calls `codeImageTapBlock`.
//   - QMGuideProgressView: a spinner until the first non-nil tip text, then
//     the text; a nil text changes nothing.
//   - PXLoginPageView: a welcome page from the nib "PXLoginPageView".
//
// The agreement pages' hosts come from the environment table ("maker_support"
// for the service agreement, "maker_site" for the payment agreement,
// "product_site" for the product's user agreement).
//
// Threads: main thread only. Ownership: each view owns its controls and the
// delegate objects of its fields and labels; handlers are kept by value.
// Failure: none; a missing image or nib leaves the view without it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/attributed_label.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/progress_view.h"
#include "platform/ui/text_field.h"
#include "platform/ui/view.h"

class QMLineTextField;

// The agreement pages of the forms.
std::string QMServiceAgreementURL();
std::string QMPaymentAgreementURL();
std::string QMUserAgreementURL();

class QMGuideLoginView : public platform::View {
 public:
  using LoginHandler = std::function<void(const std::string& account, const std::string& password,
                                          const std::optional<std::string>& checkcode)>;
  using ChangeHandler = std::function<void(bool rowTakenOff, const std::string& before, const std::string& after)>;
  using ReturnHandler = std::function<void(const std::string& account)>;
  using Handler = std::function<void()>;

  explicit QMGuideLoginView(const platform::Rect& frame);

  const std::shared_ptr<platform::TextField>& accountField() const { return accountField_; }
  const std::shared_ptr<platform::TextField>& passwordField() const { return passwordField_; }
  const std::shared_ptr<platform::TextField>& checkcodeField() const { return checkcodeField_; }
  // Created the first time the check-code row is shown.
  const std::shared_ptr<platform::ImageView>& checkcodeImageView() const { return checkcodeImageView_; }
  const std::shared_ptr<platform::Button>& loginButton() const { return loginButton_; }
  const std::shared_ptr<platform::Button>& forgetButton() const { return forgetButton_; }
  const std::shared_ptr<platform::View>& horizontalSeparator() const { return horizontalSeparator_; }
  const std::shared_ptr<platform::View>& verticalSeparator() const { return verticalSeparator_; }

  bool needsCheckcode() const { return needsCheckcode_; }
  // The owner adds or removes the row's 55 points itself.
  void setNeedsCheckcode(bool needs);

  void setLoginHandler(LoginHandler handler) { loginHandler_ = std::move(handler); }
  void setForgetHandler(Handler handler) { forgetHandler_ = std::move(handler); }
  void setRefreshHandler(Handler handler) { refreshHandler_ = std::move(handler); }
  void setChangeHandler(ChangeHandler handler) { changeHandler_ = std::move(handler); }
  void setReturnHandler(ReturnHandler handler) { returnHandler_ = std::move(handler); }

  void loginButtonDidClicked();
  void forgetButtonDidClicked();
  void refreshButtonDidClicked();
  bool textFieldShouldReturn(platform::TextField& field);
  bool shouldChangeCharactersInRange(platform::TextField& field, platform::Range range,
                                     const std::string& replacement);

  std::string inputedAccountText() const;
  bool resignFirstResponder() override;
  void layoutSubviews() override;

 private:
  struct FieldDelegate;
  void placeSeparators();

  std::shared_ptr<FieldDelegate> fieldDelegate_;
  std::shared_ptr<platform::TextField> accountField_;
  std::shared_ptr<platform::TextField> passwordField_;
  std::shared_ptr<platform::TextField> checkcodeField_;
  std::shared_ptr<platform::ImageView> checkcodeImageView_;
  std::shared_ptr<platform::Button> loginButton_;
  std::shared_ptr<platform::Button> forgetButton_;
  std::shared_ptr<platform::View> horizontalSeparator_;
  std::shared_ptr<platform::View> verticalSeparator_;
  bool needsCheckcode_ = false;
  LoginHandler loginHandler_;
  Handler forgetHandler_;
  Handler refreshHandler_;
  ChangeHandler changeHandler_;
  ReturnHandler returnHandler_;
};

class QMGuideRegisterView : public platform::View {
 public:
  using RegisterHandler = std::function<void(const std::string& account, const std::string& password)>;

  explicit QMGuideRegisterView(const platform::Rect& frame);

  const std::shared_ptr<platform::TextField>& accountField() const { return accountField_; }
  const std::shared_ptr<platform::TextField>& passwordField() const { return passwordField_; }
  const std::shared_ptr<platform::AttributedLabel>& agreementLabel() const { return agreementLabel_; }
  const std::shared_ptr<platform::Button>& registerButton() const { return registerButton_; }
  void setRegisterHandler(RegisterHandler handler) { registerHandler_ = std::move(handler); }

  void registerButtonDidClicked();
  bool textFieldShouldReturn(platform::TextField& field);
  bool shouldChangeCharactersInRange(platform::TextField& field, platform::Range range,
                                     const std::string& replacement);
  bool resignFirstResponder() override;

 private:
  struct Delegate;
  void showRegisterButton(bool show);

  std::shared_ptr<Delegate> delegate_;
  std::shared_ptr<platform::TextField> accountField_;
  std::shared_ptr<platform::TextField> passwordField_;
  std::shared_ptr<platform::AttributedLabel> agreementLabel_;
  std::shared_ptr<platform::Button> registerButton_;
  RegisterHandler registerHandler_;
};

class QMGuideActiveAccountView : public platform::View {
 public:
  explicit QMGuideActiveAccountView(const platform::Rect& frame);

  const std::shared_ptr<platform::Button>& activeButton() const { return activeButton_; }
  const std::shared_ptr<platform::AttributedLabel>& agreementLabel() const { return agreementLabel_; }
  void setActiveHandler(std::function<void()> handler) { activeHandler_ = std::move(handler); }
  void activeButtonDidClicked();

 private:
  struct Delegate;
  std::shared_ptr<Delegate> delegate_;
  std::shared_ptr<platform::AttributedLabel> agreementLabel_;
  std::shared_ptr<platform::Button> activeButton_;
  std::function<void()> activeHandler_;
};

class QMVerificationCodeView : public platform::View {
 public:
  // The plain view, without controls.
  explicit QMVerificationCodeView(const platform::Rect& frame = {}) : View(frame) {}
  // initWithDelegate:url: a zero-frame view with the code field (its delegate
  // given) and the image loading from `url`.
  static std::shared_ptr<QMVerificationCodeView> make(std::weak_ptr<platform::TextFieldDelegate> delegate,
                                                      const std::string& url);

  // Loads the image again from `url`.
  void refresh(const std::string& url);
  // The field's text as typed.
  std::string verificationCode() const;
  const std::shared_ptr<QMLineTextField>& textField() const { return textField_; }
  const std::shared_ptr<platform::ImageView>& imageView() const { return imageView_; }
  void setCodeImageTapBlock(std::function<void()> block) { codeImageTapBlock_ = std::move(block); }
  void onClickedImageView();

 private:
  std::shared_ptr<QMLineTextField> textField_;
  std::shared_ptr<platform::ImageView> imageView_;
  std::function<void()> codeImageTapBlock_;
};

class QMGuideProgressView : public platform::View {
 public:
  explicit QMGuideProgressView(const platform::Rect& frame = {});

  const std::optional<std::string>& tipText() const { return tipText_; }
  void setTipText(const std::optional<std::string>& text);
  const std::shared_ptr<platform::ActivityIndicatorView>& indicatorView() const { return indicatorView_; }
  const std::shared_ptr<platform::Label>& progressLabel() const { return progressLabel_; }
  void layoutSubviews() override;

 private:
  std::optional<std::string> tipText_;
  std::shared_ptr<platform::ActivityIndicatorView> indicatorView_;
  std::shared_ptr<platform::Label> progressLabel_;
};

inline constexpr const char* kPXLoginPageViewNibName = "PXLoginPageView";

class PXLoginPageView : public platform::View {
 public:
  explicit PXLoginPageView(const platform::Rect& frame = {}) : View(frame) {}
  // The nib's first object with the image, the text and the detail text set;
  // nullptr when the nib makes no page view.
  static std::shared_ptr<PXLoginPageView> instanceFromXibWithImage(platform::ImagePtr image, const std::string& text,
                                                                   const std::string& detail);

  platform::ImageView* imageView() const { return imageView_.lock().get(); }
  platform::Label* textLabel() const { return textLabel_.lock().get(); }
  platform::Label* detailLabel() const { return detailLabel_.lock().get(); }
  void setOutlets(const std::shared_ptr<platform::ImageView>& image, const std::shared_ptr<platform::Label>& text,
                  const std::shared_ptr<platform::Label>& detail);

 private:
  std::weak_ptr<platform::ImageView> imageView_;
  std::weak_ptr<platform::Label> textLabel_;
  std::weak_ptr<platform::Label> detailLabel_;
};

// Registers the nib "PXLoginPageView" and the sign-in screens' image
// manifest folder ("login"). Registering again changes nothing loaded.
void QMRegisterLoginInterface();
