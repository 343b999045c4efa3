// ButtonModal: what alerts and action sheets share: a title, buttons by
// index with a cancel and a destructive mark, a tag, the block form (a
// clicked and a dismiss handler), and the order of a showing and an answer:
//
//   present    will-present; the item enters the modal registry
//              (modal_registry.h) in front; did-present after
//              kAlertAnimationDuration, while it still stands.
//   a tap      clicked (the delegate, then the clicked handler);
//              will-dismiss; the item leaves; did-dismiss (the delegate,
//              then the dismiss handler) after kAlertAnimationDuration.
//   dismissed  the program closes it (`dismissWithClickedButtonIndex`):
//              as a tap without the clicked step; not animated, did-dismiss
//              comes on the next turn of the main loop.
//
// `addButtonWithTitle` puts a button at the end and answers its index. A tap
// on an index that is no button, on a button that is not shown or not
// enabled (the subclass says which), or on an item that is not on screen
// does nothing and answers false. The dump line (`modalDescription`) reads
//   tag=7 title="t" buttons=[0 "取消" cancel, 1 "删除" destructive, 2 "a"]
// followed by the subclass's facts.
//
// Threads: main thread only (checked). Ownership: the registry holds a shown
// item; the last step of a dismissal holds it until it has run; the
// handlers are held by the item.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/check.h"
#include "platform/core/dispatch.h"
#include "platform/ui/durations.h"
#include "platform/ui/modal_registry.h"

namespace platform {

// A text in double quotes for dump lines, with line feeds shown as "\n".
std::string modalQuoted(const std::string& text);

template <class Self>
class ButtonModal : public ModalItem {
 public:
  using Handler = std::function<void(Self& item, long buttonIndex)>;

  ButtonModal(const ButtonModal&) = delete;
  ButtonModal& operator=(const ButtonModal&) = delete;

  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  long numberOfButtons() const { return static_cast<long>(buttons_.size()); }
  // The title of the button at `index`, or "" when there is none.
  std::string buttonTitleAtIndex(long index) const {
    return index >= 0 && index < numberOfButtons() ? buttons_[static_cast<std::size_t>(index)] : std::string();
  }
  long addButtonWithTitle(std::string title) {
    buttons_.push_back(std::move(title));
    return numberOfButtons() - 1;
  }
  long cancelButtonIndex() const { return cancel_; }
  // The first button that is neither cancel nor destructive, or -1.
  long firstOtherButtonIndex() const {
    for (long i = 0; i < numberOfButtons(); ++i) {
      if (i != cancel_ && i != destructive_) return i;
    }
    return -1;
  }
  long tag() const { return tag_; }
  void setTag(long tag) { tag_ = tag; }
  // Called after the delegate's method of the same step.
  void setClickedHandler(Handler handler) { clicked_ = std::move(handler); }
  void setDismissHandler(Handler handler) { dismissed_ = std::move(handler); }

  bool isVisible() const { return isInModalRegistry(); }

  // A person taps the button.
  bool tapButtonAtIndex(long index) {
    assertOnMain();
    if (!isVisible() || !buttonTappable(index)) return false;
    auto self = shared_from_this();  // the delegate may drop its last reference
    sendClicked(index);
    leave(index, true);
    return true;
  }

  // The program closes the item.
  void dismissWithClickedButtonIndex(long index, bool animated = true) {
    assertOnMain();
    if (isVisible()) leave(index, animated);
  }

  // The system's cancellation (a simulation call): the delegate's cancel
  // call, then the clicked handler with the cancel index (the block form's
  // answer), then the item leaves; no clicked, will- or did-dismiss call.
  void cancel() {
    assertOnMain();
    if (!isVisible()) return;
    auto self = shared_from_this();
    notifyCancel();
    if (clicked_) clicked_(this->self(), cancel_);
    ModalRegistry::remove(this);
    didLeave();
  }

  std::string modalTitle() const override { return title_; }
  std::vector<std::string> modalButtons() const override { return buttons_; }
  long modalTag() const override { return tag_; }
  bool modalButtonTappable(long index) const override { return buttonTappable(index); }
  bool modalTap(long index) override { return tapButtonAtIndex(index); }
  std::string modalDescription() const override {
    std::string s;
    if (tag_ != 0) s += "tag=" + std::to_string(tag_) + " ";
    s += "title=" + modalQuoted(title_) + " buttons=[";
    for (long i = 0; i < numberOfButtons(); ++i) {
      if (i > 0) s += ", ";
      s += std::to_string(i) + " " + modalQuoted(buttons_[static_cast<std::size_t>(i)]);
      if (i == cancel_) s += " cancel";
      if (i == destructive_) s += " destructive";
      if (!buttonShown(i)) s += " not-shown";
    }
    s += "]";
    for (const std::string& fact : facts()) s += " " + fact;
    return s;
  }

 protected:
  ButtonModal() = default;

  Self& self() { return static_cast<Self&>(*this); }
  std::shared_ptr<Self> selfPtr() { return std::static_pointer_cast<Self>(shared_from_this()); }

  // Steps the subclass tells its delegate of.
  virtual void notifyWillPresent() {}
  virtual void notifyDidPresent() {}
  virtual void notifyClicked(long index) {}
  virtual void notifyWillDismiss(long index) {}
  virtual void notifyDidDismiss(long index) {}
  virtual void notifyCancel() {}
  // The item has left the registry (its window goes).
  virtual void didLeave() {}
  virtual bool buttonShown(long index) const { return true; }
  virtual bool buttonEnabled(long index) const { return true; }
  // Words that follow the buttons on the dump line.
  virtual std::vector<std::string> facts() const { return {}; }

  bool buttonTappable(long index) const {
    return index >= 0 && index < numberOfButtons() && buttonShown(index) && buttonEnabled(index);
  }

  void present() {
    assertOnMain();
    if (isVisible()) return;
    auto self = selfPtr();
    notifyWillPresent();
    ModalRegistry::add(self);
    DispatchQueue::main().after(kAlertAnimationDuration, [self] {
      ButtonModal& base = *self;
      if (base.isVisible()) base.notifyDidPresent();
    });
  }

  void modalWasReset() override { didLeave(); }

  void sendClicked(long index) {
    notifyClicked(index);
    if (clicked_) clicked_(self(), index);
  }

  std::string title_;
  std::vector<std::string> buttons_;
  long cancel_ = -1;
  long destructive_ = -1;

 private:
  void leave(long index, bool animated) {
    auto self = selfPtr();  // the registry may hold the last reference
    notifyWillDismiss(index);
    ModalRegistry::remove(this);
    didLeave();
    DispatchQueue::main().after(animated ? kAlertAnimationDuration : 0, [self, index] {
      ButtonModal& base = *self;
      base.notifyDidDismiss(index);
      if (base.dismissed_) base.dismissed_(*self, index);
    });
  }

  long tag_ = 0;
  Handler clicked_;
  Handler dismissed_;
};

}  // namespace platform
