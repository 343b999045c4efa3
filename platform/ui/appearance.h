// Appearance: class-wide defaults of the look of a view class, which the
// instances made afterwards take (the platform's appearance proxies).
//
// `Appearance<T>::of()` holds the settings recorded for class T, each under
// a key ("titleTextAttributes/1"); setting a key again replaces its setting.
// A class's constructor calls `applyTo(*this)`, which runs every setting in
// the order its key was first set; instances made before a setting keep
// their look. The classes with defaults say so in their headers and offer a
// typed proxy (`SegmentedControl::appearance()`).
//
// Threads: main thread only. Ownership: the defaults live for the whole
// process; `resetAppearanceDefaults` (the UI driver, between tests) empties
// every class's. Failure: none.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

namespace ui_internal {
// Registers the emptying of one class's defaults with resetAppearanceDefaults.
void registerAppearanceReset(std::function<void()> reset);
}  // namespace ui_internal

// Empties the defaults of every class.
void resetAppearanceDefaults();

template <typename T>
class Appearance {
 public:
  static Appearance& of() {
    static Appearance* shared = [] {
      auto* a = new Appearance();  // lives for the whole process
      ui_internal::registerAppearanceReset([a] { a->settings_.clear(); });
      return a;
    }();
    return *shared;
  }

  void set(const std::string& key, std::function<void(T&)> apply) {
    for (auto& [k, f] : settings_) {
      if (k == key) {
        f = std::move(apply);
        return;
      }
    }
    settings_.emplace_back(key, std::move(apply));
  }

  void applyTo(T& instance) const {
    for (const auto& [key, apply] : settings_) apply(instance);
  }

 private:
  Appearance() = default;
  std::vector<std::pair<std::string, std::function<void(T&)>>> settings_;
};

}  // namespace platform
