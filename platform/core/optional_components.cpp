/*
 * Keeps a process-wide map from class names to shared components behind a guard, so every lookup
 * hands out the registered pointer or null. `ScriptedComponent` keeps its answered operations, in
 * order of answering, and its call log in one guarded state, and copies an operation out before
 * running it.
 */
#include "platform/core/optional_components.h"

#include <algorithm>
#include <map>

namespace platform {
namespace {

using Registry = std::map<std::string, std::shared_ptr<Component>, std::less<>>;

Guarded<Registry>& registry() {
  // Never deleted, so lookups still work while other static objects are destroyed at exit.
  static auto* r = new Guarded<Registry>();  // lives for the whole process
  return *r;
}

}  // namespace

Value componentValue(std::shared_ptr<Component> component) { return Value::object(std::move(component)); }

std::shared_ptr<Component> componentIn(const Value& value) { return value.object<Component>(); }

// `std::less<>` lets `find` take the view without building a string.
std::shared_ptr<Component> OptionalComponents::classNamed(std::string_view className) {
  return registry().with([&](Registry& r) -> std::shared_ptr<Component> {
    auto it = r.find(className);
    return it == r.end() ? nullptr : it->second;
  });
}

// A second registration under a name replaces the first.
void OptionalComponents::registerClass(std::string className, std::shared_ptr<Component> component) {
  registry().lock()->insert_or_assign(std::move(className), std::move(component));
}

void OptionalComponents::unregisterClass(std::string_view className) {
  registry().with([&](Registry& r) {
    if (auto it = r.find(className); it != r.end()) r.erase(it);
  });
}

void OptionalComponents::reset() { registry().lock()->clear(); }

ScriptedComponent& ScriptedComponent::answer(std::string operation, Operation op) {
  state_.with([&](State& s) {
    // Erasing before appending keeps one entry per name; answering a name again moves it to the
    // end.
    std::erase_if(s.operations, [&](const auto& entry) { return entry.first == operation; });
    s.operations.emplace_back(std::move(operation), std::move(op));
  });
  return *this;
}

ScriptedComponent& ScriptedComponent::answer(std::string operation, Value constant) {
  return answer(std::move(operation), [constant = std::move(constant)](const List&) { return constant; });
}

bool ScriptedComponent::respondsTo(std::string_view operation) const {
  return state_.with([&](const State& s) {
    return std::any_of(s.operations.begin(), s.operations.end(),
                       [&](const auto& entry) { return entry.first == operation; });
  });
}

Value ScriptedComponent::perform(std::string_view operation, const List& arguments) {
  // The call is logged even when unanswered. The function is copied out and run after the lock is
  // released, and an empty one gives null.
  Operation op = state_.with([&](State& s) {
    s.calls.push_back(Call{std::string(operation), arguments});
    for (const auto& [name, o] : s.operations)
      if (name == operation) return o;
    return Operation();
  });
  return op ? op(arguments) : Value();
}

std::vector<ScriptedComponent::Call> ScriptedComponent::calls() const { return state_.lock()->calls; }

}  // namespace platform
