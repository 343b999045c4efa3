// ObjectAttributes: values that other subsystems attach to a platform object
// (a view, and so a control or a cell; a view controller; a gesture
// recogniser) under keys of their own, without the object knowing them.
//
// `set(key, value)` holds the value strongly: an object inside it lives at
// least as long as the attribute. `setWeak(key, value)` holds the object of
// an object value weakly: `get` answers it while something else keeps it
// alive and null afterwards (a value without an object is copied, as there
// is nothing to hold weakly). Setting a key again replaces its value and its
// hold; `get` of a missing key answers null.
//
// The attributes go with their owner: they are destroyed with it, and with
// them every strong hold. `clearAll()` empties the attributes of every live
// owner; the UI test driver calls it when it resets the model, so objects
// that outlive a test carry nothing into the next.
//
// Threads: an owner's attributes are used on the main thread (as the owner
// is); the list of owners that `clearAll` reaches is locked, so an owner may
// be destroyed on any thread. Ownership: see above. Failure: none.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/core/value.h"

namespace platform {

class ObjectAttributes {
 public:
  ObjectAttributes() = default;
  ~ObjectAttributes();
  ObjectAttributes(const ObjectAttributes&) = delete;
  ObjectAttributes& operator=(const ObjectAttributes&) = delete;

  void set(std::string_view key, Value value);
  void setWeak(std::string_view key, const Value& value);
  Value get(std::string_view key) const;
  void remove(std::string_view key);
  void clear();
  bool empty() const { return entries_.empty(); }

  // Empties the attributes of every live owner.
  static void clearAll();

 private:
  struct Entry {
    Value value;                 // the value, or the object's reference without its pointer when weak
    std::weak_ptr<void> weak;    // the object, when held weakly
    bool weakHold = false;
  };
  using Entries = std::map<std::string, Entry, std::less<>>;
  void store(std::string_view key, Entry entry);

  Entries entries_;
};

}  // namespace platform
