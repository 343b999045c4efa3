/*
 * Implements the two merge sign-in forms and the member card they show. The base
 * QMMergeLoginViewController builds a scroll view with a password field, a hidden check-code view,
 * a forgot-password button and a confirm button. On a global queue it signs in, then merges, and
 * reports each stage through the confirm button's title on the main thread.
 * QMPlimboLoginViewController signs in with a fixed member's e-mail or phone, merges through
 * mergeVerdixAccount and pops itself. QMVerdixLoginViewController signs in with a typed name,
 * merges through mergePlimboAccount and dismisses its navigation screen. The controls must be
 * built in order, because each frame is placed from the maxY of the one above it.
 */
#include "login/Merge/QMMergeLoginViewController.h"

#include <cstdio>

#include "app/Categories/UIKitExtensions.h"
#include "app/Utilities/UIHelper.h"
#include "app/View/QMWidgets.h"
#include "login/Merge/QMMergeScenes.h"
#include "login/QMGuideViewController.h"
#include "login/QMLoginStoryboard.h"
#include "login/View/QMGuideViews.h"
#include "platform/core/clock.h"
#include "platform/core/weak_ptr.h"
#include "platform/core/dispatch.h"
#include "platform/image/geometry.h"
#include "platform/text/string_ops.h"
#include "platform/text/url.h"
#include "platform/ui/application.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/screen.h"
#include "service/Core/Env/QMEnvConfig.h"

using namespace platform;

namespace {

// Trims both whitespace and newlines, so "  a\n" becomes "a".
std::string trimmedText(const std::string& text) { return trimming(text, CharacterSet::whitespaceAndNewline()); }

// Absent text and whitespace-only text both count as blank, so a phone of " " is blank.
bool isBlank(const OptionalText& text) { return !text || trimmedText(*text).empty(); }

// Gives the form's confirm button its title, blue background and corner radius of 2.
std::shared_ptr<Button> blueButton(const Rect& frame, const std::string& title) {
  auto button = std::make_shared<Button>(frame);
  button->setTitle(title, kControlStateNormal);
  button->setBackgroundColor(px_blueColor());
  button->layer().setCornerRadius(2);
  return button;
}

// A strong reference taken on a worker: when it is the last one, the screen
// and its views must still end on the main thread, so the reference is let
// go there.
template <typename T>
class MainReleased {
 public:
  explicit MainReleased(std::shared_ptr<T> p) : p_(std::move(p)) {}
  // The moved-from wrapper keeps no reference, so its destructor posts nothing.
  MainReleased(MainReleased&& other) noexcept : p_(std::move(other.p_)) {}
  MainReleased& operator=(MainReleased&& other) noexcept {
    // The reference held before the assignment is handed to the main queue first, so the form can
    // never be dropped on the worker.
    release();
    p_ = std::move(other.p_);
    return *this;
  }
  // When this wrapper holds the last reference, the form is destroyed inside the posted block on
  // the main queue.
  ~MainReleased() { release(); }
  T* operator->() const { return p_.get(); }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  void release() {
    // The block's body is empty. The pointer moves into its capture and drops only when the main
    // queue runs and destroys that block.
    if (p_) DispatchQueue::main().async([p = std::move(p_)] {});
    p_.reset();
  }
  std::shared_ptr<T> p_;
};

}  // namespace

// Maps a merge or sign-in error code to the text the form shows. kQMLoginErrorBadAnswer and
// kQMLoginErrorServer share one text, and any code with no case gets "出错了!".
std::string QMMergeErrorTextForCode(std::int64_t code) {
  switch (code) {
    case 10237: return "不能合并到云舟账号哦!";
    case 10238: return "不能和原账号合并哦!";
    case kQMLoginErrorRequestFailed: return "网络连接错误!";
    case kQMLoginErrorBadAnswer:
    case kQMLoginErrorServer: return "服务器开小差了!";
    case kQMLoginErrorNoAccount: return "账号不存在!";
    default: return "出错了!";
  }
}

// Adds "qmrand=<seconds>" printed with %f, so each call at a different time gives a different
// address and the image is fetched again.
std::string QMCheckCodeImageURL(const std::string& url, double seconds) {
  char rand[64];
  std::snprintf(rand, sizeof rand, "qmrand=%f", seconds);
  // A URL without a query starts one.
  const auto parsed = URL::parse(url);
  // When the URL does not parse, the presence of any '?' decides instead. A URL with no query gets
  // "?qmrand=1.500000" for 1.5 seconds, and one that has a query gets "&qmrand=1.500000".
  const bool hasQuery = parsed ? parsed->query().has_value() : url.find('?') != std::string::npos;
  return url + (hasQuery ? "&" : "?") + rand;
}

// QMMergeLoginViewController.

struct QMMergeLoginViewController::FieldDelegate : TextFieldDelegate {
  // Passes the return key of every field that uses it to the form's virtual textFieldShouldReturn,
  // so each subclass decides where focus goes.
  explicit FieldDelegate(QMMergeLoginViewController* f) : form(f) {}
  bool textFieldShouldReturn(TextField& field) override { return form->textFieldShouldReturn(field); }
  QMMergeLoginViewController* form;
};

std::optional<std::string> QMMergeLoginViewController::storyboardName() { return kQMLoginStoryboardName; }

// The delegate is made here, before initControls runs, so the subclasses can hand it to their
// fields while they build them.
QMMergeLoginViewController::QMMergeLoginViewController() : fieldDelegate_(std::make_shared<FieldDelegate>(this)) {}

QMMergeLoginViewController::~QMMergeLoginViewController() = default;

// Lays out from the main screen's width, not from the view's bounds.
double QMMergeLoginViewController::screenWidth() const { return Screen::main().bounds().size.width; }

// initControls is virtual, so the subclass layout runs here. The keyboard observers capture only a
// weak reference, so they never keep a closed form alive, and their tokens are kept in
// keyboardObservers_.
void QMMergeLoginViewController::viewDidLoad() {
  QMBaseViewController::viewDidLoad();
  initControls();
  auto weak = weakFrom(this);
  keyboardObservers_.push_back(NotificationCenter::defaultCenter().addObserver(
      kKeyboardDidShowNotification, nullptr, nullptr, [weak](const Notification& n) {
        if (auto self = weak.lock()) std::static_pointer_cast<QMMergeLoginViewController>(self)->keyboardDidShow(n);
      }));
  keyboardObservers_.push_back(NotificationCenter::defaultCenter().addObserver(
      kKeyboardWillHideNotification, nullptr, nullptr, [weak](const Notification& n) {
        if (auto self = weak.lock()) std::static_pointer_cast<QMMergeLoginViewController>(self)->keyboardWillHide(n);
      }));
}

void QMMergeLoginViewController::initControls() {
  // Every subclass calls this first, because all later controls are added to contentView_. The
  // scroll view fills the view and resizes with it.
  contentView_ = std::make_shared<ScrollView>(view()->bounds());
  contentView_->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
  view()->addSubview(contentView_);
}

void QMMergeLoginViewController::setupPasswordView() {
  // Placed at y 104, below the 64-point account card that starts at y 20. The Verdix form moves it
  // under its user-name field.
  passwordTextField_ = std::make_shared<QMLineTextField>(Rect::make(30, 104, screenWidth() - 60, 30));
  passwordTextField_->setFont(Font::systemFontOfSize(15));
  passwordTextField_->setTextColor(Color::blackColor());
  passwordTextField_->setPlaceholder("请输入密码(6-12位)");
  passwordTextField_->setSecureTextEntry(true);
  passwordTextField_->setClearButtonMode(TextFieldViewMode::WhileEditing);
  contentView_->addSubview(passwordTextField_);
}

void QMMergeLoginViewController::setupVerificationCodeView(const std::optional<std::string>& url) {
  // The first call creates the view and later calls only reload it. Either way the view is hidden
  // on return, and presentCheckCodeView is what shows it.
  if (!verificationCodeView_) {
    verificationCodeView_ = QMVerificationCodeView::make(fieldDelegate_, url.value_or(""));
    verificationCodeView_->setFrame(Rect::make(30, passwordTextField_->frame().maxY() + 20, 260, 40));
    contentView_->addSubview(verificationCodeView_);
  } else {
    verificationCodeView_->refresh(url.value_or(""));
  }
  // A tap reloads the image from this address.
  QMVerificationCodeView* codeView = verificationCodeView_.get();
  const std::string address = url.value_or("");
  // This tap block reloads the same address with no cache-busting value. presentCheckCodeView
  // replaces it with one that adds the time.
  verificationCodeView_->setCodeImageTapBlock([codeView, address] { codeView->refresh(address); });
  verificationCodeView_->setHidden(true);
}

void QMMergeLoginViewController::setupForgetPasswordButton() {
  const double W = screenWidth();
  // Right-aligned 95 points from the screen edge and 30 below the password field. The action is
  // bound weakly, so the button never keeps the form alive.
  forgetPasswordButton_ = std::make_shared<Button>(Rect::make(W - 95, passwordTextField_->frame().maxY() + 30, 75, 30));
  forgetPasswordButton_->setTitle("忘记密码？", kControlStateNormal);
  forgetPasswordButton_->titleLabel().setFont(Font::systemFontOfSize(15));
  forgetPasswordButton_->setTitleColor(px_blueColor(), kControlStateNormal);
  forgetPasswordButton_->addTarget({"actionForgetPassword:", bindWeak(weakFrom(this), &QMMergeLoginViewController::actionForgetPassword)},
                                   kControlEventTouchUpInside);
  contentView_->addSubview(forgetPasswordButton_);
}

void QMMergeLoginViewController::setupLoginButton() {
  const double W = screenWidth();
  // Placed 30 below the forgot-password button, so setupForgetPasswordButton must run before this.
  loginButton_ = blueButton(Rect::make(20, forgetPasswordButton_->frame().maxY() + 30, W - 40, 45), kQMMergeConfirmTitle);
  loginButton_->addTarget({"actionLogin:", bindWeak(weakFrom(this), &QMMergeLoginViewController::actionLogin)},
                          kControlEventTouchUpInside);
  contentView_->addSubview(loginButton_);
}

std::optional<std::string> QMMergeLoginViewController::password() const {
  // Never nullopt: it gives the trimmed text, or an empty string when there is no field.
  return trimmedText(passwordTextField_ ? passwordTextField_->text() : "");
}

bool QMMergeLoginViewController::isCheckCodeShowing() const {
  return verificationCodeView_ && !verificationCodeView_->isHidden();
}

// Returns nullopt while the code view is absent or hidden, so no code is sent until the server has
// asked for one.
std::optional<std::string> QMMergeLoginViewController::checkCode() const {
  if (!isCheckCodeShowing()) return std::nullopt;
  return trimmedText(verificationCodeView_->verificationCode());
}

std::shared_ptr<QMMergeAccountResult> QMMergeLoginViewController::mergeWithAccessToken(const std::string&,
                                                                                      OptionalError* error) {
  // The base form cannot merge. It reports kQMMergeNotImplemented, which actionLogin turns into an
  // error text through showError.
  if (error) *error = Error("", kQMMergeNotImplemented);
  return nullptr;
}

// Can be called from any thread. The work runs later on the main queue, and only if the form still
// exists by then.
void QMMergeLoginViewController::onMain(std::function<void(QMMergeLoginViewController&)> work) {
  std::weak_ptr<ViewController> weak = weakFrom(static_cast<ViewController*>(this));
  DispatchQueue::main().async([weak, work = std::move(work)] {
    if (auto self = weak.lock()) work(static_cast<QMMergeLoginViewController&>(*self));
  });
}

void QMMergeLoginViewController::showLoading() { showMsg(kQMMergeVerifyingTitle); }

// Status changes only the confirm button's title. The button stays disabled, so the sequence keeps
// running.
void QMMergeLoginViewController::showMsg(const std::string& text) {
  onMain([text](QMMergeLoginViewController& form) {
    if (form.loginButton_) form.loginButton_->setTitle(text, kControlStateNormal);
  });
}

// Shows the message, then re-enables the button and restores the confirm title. This ends the
// sequence, so the next tap can start a new one.
void QMMergeLoginViewController::showErrorWithMsg(const std::string& text) {
  onMain([text](QMMergeLoginViewController& form) {
    form.showErrorMsg(text);
    if (form.loginButton_) {
      form.loginButton_->setEnabled(true);
      form.loginButton_->setTitle(kQMMergeConfirmTitle, kControlStateNormal);
    }
  });
}

void QMMergeLoginViewController::showError(std::int64_t code) { showErrorWithMsg(QMMergeErrorTextForCode(code)); }

void QMMergeLoginViewController::presentCheckCodeView(const std::string& url) {
  assertOnMain();
  const double W = screenWidth();
  setupVerificationCodeView(url);
  // The frame is set again because setupVerificationCodeView only places the view when it creates
  // it, and the password field may have moved since.
  verificationCodeView_->setFrame(Rect::make(30, passwordTextField_->frame().maxY() + 20, 260, 40));
  verificationCodeView_->setHidden(false);
  // Loads the image with the current time appended, so every showing fetches a fresh code.
  verificationCodeView_->refresh(QMCheckCodeImageURL(url, Clock::now()));
  // Moves the forgot-password and confirm buttons below the code view. The content then reaches 40
  // points past the confirm button.
  forgetPasswordButton_->setFrame(Rect::make(W - 95, verificationCodeView_->frame().maxY() + 30, 75, 30));
  loginButton_->setFrame(Rect::make(20, forgetPasswordButton_->frame().maxY() + 30, W - 40, 45));
  contentView_->setContentSize({W, loginButton_->frame().maxY() + 40});
  // Return on the password field now moves focus to the code field instead of closing the
  // keyboard.
  passwordTextField_->setReturnKeyType(ReturnKeyType::Next);
  QMVerificationCodeView* codeView = verificationCodeView_.get();
  verificationCodeView_->setCodeImageTapBlock(
      [codeView, url] { codeView->refresh(QMCheckCodeImageURL(url, Clock::now())); });
}

void QMMergeLoginViewController::actionLogin() {
  assertOnMain();
  // The button stays disabled until the sequence ends: a second tap while it
  // runs starts nothing.
  if (loginButton_ && !loginButton_->isEnabled()) return;
  if (loginButton_) loginButton_->setEnabled(false);
  // The field values are read here on the main thread, because the worker block must not touch
  // views.
  const std::optional<std::string> name = userName();
  const std::optional<std::string> pass = password();
  const std::optional<std::string> code = checkCode();
  showLoading();
  // What the block reads of the form was set before the form showed.
  const std::uint64_t type = mergeType_;
  const std::string ownAccess = accessToken;
  const std::string ownRefresh = refreshToken;
  std::weak_ptr<ViewController> weak = weakFrom(static_cast<ViewController*>(this));
  // The form is captured weakly, so closing it during the network calls lets it go. Each later
  // stage then finds it gone and stops.
  DispatchQueue::global().async([weak, name, pass, code, type, ownAccess, ownRefresh] {
    auto formOf = [&weak] {
      return MainReleased<QMMergeLoginViewController>(std::static_pointer_cast<QMMergeLoginViewController>(weak.lock()));
    };
    QMLoginManager& manager = QMMergeLoginManager();
    // The sign-in is synchronous on the worker. The form is locked only after it returns, so the
    // form is not kept alive while the call waits.
    auto grant = manager.soranoLoginWithUserName(name, pass, code);
    auto form = formOf();
    if (!form) return;
    if (!grant) {
      // No answer at all from the sign-in gives the fixed failure text.
      form->showErrorWithMsg(kQMMergeLoginFailedText);
      return;
    }
    // For these two codes, the client id returned with the answer (when one is present) is stored
    // on the manager's HTTP client. The server's message is shown, then the check-code view is
    // presented with the URL the server sent.
    if (grant->errorCode == 20014 || grant->errorCode == 40010) {
      if (grant->ccid) manager.soranoHTTPClient()->setCc_id(grant->ccid);
      form->showErrorWithMsg(grant->errorMsg.value_or(""));
      const std::string url = grant->checkCodeUrl.value_or("");
      form->onMain([url](QMMergeLoginViewController& f) { f.presentCheckCodeView(url); });
      return;
    }
    // Any other failure shows the server's text. When a code was already showing, its image is
    // reloaded, so the next attempt uses a fresh code.
    if (grant->errorCode != 0) {
      form->showErrorWithMsg(grant->errorMsg.value_or(""));
      form->onMain([](QMMergeLoginViewController& f) {
        if (f.isCheckCodeShowing()) f.verificationCodeView_->onClickedImageView();
      });
      return;
    }
    form->showMsg(kQMMergeVerifiedTitle);
    OptionalError error;
    // The merge is synchronous and made with the access token that the sign-in just returned.
    auto merged = form->mergeWithAccessToken(grant->accessToken.value_or(""), &error);
    // Locking the form again first releases the previous reference on the main queue through the
    // move assignment.
    form = formOf();
    if (!form) return;
    if (!merged || !merged->loginResult) {
      // Uses the merge's error code when it gave one, and kQMLoginErrorBadAnswer when it did not.
      form->showError(error ? error->code : kQMLoginErrorBadAnswer);
      return;
    }
    form->showMsg(kQMMergeDoneTitle);
    std::shared_ptr<QMLoginResult> result = merged->loginResult;
    // The result carries the name used to sign in, such as the member's e-mail on the Plimbo form.
    result->userName = name;
    // A ToVerdix merge carries the tokens of the account just signed in on the form. Any other
    // merge keeps the form's own tokens from when it opened, so a candidate merge signs in with
    // the maker account's tokens.
    if (type == static_cast<std::uint64_t>(QMMergeType::ToVerdix)) {
      result->accessToken = grant->accessToken;
      result->refreshToken = grant->refreshToken;
    } else {
      result->accessToken = ownAccess;
      result->refreshToken = ownRefresh;
    }
    // The subclass's completion runs on the main thread and decides whether the form pops or the
    // whole screen closes.
    form->onMain([result](QMMergeLoginViewController& f) { f.mergeSucessWithResult(result); });
  });
}

void QMMergeLoginViewController::actionForgetPassword() {
  // The page opens outside the app. Nothing happens when the reset address does not parse.
  if (auto url = URL::parse(QMPasswordResetURL())) Application::shared().openURL(*url);
}

void QMMergeLoginViewController::keyboardDidShow(const Notification& n) {
  // The inset equals the keyboard's begin-frame height. A missing frame value gives a height of 0,
  // so no inset is added.
  const Rect begin = rectFromValue(n.userInfo[kKeyboardFrameBeginUserInfoKey]).value_or(Rect{});
  if (!contentView_) return;
  EdgeInsets insets = contentView_->contentInset();
  insets.bottom = begin.size.height;
  contentView_->setContentInset(insets);
  EdgeInsets indicator = contentView_->scrollIndicatorInsets();
  indicator.bottom = begin.size.height;
  contentView_->setScrollIndicatorInsets(indicator);
}

void QMMergeLoginViewController::keyboardWillHide(const Notification&) {
  if (!contentView_) return;
  // Resets the whole content and indicator insets to zero, not only their bottom values.
  contentView_->setContentInset(EdgeInsets{});
  contentView_->setScrollIndicatorInsets(EdgeInsets{});
}

// QMPlimboLoginViewController.

void QMPlimboLoginViewController::initControls() {
  // The order matters. The base makes the scroll view, and each setup call places its control
  // below the one set up before it.
  QMMergeLoginViewController::initControls();
  addBackButton(*this);
  setupAccountView();
  setupPasswordView();
  setupVerificationCodeView(std::nullopt);
  setupForgetPasswordButton();
  setupLoginButton();
  // Content ends at the confirm button, while the hidden code view still sits between the password
  // field and the forgot-password button.
  contentView()->setContentSize({screenWidth(), loginButton()->frame().maxY()});
  passwordTextField()->setReturnKeyType(ReturnKeyType::Next);
  passwordTextField()->setDelegate(fieldDelegate());
  // FromPlimbo makes actionLogin keep the form's own tokens in the result.
  setMergeType(static_cast<std::uint64_t>(QMMergeType::FromPlimbo));
}

void QMPlimboLoginViewController::setupAccountView() {
  // The card is empty until viewWillAppear. The opener sets accountInfo before the form shows.
  accountView_ = std::make_shared<QMPlimboAccountView>(Rect::make(30, 20, screenWidth() - 60, 64));
  contentView()->addSubview(accountView_);
}

void QMPlimboLoginViewController::viewWillAppear(bool animated) {
  QMMergeLoginViewController::viewWillAppear(animated);
  if (accountView_) accountView_->setAccountInfo(accountInfo);
}

std::optional<std::string> QMPlimboLoginViewController::userName() const {
  // E-mail is preferred over phone, and both are trimmed. For example, e-mail " " and phone " 138"
  // give "138". A member with neither, or no member, gives nullopt.
  if (!accountInfo) return std::nullopt;
  if (!isBlank(accountInfo->email)) return trimmedText(*accountInfo->email);
  if (!isBlank(accountInfo->phone)) return trimmedText(*accountInfo->phone);
  return std::nullopt;
}

std::shared_ptr<QMMergeAccountResult> QMPlimboLoginViewController::mergeWithAccessToken(const std::string& token,
                                                                                       OptionalError* error) {
  // Merges with the screen's vdSoranoId, userId and sessionId, which the opener copies onto the
  // form.
  return QMMergeLoginManager().mergeVerdixAccount(vdSoranoId, userId, sessionId, token, error);
}

void QMPlimboLoginViewController::mergeSucessWithResult(const std::shared_ptr<QMLoginResult>& result) {
  // The callback runs before the pop, so the candidate screen has marked its card by the time it
  // is back on top.
  if (mergeFromPlimboCallback) mergeFromPlimboCallback(result);
  if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
}

bool QMPlimboLoginViewController::textFieldShouldReturn(TextField& field) {
  // A return on the password field while a code is showing moves focus to the code field and
  // scrolls it into view. A return on the password field with no code showing, or on the code
  // field, closes the keyboard. Other fields keep focus. The method always returns true.
  const bool inCodeField = verificationCodeView() && &field == verificationCodeView()->textField().get();
  if (&field == passwordTextField().get() && isCheckCodeShowing()) {
    verificationCodeView()->textField()->becomeFirstResponder();
    contentView()->scrollRectToVisible(verificationCodeView()->frame(), true);
  } else if (&field == passwordTextField().get() || inCodeField) {
    field.resignFirstResponder();
  }
  return true;
}

// QMVerdixLoginViewController.

void QMVerdixLoginViewController::initControls() {
  // The same build order as the Plimbo form. The password field is then moved 20 points below the
  // user-name field, which puts it at y 80.
  QMMergeLoginViewController::initControls();
  addBackButton(*this);
  setupUserNameTextField();
  setupPasswordView();
  passwordTextField()->setFrame(
      Rect::make(30, userNameTextField_->frame().maxY() + 20, screenWidth() - 60, 30));
  passwordTextField()->setReturnKeyType(ReturnKeyType::Done);
  passwordTextField()->setDelegate(fieldDelegate());
  // Set up after the password field has moved, so the code view is placed under its new position.
  setupVerificationCodeView(std::nullopt);
  setupForgetPasswordButton();
  setupLoginButton();
  contentView()->setContentSize({screenWidth(), loginButton()->frame().maxY()});
  view()->setBackgroundColor(Color::whiteColor());
  // ToVerdix makes actionLogin put the newly signed-in account's tokens in the result.
  setMergeType(static_cast<std::uint64_t>(QMMergeType::ToVerdix));
}

void QMVerdixLoginViewController::setupUserNameTextField() {
  // Placed at y 30. Its return key moves focus to the password field through
  // textFieldShouldReturn.
  userNameTextField_ = std::make_shared<QMLineTextField>(Rect::make(30, 30, screenWidth() - 60, 30));
  userNameTextField_->setFont(Font::systemFontOfSize(15));
  userNameTextField_->setTextColor(Color::blackColor());
  userNameTextField_->setPlaceholder("手机号/维迪昵称/邮箱");
  userNameTextField_->setReturnKeyType(ReturnKeyType::Next);
  userNameTextField_->setDelegate(fieldDelegate());
  userNameTextField_->setClearButtonMode(TextFieldViewMode::WhileEditing);
  contentView()->addSubview(userNameTextField_);
}

std::optional<std::string> QMVerdixLoginViewController::userName() const {
  // Never nullopt: an empty or blank field gives "".
  return trimmedText(userNameTextField_ ? userNameTextField_->text() : "");
}

std::shared_ptr<QMMergeAccountResult> QMVerdixLoginViewController::mergeWithAccessToken(const std::string& token,
                                                                                       OptionalError* error) {
  // Merges with the bind screen's qmSoranoId, userId and sessionId.
  return QMMergeLoginManager().mergePlimboAccount(qmSoranoId, userId, sessionId, token, error);
}

void QMVerdixLoginViewController::mergeSucessWithResult(const std::shared_ptr<QMLoginResult>& result) {
  if (mergeToVerdixCallback) mergeToVerdixCallback(result);
  // Dismisses the whole presented navigation screen, not just this form, so the bind screen closes
  // as well.
  if (auto* nav = navigationController()) nav->dismissViewControllerAnimated(true);
}

bool QMVerdixLoginViewController::textFieldShouldReturn(TextField& field) {
  // Moves from the user name to the password field. From the password field it goes to the code
  // field only while a code is showing, and any other return closes the keyboard.
  if (&field == userNameTextField_.get()) {
    passwordTextField()->becomeFirstResponder();
  } else if (&field == passwordTextField().get() && isCheckCodeShowing()) {
    verificationCodeView()->textField()->becomeFirstResponder();
  } else {
    field.resignFirstResponder();
  }
  return true;
}

// QMPlimboAccountView.

QMPlimboAccountView::QMPlimboAccountView(const Rect& frame) : View(frame) {
  // With a height of 64, the 35-point avatar is placed at y 14.5, centred vertically.
  const double H = frame.size.height;
  setBackgroundColor(Color::whiteColor());
  avatarView_ = std::make_shared<ImageView>(Rect::make(40, (H - 35) / 2, 35, 35));
  avatarView_->setImage(PXImage("person_center_profile"));
  addSubview(avatarView_);
  // Both lines share a 13-point font and a clear background. Their frames are set only in
  // setAccountInfo.
  for (auto* label : {&emailLabel_, &phoneLabel_}) {
    *label = std::make_shared<Label>();
    (*label)->setBackgroundColor(Color::clearColor());
    (*label)->setFont(Font::systemFontOfSize(13));
    addSubview(*label);
  }
  emailLabel_->setTextColor(px_blackColor());
  phoneLabel_->setTextColor(px_blueColor());
}

void QMPlimboAccountView::setAccountInfo(std::shared_ptr<QMAccountMemberInfo> info) {
  accountInfo_ = std::move(info);
  // Label widths come from the screen width minus 140, not from the card's own width.
  const double W = Screen::main().bounds().size.width;
  const double H = frame().size.height;
  const OptionalText email = accountInfo_ ? accountInfo_->email : std::nullopt;
  const OptionalText phone = accountInfo_ ? accountInfo_->phone : std::nullopt;
  // A single remaining line is centred vertically: with a height of 64, it sits at y 24.
  const Rect centred = Rect::make(85, (H - 16) / 2, W - 140, 16);
  emailLabel_->setHidden(false);
  phoneLabel_->setHidden(false);
  // When both values are present, the lines sit at y 10 and y 30. When both are blank, both
  // branches below run and both labels end up hidden.
  if (!isBlank(phone) && !isBlank(email)) {
    emailLabel_->setFrame(Rect::make(85, 10, W - 140, 16));
    phoneLabel_->setFrame(Rect::make(85, 30, W - 140, 16));
  } else {
    if (isBlank(phone)) {
      phoneLabel_->setHidden(true);
      emailLabel_->setFrame(centred);
    }
    if (isBlank(email)) {
      emailLabel_->setHidden(true);
      phoneLabel_->setFrame(centred);
    }
  }
  // The text is set even on a hidden label. A null member leaves both labels empty.
  emailLabel_->setText(email ? trimmedText(*email) : "");
  phoneLabel_->setText(phone ? trimmedText(*phone) : "");
  layer().setCornerRadius(2);
  layer().setBorderWidth(0.5);
  // The border and corner are applied again on every call, so the style does not depend on call
  // order.
  layer().setBorderColor(px_grayLineColor());
  setClipsToBounds(true);
}
