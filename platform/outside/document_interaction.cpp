/*
 * Keeps a process-wide table of applications and the file types they take, and lets a controller
 * built from a file URL show a menu of the applications that take its extension, as an item of the
 * modal registry. `present` builds the buttons, with an optional preview button first and cancel
 * always last, takes away any menu already shown, and registers a Menu. The Menu holds the
 * controller strongly while the controller holds the Menu weakly. Every way a menu goes (a tap, a
 * tap outside a popover, `dismissMenuAnimated`) passes through `Menu::answer`, which removes the
 * Menu and calls `answered` to tell the delegate and then record a hand-off or present a preview.
 */
#include "platform/outside/document_interaction.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "platform/core/check.h"
#include "platform/foundation/device.h"
#include "platform/ui/action_sheet.h"
#include "platform/ui/bars.h"
#include "platform/ui/button_modal.h"
#include "platform/ui/modal_registry.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"

namespace platform {
namespace {

// A function-local static, so the mutex exists before the first call from any translation unit; it
// serialises the table's replacement and copying.
std::mutex& tableLock() {
  static std::mutex mu;
  return mu;
}
std::vector<DocumentApplication>& table() {
  static std::vector<DocumentApplication> applications;
  return applications;
}

// The cast to unsigned char is needed because std::tolower on a negative char is undefined, and
// the UTF-8 bytes of a name such as "报告" are negative where char is signed; those bytes pass
// through unchanged.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

// Replaces the whole table at once; an empty vector leaves no application, so every present call
// then answers false.
void setInstalledDocumentApplications(std::vector<DocumentApplication> applications) {
  std::lock_guard lock(tableLock());
  table() = std::move(applications);
}

// Answers a copy taken under the lock, so callers iterate without holding it and a later set
// cannot change what they are reading.
std::vector<DocumentApplication> installedDocumentApplications() {
  std::lock_guard lock(tableLock());
  return table();
}

// The menu on screen: the applications, "预览" first in an options menu that
// offers it, "取消" last.
class DocumentInteractionController::Menu : public ModalItem {
 public:
  // The owner is held strongly, so a controller that nobody else keeps lives for as long as its
  // menu is shown.
  Menu(std::shared_ptr<DocumentInteractionController> owner, bool options, std::vector<std::string> buttons,
       std::string from, bool popover)
      : owner_(std::move(owner)), options_(options), buttons_(std::move(buttons)), from_(std::move(from)),
        popover_(popover) {}

  std::string modalKind() const override { return options_ ? "options" : "open-in"; }
  // Builds the dump text, for example on a tablet with buttons Notes, Files and cancel:
  // `file="notes.txt" buttons=[0 "Notes", 1 "Files", 2 "取消" cancel not-shown] popover from rect
  // ...`.
  std::string modalDescription() const override {
    std::string s = "file=" + modalQuoted(owner_ ? owner_->name() : std::string()) + " buttons=[";
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
      if (i) s += ", ";
      s += std::to_string(i) + " " + modalQuoted(buttons_[i]);
      if (i == cancelIndex()) s += popover_ ? " cancel not-shown" : " cancel";
    }
    s += "]";
    if (popover_) s += " popover";
    s += " from " + from_;
    return s;
  }
  std::string modalTitle() const override { return owner_ ? owner_->name() : std::string(); }
  std::vector<std::string> modalButtons() const override { return buttons_; }
  // On a popover the cancel button is not shown, so its index (the last) cannot be tapped;
  // cancelling there goes through `modalTapOutside`.
  bool modalButtonTappable(long index) const override {
    return index >= 0 && static_cast<std::size_t>(index) < buttons_.size() &&
           !(popover_ && static_cast<std::size_t>(index) == cancelIndex());
  }
  // Refuses a tap once the menu has left the registry, so one menu is never answered twice.
  bool modalTap(long index) override {
    if (!modalButtonTappable(index) || !isInModalRegistry()) return false;
    answer(index);
    return true;
  }
  // Only a popover takes a tap outside, and it answers as the cancel button does.
  bool modalTapOutside() override {
    if (!popover_ || !isInModalRegistry()) return false;
    answer(static_cast<long>(cancelIndex()));
    return true;
  }
  // Drops the owner without calling `answered`, so no delegate callback follows, and the menu
  // stops keeping the controller alive.
  void modalWasReset() override { owner_.reset(); }

  // Takes the menu away with the answer at `index` (the cancel index: none).
  void answer(long index) {
    // The registry may hold the last strong reference to this menu, so `keep` holds it alive
    // through `remove` and the callbacks that follow.
    auto keep = shared_from_this();
    // Moving the owner out leaves `owner_` empty, so a second answer after this one reaches no
    // controller.
    auto owner = std::move(owner_);
    // Removal comes before `answered`, so the delegate's callbacks see `isMenuShown()` false and
    // may present a new menu.
    ModalRegistry::remove(this);
    if (owner) owner->answered(options_, index);
  }
  // Buttons are never empty, because `present` always appends the cancel title, so this never
  // wraps around.
  std::size_t cancelIndex() const { return buttons_.size() - 1; }
  const std::vector<std::string>& buttons() const { return buttons_; }
  // True only for an options menu whose first button is the preview title.
  bool offersPreview() const { return options_ && !buttons_.empty() && buttons_[0] == kOpenInPreviewTitle; }

 private:
  std::shared_ptr<DocumentInteractionController> owner_;
  bool options_;
  std::vector<std::string> buttons_;
  std::string from_;
  bool popover_;
};

// The controller must live in a shared_ptr, because `present` and `answered` call
// `shared_from_this`.
std::shared_ptr<DocumentInteractionController> DocumentInteractionController::interactionControllerWithURL(URL url) {
  return std::make_shared<DocumentInteractionController>(std::move(url));
}

DocumentInteractionController::DocumentInteractionController(URL url) : url_(std::move(url)) {}

DocumentInteractionController::~DocumentInteractionController() = default;

// Compares the lower-cased extension with each type lower-cased, in table order. For "报告.PDF", the
// type is "pdf": Reader {"PDF"} matches, Notes {"txt"} does not, and Files {"*"} matches. A file
// with no extension matches only "*".
std::vector<std::string> DocumentInteractionController::applicationsForFile() const {
  const std::string type = lower(url_.pathExtension());
  std::vector<std::string> names;
  for (const auto& app : installedDocumentApplications()) {
    const bool takes = std::any_of(app.types.begin(), app.types.end(), [&](const std::string& t) {
      return t == "*" || (!type.empty() && lower(t) == type);
    });
    if (takes) names.push_back(app.name);
  }
  return names;
}

bool DocumentInteractionController::presentOpenInMenuFromRect(const Rect& rect, const View& view, bool) {
  assertOnMain();
  return present(false, "rect " + toString(rect) + " in " + modalAnchorDescription(view));
}

bool DocumentInteractionController::presentOpenInMenuFromBarButtonItem(const BarButtonItem& item, bool) {
  assertOnMain();
  // A bar button item is described by its title, or by its image name when the title is empty.
  return present(false, "bar-button-item " + modalQuoted(item.title().empty() ? item.imageName() : item.title()));
}

bool DocumentInteractionController::presentOptionsMenuFromRect(const Rect& rect, const View& view, bool) {
  assertOnMain();
  return present(true, "rect " + toString(rect) + " in " + modalAnchorDescription(view));
}

bool DocumentInteractionController::present(bool options, std::string from) {
  std::vector<std::string> buttons = applicationsForFile();
  // With no application, it answers false before touching a menu already shown, so that menu
  // stays.
  if (buttons.empty()) return false;
  if (options) {
    auto d = delegate();
    // The preview is offered only when a live delegate answers a controller; `answered` asks
    // again, because the answer may change in between.
    if (d && d->documentInteractionControllerViewControllerForPreview(*this)) {
      buttons.insert(buttons.begin(), kOpenInPreviewTitle);
    }
  }
  buttons.push_back(kOpenInCancelTitle);
  // Any menu already shown is cancelled first, so its delegate hears its did-dismiss before the
  // new menu appears.
  dismissMenuAnimated(false);
  const bool popover = Device::current().userInterfaceIdiom() == UserInterfaceIdiom::Pad;
  // The Menu holds the controller strongly and the controller keeps only a weak_ptr to it, so
  // there is no reference cycle.
  auto menu = std::make_shared<Menu>(shared_from_this(), options, std::move(buttons), std::move(from), popover);
  menu_ = menu;
  ModalRegistry::add(menu);
  return true;
}

// Acts only on a menu still registered, and answers its cancel index, so the delegate hears only
// did-dismiss.
void DocumentInteractionController::dismissMenuAnimated(bool) {
  if (auto menu = menu_.lock(); menu && menu->isInModalRegistry()) {
    menu->answer(static_cast<long>(menu->cancelIndex()));
  }
}

bool DocumentInteractionController::isMenuShown() const {
  auto menu = menu_.lock();
  return menu && menu->isInModalRegistry();
}

// `menu_` is cleared first, so `isMenuShown` is false during the callbacks. The Menu is still
// alive here because `answer` keeps it.
void DocumentInteractionController::answered(bool options, long index) {
  auto menu = menu_.lock();
  menu_.reset();
  auto d = delegate();
  auto dismissed = [&] {
    if (!d) return;
    if (options) {
      d->documentInteractionControllerDidDismissOptionsMenu(*this);
    } else {
      d->documentInteractionControllerDidDismissOpenInMenu(*this);
    }
  };
  // Indices at or past `cancelIndex` are treated as a cancel, including the cancel button itself.
  if (!menu || index < 0 || static_cast<std::size_t>(index) >= menu->cancelIndex()) {
    dismissed();
    return;
  }
  // Copies the title before any callback runs, so a callback that presents a new menu cannot
  // change it.
  const std::string chosen = menu->buttons()[static_cast<std::size_t>(index)];
  // For the preview, did-dismiss comes first, then the presenter is asked for again; if it now
  // answers nullptr, nothing is presented and nothing is sent.
  if (menu->offersPreview() && index == 0) {
    dismissed();
    ViewController* presenter = d ? d->documentInteractionControllerViewControllerForPreview(*this) : nullptr;
    if (presenter) {
      // The preview is kept in `preview_` so that it lives. This controller is its data source,
      // with one item: the file's URL.
      preview_ = std::make_shared<PreviewController>();
      preview_->setDataSource(std::static_pointer_cast<PreviewControllerDataSource>(shared_from_this()));
      presenter->presentViewController(preview_, true);
    }
    return;
  }
  // The order is will-begin, record, did-end, then did-dismiss; tapping "Reader" yields exactly
  // that order in the tests.
  if (d) d->documentInteractionControllerWillBeginSendingToApplication(*this, chosen);
  sent_.push_back({chosen, url_.absoluteString()});
  if (d) d->documentInteractionControllerDidEndSendingToApplication(*this, chosen);
  dismissed();
}

}  // namespace platform
