// The drivers' `spin` (ui_driver.h, app_driver.h): a person's finger turns a
// picker's wheel.
#include "platform/ui/app_driver.h"
#include "platform/ui/driver_support.h"
#include "platform/ui/picker_view.h"
#include "platform/ui/ui_driver.h"

namespace platform {

namespace {

// The column a finger turns, once the row and component are known to exist
// and a person could reach it; else UiDriverError.
void spinAsAFingerDoes(PickerView& picker, long component, long row) {
  picker.layoutIfNeeded();
  const long components = picker.numberOfComponents();
  const std::string who = driver_support::describe(picker);
  if (component < 0 || component >= components) {
    throw UiDriverError("cannot spin component " + std::to_string(component) + " of " + who + ": it has " +
                        std::to_string(components) + " components");
  }
  const long rows = picker.numberOfRowsInComponent(component);
  if (row < 0 || row >= rows) {
    throw UiDriverError("cannot spin component " + std::to_string(component) + " of " + who + " to row " +
                        std::to_string(row) + ": it has " + std::to_string(rows) + " rows");
  }
  auto column = picker.columnView(component);
  if (!column) throw UiDriverError("cannot spin component " + std::to_string(component) + " of " + who + ": not laid out");
  driver_support::reachablePoint(*column, std::nullopt);
  picker.spinToRow(component, row);
}

}  // namespace

void UiDriver::spin(PickerView& picker, long component, long row) {
  spinAsAFingerDoes(picker, component, row);
  settle();
}

void AppDriver::spin(PickerView& picker, long component, long row) {
  spinAsAFingerDoes(picker, component, row);
  settle();
}

}  // namespace platform
