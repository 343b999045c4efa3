#include "platform/ui/navigation_bar_fixed_height.h"

#include <map>
#include <memory>

#include "platform/core/check.h"

namespace platform {
namespace {

// The bars with the flag, each known by its address and held weakly, so a
// later bar at the same address does not inherit it.
std::map<const View*, std::weak_ptr<const View>>& flagged() {
  static auto* bars = new std::map<const View*, std::weak_ptr<const View>>();  // whole process, main thread
  return *bars;
}

}  // namespace

void setFixedHeightWhenStatusBarHidden(NavigationBar& bar, bool fixed) {
  assertOnMain();
  auto& bars = flagged();
  for (auto it = bars.begin(); it != bars.end();) it = it->second.expired() ? bars.erase(it) : std::next(it);
  std::weak_ptr<const View> weak = bar.weak_from_this();
  if (fixed && !weak.expired()) {
    bars[&bar] = weak;
  } else {
    bars.erase(&bar);
  }
  if (View* superview = bar.superview()) superview->setNeedsLayout();
}

bool fixedHeightWhenStatusBarHidden(const NavigationBar& bar) {
  auto& bars = flagged();
  auto it = bars.find(&bar);
  return it != bars.end() && it->second.lock().get() == &bar;
}

}  // namespace platform
