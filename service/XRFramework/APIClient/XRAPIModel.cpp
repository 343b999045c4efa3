/*
 * Turns JSON values into model objects described by XRAPIModelClass descriptors, and rebuilds them
 * from stored JSON. A descriptor gives the class's superclass, its per-key setters, and optionally
 * a key-to-class map or a per-key class function. parseJSON walks a dictionary and hands each
 * value either straight to its setter or, when a class is named for the key, converts it first
 * into boxed nested models, element by element for lists. The JSON-to-object parser applies this
 * to a response's JSON for a requested type. Model-base objects keep the raw dictionary, so
 * encoding stores it and decoding parses it again.
 */
#include "service/XRFramework/APIClient/XRAPIModel.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "service/XRFramework/APIClient/XRAPIResponse.h"

// Walks the superclass chain starting at this class itself, so a class counts as a subclass of
// itself. The walk stops at a null superclass.
bool XRAPIModelClass::isSubclassOf(const XRAPIModelClass& other) const {
  for (const XRAPIModelClass* c = this; c; c = c->superclass_)
    if (c == &other) return true;
  return false;
}

// Number values become their string form, so 7 gives "7". Any other kind of value gives no result.
std::optional<std::string> XRAPITextFromJSON(const platform::Value& v) {
  if (v.isText() || v.isNumber()) return v.stringValue();
  return std::nullopt;
}

// Text becomes a number only if the whole string parses and it has no leading space. "42" gives
// the integer 42. In "4.5", strtoll stops at the dot, so strtod takes over and gives 4.5. An
// integer too large for long long sets errno and also goes to strtod, becoming a double. " 7" and
// "12abc" give an empty Value.
platform::Value XRAPINumberFromJSON(const platform::Value& v) {
  if (v.isNumber()) return v;
  if (!v.isText() || v.text().empty()) return {};
  const std::string& s = v.text();
  const char* begin = s.c_str();
  char* end = nullptr;
  // errno is cleared first because strtoll only sets it on a range error.
  errno = 0;
  long long i = std::strtoll(begin, &end, 10);
  if (errno == 0 && end && *end == '\0' && !std::isspace(static_cast<unsigned char>(s[0]))) return platform::Value(i);
  end = nullptr;
  double d = std::strtod(begin, &end);
  if (end && *end == '\0' && !std::isspace(static_cast<unsigned char>(s[0]))) return platform::Value(d);
  return {};
}

// --- XRAPIModelBase ---

const XRAPIModelClass& XRAPIModelBase::modelClass() {
  // One descriptor per process, with no properties.
  static const XRAPIModelClass cls = XRAPIModelClass::of<XRAPIModelBase>("XRAPIModelBase", {});
  return cls;
}

std::shared_ptr<XRAPIObject> XRAPIModelBase::initWithJSONDictionary(const XRAPIModelClass& cls,
                                                                    const platform::Value& json) {
  // Builds a fresh instance of cls and fills it. JSON that is not a dictionary leaves every field
  // at its default.
  auto object = cls.create();
  XRAPIResponseJSON2ObjectParser::parseJSON(json, *object);
  return object;
}

void XRAPIModelBase::encodeWithCoder(platform::Dict& coder) const { coder["_rawJSONObject"] = rawJSONObject; }

// A coder without the raw-JSON key parses a null Value, so the rebuilt object has no fields
// filled.
std::shared_ptr<XRAPIObject> XRAPIModelBase::initWithCoder(const XRAPIModelClass& cls, const platform::Dict& coder) {
  auto it = coder.find("_rawJSONObject");
  return initWithJSONDictionary(cls, it == coder.end() ? platform::Value() : it->second);
}

// --- parsers ---

std::shared_ptr<const XRAPIResponseParserProtocol> XRAPIResponseJSON2ObjectParser::parser() {
  // One shared parser per process, so callers can compare parser pointers to find out which parser
  // an item uses.
  static const auto p = std::make_shared<const XRAPIResponseJSON2ObjectParser>();
  return p;
}

platform::Value XRAPIResponseJSON2ObjectParser::parseObjectFromResponse(const XRAPIResponse& response,
                                                                        const XRAPIModelClass* type) const {
  return parseObjectFromResponseWithType(response, type);
}

// With no type, the JSON is returned untouched. With a type, a list is mapped element by element,
// a dictionary becomes one boxed object, and any other JSON gives an empty Value.
platform::Value XRAPIResponseJSON2ObjectParser::parseObjectFromResponseWithType(const XRAPIResponse& response,
                                                                                const XRAPIModelClass* type) {
  platform::Value json = response.json();
  if (!type) return json;
  if (json.isList()) {
    platform::List out;
    out.reserve(json.size());
    for (const auto& e : json.list()) out.push_back(parseJSON(e, *type));
    return platform::Value(std::move(out));
  }
  if (json.isDict()) return parseJSON(json, *type);
  return {};
}

platform::Value XRAPIResponseJSON2ObjectParser::parseJSON(const platform::Value& json, const XRAPIModelClass& type) {
  auto object = type.create();
  parseJSON(json, *object);
  return type.box(object);
}

XRAPIObject& XRAPIResponseJSON2ObjectParser::parseJSON(const platform::Value& json, XRAPIObject& instance) {
  const XRAPIModelClass& cls = instance.apiClass();
  std::optional<XRAPIModelClass::KeyClassMap> map;
  // The key map is fetched once per call, and when it is present it takes precedence over the
  // per-key class function.
  if (cls.classForPropertyKeysMap()) map = cls.classForPropertyKeysMap()();
  const bool answersClassForKey = static_cast<bool>(cls.classForPropertyKey());

  if (!json.isDict()) return instance;  // only dictionaries fill a model
  // Only model-base instances keep the raw dictionary.
  if (auto* base = dynamic_cast<XRAPIModelBase*>(&instance)) base->rawJSONObject = json;

  for (const auto& [key, value] : json.dict()) {
    if (key.empty()) continue;
    const XRAPIModelClass::Setter* setter = cls.setter(key);
    // Keys with no setter and explicit nulls leave the property unchanged.
    if (!setter || value.isNull()) continue;

    const XRAPIModelClass* typeClass = nullptr;
    if (map) {
      auto it = map->find(key);
      typeClass = it == map->end() ? nullptr : it->second;
    } else if (answersClassForKey) {
      typeClass = cls.classForPropertyKey()(key);
    }

    if (!typeClass) {
      (*setter)(instance, value);
      continue;
    }
    platform::Value mapped;
    // Model-base classes are built through initWithJSONDictionary. A list value becomes a list of
    // boxed objects, and a single value becomes one boxed object.
    if (typeClass->isModelBase()) {
      auto make = [&](const platform::Value& e) {
        return typeClass->box(XRAPIModelBase::initWithJSONDictionary(*typeClass, e));
      };
      if (value.isList()) {
        platform::List out;
        for (const auto& e : value.list()) out.push_back(make(e));
        mapped = platform::Value(std::move(out));
      } else {
        mapped = make(value);
      }
    } else if (value.isList()) {
      platform::List out;
      for (const auto& e : value.list()) out.push_back(parseJSON(e, *typeClass));
      mapped = platform::Value(std::move(out));
    } else {
      mapped = parseJSON(value, *typeClass);
    }
    (*setter)(instance, mapped);
  }
  return instance;
}
