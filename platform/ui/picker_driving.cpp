// The drivers' hands on the composers and pickers (driver_support.h).

#include <string>
#include <vector>

#include "platform/ui/bars.h"
#include "platform/ui/compose_controllers.h"
#include "platform/ui/driver_support.h"
#include "platform/ui/durations.h"
#include "platform/ui/people_picker.h"
#include "platform/ui/table_view.h"
#include "platform/ui/window.h"

namespace platform::driver_support {
namespace {

// The controllers presented over each window's root, the top-most last; the
// windows front to back.
std::vector<std::vector<ViewController*>> presentationChains() {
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
  for (const auto& chain : presentationChains()) {
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      auto* found = dynamic_cast<T*>(*it);
      if (!found) continue;
      if (it != chain.rbegin()) {
        throw UiDriverError("cannot reach the " + what + " " + found->description() + ": covered by " +
                            chain.back()->description());
      }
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
  if (composer.isFinished()) {
    throw UiDriverError("cannot finish " + composer.description() + ": it is finished already and waits for its " +
                        "delegate to dismiss it");
  }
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
  if (picker.accessState() == Access::Waiting) throw UiDriverError("cannot pick " + who + ": it waits for access");
  if (picker.accessState() == Access::Refused) throw UiDriverError("cannot pick " + who + ": it has no access");
  if (picker.topViewController() != picker.viewControllers().front().get()) {
    throw UiDriverError("cannot pick " + who + ": it shows a person's values, not the list");
  }
  auto row = picker.rowOfPerson(id);
  if (!row) throw UiDriverError("cannot pick " + who + ": it lists no such person");
  auto keep = picker.shared_from_this();
  hands.tapRow(picker.personTable(), *row);
  if (!value) return;
  TableView* values = picker.valueTable();
  if (!values) throw UiDriverError("cannot pick a value of " + who + ": the pick ended at the person");
  hands.advance(kPushTransitionDuration);
  auto valueRow = picker.rowOfValue(value->first, value->second);
  if (!valueRow) {
    throw UiDriverError("cannot pick value " + std::to_string(value->second) + " of property " +
                        std::to_string(value->first) + " of " + who + ": the person's screen shows no such value");
  }
  hands.tapRow(*values, *valueRow);
}

void cancelPicker(const Hands& hands) {
  std::shared_ptr<BarButtonItem> cancel;
  std::string name;
  for (const auto& chain : presentationChains()) {
    if (auto* people = dynamic_cast<PeoplePickerNavigationController*>(chain.back())) {
      cancel = people->cancelButtonItem();
      name = people->description();
      break;
    }
  }
  if (!cancel) {
    // Not on top: say what covers it, or that there is none.
    topPresented<PeoplePickerNavigationController>("picker");
  }
  BarButtonItemView* button = nullptr;
  visitWindows([&](View& v) {
    auto* item = dynamic_cast<BarButtonItemView*>(&v);
    if (item && item->item() == cancel && !button) button = item;
  });
  if (!button) throw UiDriverError("the cancel button of " + name + " does not show in:\n" + dumpScreen());
  hands.tap(*button);
}

}  // namespace platform::driver_support
