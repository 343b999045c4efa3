// AlertView: the platform's modal alert as a model: a title, a message, a
// cancel button and further buttons, an optional style with text fields, a
// delegate that hears each step, and the block form (clicked and dismiss
// handlers). Nothing is drawn; a person (the UI driver's `alert()`, or
// `tapButtonAtIndex` on an alert a test holds) answers an alert by button.
//
// Buttons are numbered in the platform's order: the cancel button first (index
// 0) when there is one, then the further buttons in the order given, then
// those added by `addButtonWithTitle` (which answers the new index). Without
// a cancel button `cancelButtonIndex` is -1; without further buttons
// `firstOtherButtonIndex` is -1.
//
// The order of the calls (button_modal.h):
//   `show`        will-present; the alert enters the modal registry in front
//                 (`visibleAlerts` answers the alerts of it); the first
//                 other button's rule is asked; did-present after
//                 kAlertAnimationDuration. Showing it again while it stands
//                 does nothing.
//   a tap         clicked (the delegate's `clickedButtonAtIndex`, then the
//                 clicked handler); will-dismiss; the alert leaves;
//                 did-dismiss (the delegate, then the dismiss handler) after
//                 kAlertAnimationDuration.
//   `dismissWithClickedButtonIndex`   the same without the clicked step.
//   `cancel()`    the system's cancellation (a simulation call): the
//                 delegate's `alertViewCancel`, then the clicked handler with
//                 the cancel index (the block form answers the cancel index),
//                 then the alert leaves; no clicked, will- or did-dismiss
//                 call of the delegate.
//
// Styles: default (no field), secure text input (one secure field), plain
// text input (one field), login and password input (a field, then a secure
// one). The fields are TextFields (text_field.h), made when the style is set
// and reached by `textFieldAtIndex` (nullptr past the last). While the alert
// stands they lie in a window of their own at kWindowLevelAlert, so they
// take the focus and the keyboard as any field does; the first takes the
// focus when the alert shows, and gives it up when the alert leaves. An
// alert without fields has no window.
//
// The first other button: the delegate's `alertViewShouldEnableFirstOtherButton`
// is asked when the alert shows and after every edit of its fields (yes when
// there is no delegate); `isFirstOtherButtonEnabled()` answers the last
// answer. A tap on a disabled button does nothing and answers false.
//
// The delegate is held weakly (a gone delegate hears nothing); the handlers
// are held by the alert. The registry holds the alerts on screen, so an alert
// whose creator dropped it stands until it is answered; a dismissed alert's
// last step holds it until it has run.
//
// Threads: main thread only (checked). Failure: a tap on an index that is no
// button, on a disabled button, or on an alert that is not on screen, does
// nothing and answers false.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/button_modal.h"

namespace platform {

class AlertView;
class TextField;
class View;
class Window;

enum class AlertViewStyle { Default = 0, SecureTextInput = 1, PlainTextInput = 2, LoginAndPasswordInput = 3 };

class AlertViewDelegate {
 public:
  virtual ~AlertViewDelegate() = default;
  virtual void alertViewClickedButtonAtIndex(AlertView& alert, long buttonIndex) {}
  virtual void alertViewCancel(AlertView& alert) {}
  virtual void willPresentAlertView(AlertView& alert) {}
  virtual void didPresentAlertView(AlertView& alert) {}
  virtual void alertViewWillDismissWithButtonIndex(AlertView& alert, long buttonIndex) {}
  virtual void alertViewDidDismissWithButtonIndex(AlertView& alert, long buttonIndex) {}
  virtual bool alertViewShouldEnableFirstOtherButton(AlertView& alert) { return true; }
};

class AlertView : public ButtonModal<AlertView> {
 public:
  static std::shared_ptr<AlertView> create(std::string title, std::string message,
                                           std::weak_ptr<AlertViewDelegate> delegate,
                                           std::optional<std::string> cancelButtonTitle,
                                           std::vector<std::string> otherButtonTitles = {});
  ~AlertView() override;

  const std::string& message() const { return message_; }
  void setMessage(std::string message) { message_ = std::move(message); }
  std::shared_ptr<AlertViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<AlertViewDelegate> delegate) { delegate_ = std::move(delegate); }

  AlertViewStyle alertViewStyle() const { return style_; }
  void setAlertViewStyle(AlertViewStyle style);
  TextField* textFieldAtIndex(long index) const;

  bool isFirstOtherButtonEnabled() const { return firstOtherEnabled_; }

  // Objects kept with the alert for as long as it lives, by key (the
  // platform's associated objects); setting a key again replaces its object,
  // nullptr removes it.
  void setAssociatedObject(const std::string& key, std::shared_ptr<void> object);
  std::shared_ptr<void> associatedObject(const std::string& key) const;

  void show();

  // The alerts on screen, in the order they were shown (the last is in front).
  static std::vector<std::shared_ptr<AlertView>> visibleAlerts();
  // Takes every modal item off the screen without telling anyone (a clean
  // model).
  static void resetRegistry();

  std::string modalKind() const override { return "alert"; }
  std::string modalMessage() const override { return message_; }
  TextField* modalField(long index) const override { return textFieldAtIndex(index); }

 protected:
  void notifyWillPresent() override;
  void notifyDidPresent() override;
  void notifyClicked(long index) override;
  void notifyWillDismiss(long index) override;
  void notifyDidDismiss(long index) override;
  void notifyCancel() override;
  void didLeave() override;
  bool buttonEnabled(long index) const override;
  std::vector<std::string> facts() const override;

 private:
  AlertView() = default;
  void askFirstOtherButton();

  std::string message_;
  std::weak_ptr<AlertViewDelegate> delegate_;
  AlertViewStyle style_ = AlertViewStyle::Default;
  std::vector<std::shared_ptr<TextField>> fields_;
  std::shared_ptr<Window> window_;
  bool firstOtherEnabled_ = true;
  std::map<std::string, std::shared_ptr<void>> associated_;
};

}  // namespace platform
