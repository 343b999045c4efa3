/*
 * Reads and writes the product detail sheet: a spec for one merchandise id holding project
 * attributes, surface categories and allow/forbid restriction rules, where attributes hold
 * enumerated values, numeric ranges and colour choices. Most factories first check the JSON's
 * typeName, then read nested lists with readList and plain fields through a static JSONKeyMap. A
 * failing nested element stops reading and returns null, leaving the error set. toJSON writes the
 * same keys back, and description is that JSON as text. GLWProjectSpecTask sends a signed GET for
 * one merchandise id and turns the reply into a GLWProjectSpec wrapped in a Value.
 */
#include "print/orders/GLWProjectDetailSheet.h"

#include "platform/foundation/json.h"
#include "platform/foundation/json_model.h"
#include "print/orders/GLWModelReading.h"

using glw_model::readModels;
using glw_model::textAt;
using glw_model::typeIs;
using glw_model::valueAt;
using platform::Dict;
using platform::JSONKeyMap;
using platform::List;
using platform::OptionalError;
using platform::Value;

namespace {

// The optional distinguishes an absent list from an empty one: writeList omits an absent list but
// writes an empty one.
template <typename T>
using Models = std::optional<std::vector<std::shared_ptr<T>>>;

// A text field of a key map: text is taken, any other kind leaves it unset.
template <typename T>
typename JSONKeyMap<T>::Setter text(std::optional<std::string> T::*member) {
  // The setter always returns true, so a value of the wrong kind never fails the whole model; the
  // field simply keeps its earlier value.
  return [member](T& model, const Value& v) {
    if (v.isText()) model.*member = v.text();
    return true;
  };
}

// The model a plain field table fills (an object is needed; any other
// value gives an empty model, as absent keys would).
template <typename T>
std::shared_ptr<T> fill(const JSONKeyMap<T>& map, const Value& json) {
  // A non-object becomes an empty dict, and if the map still yields no model a default T is used.
  // As a result, fill never returns null.
  auto model = map.model(json.isDict() ? json : Value(Dict{}));
  return std::make_shared<T>(model ? std::move(*model) : T{});
}

// The list under `key` read with `reader`: absent leaves the field absent;
// false when an element failed (the error is left in `error`).
template <typename T>
bool readList(const Value& json, const char* key, const glw_model::Reader<T>& reader, Models<T>& field,
              OptionalError* error) {
  // A missing key returns true and leaves the field untouched, so it stays absent. A present value
  // that is not a list is read as an empty list, so the field becomes an empty vector; kEmpty is
  // static so the reference passed to readModels stays valid.
  const Value* list = json.find(key);
  if (!list) return true;
  static const List kEmpty;
  auto models = readModels<T>(list->isList() ? list->list() : kEmpty, reader, error);
  // On failure the field is not assigned.
  if (!models) return false;
  field = std::move(*models);
  return true;
}

template <typename T>
void writeList(Dict& json, const char* key, const Models<T>& field) {
  // Each element is written through its own toJSON; an absent field leaves the key out.
  if (field)
    json[key] = Value(glw_model::writeModels(*field, [](const T& m) { return m.toJSON(); }));
}

// Null values are skipped so unset fields do not appear as JSON nulls; putText does the same for
// an unset optional.
void putValue(Dict& json, const char* key, const Value& v) {
  if (!v.isNull()) json[key] = v;
}

void putText(Dict& json, const char* key, const std::optional<std::string>& v) {
  if (v) json[key] = Value(*v);
}

std::string jsonText(const Dict& json) {
  // If serialization fails, the description is an empty string.
  return platform::JSONSerialization::stringWithJSONObject(Value(json)).value_or("");
}

}  // namespace

// ---- enumerated values, numeric ranges, colour choices ----

std::shared_ptr<GLWProjectSpecEnumeratedValue> GLWProjectSpecEnumeratedValue::projectSpecEnumeratedValueFromJSON(
    const Value& json, OptionalError* error) {
  // On a typeName mismatch, null is returned with whatever error typeIs left. The key map is
  // static and built once, on the first call.
  if (!typeIs(json, "enumeratedValue", error)) return nullptr;
  using T = GLWProjectSpecEnumeratedValue;
  static const auto map = JSONKeyMap<T>()
                              .map("supplementalMrchId", &T::supplementalMrchId)
                              .map("value", text<T>(&T::value));
  return fill(map, json);
}

Dict GLWProjectSpecEnumeratedValue::toJSON() const {
  Dict json{{"typeName", Value("enumeratedValue")}};
  // The typeName is written so the output passes the matching factory's typeIs check when read
  // back.
  putValue(json, "supplementalMrchId", supplementalMrchId);
  putText(json, "value", value);
  return json;
}

std::string GLWProjectSpecEnumeratedValue::description() const { return jsonText(toJSON()); }

std::shared_ptr<GLWProjectSpecNumericRange> GLWProjectSpecNumericRange::projectSpecNumericRangeFromJSON(
    const Value& json, OptionalError* error) {
  if (!typeIs(json, "numericRange", error)) return nullptr;
  using T = GLWProjectSpecNumericRange;
  static const auto map = JSONKeyMap<T>()
                              .map("supplementalMrchId", &T::supplementalMrchId)
                              .map("lowerBound", &T::lowerBound)
                              .map("upperBound", &T::upperBound);
  return fill(map, json);
}

Dict GLWProjectSpecNumericRange::toJSON() const {
  Dict json{{"typeName", Value("numericRange")}};
  putValue(json, "supplementalMrchId", supplementalMrchId);
  putValue(json, "lowerBound", lowerBound);
  putValue(json, "upperBound", upperBound);
  return json;
}

std::string GLWProjectSpecNumericRange::description() const { return jsonText(toJSON()); }

std::shared_ptr<GLWProjectSpecColorChoice> GLWProjectSpecColorChoice::projectSpecColorChoiceFromJSON(
    const Value& json, OptionalError* error) {
  if (!typeIs(json, "argbColorChoice", error)) return nullptr;
  using T = GLWProjectSpecColorChoice;
  static const auto map = JSONKeyMap<T>()
                              .map("supplementalMrchId", &T::supplementalMrchId)
                              .map("alpha", &T::alpha)
                              .map("red", &T::red)
                              .map("green", &T::green)
                              .map("blue", &T::blue);
  return fill(map, json);
}

Dict GLWProjectSpecColorChoice::toJSON() const {
  Dict json{{"typeName", Value("argbColorChoice")}};
  putValue(json, "supplementalMrchId", supplementalMrchId);
  putValue(json, "alpha", alpha);
  putValue(json, "red", red);
  putValue(json, "green", green);
  putValue(json, "blue", blue);
  return json;
}

std::string GLWProjectSpecColorChoice::description() const { return jsonText(toJSON()); }

// ---- attributes ----

std::shared_ptr<GLWProjectSpecAttribute> GLWProjectSpecAttribute::projectSpecAttributeFromJSON(const Value& json,
                                                                                             OptionalError* error) {
  // The three nested lists are read in order, and the first failure returns null without reading
  // the rest. The plain fields are set only after all three succeed.
  if (!typeIs(json, "attributeSpec", error)) return nullptr;
  auto attribute = std::make_shared<GLWProjectSpecAttribute>();
  if (!readList<GLWProjectSpecEnumeratedValue>(json, "enumeratedValue",
                                               &GLWProjectSpecEnumeratedValue::projectSpecEnumeratedValueFromJSON,
                                               attribute->enumeratedValues, error) ||
      !readList<GLWProjectSpecNumericRange>(json, "numericRange",
                                            &GLWProjectSpecNumericRange::projectSpecNumericRangeFromJSON,
                                            attribute->numericRanges, error) ||
      !readList<GLWProjectSpecColorChoice>(json, "argbColorChoice",
                                           &GLWProjectSpecColorChoice::projectSpecColorChoiceFromJSON,
                                           attribute->colorChoices, error))
    return nullptr;
  attribute->name = textAt(json, "attrName");
  // A missing flag passes "" to stringToBool.
  attribute->includeInOrderManifest = GLWProtocolBodyHelper::stringToBool(textAt(json, "includeInOrderManifest").value_or(""));
  attribute->isRequired = GLWProtocolBodyHelper::stringToBool(textAt(json, "isRequired").value_or(""));
  return attribute;
}

Dict GLWProjectSpecAttribute::toJSON() const {
  Dict json{{"typeName", Value("attributeSpec")}};
  putText(json, "attrName", name);
  // Both flags are always written, unlike the name, as text through boolToString, which is the
  // form the reader parses with stringToBool.
  json["includeInOrderManifest"] = Value(GLWProtocolBodyHelper::boolToString(includeInOrderManifest));
  json["isRequired"] = Value(GLWProtocolBodyHelper::boolToString(isRequired));
  writeList(json, "enumeratedValue", enumeratedValues);
  writeList(json, "numericRange", numericRanges);
  writeList(json, "argbColorChoice", colorChoices);
  return json;
}

std::string GLWProjectSpecAttribute::description() const { return jsonText(toJSON()); }

// ---- surface categories ----

std::shared_ptr<GLWProjectSpecSurfaceCategoryAdditionalSurface>
GLWProjectSpecSurfaceCategoryAdditionalSurface::projectSpecSurfaceCategoryAdditionalSurfaceFromJSON(
    const Value& json, OptionalError*) {
  using T = GLWProjectSpecSurfaceCategoryAdditionalSurface;
  // Unlike most factories, this one checks no typeName and ignores the error pointer, so it never
  // returns null. toJSON still writes the typeName "additionalSurfacesConfig".
  static const auto map = JSONKeyMap<T>()
                              .map("supplementalMrchId", &T::supplementalMrchId)
                              .map("additionalSurfacesStepSize", &T::additionalSurfacesStepSize);
  return fill(map, json);
}

Dict GLWProjectSpecSurfaceCategoryAdditionalSurface::toJSON() const {
  Dict json{{"typeName", Value("additionalSurfacesConfig")}};
  putValue(json, "supplementalMrchId", supplementalMrchId);
  putValue(json, "additionalSurfacesStepSize", additionalSurfacesStepSize);
  return json;
}

std::string GLWProjectSpecSurfaceCategoryAdditionalSurface::description() const { return jsonText(toJSON()); }

std::shared_ptr<GLWProjectSpecSurfaceCategory> GLWProjectSpecSurfaceCategory::projectSpecSurfaceCategoryFromJSON(
    const Value& json, OptionalError* error) {
  if (!typeIs(json, "surfaceCategorySpec", error)) return nullptr;
  auto category = std::make_shared<GLWProjectSpecSurfaceCategory>();
  if (!readList<GLWProjectSpecAttribute>(json, "surfaceAttribute",
                                         &GLWProjectSpecAttribute::projectSpecAttributeFromJSON, category->attributes,
                                         error) ||
      !readList<GLWProjectSpecSurfaceCategoryAdditionalSurface>(
          json, "additionalSurfacesConfig",
          &GLWProjectSpecSurfaceCategoryAdditionalSurface::projectSpecSurfaceCategoryAdditionalSurfaceFromJSON,
          category->additionalSurfaces, error))
    return nullptr;
  // These fields are stored as raw Values without any type check; putValue writes them back only
  // when they are not null.
  category->categoryName = textAt(json, "categoryName");
  category->height = valueAt(json, "heightInPixels");
  category->width = valueAt(json, "widthInPixels");
  category->minNumberOfSurfaces = valueAt(json, "minSurfaces");
  category->maxNumberOfSurfaces = valueAt(json, "maxSurfaces");
  category->surfaceTypeOrder = valueAt(json, "surfaceTypeOrder");
  category->supplementalMrchIdChoices = valueAt(json, "supplementalMrchIdChoice");
  return category;
}

std::pair<double, double> GLWProjectSpecSurfaceCategory::size() const {
  // Each dimension is narrowed to float and widened again, and the pair is width first. Because
  // setSize stores through the same narrowing, a size that is set and then read comes back the
  // same.
  return {static_cast<float>(width.doubleValue()), static_cast<float>(height.doubleValue())};
}

void GLWProjectSpecSurfaceCategory::setSize(std::pair<double, double> widthAndHeight) {
  // The pair is (width, height). For example, {1200, 1800} stores width 1200.0 and height 1800.0,
  // which is what the test helper relies on.
  height = Value(static_cast<double>(static_cast<float>(widthAndHeight.second)));
  width = Value(static_cast<double>(static_cast<float>(widthAndHeight.first)));
}

Dict GLWProjectSpecSurfaceCategory::toJSON() const {
  Dict json{{"typeName", Value("surfaceCategorySpec")}};
  putText(json, "categoryName", categoryName);
  putValue(json, "heightInPixels", height);
  putValue(json, "widthInPixels", width);
  putValue(json, "minSurfaces", minNumberOfSurfaces);
  putValue(json, "maxSurfaces", maxNumberOfSurfaces);
  putValue(json, "surfaceTypeOrder", surfaceTypeOrder);
  writeList(json, "surfaceAttribute", attributes);
  putValue(json, "supplementalMrchIdChoice", supplementalMrchIdChoices);
  writeList(json, "additionalSurfacesConfig", additionalSurfaces);
  return json;
}

std::string GLWProjectSpecSurfaceCategory::description() const { return jsonText(toJSON()); }

// ---- rules ----

std::shared_ptr<GLWProjectSpecSurfaceCategoryRule>
GLWProjectSpecSurfaceCategoryRule::projectSpecSurfaceCategoryRuleFromJSON(const Value& json, OptionalError*) {
  using T = GLWProjectSpecSurfaceCategoryRule;
  // Neither this rule nor the attribute rule below checks or writes a typeName, so their JSON is a
  // plain object.
  static const auto map = JSONKeyMap<T>()
                              .map("categoryName", text<T>(&T::categoryName))
                              .map("supplementalMrchId", &T::supplementalMrchId);
  return fill(map, json);
}

Dict GLWProjectSpecSurfaceCategoryRule::toJSON() const {
  Dict json;
  putText(json, "categoryName", categoryName);
  putValue(json, "supplementalMrchId", supplementalMrchId);
  return json;
}

std::string GLWProjectSpecSurfaceCategoryRule::description() const { return jsonText(toJSON()); }

std::shared_ptr<GLWProjectSpecAttributeRule> GLWProjectSpecAttributeRule::projectSpecAttributeRuleFromJSON(
    const Value& json, OptionalError*) {
  using T = GLWProjectSpecAttributeRule;
  static const auto map =
      JSONKeyMap<T>().map("attrName", text<T>(&T::attributeName)).map("attrValue", &T::attributeValue);
  return fill(map, json);
}

Dict GLWProjectSpecAttributeRule::toJSON() const {
  Dict json;
  putText(json, "attrName", attributeName);
  putValue(json, "attrValue", attributeValue);
  return json;
}

std::string GLWProjectSpecAttributeRule::description() const { return jsonText(toJSON()); }

std::shared_ptr<GLWProjectSpecRestrictionRule> GLWProjectSpecRestrictionRule::projectSpecRestrictionRuleFromJSON(
    const Value& json, OptionalError* error) {
  // A restriction rule must carry typeName "restrictionRule". Its two lists are read in order, and
  // the first failure returns null.
  if (!typeIs(json, "restrictionRule", error)) return nullptr;
  auto rule = std::make_shared<GLWProjectSpecRestrictionRule>();
  if (!readList<GLWProjectSpecSurfaceCategoryRule>(
          json, "surfaceCategory", &GLWProjectSpecSurfaceCategoryRule::projectSpecSurfaceCategoryRuleFromJSON,
          rule->surfaceCategoryRules, error) ||
      !readList<GLWProjectSpecAttributeRule>(json, "projectAttribute",
                                             &GLWProjectSpecAttributeRule::projectSpecAttributeRuleFromJSON,
                                             rule->attributeRules, error))
    return nullptr;
  return rule;
}

Dict GLWProjectSpecRestrictionRule::toJSON() const {
  Dict json{{"typeName", Value("restrictionRule")}};
  writeList(json, "surfaceCategory", surfaceCategoryRules);
  writeList(json, "projectAttribute", attributeRules);
  return json;
}

std::string GLWProjectSpecRestrictionRule::description() const { return jsonText(toJSON()); }

// ---- the detail sheet ----

std::shared_ptr<GLWProjectSpec> GLWProjectSpec::projectSpecForMrchId(const Value& mrchId, const Value& json,
                                                                     OptionalError* error) {
  // The merchandise id comes from the argument, not from the JSON. The allow and forbid lists
  // share one reader, and the four lists are read in order, stopping at the first failure.
  if (!typeIs(json, "genericProjectDetailSpec", error)) return nullptr;
  auto spec = std::make_shared<GLWProjectSpec>(mrchId);
  const glw_model::Reader<GLWProjectSpecRestrictionRule> rule =
      &GLWProjectSpecRestrictionRule::projectSpecRestrictionRuleFromJSON;
  if (!readList<GLWProjectSpecAttribute>(json, "projectAttributes",
                                         &GLWProjectSpecAttribute::projectSpecAttributeFromJSON, spec->attributes,
                                         error) ||
      !readList<GLWProjectSpecSurfaceCategory>(json, "surfaceCategories",
                                               &GLWProjectSpecSurfaceCategory::projectSpecSurfaceCategoryFromJSON,
                                               spec->surfaceCategories, error) ||
      !readList(json, "allow", rule, spec->allowRules, error) ||
      !readList(json, "forbid", rule, spec->forbidRules, error))
    return nullptr;
  // dpi is read last and kept as a raw Value.
  spec->dpi = valueAt(json, "dpi");
  return spec;
}

std::shared_ptr<GLWProjectSpecSurfaceCategory> GLWProjectSpec::firstSurfaceCategory() const {
  // Returns null when the category list is absent or empty.
  return surfaceCategories && !surfaceCategories->empty() ? surfaceCategories->front() : nullptr;
}

Dict GLWProjectSpec::toJSON() const {
  Dict json{{"typeName", Value("genericProjectDetailSpec")}};
  writeList(json, "projectAttributes", attributes);
  writeList(json, "surfaceCategories", surfaceCategories);
  writeList(json, "allow", allowRules);
  writeList(json, "forbid", forbidRules);
  putValue(json, "dpi", dpi);
  return json;
}

std::string GLWProjectSpec::description() const { return jsonText(toJSON()); }

// ---- the task ----

GLWProjectSpecTask::GLWProjectSpecTask(std::shared_ptr<GLWAuthentication> auth, std::int64_t mrchId,
                                       std::shared_ptr<GLWTaskDelegate> delegate)
    : GLWPublisherTask(std::move(auth), std::move(delegate)), mrchId_(mrchId) {
  // The check reads auth_, the base class member set from the moved argument, and throws when it
  // is null. The cobrand is read once here and reused in every request URL.
  if (!auth_) throw GLWException("GLWException", "Please use initWithAuth:mrchId:delegate:");
  cobrand_ = auth_->cobrand();
  // These mark success and failure with this task's own constants.
  successSel_ = kGLWProjectSpecSucceeded;
  failedSel_ = kGLWProjectSpecFailed;
}

std::optional<platform::URLRequest> GLWProjectSpecTask::createURLRequest() {
  // For merchandise id 1001 and cobrand "x", the path is
  // /services/rest/v2/projectSpec/1001?glw_cobrand=x. If restURL gives nothing, no request is
  // made.
  auto url = restURL("/services/rest/v2/projectSpec/" + std::to_string(mrchId_) + "?glw_cobrand=" + cobrand_);
  if (!url) return std::nullopt;
  platform::URLRequest request(*url, "GET");
  // The request is signed before it is returned, so every fetch carries the authorization.
  auth_->signedFetchAuthorizeRequest(request);
  return request;
}

std::optional<Value> GLWProjectSpecTask::responseFromJSON(const Value& json, OptionalError* error) {
  // The reply is parsed with this task's own merchandise id. A failed parse returns nullopt with
  // the error left set; a success wraps the model in a Value.
  auto spec = GLWProjectSpec::projectSpecForMrchId(Value(mrchId_), json, error);
  if (!spec) return std::nullopt;
  return Value::object(spec);
}
