/*
 * Keeps one process-wide list of reset callbacks, one per Appearance<T> class.
 * resetAppearanceDefaults runs them all on the main thread to empty every class's defaults.
 */
#include "platform/ui/appearance.h"

#include "platform/core/check.h"

namespace platform {

namespace {
std::vector<std::function<void()>>& resets() {
  static auto* all = new std::vector<std::function<void()>>();  // lives for the whole process
  return *all;
}
}  // namespace

void ui_internal::registerAppearanceReset(std::function<void()> reset) { resets().push_back(std::move(reset)); }

void resetAppearanceDefaults() {
  assertOnMain();
  for (const auto& reset : resets()) reset();
}

}  // namespace platform
