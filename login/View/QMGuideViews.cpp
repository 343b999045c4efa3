/*
 * Builds the login guide's views: a sign-in card, a registration card, an account activation page,
 * a picture-code row, a progress view and a page loaded from a nib, plus the agreement addresses
 * and the registration of the login resources. Each form makes its fields through one shared field
 * look and gives them a delegate that forwards field questions back to the form. Taps reach the
 * owner only through handler members, and each handler is called only when set. On the sign-in
 * card, needsCheckcode_ decides whether the code row is shown, which return key the password field
 * has and what the login button needs to be enabled. The registration card switches its bottom row
 * between the agreement label and the register button as the password is typed or deleted.
 * QMRegisterLoginInterface registers the nib builder under the name that
 * PXLoginPageView::instanceFromXibWithImage loads.
 */
#include "login/View/QMGuideViews.h"

#include <cmath>

#include "app/Categories/UIKitExtensions.h"
#include "app/View/QMWidgets.h"
#include "platform/image/named_images.h"
#include "platform/text/resources.h"
#include "platform/text/string_ops.h"
#include "platform/text/utf16.h"
#include "platform/ui/application.h"
#include "platform/ui/font.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/storyboard.h"
#include "service/Core/Env/QMEnvConfig.h"

using namespace platform;

namespace {

// Removes the whitespace that CharacterSet::whitespace defines, so a field holding only spaces
// counts as empty and handlers get the text without that whitespace.
std::string trimmed(const std::string& text) { return trimming(text, CharacterSet::whitespace()); }

// The field's text after `replacement` replaces `range` (UTF-16 units); the
// text as it stands for a range outside it.
std::string editedText(const std::string& text, Range range, const std::string& replacement) {
  // Converts the UTF-16 range into a byte range of the UTF-8 text. For example, in "密码a" each
  // Chinese character is one UTF-16 unit but three bytes, so range {3,0} becomes byte 7, and the
  // replacement "b" gives "密码ab".
  auto bytes = byteRange(text, range);
  if (!bytes) return text;
  std::string out = text;
  out.replace(bytes->location, bytes->length, replacement);
  return out;
}

std::string envHost(const char* key) {
  // Reads the entry for the current environment, so each call reflects the environment in use at
  // that moment.
  const Value value = QMEnvConfig::defaultConfig()->currentEnvValueForKey(key);
  return value.text();
}

// The look the forms' fields share.
std::shared_ptr<TextField> formField(const Rect& frame, const std::string& placeholder, ReturnKeyType returnKey,
                                     bool clearButton) {
  auto field = std::make_shared<TextField>(frame);
  field->setBorderStyle(TextBorderStyle::None);
  field->setBackgroundColor(colorWithHexValue(0xF2F2F2));
  field->layer().setCornerRadius(4);
  // A view 10 points wide and always shown keeps the text 10 points in from the field's rounded
  // left edge.
  field->setLeftView(std::make_shared<View>(Rect::make(0, 0, 10, frame.height())));
  field->setLeftViewMode(TextFieldViewMode::Always);
  field->setContentVerticalAlignment(ContentVerticalAlignment::Center);
  field->setAutocorrectionType(AutocorrectionType::No);
  field->setAutocapitalizationType(AutocapitalizationType::None);
  field->setPlaceholder(placeholder);
  field->setReturnKeyType(returnKey);
  // The sign-in and registration text fields pass true; the code field passes false, so it never
  // shows a clear button.
  if (clearButton) field->setClearButtonMode(TextFieldViewMode::WhileEditing);
  return field;
}

std::shared_ptr<Button> barButton(const std::string& title) {
  auto button = std::make_shared<Button>(ButtonType::Custom);
  // Only the normal-state look is set here; the login button adds its own disabled colour.
  button->setTitle(title, kControlStateNormal);
  button->setTitleColor(colorWithHexValue(0x0094F2), kControlStateNormal);
  return button;
}

// The agreement label's links: each named part of its text to its URL.
void addLinks(AttributedLabel& label, const std::vector<std::pair<std::string, std::string>>& links) {
  // Each pair is a part of the label's text and its address. A part that isn't in the text, or an
  // address that doesn't parse, is skipped without notice; rangeOfString finds the part where it
  // first occurs.
  for (const auto& [part, address] : links) {
    auto url = URL::parse(address);
    const Range range = rangeOfString(label.text(), part);
    if (url && range.location != kNotFound) label.addLinkToURL(*url, range);
  }
}

// Agreement links open through the application's URL handler, not inside these views.
void openOutside(const URL& url) { Application::shared().openURL(url); }

// Hands a form's field questions to the form.
template <typename Form>
struct FormFieldDelegate : TextFieldDelegate {
  // The form owns this delegate through its own member, so the raw pointer stays valid for as long
  // as the form keeps that member.
  explicit FormFieldDelegate(Form* f) : form(f) {}
  bool textFieldShouldReturn(TextField& field) override { return form->textFieldShouldReturn(field); }
  bool shouldChangeCharactersInRange(TextField& field, Range range, const std::string& replacement) override {
    return form->shouldChangeCharactersInRange(field, range, replacement);
  }
  Form* form;
};

// Resigns only the fields that currently hold first responder and skips null entries; the result
// is always true.
bool resignFields(std::initializer_list<TextField*> fields) {
  for (TextField* field : fields) {
    if (field && field->isFirstResponder()) field->resignFirstResponder();
  }
  return true;
}

}  // namespace

// The addresses are rebuilt on each call from the environment table's entries, each with its own
// fixed path appended.
std::string QMServiceAgreementURL() { return envHost("maker_support") + "/support/service-agreement.htm"; }
std::string QMPaymentAgreementURL() { return envHost("maker_site") + "/go/chn/member/coinlo_agreement.php"; }
std::string QMUserAgreementURL() { return envHost("product_site") + "/related/agreement"; }

// QMGuideLoginView.

struct QMGuideLoginView::FieldDelegate : FormFieldDelegate<QMGuideLoginView> {
  using FormFieldDelegate::FormFieldDelegate;
};

QMGuideLoginView::QMGuideLoginView(const Rect& frame) : View(frame) {
  const double W = frame.width();
  const double H = frame.height();
  // The bottom row splits at half. For example, with W = 301, half = 150: the forget button spans
  // 0 to 150, the vertical separator sits at 150, and the login button starts at 151 with width
  // 301 − 151 = 150.
  const double half = std::floor(W / 2);
  setBackgroundColor(Color::whiteColor());
  layer().setCornerRadius(5);
  fieldDelegate_ = std::make_shared<FieldDelegate>(this);

  accountField_ = formField(Rect::make(10, 10, W - 20, 44), "手机号/维迪昵称/邮箱", ReturnKeyType::Next, true);
  passwordField_ = formField(Rect::make(10, 64, W - 20, 44), "密码", ReturnKeyType::Done, true);
  passwordField_->setSecureTextEntry(true);
  // The code field is made here but only added to the view by setNeedsCheckcode(true).
  checkcodeField_ = formField(Rect::make(10, 118, 170, 44), "请输入六位验证码", ReturnKeyType::Done, false);
  // One delegate serves all three fields, including the code field while it is off screen.
  for (const auto& field : {accountField_, passwordField_, checkcodeField_}) field->setDelegate(fieldDelegate_);
  accountField_->setAutoresizingMask(kViewAutoresizingFlexibleWidth);
  passwordField_->setAutoresizingMask(kViewAutoresizingFlexibleWidth);
  addSubview(accountField_);
  addSubview(passwordField_);

  // The separators get no autoresizing mask, so placeSeparators sets their frames again on every
  // layout pass.
  horizontalSeparator_ = std::make_shared<View>(Rect::make(0, H - 51, W, 0.5));
  horizontalSeparator_->setBackgroundColor(colorWithHexValue(0xDEDEDE));
  verticalSeparator_ = std::make_shared<View>(Rect::make(half, H - 50, 0.5, 50));
  verticalSeparator_->setBackgroundColor(colorWithHexValue(0xE5E5E5));

  forgetButton_ = barButton("忘记密码?");
  forgetButton_->setFrame(Rect::make(0, H - 50, half, 50));
  forgetButton_->setAutoresizingMask(kViewAutoresizingFlexibleTopMargin | kViewAutoresizingFlexibleWidth |
                                     kViewAutoresizingFlexibleRightMargin);
  forgetButton_->addTarget({"forgetButtonDidClicked:", [this] { forgetButtonDidClicked(); }},
                           kControlEventTouchUpInside);
  loginButton_ = barButton("登录");
  loginButton_->setTitleColor(Color::darkGrayColor(), kControlStateDisabled);
  loginButton_->setFrame(Rect::make(half + 1, H - 50, W - half - 1, 50));
  loginButton_->setAutoresizingMask(kViewAutoresizingFlexibleTopMargin | kViewAutoresizingFlexibleWidth |
                                    kViewAutoresizingFlexibleLeftMargin);
  loginButton_->addTarget({"loginButtonDidClicked:", [this] { loginButtonDidClicked(); }}, kControlEventTouchUpInside);
  // The button starts disabled; shouldChangeCharactersInRange enables it once every required field
  // is non-blank.
  loginButton_->setEnabled(false);

  addSubview(horizontalSeparator_);
  addSubview(forgetButton_);
  addSubview(verticalSeparator_);
  addSubview(loginButton_);
}

void QMGuideLoginView::placeSeparators() {
  const double W = bounds().width();
  const double H = bounds().height();
  horizontalSeparator_->setFrame(Rect::make(0, H - 51, W, 0.5));
  // Uses the same arithmetic as the constructor, but from the current bounds.
  verticalSeparator_->setFrame(Rect::make(std::floor(W / 2), H - 50, 0.5, 50));
}

void QMGuideLoginView::layoutSubviews() {
  View::layoutSubviews();
  placeSeparators();
}

// The flag is stored first, because textFieldShouldReturn, loginButtonDidClicked and the enable
// rule all read it.
void QMGuideLoginView::setNeedsCheckcode(bool needs) {
  needsCheckcode_ = needs;
  if (needs) {
    addSubview(checkcodeField_);
    // The picture view and its full-size refresh button are made on the first true and reused
    // after that. Its width is the bounds minus 200, so with bounds 300 wide it is 100 wide and
    // ends 10 points from the right.
    if (!checkcodeImageView_) {
      checkcodeImageView_ = std::make_shared<ImageView>(Rect::make(190, 118, bounds().width() - 200, 44));
      checkcodeImageView_->setAutoresizingMask(kViewAutoresizingFlexibleWidth);
      checkcodeImageView_->setBackgroundColor(Color::clearColor());
      checkcodeImageView_->setUserInteractionEnabled(true);
      auto refresh = std::make_shared<Button>(checkcodeImageView_->bounds(), ButtonType::Custom);
      refresh->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
      refresh->setAccessibilityLabel("刷新验证码");
      refresh->addTarget({"refreshButtonDidClicked:", [this] { refreshButtonDidClicked(); }},
                         kControlEventTouchUpInside);
      checkcodeImageView_->addSubview(refresh);
    }
    addSubview(checkcodeImageView_);
    // While the code row is shown, return in the password field moves on to the code field, and
    // the code field's own return is Done.
    passwordField_->setReturnKeyType(ReturnKeyType::Next);
    checkcodeField_->setReturnKeyType(ReturnKeyType::Done);
  } else {
    if (checkcodeField_->superview()) checkcodeField_->removeFromSuperview();
    if (checkcodeImageView_ && checkcodeImageView_->superview()) checkcodeImageView_->removeFromSuperview();
    // Without the row, return in the password field submits the form, as textFieldShouldReturn
    // does.
    passwordField_->setReturnKeyType(ReturnKeyType::Done);
  }
}

void QMGuideLoginView::loginButtonDidClicked() {
  if (!loginHandler_) return;
  // checkcode stays empty when the row is hidden; when the row is shown it holds the trimmed text,
  // which may be an empty string. The enabled state isn't checked here, because return in the
  // password field calls this directly.
  std::optional<std::string> checkcode;
  if (needsCheckcode_) checkcode = trimmed(checkcodeField_->text());
  loginHandler_(trimmed(accountField_->text()), trimmed(passwordField_->text()), checkcode);
}

void QMGuideLoginView::forgetButtonDidClicked() {
  if (forgetHandler_) forgetHandler_();
}

void QMGuideLoginView::refreshButtonDidClicked() {
  if (refreshHandler_) refreshHandler_();
}

bool QMGuideLoginView::textFieldShouldReturn(TextField& field) {
  // A blank field's return key does nothing and keeps the keyboard.
  if (trimmed(field.text()).empty()) return false;
  if (&field == accountField_.get()) {
    // The account's return reports the trimmed account before moving focus to the password field.
    if (returnHandler_) returnHandler_(inputedAccountText());
    passwordField_->becomeFirstResponder();
  } else if (&field == passwordField_.get()) {
    if (needsCheckcode_) {
      checkcodeField_->becomeFirstResponder();
    } else {
      // Return in the code field only ends up at the final return true; it doesn't submit.
      loginButtonDidClicked();
    }
  }
  return true;
}

bool QMGuideLoginView::shouldChangeCharactersInRange(TextField& field, Range range, const std::string& replacement) {
  // The field still holds its old text during this call, so the text as it will be after the edit
  // is computed here.
  const std::string after = editedText(field.text(), range, replacement);
  if (&field == accountField_.get()) {
    const std::string before = field.text();
    // Any edit to the account empties the password and takes off a shown code row. changeHandler_
    // gets whether the row was removed, plus the old and new account text.
    passwordField_->setText("");
    bool rowTakenOff = false;
    if (needsCheckcode_) {
      checkcodeField_->setText("");
      setNeedsCheckcode(false);
      rowTakenOff = true;
    }
    if (changeHandler_) changeHandler_(rowTakenOff, before, after);
  }
  // For the field being edited it checks after, because that field's own text is still the old
  // one.
  auto filled = [&](const std::shared_ptr<TextField>& f) {
    return !trimmed(f.get() == &field ? after : f->text()).empty();
  };
  // After an account edit the password has just been emptied, so the button is always disabled
  // then. For example, typing "b" after "a" gives account "ab", an empty password, and therefore a
  // disabled button.
  loginButton_->setEnabled(filled(accountField_) && filled(passwordField_) &&
                           (!needsCheckcode_ || filled(checkcodeField_)));
  return true;
}

std::string QMGuideLoginView::inputedAccountText() const { return trimmed(accountField_->text()); }

bool QMGuideLoginView::resignFirstResponder() {
  // The fields are resigned first, then the view itself.
  resignFields({accountField_.get(), passwordField_.get(), checkcodeField_.get()});
  return View::resignFirstResponder();
}

// QMGuideRegisterView.

struct QMGuideRegisterView::Delegate : FormFieldDelegate<QMGuideRegisterView>, AttributedLabelDelegate {
  using FormFieldDelegate::FormFieldDelegate;
  void attributedLabelDidSelectLinkWithURL(AttributedLabel&, const URL& url) override { openOutside(url); }
};

QMGuideRegisterView::QMGuideRegisterView(const Rect& frame) : View(frame) {
  const double W = frame.width();
  const double H = frame.height();
  setBackgroundColor(Color::whiteColor());
  layer().setCornerRadius(5);
  // One delegate serves both fields and the agreement label's link taps.
  delegate_ = std::make_shared<Delegate>(this);

  accountField_ = formField(Rect::make(10, 10, W - 20, 44), "邮箱/手机号", ReturnKeyType::Next, true);
  passwordField_ = formField(Rect::make(10, 64, W - 20, 44), "密码", ReturnKeyType::Next, true);
  passwordField_->setSecureTextEntry(true);
  for (const auto& field : {accountField_, passwordField_}) {
    field->setDelegate(delegate_);
    field->setAutoresizingMask(kViewAutoresizingFlexibleWidth);
    addSubview(field);
  }
  auto line = std::make_shared<View>(Rect::make(0, H - 51, W, 0.5));
  line->setBackgroundColor(colorWithHexValue(0xE5E5E5));
  line->setAutoresizingMask(kViewAutoresizingFlexibleTopMargin | kViewAutoresizingFlexibleWidth);
  addSubview(line);

  // The agreement label fills the bottom row at first; showRegisterButton swaps it with the
  // register button.
  agreementLabel_ = std::make_shared<AttributedLabel>(Rect::make(10, H - 50, W - 20, 50));
  agreementLabel_->setBackgroundColor(Color::clearColor());
  agreementLabel_->setFont(Font::systemFontOfSize(14));
  agreementLabel_->setNumberOfLines(2);
  agreementLabel_->setTextColor(colorWithHexValue(0x444444));
  TextAttributes links;
  links.foregroundColor = colorWithHexValue(0x0094F2);
  links.underlineStyle = UnderlineStyle::None;
  agreementLabel_->setLinkAttributes(links);
  agreementLabel_->setDetectsLinks(true);
  agreementLabel_->setText("注册视为同意维迪协议和币路协议，系统将同步为您创建币路账号");
  // Tapping "维迪协议" or "币路协议" opens the matching address outside these views.
  addLinks(*agreementLabel_, {{"维迪协议", QMServiceAgreementURL()}, {"币路协议", QMPaymentAgreementURL()}});
  agreementLabel_->setDelegate(delegate_);
  agreementLabel_->setAutoresizingMask(kViewAutoresizingFlexibleTopMargin | kViewAutoresizingFlexibleWidth);
  addSubview(agreementLabel_);

  // The register button is made but not added here; showRegisterButton(true) adds it.
  registerButton_ = barButton("注册");
  registerButton_->addTarget({"registerButtonDidClicked:", [this] { registerButtonDidClicked(); }},
                             kControlEventTouchUpInside);
  registerButton_->setAutoresizingMask(kViewAutoresizingFlexibleTopMargin | kViewAutoresizingFlexibleWidth);
}

void QMGuideRegisterView::registerButtonDidClicked() {
  // Passes the raw text, untrimmed, and only when registerHandler_ is set.
  if (registerHandler_) registerHandler_(accountField_->text(), passwordField_->text());
}

bool QMGuideRegisterView::textFieldShouldReturn(TextField& field) {
  // The check uses the raw text, so a field holding only spaces still moves focus on or registers.
  if (field.text().empty()) return false;
  if (&field == accountField_.get()) {
    passwordField_->becomeFirstResponder();
  } else if (&field == passwordField_.get()) {
    registerButtonDidClicked();
  }
  return true;
}

// Exactly one of the two bottom-row views is placed, each at a frame computed from the current
// bounds.
void QMGuideRegisterView::showRegisterButton(bool show) {
  const double W = bounds().width();
  const double H = bounds().height();
  if (show) {
    agreementLabel_->removeFromSuperview();
    registerButton_->setFrame(Rect::make(0, H - 50, W, 50));
    addSubview(registerButton_);
  } else {
    registerButton_->removeFromSuperview();
    agreementLabel_->setFrame(Rect::make(10, H - 50, W - 20, 50));
    addSubview(agreementLabel_);
  }
}

bool QMGuideRegisterView::shouldChangeCharactersInRange(TextField& field, Range, const std::string& replacement) {
  // Typing into the password shows the register button. An edit to the account field also empties
  // the password and brings back the agreement label; the range isn't used.
  if (&field == passwordField_.get() && !replacement.empty()) {
    showRegisterButton(true);
  } else {
    // A deletion in the password clears the whole password.
    passwordField_->setText("");
    showRegisterButton(false);
  }
  return true;
}

bool QMGuideRegisterView::resignFirstResponder() {
  resignFields({accountField_.get(), passwordField_.get()});
  return View::resignFirstResponder();
}

// QMGuideActiveAccountView.

struct QMGuideActiveAccountView::Delegate : AttributedLabelDelegate {
  void attributedLabelDidSelectLinkWithURL(AttributedLabel&, const URL& url) override { openOutside(url); }
};

QMGuideActiveAccountView::QMGuideActiveAccountView(const Rect& frame) : View(frame) {
  const double W = frame.width();
  const double H = frame.height();
  setBackgroundColor(Color::whiteColor());
  // The label's links open outside these views through this delegate, which the view owns.
  delegate_ = std::make_shared<Delegate>();

  // The banner takes the top 296 points and the text starts at 300. The agreement label sits 100
  // points above the bottom and the button 60 points above it.
  auto banner = std::make_shared<ImageView>(Rect::make(0, 0, W, 296));
  banner->setImage(imageNamed("active_account_banner"));
  banner->setAutoresizingMask(kViewAutoresizingFlexibleWidth);
  addSubview(banner);
  auto text = std::make_shared<Label>(Rect::make(20, 300, W - 40, 100));
  text->setNumberOfLines(3);
  text->setText("云舟可以将照片，文档，音乐等免费储存到网络，随时在每台电脑，手机及云舟网站上查看。");
  addSubview(text);

  agreementLabel_ = std::make_shared<AttributedLabel>(Rect::make(10, H - 100, W - 20, 30));
  agreementLabel_->setTextAlignment(TextAlignment::Center);
  agreementLabel_->setFont(Font::systemFontOfSize(14));
  TextAttributes links;
  links.foregroundColor = colorWithHexValue(0x85C1FC);
  links.underlineStyle = UnderlineStyle::None;
  agreementLabel_->setLinkAttributes(links);
  agreementLabel_->setDetectsLinks(true);
  agreementLabel_->setText("点击开通表示您同意《云舟用户协议》");
  addLinks(*agreementLabel_, {{"《云舟用户协议》", QMUserAgreementURL()}});
  agreementLabel_->setDelegate(delegate_);
  agreementLabel_->setAutoresizingMask(kViewAutoresizingFlexibleTopMargin | kViewAutoresizingFlexibleWidth);
  addSubview(agreementLabel_);

  activeButton_ = std::make_shared<Button>(Rect::make(10, H - 60, W - 20, 50), ButtonType::Custom);
  activeButton_->setBackgroundColor(colorWithHexValue(0x0F7FF0));
  activeButton_->setTitle(std::string("确定"), kControlStateNormal);
  activeButton_->setTitleColor(Color::whiteColor(), kControlStateNormal);
  activeButton_->setAutoresizingMask(kViewAutoresizingFlexibleTopMargin | kViewAutoresizingFlexibleWidth);
  activeButton_->addTarget({"activeButtonDidClicked:", [this] { activeButtonDidClicked(); }},
                           kControlEventTouchUpInside);
  addSubview(activeButton_);
}

void QMGuideActiveAccountView::activeButtonDidClicked() {
  // Does nothing unless activeHandler_ is set.
  if (activeHandler_) activeHandler_();
}

// QMVerificationCodeView.

std::shared_ptr<QMVerificationCodeView> QMVerificationCodeView::make(std::weak_ptr<TextFieldDelegate> delegate,
                                                                     const std::string& url) {
  // The text field holds its delegate as the weak pointer it is given.
  auto view = std::make_shared<QMVerificationCodeView>();
  view->textField_ = std::make_shared<QMLineTextField>(Rect::make(0, 15, 128, 25));
  view->textField_->setDelegate(std::move(delegate));
  view->textField_->setPlaceholder("请输入验证码");
  view->textField_->setReturnKeyType(ReturnKeyType::Done);
  view->addSubview(view->textField_);
  view->imageView_ = std::make_shared<ImageView>(Rect::make(160, 0, 100, 40));
  view->imageView_->setUserInteractionEnabled(true);
  auto* raw = view.get();
  // The tap closure captures a raw pointer, so the recognizer keeps no reference to the view it
  // belongs to.
  auto tap = std::make_shared<TapGestureRecognizer>([raw](GestureRecognizer&) { raw->onClickedImageView(); });
  view->imageView_->addGestureRecognizer(tap);
  view->addSubview(view->imageView_);
  // The first picture loads from url as soon as the row is built.
  view->refresh(url);
  return view;
}

void QMVerificationCodeView::refresh(const std::string& url) {
  // Does nothing before imageView_ exists; each call starts loading the picture from url again.
  if (imageView_) imageView_->setImageWithURL(url);
}

// Returns the raw text, untrimmed, or an empty string when there is no field.
std::string QMVerificationCodeView::verificationCode() const { return textField_ ? textField_->text() : ""; }

void QMVerificationCodeView::onClickedImageView() {
  if (codeImageTapBlock_) codeImageTapBlock_();
}

// QMGuideProgressView.

QMGuideProgressView::QMGuideProgressView(const Rect& frame) : View(frame) {
  // The view starts with a spinning indicator. The label is made now but only added by the first
  // setTipText with a value.
  indicatorView_ = std::make_shared<ActivityIndicatorView>(ActivityIndicatorViewStyle::Gray);
  indicatorView_->setColor(Color::rgba(0, 0, 1));
  addSubview(indicatorView_);
  if (!indicatorView_->isAnimating()) indicatorView_->startAnimating();
  progressLabel_ = std::make_shared<Label>(bounds());
  progressLabel_->setTextAlignment(TextAlignment::Center);
  progressLabel_->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
}

void QMGuideProgressView::layoutSubviews() {
  View::layoutSubviews();
  // Once setTipText has removed the indicator, layout leaves it alone.
  if (indicatorView_->superview() != this) return;
  // Centres the 39-point indicator, rounding up. For example, bounds of 100 by 80 give x =
  // ceil(30.5) = 31 and y = ceil(20.5) = 21.
  const double x = std::ceil((bounds().width() - 39) / 2);
  const double y = std::ceil((bounds().height() - 39) / 2);
  indicatorView_->setFrame(Rect::make(x, y, 39, 39));
}

void QMGuideProgressView::setTipText(const std::optional<std::string>& text) {
  if (text != tipText_) tipText_ = text;
  // nullopt clears the stored tip but leaves the screen as it is, so a label that is already shown
  // stays.
  if (!tipText_) return;
  // Once a tip is shown, the indicator is taken off; nothing in this file puts it back.
  if (indicatorView_->superview()) indicatorView_->removeFromSuperview();
  if (progressLabel_->superview() != this) {
    // The label takes the bounds only when it is first added; after that it keeps its autoresizing
    // frame.
    progressLabel_->setFrame(bounds());
    addSubview(progressLabel_);
  }
  progressLabel_->setText(*tipText_);
}

// PXLoginPageView.

void PXLoginPageView::setOutlets(const std::shared_ptr<ImageView>& image, const std::shared_ptr<Label>& text,
                                 const std::shared_ptr<Label>& detail) {
  imageView_ = image;
  textLabel_ = text;
  detailLabel_ = detail;
}

std::shared_ptr<PXLoginPageView> PXLoginPageView::instanceFromXibWithImage(ImagePtr image, const std::string& text,
                                                                         const std::string& detail) {
  // Only the first object of the nib is used. The result is null when the nib gives nothing or
  // gives another type.
  auto objects = Nib::loadNibNamed(kPXLoginPageViewNibName, nullptr);
  auto page = objects.empty() ? nullptr : std::dynamic_pointer_cast<PXLoginPageView>(objects.front());
  if (!page) return nullptr;
  // Each outlet is filled only when the page has it, so a page built without one of them still
  // comes back.
  if (auto* imageView = page->imageView()) imageView->setImage(std::move(image));
  if (auto* label = page->textLabel()) label->setText(text);
  if (auto* label = page->detailLabel()) label->setText(detail);
  return page;
}

namespace {

// A 320 by 480 page: the picture above, the title and the detail below it.
std::vector<std::shared_ptr<Responder>> loginPageNib(Responder*) {
  // The owner argument is ignored; each call builds a new page and wires its three outlets through
  // setOutlets.
  auto page = std::make_shared<PXLoginPageView>(Rect::make(0, 0, 320, 480));
  page->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
  auto image = std::make_shared<ImageView>(Rect::make(0, 40, 320, 300));
  image->setContentMode(ContentMode::Center);
  image->setAutoresizingMask(kViewAutoresizingFlexibleWidth);
  auto text = std::make_shared<Label>(Rect::make(20, 350, 280, 30));
  text->setFont(Font::boldSystemFontOfSize(20));
  text->setTextAlignment(TextAlignment::Center);
  text->setAutoresizingMask(kViewAutoresizingFlexibleWidth);
  auto detail = std::make_shared<Label>(Rect::make(20, 385, 280, 40));
  detail->setFont(Font::systemFontOfSize(14));
  detail->setTextAlignment(TextAlignment::Center);
  detail->setNumberOfLines(2);
  detail->setTextColor(colorWithHexValue(0x666666));
  detail->setAutoresizingMask(kViewAutoresizingFlexibleWidth);
  page->addSubview(image);
  page->addSubview(text);
  page->addSubview(detail);
  page->setOutlets(image, text, detail);
  return {page};
}

}  // namespace

void QMRegisterLoginInterface() {
  // Registers the "login" resource folder and the page builder that instanceFromXibWithImage loads
  // by kPXLoginPageViewNibName.
  Resources::registerFolder("login");
  Nib::registerNib(kPXLoginPageViewNibName, loginPageNib);
}
