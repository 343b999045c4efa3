/*
 * Runs the feedback form: one text view with a grey placeholder, resized around the keyboard,
 * whose text the done item sends. viewDidLoad builds the text view, and it must run before the
 * appear and disappear callbacks, which all use it. viewWillAppear subscribes to the keyboard
 * notifications and viewWillDisappear drops them, so the frame follows the keyboard only while the
 * screen shows. showPlaceholder sets the placeholder_ flag and the first edit clears it;
 * textViewDidChange reads it to tell that first edit from later ones. doneButtonItemDidClicked
 * starts the send, and didSend ends it with a pop or an alert.
 */
#include "app/ViewController/QMSetFeedbackViewController.h"

#include "app/Categories/QMViewControllerExtensions.h"
#include "app/Categories/UIKitExtensions.h"
#include "app/Tundro/Tundro.h"
#include "app/View/QMProgressController.h"
#include "platform/core/check.h"
#include "platform/core/weak_ptr.h"
#include "platform/image/geometry.h"
#include "platform/text/utf16.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/bars.h"
#include "platform/ui/font.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/navigation_controller.h"
#include "service/Core/Common/CommonUtil.h"
#include "service/Models/QMUserInfo.h"

using namespace platform;

namespace {

// Trims the inset from every side: a 320×480 view gives (5, 5, 310, 470).
Rect insetBounds(const View& view) {
  const Rect b = view.bounds();
  return Rect::make(kQMFeedbackTextInset, kQMFeedbackTextInset, b.size.width - 2 * kQMFeedbackTextInset,
                    b.size.height - 2 * kQMFeedbackTextInset);
}

}  // namespace

QMSetFeedbackViewController::QMSetFeedbackViewController() = default;

void QMSetFeedbackViewController::loadView() {
  auto root = std::make_shared<View>(Rect::make(0, 0, 320, 480));
  root->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
  root->setBackgroundColor(colorWithHexValue(0xF2EFEC));
  setView(root);
}

void QMSetFeedbackViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  // Built here rather than in loadView, so it takes the inset of the loaded view's bounds.
  feedTextView_ = std::make_shared<TextView>(insetBounds(*view()));
  feedTextView_->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
  feedTextView_->setFont(Font::systemFontOfSize(17));
  // The screen is its own delegate, registered through a weak_ptr so the text view does not own
  // it.
  feedTextView_->setDelegate(
      std::weak_ptr<TextViewDelegate>(std::static_pointer_cast<QMSetFeedbackViewController>(shared_from_this())));
  view()->addSubview(feedTextView_);
  // The form starts in the placeholder state with placeholder_ true.
  showPlaceholder();

  std::weak_ptr<QMSetFeedbackViewController> weak =
      std::static_pointer_cast<QMSetFeedbackViewController>(shared_from_this());
  navigationItem().setRightBarButtonItem(
      BarButtonItem::withImage("set_feedback_done", BarButtonItemStyle::Plain,
                               ControlAction{"doneButtonItemDidClicked:", bindWeak(weak, [](QMSetFeedbackViewController& s) {
                                               s.doneButtonItemDidClicked();
                                             })}));
}

void QMSetFeedbackViewController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  std::weak_ptr<QMSetFeedbackViewController> weak =
      std::static_pointer_cast<QMSetFeedbackViewController>(shared_from_this());
  auto& center = NotificationCenter::defaultCenter();
  // Clearing first leaves the vector holding only the two tokens made for this appearance.
  keyboardObservers_.clear();
  keyboardObservers_.push_back(center.addObserver(kKeyboardWillShowNotification, nullptr, nullptr,
                                                  bindWeak(weak, &QMSetFeedbackViewController::keyboardWillShow)));
  keyboardObservers_.push_back(center.addObserver(kKeyboardWillHideNotification, nullptr, nullptr,
                                                  bindWeak(weak, &QMSetFeedbackViewController::keyboardWillHide)));
}

void QMSetFeedbackViewController::viewDidAppear(bool animated) {
  ViewController::viewDidAppear(animated);
  feedTextView_->becomeFirstResponder();
}

void QMSetFeedbackViewController::viewWillDisappear(bool animated) {
  ViewController::viewWillDisappear(animated);
  if (feedTextView_->isFirstResponder()) feedTextView_->resignFirstResponder();
  // The tokens are dropped on leaving, so a hidden screen no longer resizes for the keyboard.
  keyboardObservers_.clear();
}

void QMSetFeedbackViewController::keyboardWillShow(const Notification& notification) {
  const auto end = rectFromValue(notification.userInfo[kKeyboardFrameEndUserInfoKey]);
  // A notification without a usable end frame leaves the text view as it is.
  if (!end) return;
  // The frame arrives in window coordinates (nullptr) and is converted to this view's. Only its
  // height is used: with a 480-point view and a 216-point keyboard the text view gets 480 − 10 −
  // 216 = 254.
  const double keyboardHeight = view()->convertRectFromView(*end, nullptr).size.height;
  const Rect b = view()->bounds();
  feedTextView_->setFrame(Rect::make(kQMFeedbackTextInset, kQMFeedbackTextInset, b.size.width - 2 * kQMFeedbackTextInset,
                                     b.size.height - 2 * kQMFeedbackTextInset - keyboardHeight));
}

// Restores the same frame viewDidLoad gave.
void QMSetFeedbackViewController::keyboardWillHide(const Notification&) { feedTextView_->setFrame(insetBounds(*view())); }

void QMSetFeedbackViewController::showPlaceholder() {
  feedTextView_->setTextColor(Color::lightGrayColor());
  feedTextView_->setText(kQMFeedbackPlaceholder);
  // With the caret at 0, the user's first keystroke lands in front of the placeholder.
  feedTextView_->setSelectedRange(Range{0, 0});
  setPlaceholder(true);
}

void QMSetFeedbackViewController::textViewDidChange(TextView& textView) {
  const std::string& text = textView.text();
  // Emptying the text always brings the placeholder back and sets the flag again.
  if (text.empty()) {
    showPlaceholder();
    return;
  }
  // Nothing to trim after the first edit, or when the text is exactly the placeholder.
  if (!placeholder_ || text == kQMFeedbackPlaceholder) return;
  // The user typed at the caret, which sat before the placeholder: keep the
  // first character typed (whole, also when it takes two UTF-16 units).
  const auto first = composedCharacterRange(text, 0);
  // The text is now the typed input followed by the placeholder, e.g. "a" + placeholder. The first
  // composed character keeps "a", keeps a two-unit emoji whole, and keeps only "x" of a pasted
  // "xyz". Without a range the text empties.
  textView.setText(first ? substring(text, *first).value_or(std::string()) : std::string());
  textView.setTextColor(Color::blackColor());
  setPlaceholder(false);
}

void QMSetFeedbackViewController::textViewDidChangeSelection(TextView& textView) {
  if (!CommonUtil::isIOS7()) return;
  // Compares the text rather than the flag, so a caret moved while the placeholder shows goes back
  // to 0.
  if (textView.text() == kQMFeedbackPlaceholder) textView.setSelectedRange(Range{0, 0});
}

void QMSetFeedbackViewController::doneButtonItemDidClicked() {
  assertOnMain();
  // The keyboard goes before the loading tip shows.
  if (feedTextView_->isFirstResponder()) feedTextView_->resignFirstResponder();
  showLoadingTip(*this, "正在提交...");
  QMUserInfo& user = QMUserInfo::getInstance();
  TundroFeedbackInfo info;
  info.name = user.userName();
  info.email = user.email();
  info.title = std::string(kQMFeedbackTitle);
  // The whole text is taken, so an untouched form sends the placeholder.
  info.body = feedTextView_->text();
  std::weak_ptr<QMSetFeedbackViewController> weak =
      std::static_pointer_cast<QMSetFeedbackViewController>(shared_from_this());
  Tundro::sharedTundroWithProjectSlug(kTundroProjectSlug)
      ->sendFeedback(info, [weak](bool success, const OptionalError&) {
        auto screen = weak.lock();
        if (!screen) {
          // With the screen gone, hideLoadingTip has no screen to use, so the progress is
          // dismissed directly.
          QMProgressController::dismiss();
          return;
        }
        screen->didSend(success);
      });
}

void QMSetFeedbackViewController::didSend(bool success) {
  hideLoadingTip(*this);
  if (success) {
    // Pops only when the screen sits in a navigation controller.
    if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
    return;
  }
  // The text is left as it was, so the user can send again.
  AlertView::create("", kQMFeedbackFailedMessage, {}, std::string("确定"))->show();
}
