/*
 * Shows a four-digit passcode pad and runs the set, change, enter, turn-off and unlock flows.
 * loadView builds the prompt, four dots, a message label, a failure label and a 12-key grid. Touch
 * down on a key edits currentInput_, and the release calls handleCompleteField once four digits
 * are in. That method compares the input with passcode_, moves between phases through
 * showScreenForPhase and tells the weakly held delegate the outcome. lockKeyboard disables the
 * content and starts a one-second countdown timer that re-enables it.
 */
#include "app/Pinlock/PinlockViewController.h"

#include <algorithm>

#include "app/Categories/UIKitExtensions.h"
#include "app/View/ViewUtil.h"
#include "platform/core/check.h"
#include "platform/core/dispatch.h"
#include "platform/image/named_images.h"
#include "platform/text/format.h"
#include "platform/text/resources.h"
#include "platform/ui/font.h"
#include "platform/ui/screen.h"
#include "platform/ui/snapshot.h"
#include "platform/ui/view_animation.h"
#include "service/Core/Common/CommonUtil.h"

using namespace platform;

namespace {

// The keys are 107 by 57 points on a 108 by 58 step, so neighbours are 1 point apart, and three
// columns span 2 × 108 + 107 = 323 points.
constexpr double kKeypadHeight = 230;
constexpr double kKeyWidth = 107;
constexpr double kKeyHeight = 57;
constexpr double kKeyColumnStep = 108;
constexpr double kKeyRowStep = 58;
constexpr double kKeyGridWidth = 323;
// The dots start kDotBandInset into a centred band kDotBandWidth wide, and each next dot begins
// one dot width plus kDotGap later.
constexpr double kDotBandWidth = 307;
constexpr double kDotBandInset = 100;
constexpr double kDotGap = 21;

// A translated format with one "%d": the number in place of the first one
// (the table's text is never used as a printf format).
std::string fillCount(const std::string& format, long count) {
  std::string out = format;
  const auto at = out.find("%d");
  if (at != std::string::npos) out.replace(at, 2, std::to_string(count));
  return out;
}

// The background images stretch with 1-point caps on every side.
ImagePtr stretched(const char* name) { return ViewUtil::resizeableImage(imageNamed(name), EdgeInsets{1, 1, 1, 1}); }

}  // namespace

// Enter, turn off and unlock share one prompt and only ever use phase 0. An unknown action leaves
// the title and all the prompts empty.
PinlockViewController::PinlockViewController(long action) : action_(action) {
  switch (action) {
    case kPinlockActionSet:
      setTitle(localizedString("Set Passcode"));
      enterPrompt_ = localizedString("Enter a passcode");
      confirmPrompt_ = localizedString("Re-enter your passcode");
      break;
    case kPinlockActionEnter:
    case kPinlockActionTurnOff:
    case kPinlockActionUnlock:
      setTitle(localizedString("Enter Passcode"));
      enterPrompt_ = localizedString("Enter your passcode");
      break;
    case kPinlockActionChange:
      setTitle(localizedString("Change Passcode"));
      changePrompt_ = localizedString("Enter your old passcode");
      enterPrompt_ = localizedString("Enter your new passcode");
      confirmPrompt_ = localizedString("Re-enter your new passcode");
      break;
    default:
      break;
  }
  setSimple(true);
}

PinlockViewController::~PinlockViewController() {
  // The timer repeats and holds only a weak link to the controller, so invalidating it here stops
  // the ticks.
  if (countDownTimer_) countDownTimer_->invalidate();
}

void PinlockViewController::setDelegate(std::weak_ptr<PinlockViewControllerDelegate> delegate) {
  delegate_ = std::move(delegate);
  // barItem_ exists only after loadView, so the cancel button is refreshed only once the view has
  // loaded.
  if (isViewLoaded()) updateCancelButton();
}

InterfaceOrientationMask PinlockViewController::supportedInterfaceOrientations() const {
  return kInterfaceOrientationMaskPortrait | kInterfaceOrientationMaskPortraitUpsideDown;
}

StatusBarStyle PinlockViewController::preferredStatusBarStyle() const { return StatusBarStyle::LightContent; }

void PinlockViewController::loadView() {
  const Rect screen = Screen::main().bounds();
  const double width = screen.size.width;
  const double height = screen.size.height;
  // In lock mode the content covers the whole screen under a transparent bar and uses the white
  // and blue images; otherwise it sits under a white bar.
  const bool lock = isFullScreenLock();
  auto root = std::make_shared<View>(screen);
  root->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
  root->setBackgroundColor(Color::whiteColor());

  const double barHeight = CommonUtil::isIOS7() ? 64 : 44;
  const Rect contentFrame = lock ? Rect{0, 0, width, height} : Rect{0, barHeight, width, height - barHeight};
  if (lock) {
    auto background = std::make_shared<ImageView>(contentFrame);
    background->setImage(imageNamed("password_bg"));
    // The keys live inside this view, and lockKeyboard later turns this same flag off to block
    // them.
    background->setUserInteractionEnabled(true);
    content_ = background;
  } else {
    content_ = std::make_shared<View>(contentFrame);
    content_->setBackgroundColor(Color::whiteColor());
  }
  content_->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleHeight);
  root->addSubview(content_);

  barItem_ = std::make_shared<NavigationItem>(title());
  bar_ = std::make_shared<NavigationBar>();
  bar_->setFrame(Rect{0, 0, width, barHeight});
  bar_->setAutoresizingMask(kViewAutoresizingFlexibleWidth);
  bar_->setItems({barItem_});
  if (lock) {
    bar_->setAlpha(0);
  } else {
    bar_->setBackgroundColor(Color::whiteColor());
  }
  root->addSubview(bar_);

  const double contentHeight = contentFrame.size.height;
  // Example: on a 667-point screen with a 64-point bar, the content is 603 high and the prompt top
  // is (603 − 285) / 2 = 159, so the dots sit at 204, the message at 209 and the failures at 233.
  const double promptTop = (contentHeight - 285) / 2;
  prompt_ = std::make_shared<Label>(Rect{0, promptTop, width, 40});
  prompt_->setFont(Font::systemFontOfSize(18));
  prompt_->setTextAlignment(TextAlignment::Center);
  prompt_->setNumberOfLines(0);
  prompt_->setTextColor(lock ? Color::whiteColor() : colorWithHexString("#333333"));
  prompt_->setAutoresizingMask(kViewAutoresizingFlexibleWidth);
  content_->addSubview(prompt_);

  // Example: with a width of 375 the band starts at (375 − 307) / 2 = 34, so the first dot sits at
  // x 134.
  const double bandLeft = (width - kDotBandWidth) / 2;
  double x = bandLeft + kDotBandInset;
  for (int i = 0; i < 4; ++i) {
    empty_[i] = std::make_shared<ImageView>(imageNamed(lock ? "password_point_white_empty" : "password_point_black_empty"));
    filled_[i] = std::make_shared<ImageView>(imageNamed(lock ? "password_point_white" : "password_point_black"));
    const Size dot = empty_[i]->frame().size;
    empty_[i]->setFrame(Rect{x, promptTop + 45, dot.width, dot.height});
    // Each filled dot sits over its empty dot at the same size; it shows a digit simply by being
    // unhidden.
    filled_[i]->setFrame(Rect{0, 0, dot.width, dot.height});
    filled_[i]->setHidden(true);
    empty_[i]->addSubview(filled_[i]);
    content_->addSubview(empty_[i]);
    x += dot.width + kDotGap;
  }

  const Color red = colorWithHexString("#D82D20");
  messageLabel_ = std::make_shared<Label>(Rect{0, promptTop + 50, width, 74});
  messageLabel_->setFont(Font::systemFontOfSize(13));
  messageLabel_->setTextColor(red);
  messageLabel_->setTextAlignment(TextAlignment::Center);
  messageLabel_->setText(message_);
  content_->addSubview(messageLabel_);

  failedLabel_ = std::make_shared<Label>(Rect{0, promptTop + 74, 0, 0});
  failedLabel_->setFont(Font::systemFontOfSize(13));
  failedLabel_->setTextColor(red);
  failedLabel_->setTextAlignment(TextAlignment::Center);
  failedLabel_->setHidden(true);
  content_->addSubview(failedLabel_);

  keyboard_ = std::make_shared<View>(Rect{0, contentHeight - kKeypadHeight, width, kKeypadHeight});
  keyboard_->setAutoresizingMask(kViewAutoresizingFlexibleWidth | kViewAutoresizingFlexibleTopMargin);
  content_->addSubview(keyboard_);
  // Example: with a width of 375 the grid starts at 26. On a screen narrower than 323 it starts at
  // 0 and is clipped on the right.
  const double left = std::max(0.0, (width - kKeyGridWidth) / 2);
  const auto weak = weakFactory_.weakPtr();
  // Tags run from 1 to 12, filling a grid of three columns and four rows. For example, tag 5 is
  // index 4: column 1, row 1, at (left + 108, 58).
  for (std::int64_t tag = 1; tag <= 12; ++tag) {
    const auto index = static_cast<int>(tag - 1);
    auto key = std::make_shared<Button>(
        Rect{left + (index % 3) * kKeyColumnStep, (index / 3) * kKeyRowStep, kKeyWidth, kKeyHeight});
    key->setTag(tag);
    if (tag <= 9) key->setTitle(std::to_string(tag), kControlStateNormal);
    if (tag == kPinlockZeroKeyTag) key->setTitle(std::string("0"), kControlStateNormal);
    if (tag == kPinlockDeleteKeyTag)
      key->setImage(imageNamed(lock ? "password_icon_delete_blue" : "password_icon_delete_black"), kControlStateNormal);
    key->titleLabel().setFont(Font::systemFontOfSize(24));
    key->setTitleColor(lock ? colorWithHexString("#1F557D") : colorWithHexString("#000000"), kControlStateNormal);
    key->setBackgroundImage(stretched(lock ? "password_btn_01_normal" : "password_btn_02_normal"), kControlStateNormal);
    key->setBackgroundImage(stretched(tag == kPinlockBlankKeyTag ? "password_btn_01_normal"
                                      : lock                     ? "password_btn_01_pressed"
                                                                 : "password_btn_02_pressed"),
                            kControlStateHighlighted);
    // Touch down carries the key's tag and edits the input. Any release, inside or outside the
    // key, only checks for a complete entry. Both actions are bound weakly.
    key->addTarget(ControlAction{"keyboardTouchDown:", bindWeak(weak, &PinlockViewController::keyboardTouchDown, tag)},
                   kControlEventTouchDown);
    key->addTarget(ControlAction{"keyboardTouchUpInside:", bindWeak(weak, &PinlockViewController::keyboardTouchUpInside)},
                   kControlEventTouchUpInside | kControlEventTouchUpOutside);
    keys_[index] = key;
    keyboard_->addSubview(key);
  }

  setView(root);
  // The cancel button is set only after barItem_ exists.
  updateCancelButton();
  // The first phase's prompt, also for an owner that lays the view out
  // without an appearance.
  showScreenForPhase(0, false);
  // showFailedAttempts does nothing before the view loads, so failures counted earlier are shown
  // here.
  if (failedAttempts_ > 0) showFailedAttempts();
}

void PinlockViewController::updateCancelButton() {
  auto delegate = delegate_.lock();
  // The cancel item appears only while a live delegate asks for it; otherwise the item is removed.
  if (delegate && delegate->handlesCancel()) {
    barItem_->setRightBarButtonItem(ViewUtil::barButtonWith(
        localizedString("cancel"), ControlAction{"cancel:", bindWeak(weakFactory_.weakPtr(), &PinlockViewController::cancel)}));
  } else {
    barItem_->setRightBarButtonItem(nullptr);
  }
}

void PinlockViewController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  // Each appearance starts again at phase 0, without a slide, and clears the input and dots.
  showScreenForPhase(0, false);
}

// The keyboard counts as locked only while lockKeyboard has turned off interaction on the content.
bool PinlockViewController::isKeyboardLocked() const { return content_ && !content_->isUserInteractionEnabled(); }

void PinlockViewController::keyboardTouchDown(std::int64_t tag) {
  assertOnMain();
  if (tag >= 1 && tag <= 9) {
    currentInput_ += static_cast<char>('0' + tag);
  } else if (tag == kPinlockZeroKeyTag) {
    currentInput_ += '0';
  } else if (tag == kPinlockDeleteKeyTag) {
    // Delete on empty input does nothing. After a removal the input has at most three digits, so
    // passcodeChanged only redraws the dots.
    if (!currentInput_.empty()) {
      currentInput_.pop_back();
      passcodeChanged();
    }
    return;
  } else {
    return;
  }
  // Input is capped at four digits, so a further digit tapped before the release of the fourth is
  // dropped.
  if (currentInput_.size() > 4) currentInput_.resize(4);
  for (std::size_t i = 0; i < 4; ++i) filled_[i]->setHidden(i >= currentInput_.size());
}

void PinlockViewController::keyboardTouchUpInside() {
  // The check runs on release, so the fourth dot shows before the entry is judged.
  if (currentInput_.size() == 4) handleCompleteField();
}

void PinlockViewController::passcodeChanged() {
  for (std::size_t i = 0; i < 4; ++i) filled_[i]->setHidden(i >= currentInput_.size());
  if (currentInput_.size() == 4) handleCompleteField();
}

void PinlockViewController::handleCompleteField() {
  auto delegate = delegate_.lock();
  // The input is copied because showScreenForPhase clears currentInput_.
  const std::string input = currentInput_;
  switch (action_) {
    case kPinlockActionEnter:
    case kPinlockActionTurnOff:
    case kPinlockActionUnlock:
      // For these actions, passcode_ must already hold the stored passcode before the view is
      // used.
      if (input == passcode_) {
        resetFailedAttempts();
        if (delegate) delegate->PinlockViewControllerDidEnterPasscode(*this);
      } else {
        handleFailedAttempt();
        // A wrong entry stays on phase 0 with no slide. The failure count is shown in place of the
        // message.
        showScreenForPhase(0, false);
      }
      return;
    case kPinlockActionSet:
      // Setting a passcode: the first entry is stored in passcode_, and the second must match it.
      // A mismatch slides back to phase 0, with d = −1.
      if (phase_ == 0) {
        passcode_ = input;
        messageLabel_->setText("");
        showScreenForPhase(1, true);
      } else if (input == passcode_) {
        if (delegate) delegate->PinlockViewControllerDidSetPasscode(*this);
      } else {
        showScreenForPhase(0, true);
        // The message is set after the slide begins, so the snapshot keeps the old screen and the
        // text shows only on the new one.
        messageLabel_->setText(localizedString("Passcodes did not match. Try again."));
      }
      return;
    case kPinlockActionChange:
      // Changing a passcode: phase 0 checks the old one and counts failures, phase 1 overwrites
      // passcode_ with the new one, and phase 2 confirms it. A mismatch returns to phase 1, where
      // the next entry replaces passcode_ again.
      if (phase_ == 0) {
        if (input == passcode_) {
          resetFailedAttempts();
          showScreenForPhase(1, true);
        } else {
          handleFailedAttempt();
          showScreenForPhase(0, false);
        }
      } else if (phase_ == 1) {
        passcode_ = input;
        messageLabel_->setText("");
        showScreenForPhase(2, true);
      } else if (input == passcode_) {
        if (delegate) delegate->PinlockViewControllerDidChangePasscode(*this);
      } else {
        showScreenForPhase(1, true);
        messageLabel_->setText(localizedString("Passcodes did not match. Try again."));
      }
      return;
    default:
      return;
  }
}

void PinlockViewController::handleFailedAttempt() {
  ++failedAttempts_;
  showFailedAttempts();
  // The delegate receives the running count; a third wrong entry, for example, passes 3.
  if (auto delegate = delegate_.lock()) delegate->PinlockViewControllerDidFailToEnterPasscode(*this, failedAttempts_);
}

void PinlockViewController::showFailedAttempts() {
  // Before the view loads, only the count changes; loadView shows it later.
  if (!isViewLoaded()) return;
  messageLabel_->setHidden(true);
  failedLabel_->setHidden(false);
  failedLabel_->setText(failedAttempts_ == 1 ? localizedString("1 Failed Passcode Attempt")
                                             : fillCount(localizedString("%d Failed Passcode Attempts"),
                                                         10 - failedAttempts_));
  // The label is sized to its text and then centred. For example, 100-point-wide text in a
  // 375-point content sits at x 137.5, 74 points below the top of the prompt.
  failedLabel_->sizeToFit();
  const Rect frame = failedLabel_->frame();
  failedLabel_->setFrame(Rect{(content_->bounds().size.width - frame.size.width) / 2, prompt_->frame().origin.y + 74,
                              frame.size.width, frame.size.height});
}

void PinlockViewController::resetFailedAttempts() {
  // The labels exist only once the view has loaded; the count is cleared either way.
  if (isViewLoaded()) {
    messageLabel_->setHidden(false);
    failedLabel_->setHidden(true);
  }
  failedAttempts_ = 0;
}

void PinlockViewController::showScreenForPhase(int phase, bool animated) {
  // d is +1 when moving forward and −1 when moving back. For example, a move from phase 0 to phase
  // 1 gives +1, so the new screen comes in from the right.
  const double d = phase_ < phase ? 1 : -1;
  const double width = content_->bounds().size.width;
  if (animated) {
    if (snapshot_) snapshot_->removeFromSuperview();
    // An earlier snapshot is removed first so that it is not captured. The snapshot is placed one
    // width to the other side inside the content, and the content shifts by d × width, so the old
    // picture stays where it was on screen.
    snapshot_ = std::make_shared<ImageView>(snapshotView(*content_, 0));
    snapshot_->setFrame(Rect{-d * width, 0, width, content_->bounds().size.height});
    content_->addSubview(snapshot_);
    Rect frame = content_->frame();
    frame.origin.x += d * width;
    content_->setFrame(frame);
  }
  phase_ = phase;
  currentInput_.clear();
  // Every phase change starts with empty input and no filled dots.
  for (auto& dot : filled_) dot->setHidden(true);
  switch (action_) {
    case kPinlockActionEnter:
    case kPinlockActionTurnOff:
    case kPinlockActionUnlock:
      prompt_->setText(enterPrompt_);
      break;
    case kPinlockActionChange:
      prompt_->setText(phase == 0 ? changePrompt_ : phase == 1 ? enterPrompt_ : confirmPrompt_);
      break;
    case kPinlockActionSet:
      prompt_->setText(phase == 0 ? enterPrompt_ : confirmPrompt_);
      break;
    default:
      break;
  }
  if (!animated) return;
  auto content = content_;
  auto picture = snapshot_;
  // The content slides back into place, carrying the snapshot off screen. The completion runs only
  // while the controller is alive. It removes that picture and clears snapshot_ only if no newer
  // snapshot has replaced it.
  View::animateWithDuration(
      kPinlockSlideDuration,
      [content, d, width] {
        Rect frame = content->frame();
        frame.origin.x -= d * width;
        content->setFrame(frame);
      },
      bindWeak(weakFactory_.weakPtr(), [picture](PinlockViewController& self, bool) {
        picture->removeFromSuperview();
        if (self.snapshot_ == picture) self.snapshot_ = nullptr;
      }));
}

void PinlockViewController::lockKeyboard() {
  assertOnMain();
  // view() forces the view to load, so content_, failedLabel_ and prompt_ exist before they are
  // used.
  view();
  content_->setUserInteractionEnabled(false);
  countDown_ = 59;
  failedLabel_->setHidden(true);
  // handleCompleteField resets the prompt after the failure callback, so deferring the countdown
  // start lets its text replace that prompt when the lock comes from the callback.
  DispatchQueue::main().async(bindWeak(weakFactory_.weakPtr(), &PinlockViewController::startCountDown));
}

void PinlockViewController::startCountDown() {
  prompt_->setText("请1分钟后再试");
  // A second lock replaces any running timer, so only one timer ticks.
  if (countDownTimer_) countDownTimer_->invalidate();
  countDownTimer_ = Timer::scheduled(
      1.0, true,
      bindWeak(weakFactory_.weakPtr(), [](PinlockViewController& self, Timer&) { self.refreshCountDownLabel(); }));
}

void PinlockViewController::refreshCountDownLabel() {
  // The first tick comes one second after the start and shows 59. The 59th tick shows 1, and the
  // 60th unlocks the keyboard.
  if (countDown_ != 0) {
    prompt_->setText(stringWithFormat("请%d秒后再试", countDown_));
    --countDown_;
    return;
  }
  if (countDownTimer_) countDownTimer_->invalidate();
  countDownTimer_ = nullptr;
  content_->setUserInteractionEnabled(true);
  prompt_->setText("请输入密码");
  // Unlocking also sets the failure count back to zero; the failure label stays hidden, as
  // lockKeyboard left it.
  failedAttempts_ = 0;
}

void PinlockViewController::cancel() {
  // Cancel only reports to the delegate; the controller does not dismiss itself.
  if (auto delegate = delegate_.lock()) delegate->PinlockViewControllerDidCancel(*this);
}
