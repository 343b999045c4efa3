// AlertView: the platform's modal alert as a model: a title, a message, a
// cancel button and further buttons, a delegate that hears which button was
// tapped, and the registry of alerts on screen. Nothing is drawn; tests (and
// a person, through `tapButtonAtIndex`) answer an alert by button index.
//
// Buttons are numbered in the platform's order: the cancel button first (index
// 0) when there is one, then the further buttons in the order given. Without a
// cancel button `cancelButtonIndex` is -1; without further buttons
// `firstOtherButtonIndex` is -1.
//
// `show` puts the alert on screen (the end of `visibleAlerts`); showing it
// again while it stands does nothing. A tap on a button (`tapButtonAtIndex`):
//   1. the delegate's `clickedButtonAtIndex`, then the clicked handler;
//   2. the alert leaves the screen;
//   3. after the alert's dismiss animation (kAlertAnimationDuration of the
//      platform clock, virtual in tests) the delegate's
//      `didDismissWithButtonIndex`, then the dismiss handler.
// `dismissWithClickedButtonIndex` (the program closes the alert) skips step 1,
// as the platform does.
//
// The delegate is held weakly (a gone delegate hears nothing); the handlers
// are held by the alert. The registry holds the alerts on screen, so an alert
// whose creator dropped it stands until it is answered; a dismissed alert's
// last step holds it until it has run.
//
// Threads: main thread only (checked). Failure: a tap on an index that is no
// button, or on an alert that is not on screen, does nothing and answers false.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class AlertView;

class AlertViewDelegate {
 public:
  virtual ~AlertViewDelegate() = default;
  virtual void alertViewClickedButtonAtIndex(AlertView& alert, long buttonIndex) {}
  virtual void alertViewDidDismissWithButtonIndex(AlertView& alert, long buttonIndex) {}
};

class AlertView : public std::enable_shared_from_this<AlertView> {
 public:
  using Handler = std::function<void(AlertView& alert, long buttonIndex)>;

  static std::shared_ptr<AlertView> create(std::string title, std::string message,
                                           std::weak_ptr<AlertViewDelegate> delegate,
                                           std::optional<std::string> cancelButtonTitle,
                                           std::vector<std::string> otherButtonTitles = {});
  AlertView(const AlertView&) = delete;
  AlertView& operator=(const AlertView&) = delete;

  const std::string& title() const { return title_; }
  const std::string& message() const { return message_; }
  long numberOfButtons() const { return static_cast<long>(buttons_.size()); }
  // The title of the button at `index`, or "" when there is none.
  std::string buttonTitleAtIndex(long index) const;
  long cancelButtonIndex() const { return hasCancel_ ? 0 : -1; }
  long firstOtherButtonIndex() const;
  long tag() const { return tag_; }
  void setTag(long tag) { tag_ = tag; }
  std::shared_ptr<AlertViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<AlertViewDelegate> delegate) { delegate_ = std::move(delegate); }
  // Called after the delegate's method of the same step.
  void setClickedHandler(Handler handler) { clicked_ = std::move(handler); }
  void setDismissHandler(Handler handler) { dismissed_ = std::move(handler); }

  void show();
  bool isVisible() const;
  // A person taps the button: steps 1 to 3 above.
  bool tapButtonAtIndex(long index);
  // The program closes the alert: steps 2 and 3.
  void dismissWithClickedButtonIndex(long index);

  // The alerts on screen, in the order they were shown (the last is in front).
  static std::vector<std::shared_ptr<AlertView>> visibleAlerts();
  // Takes every alert off the screen without telling anyone (a clean model).
  static void resetRegistry();

 private:
  AlertView() = default;
  void dismiss(long index);

  std::string title_;
  std::string message_;
  std::vector<std::string> buttons_;
  bool hasCancel_ = false;
  long tag_ = 0;
  std::weak_ptr<AlertViewDelegate> delegate_;
  Handler clicked_;
  Handler dismissed_;
};

}  // namespace platform
