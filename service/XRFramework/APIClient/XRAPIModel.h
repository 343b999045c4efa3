// The JSON-to-object mapping of the API client layer.
//
// There is no runtime reflection here, so each model class declares itself:
// a class object (`XRAPIModelClass`) names the class, makes new instances and
// holds the table of its settable properties, keyed by the JSON key that sets
// them. A key the table lacks is a property the model does not have, and is
// ignored by the mapping. Nested models come from the class's optional
// `classForPropertyKey` function or `classForPropertyKeysMap` table.
//
// A model declares itself like this:
//
//   class Album : public XRAPIObject {
//    public:
//     static const XRAPIModelClass& modelClass();   // in the .cpp:
//     const XRAPIModelClass& apiClass() const override { return modelClass(); }
//     std::optional<std::string> name;
//   };
//   const XRAPIModelClass& Album::modelClass() {
//     static const XRAPIModelClass cls = XRAPIModelClass::of<Album>(
//         "Album", {{"name", XRAPIProperty::text(&Album::name)}});
//     return cls;
//   }
//
// Mapped objects travel as platform values holding the object (so a parsed
// answer is a platform::Value either way): `value.object<Album>()` gets it back.
//
// A JSON key sets the property whose setter it names (see `setter`).
// Property setters store values of the property's kind and ignore the rest:
// a text property takes text, and numbers and booleans in their printed form;
// a number property takes numbers and numeric text; a model property takes an
// object of its class. A value of another kind leaves the property as it was.
//
// Threads: class objects are immutable after creation and may be used from any
// thread; a model instance is not synchronised.
// Failure: bad JSON shapes never throw; they leave properties unset.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/core/value.h"
#include "service/XRFramework/APIClient/XRAPIResponse.h"

class XRAPIModelClass;

// Every object the JSON-to-object mapping can fill.
class XRAPIObject {
 public:
  virtual ~XRAPIObject() = default;
  virtual const XRAPIModelClass& apiClass() const = 0;
};

class XRAPIModelBase;

// The class object of a model class.
class XRAPIModelClass {
 public:
  using Setter = std::function<void(XRAPIObject&, const platform::Value&)>;
  using Properties = std::map<std::string, Setter, std::less<>>;
  using KeyClassMap = std::map<std::string, const XRAPIModelClass*, std::less<>>;
  // The optional class operations of the mapping protocol.
  using ClassForPropertyKey = std::function<const XRAPIModelClass*(std::string_view key)>;
  using ClassForPropertyKeysMap = std::function<KeyClassMap()>;

  // The class object of T (default-constructible, derived from XRAPIObject).
  // A subclass names its superclass's class object and inherits its
  // properties and its class operations unless it gives its own.
  template <typename T>
  static XRAPIModelClass of(std::string name, Properties properties, const XRAPIModelClass* superclass = nullptr,
                            ClassForPropertyKey classForPropertyKey = {},
                            ClassForPropertyKeysMap classForPropertyKeysMap = {}) {
    static_assert(std::is_base_of_v<XRAPIObject, T>);
    XRAPIModelClass c;
    c.name_ = std::move(name);
    c.superclass_ = superclass;
    if (superclass) {
      c.properties_ = superclass->properties_;
      c.classForPropertyKey_ = superclass->classForPropertyKey_;
      c.classForPropertyKeysMap_ = superclass->classForPropertyKeysMap_;
    }
    for (auto& [k, s] : properties) c.properties_[setterKey(k)] = std::move(s);
    if (classForPropertyKey) c.classForPropertyKey_ = std::move(classForPropertyKey);
    if (classForPropertyKeysMap) c.classForPropertyKeysMap_ = std::move(classForPropertyKeysMap);
    c.isModelBase_ = std::is_base_of_v<XRAPIModelBase, T>;
    c.create_ = [] { return std::static_pointer_cast<XRAPIObject>(std::make_shared<T>()); };
    c.box_ = [](const std::shared_ptr<XRAPIObject>& o) {
      return platform::Value::object(std::static_pointer_cast<T>(o));
    };
    return c;
  }

  const std::string& name() const { return name_; }
  const XRAPIModelClass* superclass() const { return superclass_; }
  // alloc/init.
  std::shared_ptr<XRAPIObject> create() const { return create_(); }
  // The object as a platform value (an object of the model's own type).
  platform::Value box(const std::shared_ptr<XRAPIObject>& object) const { return box_(object); }
  // True for XRAPIModelBase and its subclasses.
  bool isModelBase() const { return isModelBase_; }
  // The setter of the property set by `key`, or nullptr when there is none.
  // Keys are matched as setter names ("set" + key with its first letter in
  // upper case): "dlList" and "DlList" both reach the property dlList.
  const Setter* setter(std::string_view key) const {
    auto it = properties_.find(setterKey(key));
    return it == properties_.end() ? nullptr : &it->second;
  }
  const ClassForPropertyKey& classForPropertyKey() const { return classForPropertyKey_; }
  const ClassForPropertyKeysMap& classForPropertyKeysMap() const { return classForPropertyKeysMap_; }
  // True when this is `other` or one of its subclasses.
  bool isSubclassOf(const XRAPIModelClass& other) const;

 private:
  XRAPIModelClass() = default;
  static std::string setterKey(std::string_view key) {
    std::string k(key);
    if (!k.empty() && k[0] >= 'a' && k[0] <= 'z') k[0] = static_cast<char>(k[0] - 'a' + 'A');
    return k;
  }
  std::string name_;
  const XRAPIModelClass* superclass_ = nullptr;
  Properties properties_;
  ClassForPropertyKey classForPropertyKey_;
  ClassForPropertyKeysMap classForPropertyKeysMap_;
  bool isModelBase_ = false;
  std::function<std::shared_ptr<XRAPIObject>()> create_;
  std::function<platform::Value(const std::shared_ptr<XRAPIObject>&)> box_;
};

// Text property conversion shared by the models: text as it stands, numbers
// and booleans in their printed form, nothing for other kinds.
std::optional<std::string> XRAPITextFromJSON(const platform::Value& v);
// Number conversion: numbers as they are, numeric text as a number, else null.
platform::Value XRAPINumberFromJSON(const platform::Value& v);

// Setters for the property tables.
struct XRAPIProperty {
  template <typename T>
  static XRAPIModelClass::Setter text(std::optional<std::string> T::*member) {
    return [member](XRAPIObject& o, const platform::Value& v) {
      if (auto t = XRAPITextFromJSON(v)) static_cast<T&>(o).*member = std::move(t);
    };
  }
  // A number (Integer or Real value; null while unset).
  template <typename T>
  static XRAPIModelClass::Setter number(platform::Value T::*member) {
    return [member](XRAPIObject& o, const platform::Value& v) {
      if (auto n = XRAPINumberFromJSON(v); !n.isNull()) static_cast<T&>(o).*member = std::move(n);
    };
  }
  // A list, as the mapping made it (elements may be mapped objects).
  template <typename T>
  static XRAPIModelClass::Setter list(std::optional<platform::List> T::*member) {
    return [member](XRAPIObject& o, const platform::Value& v) {
      if (v.isList()) static_cast<T&>(o).*member = v.list();
    };
  }
  // Any value as it stands.
  template <typename T>
  static XRAPIModelClass::Setter value(platform::Value T::*member) {
    return [member](XRAPIObject& o, const platform::Value& v) { static_cast<T&>(o).*member = v; };
  }
  // One object of model class U.
  template <typename T, typename U>
  static XRAPIModelClass::Setter model(std::shared_ptr<U> T::*member) {
    return [member](XRAPIObject& o, const platform::Value& v) {
      if (auto m = v.object<U>()) static_cast<T&>(o).*member = std::move(m);
    };
  }
  // A list of objects of model class U (other elements are left out).
  template <typename T, typename U>
  static XRAPIModelClass::Setter models(std::optional<std::vector<std::shared_ptr<U>>> T::*member) {
    return [member](XRAPIObject& o, const platform::Value& v) {
      if (!v.isList()) return;
      std::vector<std::shared_ptr<U>> out;
      for (const auto& e : v.list())
        if (auto m = e.object<U>()) out.push_back(std::move(m));
      static_cast<T&>(o).*member = std::move(out);
    };
  }
};

// Base of models that keep the JSON they were built from, and archive it.
class XRAPIModelBase : public XRAPIObject {
 public:
  static const XRAPIModelClass& modelClass();
  const XRAPIModelClass& apiClass() const override { return modelClass(); }

  // The dictionary the model was last filled from.
  platform::Value rawJSONObject;

  // initWithJSONDictionary: a new instance of `cls` filled from `json`.
  static std::shared_ptr<XRAPIObject> initWithJSONDictionary(const XRAPIModelClass& cls, const platform::Value& json);
  template <typename T>
  static std::shared_ptr<T> initWithJSONDictionary(const platform::Value& json) {
    return std::dynamic_pointer_cast<T>(initWithJSONDictionary(T::modelClass(), json));
  }
  // Archiving: only the raw JSON, under "_rawJSONObject".
  void encodeWithCoder(platform::Dict& coder) const;
  static std::shared_ptr<XRAPIObject> initWithCoder(const XRAPIModelClass& cls, const platform::Dict& coder);
  template <typename T>
  static std::shared_ptr<T> initWithCoder(const platform::Dict& coder) {
    return std::dynamic_pointer_cast<T>(initWithCoder(T::modelClass(), coder));
  }
};

// A parser of answers, chosen per request (XRAPIRequestOptions::parser).
class XRAPIResponseParserProtocol {
 public:
  virtual ~XRAPIResponseParserProtocol() = default;
  virtual platform::Value parseObjectFromResponse(const XRAPIResponse& response,
                                                  const XRAPIModelClass* type) const = 0;
};

// The JSON-to-object parser.
class XRAPIResponseJSON2ObjectParser : public XRAPIResponseParserProtocol {
 public:
  // The parser object to name in the options.
  static std::shared_ptr<const XRAPIResponseParserProtocol> parser();

  platform::Value parseObjectFromResponse(const XRAPIResponse& response,
                                          const XRAPIModelClass* type) const override;
  // The response's json: as is without a type; a list becomes a list of
  // `parseJSON(e, type)`; a dictionary becomes one; anything else nothing.
  static platform::Value parseObjectFromResponseWithType(const XRAPIResponse& response, const XRAPIModelClass* type);
  // A new `type` filled from the JSON value (as an object value).
  static platform::Value parseJSON(const platform::Value& json, const XRAPIModelClass& type);
  // Fills `instance` from the JSON dictionary.
  static XRAPIObject& parseJSON(const platform::Value& json, XRAPIObject& instance);
};
