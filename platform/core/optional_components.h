// Optional components: components of other makers that the application
// looks up by class name at run time ("WardstoneManager", "ConfigCenter",
// "SGInputManager" ...), none of which is part of this system. Each lookup
// answers the component registered under the name, or nothing: by default
// every name is absent, as on a phone without those components.
//
// A component answers some operations and not others, as an object found at
// run time does. Operations are named by their selector texts ("getInstance",
// "signRequest:", "createParamContextWithAppKey:paramDict:requestType:")
// and take their arguments in order: callers ask `respondsTo` before
// `perform`, and a component
// may hand out another component (an instance from its class, a part of an
// instance) as the answer of an operation (`componentValue`, `componentIn`).
//
// Test surface: a test registers a `ScriptedComponent` that answers chosen
// operations (with a value or a function of the arguments) and records what
// it was asked, so that every branch of a probe can be reached:
//
//   auto manager = std::make_shared<platform::ScriptedComponent>();
//   manager->answer("isOpen", true);
//   auto wardstone = std::make_shared<platform::ScriptedComponent>();
//   wardstone->answer("getInstance", platform::componentValue(manager));
//   platform::OptionalComponents::registerClass("WardstoneManager", wardstone);
//   ...
//   platform::OptionalComponents::reset();  // every name absent again
//
// Threads: every call from any thread (the registry and the scripted
// component are guarded; a scripted operation runs outside the lock).
// Ownership: the registry shares its components with the callers.
// Failure: `perform` of an operation a component does not answer gives null.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/guarded.h"
#include "platform/core/value.h"

namespace platform {

class Component {
 public:
  virtual ~Component() = default;
  virtual bool respondsTo(std::string_view operation) const = 0;
  virtual Value perform(std::string_view operation, const List& arguments = {}) = 0;
};

// A component carried as the answer of an operation (always made with
// `componentValue`), and taken out of one (nullptr when the value holds none).
Value componentValue(std::shared_ptr<Component> component);
std::shared_ptr<Component> componentIn(const Value& value);

class OptionalComponents {
 public:
  // The component registered under `className`, or nullptr.
  static std::shared_ptr<Component> classNamed(std::string_view className);
  static void registerClass(std::string className, std::shared_ptr<Component> component);
  static void unregisterClass(std::string_view className);
  // Every name absent again.
  static void reset();
};

class ScriptedComponent : public Component {
 public:
  using Operation = std::function<Value(const List& arguments)>;
  struct Call {
    std::string operation;
    List arguments;
  };

  // From now on the component answers `operation` with what `op` answers
  // (or with `constant`).
  ScriptedComponent& answer(std::string operation, Operation op);
  ScriptedComponent& answer(std::string operation, Value constant);

  bool respondsTo(std::string_view operation) const override;
  // Records the call, also of an operation it does not answer.
  Value perform(std::string_view operation, const List& arguments = {}) override;
  std::vector<Call> calls() const;

 private:
  struct State {
    std::vector<std::pair<std::string, Operation>> operations;
    std::vector<Call> calls;
  };
  Guarded<State> state_;
};

}  // namespace platform
