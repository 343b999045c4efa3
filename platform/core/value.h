// Value: the property-list value that crosses every boundary of the system:
// user info of notifications and errors, parsed JSON answers, user defaults,
// keyed archives and request parameters.
//
// A Value is one of: null, bool, integer (signed 64-bit), real, text (UTF-8),
// bytes, date (seconds since 1970), list, dictionary (text keys, sorted), or an
// object (a shared pointer to any C++ object, for the places where the platform
// carries live objects in a dictionary, such as a result object under a user
// info key). Objects compare by identity and have no JSON or archive form.
// An object keeps the class it was made with: `object<T>()` answers it only
// for that static type, and `objectClassName()` answers the dynamic class of
// a polymorphic object (whatever static type carried it in), without
// namespaces, else the static type's name.
//
// Threads: a Value is a plain value type; distinct Values may be used on
// distinct threads, one Value is not synchronised.
// Failure: the typed accessors never throw; asking a Value for a kind it does
// not hold gives that kind's empty value (0, "", empty list ...), as a message
// to nil gives nil. `find` answers nullptr for a missing key.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <typeindex>
#include <variant>
#include <vector>

namespace platform {

class Value;
using Bytes = std::vector<std::uint8_t>;
using List = std::vector<Value>;
using Dict = std::map<std::string, Value, std::less<>>;

// Seconds since 1970-01-01 UTC, with fraction.
struct Date {
  double seconds = 0;
  friend bool operator==(const Date&, const Date&) = default;
};

// A live object carried in a Value: the pointer, its static type and its
// dynamic type (the static one for objects that are not polymorphic).
struct ObjectRef {
  std::shared_ptr<void> ptr;
  std::type_index type = typeid(void);
  const std::type_info* dynamicType = &typeid(void);
  friend bool operator==(const ObjectRef& a, const ObjectRef& b) { return a.ptr == b.ptr; }
};

class Value {
 public:
  enum class Kind { Null, Bool, Integer, Real, Text, Bytes, Date, List, Dict, Object };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(int i) : v_(std::int64_t{i}) {}
  Value(unsigned i) : v_(std::int64_t{i}) {}
  Value(long i) : v_(std::int64_t{i}) {}
  Value(long long i) : v_(std::int64_t{i}) {}
  Value(unsigned long i) : v_(static_cast<std::int64_t>(i)) {}
  Value(unsigned long long i) : v_(static_cast<std::int64_t>(i)) {}
  Value(double d) : v_(d) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(platform::Bytes b) : v_(std::move(b)) {}
  Value(platform::Date d) : v_(d) {}
  Value(platform::List l) : v_(std::move(l)) {}
  Value(platform::Dict d) : v_(std::move(d)) {}
  Value(std::initializer_list<std::pair<const std::string, Value>> d) : v_(platform::Dict(d)) {}

  template <typename T>
  static Value object(std::shared_ptr<T> p) {
    using Plain = std::remove_const_t<T>;
    const std::type_info* dynamicType = &typeid(Plain);
    if constexpr (std::is_polymorphic_v<Plain>) {
      if (p) dynamicType = &typeid(*p);
    }
    Value v;
    v.v_ = ObjectRef{std::static_pointer_cast<void>(std::const_pointer_cast<Plain>(p)), typeid(Plain), dynamicType};
    return v;
  }
  // A value holding the object of `ref` (held weakly elsewhere and locked again).
  explicit Value(ObjectRef ref) : v_(std::move(ref)) {}

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool isNull() const { return kind() == Kind::Null; }
  bool isBool() const { return kind() == Kind::Bool; }
  bool isInteger() const { return kind() == Kind::Integer; }
  bool isReal() const { return kind() == Kind::Real; }
  bool isNumber() const { return isBool() || isInteger() || isReal(); }
  bool isText() const { return kind() == Kind::Text; }
  bool isBytes() const { return kind() == Kind::Bytes; }
  bool isDate() const { return kind() == Kind::Date; }
  bool isList() const { return kind() == Kind::List; }
  bool isDict() const { return kind() == Kind::Dict; }
  bool isObject() const { return kind() == Kind::Object; }

  // Numbers convert among themselves; text holding a number is read as the
  // platform's text-to-number calls read it (leading number, else 0).
  bool boolValue() const;
  std::int64_t intValue() const;
  double doubleValue() const;
  // Text as it stands; numbers in their plain printed form; else "".
  std::string stringValue() const;

  const std::string& text() const;         // "" unless Text
  const platform::Bytes& bytes() const;    // empty unless Bytes
  platform::Date date() const;             // {0} unless Date
  const platform::List& list() const;      // empty unless List
  const platform::Dict& dict() const;      // empty unless Dict
  platform::List& mutableList();           // makes this a List if it is not
  platform::Dict& mutableDict();           // makes this a Dict if it is not

  template <typename T>
  std::shared_ptr<T> object() const {
    if (auto* o = std::get_if<ObjectRef>(&v_); o && o->type == typeid(T)) return std::static_pointer_cast<T>(o->ptr);
    return nullptr;
  }

  // The object's reference, or nullptr unless Object.
  const ObjectRef* objectRef() const { return std::get_if<ObjectRef>(&v_); }
  // The class name of the object (see above), or "" unless Object.
  std::string objectClassName() const;

  // Dictionary access: nullptr when this is no Dict or the key is absent.
  const Value* find(std::string_view key) const;
  // The value under key, or a null Value.
  const Value& operator[](std::string_view key) const;
  // Inserts a null under key when absent; makes this a Dict if it is not.
  Value& operator[](std::string_view key) { return mutableDict()[std::string(key)]; }
  // List access: a null Value when out of range.
  const Value& at(std::size_t i) const;
  std::size_t size() const;  // elements of a List or Dict, else 0

  friend bool operator==(const Value&, const Value&) = default;

 private:
  std::variant<std::monostate, bool, std::int64_t, double, std::string, platform::Bytes, platform::Date,
               platform::List, platform::Dict, ObjectRef>
      v_;
};

// A shared null, for accessors that return references.
const Value& nullValue();

}  // namespace platform
