// The drivers' hands on the composers and pickers (driver_support.h).

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/bars.h"
#include "platform/ui/compose_controllers.h"
#include "platform/ui/driver_support.h"
#include "platform/ui/durations.h"
#include "platform/ui/image_picker_controller.h"
#include "platform/ui/modal_registry.h"
#include "platform/ui/people_picker.h"
#include "platform/ui/popover_controller.h"
#include "platform/core/main_loop.h"
#include "platform/ui/table_view.h"
#include "platform/ui/window.h"

namespace platform::driver_support {
namespace {

// The controllers presented over each window's root, the top-most last; the
// windows front to back.
std::vector<std::vector<ViewController*>> presentationChains() {
  // Walking `Window::windows()` from its end gives the front-to-back order; hidden windows and
  // windows without a root are skipped, and a window with nothing presented adds no chain.
  std::vector<std::vector<ViewController*>> chains;
  const auto windows = Window::windows();
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    if ((*it)->isHidden() || !(*it)->rootViewController()) continue;
    std::vector<ViewController*> chain;
    for (ViewController* c = (*it)->rootViewController()->presentedViewController(); c;
         c = c->presentedViewController()) {
      chain.push_back(c);
    }
    if (!chain.empty()) chains.push_back(std::move(chain));
  }
  return chains;
}

// The top-most presented controller of type T, checked as a person would
// find it: on top of its presentations, shown, not moving.
template <typename T>
T& topPresented(const std::string& what) {
  // Chains are searched front window first, each from its top-most controller down, so the first
  // match decides.
  for (const auto& chain : presentationChains()) {
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      auto* found = dynamic_cast<T*>(*it);
      if (!found) continue;
      // A match below the top of its chain throws at once, naming the top controller as the cover,
      // instead of searching further windows.
      if (it != chain.rbegin()) {
        throw UiDriverError("cannot reach the " + what + " " + found->description() + ": covered by " +
                            chain.back()->description());
      }
      // Controllers in mid-transition are refused, which is why callers wait out a presentation or
      // dismissal before driving.
      if (found->isBeingPresented()) {
        throw UiDriverError("cannot reach the " + what + " " + found->description() + ": it is still being presented");
      }
      if (found->isBeingDismissed()) {
        throw UiDriverError("cannot reach the " + what + " " + found->description() + ": it is being dismissed");
      }
      return *found;
    }
  }
  throw UiDriverError("no " + what + " on screen in:\n" + dumpScreen());
}

}  // namespace

ComposerViewController& topComposer() { return topPresented<ComposerViewController>("composer"); }

void finishComposer(long result, OptionalError error, const Hands& hands) {
  ComposerViewController& composer = topComposer();
  // A finished composer only waits for its delegate to dismiss it, so finishing it again is
  // refused.
  if (composer.isFinished()) {
    throw UiDriverError("cannot finish " + composer.description() + ": it is finished already and waits for its " +
                        "delegate to dismiss it");
  }
  // `finish` answers false for a result the composer does not know.
  if (!composer.finish(result, std::move(error))) {
    throw UiDriverError("cannot finish " + composer.description() + " with result " + std::to_string(result) +
                        ": no such result");
  }
  hands.settle();
}

void pickPerson(ABRecordID id, std::optional<std::pair<ABPropertyID, std::size_t>> value, const Hands& hands) {
  auto& picker = topPresented<PeoplePickerNavigationController>("people picker");
  const std::string who = "person " + std::to_string(id) + " in " + picker.description();
  using Access = PeoplePickerNavigationController::AccessState;
  // Access is checked before rows so the error says why there is nothing to tap.
  if (picker.accessState() == Access::Waiting) throw UiDriverError("cannot pick " + who + ": it waits for access");
  if (picker.accessState() == Access::Refused) throw UiDriverError("cannot pick " + who + ": it has no access");
  // The list is the first controller of the navigation stack; any other top means the values
  // screen has been pushed.
  if (picker.topViewController() != picker.viewControllers().front().get()) {
    throw UiDriverError("cannot pick " + who + ": it shows a person's values, not the list");
  }
  auto row = picker.rowOfPerson(id);
  if (!row) throw UiDriverError("cannot pick " + who + ": it lists no such person");
  // Holds the picker alive through the tap, since the delegate may dismiss it while handling the
  // tap and the rest of this function still uses it.
  auto keep = picker.shared_from_this();
  hands.tapRow(picker.personTable(), *row);
  if (!value) return;
  TableView* values = picker.valueTable();
  // No values table means the delegate returned false at the person.
  if (!values) throw UiDriverError("cannot pick a value of " + who + ": the pick ended at the person");
  // Waits out the push so the values screen is settled before its rows are looked up.
  hands.advance(kPushTransitionDuration);
  auto valueRow = picker.rowOfValue(value->first, value->second);
  if (!valueRow) {
    throw UiDriverError("cannot pick value " + std::to_string(value->second) + " of property " +
                        std::to_string(value->first) + " of " + who + ": the person's screen shows no such value");
  }
  hands.tapRow(*values, *valueRow);
}

namespace {

// The image picker in the popover in front, when there is one.
ImagePickerController* pickerInPopover() {
  // Only the popover at the front of the modal registry counts, and only when its content is an
  // image picker.
  auto popover = std::dynamic_pointer_cast<PopoverController>(ModalRegistry::front());
  return popover ? dynamic_cast<ImagePickerController*>(popover->contentViewController().get()) : nullptr;
}

ImagePickerController& topImagePicker() {
  // An image picker in a popover is preferred over a presented one.
  if (auto* inPopover = pickerInPopover()) return *inPopover;
  return topPresented<ImagePickerController>("image picker");
}

}  // namespace

void pickAsset(const std::string& url, const Hands& hands) {
  ImagePickerController& picker = topImagePicker();
  auto keep = picker.shared_from_this();
  // The library may answer on another thread, so the answer is guarded by a mutex and shared by
  // both callbacks, which keeps it alive even if one runs after the wait has given up.
  struct Answer {
    std::mutex mu;
    bool answered = false;
    std::shared_ptr<FolderAsset> asset;
    std::string failure;
  };
  auto answer = std::make_shared<Answer>();
  picker.assetsLibrary()->assetForURL(
      url,
      [answer](std::shared_ptr<FolderAsset> asset) {
        std::lock_guard<std::mutex> lock(answer->mu);
        answer->asset = std::move(asset);
        answer->answered = true;
      },
      [answer](const Error& error) {
        std::lock_guard<std::mutex> lock(answer->mu);
        answer->failure = error.localizedDescription();
        answer->answered = true;
      });
  // Runs the main loop until either callback has answered, with a bounded wait.
  const bool answered = MainLoop::shared().runUntil(
      [&] {
        std::lock_guard<std::mutex> lock(answer->mu);
        return answer->answered;
      },
      10);
  std::lock_guard<std::mutex> lock(answer->mu);
  if (!answered) throw UiDriverError("cannot pick " + url + ": the photo library does not answer");
  // A missing asset is reported with the library's failure text when it gave one.
  if (!answer->asset) {
    throw UiDriverError("cannot pick " + url + ": the photo library holds no such asset" +
                        (answer->failure.empty() ? "" : " (" + answer->failure + ")"));
  }
  OptionalError error;
  // `finishPicking` fills `error` when the asset's picture cannot be read.
  if (!picker.finishPicking(*answer->asset, &error)) {
    throw UiDriverError("cannot pick " + url + ": its picture cannot be read" +
                        (error ? " (" + error->localizedDescription() + ")" : std::string()));
  }
  hands.settle();
}

void cancelPicker(const Hands& hands) {
  std::shared_ptr<BarButtonItem> cancel;
  std::string name;
  if (auto* inPopover = pickerInPopover()) {
    cancel = inPopover->cancelButtonItem();
    name = inPopover->description();
  }
  for (const auto& chain : presentationChains()) {
    // Stops once a cancel item is found, including the popover's found above.
    if (cancel) break;
    // Only the top-most controller of each chain is considered; the front-most chain with a picker
    // on top wins.
    if (auto* people = dynamic_cast<PeoplePickerNavigationController*>(chain.back())) {
      cancel = people->cancelButtonItem();
      name = people->description();
    } else if (auto* images = dynamic_cast<ImagePickerController*>(chain.back())) {
      cancel = images->cancelButtonItem();
      name = images->description();
    }
  }
  if (!cancel) {
    // Not on top: say what covers it, or that there is none.
    topPresented<PeoplePickerNavigationController>("people picker or image picker");
  }
  BarButtonItemView* button = nullptr;
  // Finds the first on-screen view of the cancel item, so the tap goes through the view as a
  // finger's would.
  visitWindows([&](View& v) {
    auto* item = dynamic_cast<BarButtonItemView*>(&v);
    if (item && item->item() == cancel && !button) button = item;
  });
  if (!button) throw UiDriverError("the cancel button of " + name + " does not show in:\n" + dumpScreen());
  hands.tap(*button);
}

}  // namespace platform::driver_support
