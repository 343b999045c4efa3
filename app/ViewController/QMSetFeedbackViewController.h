// QMSetFeedbackViewController: the feedback form, made with plain
// construction and pushed by the settings screen. Its view (0xF2EFEC) holds
// one text view 5 points inside the view's bounds (system font 17), growing
// with the view, that starts with the placeholder "请输入您的使用反馈" in light
// grey with the caret at the start (`isPlaceholder`).
//
// Placeholder: the first edit of the untouched form keeps only the first
// user-perceived character it typed (the caret sits at the start, so a
// paste of several keeps the first) and turns the text black; emptying the
// text brings the placeholder back with the caret at the start; while the
// placeholder shows, a caret the user moves goes back to the start (system
// 7 and later).
//
// Keyboard: from its appearance until it is about to disappear the screen
// holds the keyboard for its text view and follows the keyboard's will-show
// (the text view ends above the keyboard) and will-hide (back to the view's
// bounds less 5 points).
//
// Sending (the right item "set_feedback_done"): the keyboard goes, the
// loading tip "正在提交..." shows, and a TundroFeedbackInfo (title
// "云舟_iPhone_反馈", the whole text as body, placeholder included, the user's
// name and e-mail, empty when the record has none) goes through the shared
// Tundro of "plimbo-ios". Success pops the screen, animated; failure shows
// the alert "反馈失败，请稍后重试" / "确定" and keeps the text.
//
// Threads: main thread only. Ownership: the screen owns its text view; the
// send's completion holds the screen weakly (the tip is hidden even when the
// screen is gone). Failure: a failed send, as above.
#pragma once

#include <memory>
#include <string>

#include "platform/core/notification_center.h"
#include "platform/ui/text_view.h"
#include "platform/ui/view_controller.h"

inline constexpr const char* kQMFeedbackPlaceholder = "请输入您的使用反馈";
inline constexpr const char* kQMFeedbackTitle = "云舟_iPhone_反馈";
inline constexpr const char* kQMFeedbackFailedMessage = "反馈失败，请稍后重试";
inline constexpr double kQMFeedbackTextInset = 5;

class QMSetFeedbackViewController : public platform::ViewController, public platform::TextViewDelegate {
 public:
  QMSetFeedbackViewController();

  const std::shared_ptr<platform::TextView>& feedTextView() const { return feedTextView_; }
  bool isPlaceholder() const { return placeholder_; }

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  void doneButtonItemDidClicked();
  void keyboardWillShow(const platform::Notification& notification);
  void keyboardWillHide(const platform::Notification& notification);

  void textViewDidChange(platform::TextView& textView) override;
  void textViewDidChangeSelection(platform::TextView& textView) override;

 private:
  void setPlaceholder(bool placeholder) { placeholder_ = placeholder; }
  void showPlaceholder();
  void didSend(bool success);

  std::shared_ptr<platform::TextView> feedTextView_;
  bool placeholder_ = false;
  std::vector<platform::Observation> keyboardObservers_;
};
