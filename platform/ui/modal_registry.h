// ModalRegistry: what is modal on screen and is not a view controller
// (alerts, action sheets, popovers, and later the string picker sheet and a
// modal progress overlay), in the order shown: the last is in front.
//
// Each item is a `ModalItem`: it answers its kind and a one-line
// description (for the dump's "alerts:" lines, ui_driver.h), and what the UI
// driver reads and does on the front item (`UiDriver::alert()`): its title,
// message, buttons by index, tag, text fields, a tap on a button and a tap
// outside it. An item enters the registry when it shows (`add`, to the
// front; an item already there stays where it is) and leaves when it goes
// (`remove`); the item shown before it is then in front again.
//
// The registry holds its items strongly, so that an item whose creator
// dropped it stands until it is answered. `reset` empties it without telling
// anyone but the items themselves (the driver's clean model).
//
// Threads: main thread only (checked). Failure: removing an item that is not
// there does nothing; the item's own calls answer false for what it cannot
// do (no such button, a disabled button, no tap outside on this kind).
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace platform {

class TextField;

class ModalItem : public std::enable_shared_from_this<ModalItem> {
 public:
  virtual ~ModalItem() = default;

  // "alert", "sheet", "popover" ...
  virtual std::string modalKind() const = 0;
  // The rest of the dump line after the kind: tag, title, buttons, facts.
  virtual std::string modalDescription() const = 0;

  virtual std::string modalTitle() const { return {}; }
  virtual std::string modalMessage() const { return {}; }
  // Every button's title by index (a button not shown keeps its index).
  virtual std::vector<std::string> modalButtons() const { return {}; }
  virtual long modalTag() const { return 0; }
  // The text field at `index`, or nullptr.
  virtual TextField* modalField(long index) const { return nullptr; }
  // Whether a person can tap the button at `index` now (shown and enabled).
  virtual bool modalButtonTappable(long index) const { return false; }
  // A person taps the button at `index`; false when it cannot be tapped.
  virtual bool modalTap(long index) { return false; }
  // A person taps outside the item; false when this item takes no such tap.
  virtual bool modalTapOutside() { return false; }

  bool isInModalRegistry() const;

  // The registry was emptied under the item (a clean model): it puts away
  // what it showed (its window) and tells nobody.
  virtual void modalWasReset() {}
};

class ModalRegistry {
 public:
  static void add(std::shared_ptr<ModalItem> item);
  static void remove(const ModalItem* item);
  static bool contains(const ModalItem* item);
  // Back to front.
  static std::vector<std::shared_ptr<ModalItem>> items();
  // The item in front, or nullptr.
  static std::shared_ptr<ModalItem> front();
  static void reset();
};

}  // namespace platform
