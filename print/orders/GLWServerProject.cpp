/*
 * Converts the print project tree (project, surface categories, surfaces, attributes, user photo
 * images, design groups, text elements and recipients) to and from JSON dicts that each carry a
 * "typeName". Each reader first checks that tag, then reads its child lists through readModels, so
 * one child that fails makes its whole parent fail with that child's error. Most writers go
 * through OrderedRun, which stops writing at the first unset field. The ForRetry variants pass a
 * retry flag down from project to photo, so photos also write and read their glwImage record and
 * read back with uploadStatus 0 instead of 2.
 */
#include "print/orders/GLWServerProject.h"

#include <array>

#include "platform/foundation/json.h"
#include "print/GLWWidgetController.h"
#include "print/orders/GLWModelReading.h"

using glw_model::listAt;
using glw_model::readModels;
using glw_model::textAt;
using glw_model::typeIs;
using glw_model::valueAt;
using glw_model::writeModels;
using platform::Dict;
using platform::List;
using platform::OptionalError;
using platform::Value;

namespace {

// A run of keys written in order up to the first unset field.
class OrderedRun {
 public:
  // Writes into the dict it is given, which must outlive the run. Once any put meets an unset
  // text, number or object, every later put is ignored, booleans and lists included.
  explicit OrderedRun(Dict& out) : out_(out) {}
  // Example: put("a","x"), put("b",nullopt), put("c","y") leaves only "a". "c" is dropped because
  // "b" closed the run.
  void put(const char* key, const std::optional<std::string>& text) {
    if (text)
      write(key, Value(*text));
    else
      open_ = false;
  }
  // A null Value counts as unset, just like an absent text.
  void putNumber(const char* key, const Value& number) {
    if (!number.isNull())
      write(key, number);
    else
      open_ = false;
  }
  // Always set: booleans and lists.
  void put(const char* key, Value value) { write(key, std::move(value)); }
  // Writes the object through the given member form, such as toJSON or toJSONForRetry. A null
  // pointer closes the run.
  template <typename T>
  void putObject(const char* key, const std::shared_ptr<T>& object, Dict (T::*form)() const) {
    if (object)
      write(key, Value((*object.*form)()));
    else
      open_ = false;
  }

 private:
  void write(const char* key, Value value) {
    // Keys that callers write straight into the dict, outside the run, are not affected by open_.
    if (open_) out_[key] = std::move(value);
  }
  Dict& out_;
  bool open_ = true;
};

// Serializes for description(). A failed serialization gives an empty string, not an error.
std::string jsonText(const Dict& json) {
  return platform::JSONSerialization::stringWithJSONObject(Value(json)).value_or("");
}

// An unset list becomes an empty List, so callers that always put it write [] rather than skipping
// the key. Each model is turned into a Dict by the given member form.
template <typename T>
List listOrEmpty(const std::optional<std::vector<std::shared_ptr<T>>>& list, Dict (T::*form)() const) {
  if (!list) return {};
  return writeModels(*list, [form](const T& m) { return (m.*form)(); });
}

// The two tables run in parallel and are indexed by the GLWProjectStatus value. A status's wire
// code and its display text share a position, so both arrays must stay in the enum's order.
constexpr std::array<const char*, 6> kStatusCodes = {"BRW", "CART", "HRDRDY", "HRREQ", "PURCH", "UNKNOWN"};
constexpr std::array<const char*, 6> kStatusStrings = {"Browsing",  "Cart",    "High Resolution Images Ready",
                                                       "High Resolution Images Requested", "Purchased", "Unknown"};

// Looks the text up by exact match and casts its position to the enum. For example, "HRREQ" at
// index 3 becomes status value 3. Absent or unmatched text gives UNKNOWN.
GLWProjectStatus statusIn(const std::array<const char*, 6>& column, const std::optional<std::string>& text) {
  if (text)
    for (std::size_t i = 0; i < column.size(); ++i)
      if (*text == column[i]) return static_cast<GLWProjectStatus>(i);
  return GLWProjectStatus::UNKNOWN;
}

// Narrows the reply's integer to 32 unsigned bits with static_cast.
std::uint32_t uint32Of(const Value& v) { return static_cast<std::uint32_t>(v.intValue()); }

}  // namespace

// ---- attributes ----

Dict GLWAttribute::toJSON() const {
  // If name is unset, the run closes and deleteFlag is skipped. The value sub-object is still
  // always added, because setValueInAttributeJSON writes into json directly.
  Dict json{{"typeName", Value("attribute")}};
  OrderedRun run(json);
  run.put("attrName", name);
  run.put("deleteFlag", Value(GLWProject::deleteFlagFromBoolean(shouldDelete)));
  setValueInAttributeJSON(json);
  return json;
}

std::shared_ptr<GLWAttribute> GLWAttribute::attributeFromJSON(const Value& json, OptionalError* error) {
  if (!typeIs(json, "attribute", error)) return nullptr;
  std::shared_ptr<GLWAttribute> attribute;
  const Value* sub = nullptr;
  // The subclass follows the first value key found, checked in the order stringValue,
  // numericValue, colorValue. A reply with two of these keys reads as the earlier kind.
  if ((sub = json.find("stringValue")))
    attribute = std::make_shared<GLWStringAttribute>();
  else if ((sub = json.find("numericValue")))
    attribute = std::make_shared<GLWNumericAttribute>();
  else if ((sub = json.find("colorValue")))
    attribute = std::make_shared<GLWColorAttribute>();
  // With no value key at all, the read fails with kGLWErrorAttributeWithoutValue, and the
  // offending json is described in the user info.
  if (!attribute) {
    if (error)
      *error = GLWPublisherError(kGLWErrorAttributeWithoutValue,
                                 GLWProtocolBodyHelper::instance().errorUserInfoForDescription(json));
    return nullptr;
  }
  attribute->name = textAt(json, "attrName");
  attribute->shouldDelete = GLWProject::booleanFromDeleteFlag(valueAt(json, "deleteFlag"));
  attribute->setValueFromJSON(*sub);
  return attribute;
}

std::string GLWAttribute::description() const { return jsonText(toJSON()); }

void GLWStringAttribute::setValueFromJSON(const Value& subObject) { value = textAt(subObject, "value"); }

// The sub-object is written even when value is unset, holding only its typeName. That keeps the
// stringValue key present, so the attribute still reads back as a string attribute.
void GLWStringAttribute::setValueInAttributeJSON(Dict& json) const {
  Dict sub{{"typeName", Value("stringValue")}};
  if (value) sub["value"] = Value(*value);
  json["stringValue"] = Value(std::move(sub));
}

void GLWNumericAttribute::setValueFromJSON(const Value& subObject) { value = valueAt(subObject, "value"); }

// As with strings, the tagged sub-object is always present so the kind survives a round trip. A
// null value is simply left out of it.
void GLWNumericAttribute::setValueInAttributeJSON(Dict& json) const {
  Dict sub{{"typeName", Value("numericValue")}};
  if (!value.isNull()) sub["value"] = value;
  json["numericValue"] = Value(std::move(sub));
}

// alpha keeps its fraction, while red, green and blue are narrowed to unsigned 32-bit integers.
void GLWColorAttribute::setValueFromJSON(const Value& subObject) {
  alpha = valueAt(subObject, "alpha").doubleValue();
  red = uint32Of(valueAt(subObject, "red"));
  green = uint32Of(valueAt(subObject, "green"));
  blue = uint32Of(valueAt(subObject, "blue"));
}

// All four channels are always written, unlike the optional string and numeric values.
void GLWColorAttribute::setValueInAttributeJSON(Dict& json) const {
  json["colorValue"] = Value(Dict{{"typeName", Value("colorValue")},
                                  {"alpha", Value(alpha)},
                                  {"red", Value(red)},
                                  {"green", Value(green)},
                                  {"blue", Value(blue)}});
}

// ---- the two-key parts ----

namespace {

// Writes typeName, then keyA and keyB through a run, so an unset first value also drops the
// second.
template <typename T>
Dict writePair(const char* typeName, const char* keyA, const std::optional<std::string>& a, const char* keyB,
               const std::optional<std::string>& b) {
  Dict json{{"typeName", Value(typeName)}};
  OrderedRun run(json);
  run.put(keyA, a);
  run.put(keyB, b);
  return json;
}

}  // namespace

// Example: design_id unset and type "x" writes just {"typeName":"designType"}.
Dict GLWDesignGroup::toJSON() const { return writePair<GLWDesignGroup>("designType", "id", design_id, "type", type); }

// Both fields are optional texts, so only a wrong typeName makes this read fail.
std::shared_ptr<GLWDesignGroup> GLWDesignGroup::designGroupFromJSON(const Value& json, OptionalError* error) {
  if (!typeIs(json, "designType", error)) return nullptr;
  auto group = std::make_shared<GLWDesignGroup>();
  group->design_id = textAt(json, "id");
  group->type = textAt(json, "type");
  return group;
}

std::string GLWDesignGroup::description() const { return jsonText(toJSON()); }

Dict GLWTextElement::toJSON() const {
  return writePair<GLWTextElement>("textElement", "layoutId", layoutId, "userText", userText);
}

std::shared_ptr<GLWTextElement> GLWTextElement::textElementFromJSON(const Value& json, OptionalError* error) {
  if (!typeIs(json, "textElement", error)) return nullptr;
  auto element = std::make_shared<GLWTextElement>();
  element->layoutId = textAt(json, "layoutId");
  element->userText = textAt(json, "userText");
  return element;
}

std::string GLWTextElement::description() const { return jsonText(toJSON()); }

// Same two-key form as design groups, tagged "recipientType". address_id travels under "id".
Dict GLWRecipient::toJSON() const { return writePair<GLWRecipient>("recipientType", "id", address_id, "type", type); }

std::shared_ptr<GLWRecipient> GLWRecipient::recipientFromJSON(const Value& json, OptionalError* error) {
  if (!typeIs(json, "recipientType", error)) return nullptr;
  auto recipient = std::make_shared<GLWRecipient>();
  recipient->address_id = textAt(json, "id");
  recipient->type = textAt(json, "type");
  return recipient;
}

std::string GLWRecipient::description() const { return jsonText(toJSON()); }

// ---- user photo images ----

Dict GLWUserPhotoImage::toJSON() const {
  Dict json{{"typeName", Value("userPhotoImage")}};
  OrderedRun run(json);
  // layoutId, pictId and albumId share one run in that order, so an unset layoutId writes none of
  // the three.
  run.put("layoutId", layoutId);
  run.put("pictId", pictId);
  run.put("albumId", albumId);
  return json;
}

Dict GLWUserPhotoImage::toJSONForRetry() const {
  Dict json{{"typeName", Value("userPhotoImage")}};
  OrderedRun run(json);
  // glwImage comes first in the run, so a photo without img writes only its typeName in the retry
  // form.
  run.putObject("glwImage", img, &GLWImage::toJSONForRetry);
  run.put("layoutId", layoutId);
  run.put("pictId", pictId);
  run.put("albumId", albumId);
  return json;
}

std::shared_ptr<GLWUserPhotoImage> GLWUserPhotoImage::userPhotoImageFromJSON(const Value& json, OptionalError* error) {
  if (!typeIs(json, "userPhotoImage", error)) return nullptr;
  auto photo = std::make_shared<GLWUserPhotoImage>();
  photo->layoutId = textAt(json, "layoutId");
  photo->pictId = textAt(json, "pictId");
  photo->albumId = textAt(json, "albumId");
  // A photo read from the normal form gets uploadStatus 2. The retry reader below changes it to 0.
  photo->uploadStatus = 2;
  return photo;
}

std::shared_ptr<GLWUserPhotoImage> GLWUserPhotoImage::userPhotoImageFromJSONForRetry(const Value& json,
                                                                                     OptionalError* error) {
  auto photo = userPhotoImageFromJSON(json, error);
  if (!photo) return nullptr;
  // A retry read starts at uploadStatus 0 and restores img only when glwImage is a dict. Any other
  // kind is ignored rather than failing the photo.
  photo->uploadStatus = 0;
  if (const Value* record = json.find("glwImage"); record && record->isDict())
    photo->img = GLWImage::glwImageFromJSONForRetry(*record);
  return photo;
}

std::string GLWUserPhotoImage::description() const { return jsonText(toJSON()); }

// ---- surfaces ----

Dict GLWSurface::write(bool retry) const {
  Dict json{{"typeName", Value("surface")}};
  OrderedRun run(json);
  // surfaceNumber leads the run. A surface without one writes only typeName and surfaceOid; the
  // lists, deleteFlag and design that follow are skipped.
  run.putNumber("surfaceNumber", surfaceNumber);
  run.put("surfaceAttributes", Value(listOrEmpty(attributes, &GLWAttribute::toJSON)));
  run.put("textElements", Value(listOrEmpty(textElements, &GLWTextElement::toJSON)));
  // retry selects the photo form, the only point where a surface's two forms differ.
  run.put("userPhotoImages", Value(listOrEmpty(userPhotoImages, retry ? &GLWUserPhotoImage::toJSONForRetry
                                                                      : &GLWUserPhotoImage::toJSON)));
  run.put("deleteFlag", Value(GLWProject::deleteFlagFromBoolean(shouldDelete)));
  run.putObject("design", design, &GLWDesignGroup::toJSON);
  // surfaceOid is written outside the run, so it appears whenever it is set, whatever closed the
  // run.
  if (!surfaceOid.isNull()) json["surfaceOid"] = surfaceOid;
  return json;
}

Dict GLWSurface::toJSON() const { return write(false); }
Dict GLWSurface::toJSONForRetry() const { return write(true); }

std::shared_ptr<GLWSurface> GLWSurface::read(const Value& json, OptionalError* error, bool retry) {
  if (!typeIs(json, "surface", error)) return nullptr;
  // Children are read before the surface is made. The first list that fails returns null, with the
  // child's error already placed in error.
  auto attributes = readModels<GLWAttribute>(listAt(json, "surfaceAttributes"), &GLWAttribute::attributeFromJSON, error);
  if (!attributes) return nullptr;
  auto texts = readModels<GLWTextElement>(listAt(json, "textElements"), &GLWTextElement::textElementFromJSON, error);
  if (!texts) return nullptr;
  auto photos = readModels<GLWUserPhotoImage>(
      listAt(json, "userPhotoImages"),
      retry ? &GLWUserPhotoImage::userPhotoImageFromJSONForRetry : &GLWUserPhotoImage::userPhotoImageFromJSON, error);
  if (!photos) return nullptr;
  auto surface = std::make_shared<GLWSurface>();
  surface->surfaceOid = valueAt(json, "surfaceOid");
  surface->surfaceNumber = valueAt(json, "surfaceNumber");
  surface->attributes = std::move(*attributes);
  surface->textElements = std::move(*texts);
  surface->userPhotoImages = std::move(*photos);
  surface->shouldDelete = GLWProject::booleanFromDeleteFlag(valueAt(json, "deleteFlag"));
  // A design that is missing or does not read is no error of the surface.
  if (const Value* design = json.find("design")) surface->design = GLWDesignGroup::designGroupFromJSON(*design, nullptr);
  return surface;
}

std::shared_ptr<GLWSurface> GLWSurface::surfaceFromJSON(const Value& json, OptionalError* error) {
  return read(json, error, false);
}

std::shared_ptr<GLWSurface> GLWSurface::surfaceFromJSONForRetry(const Value& json, OptionalError* error) {
  return read(json, error, true);
}

std::string GLWSurface::description() const { return jsonText(toJSON()); }

// ---- surface categories ----

Dict GLWSurfaceCategory::write(bool retry) const {
  Dict json{{"typeName", Value("surfaceCategory")}};
  OrderedRun run(json);
  // categoryName leads the run, so an unset name drops surfaces and deleteFlag. supplementalMrchId
  // sits outside the run and is written whenever it is non-null.
  run.put("categoryName", name);
  run.put("surfaces", Value(listOrEmpty(surfaces, retry ? &GLWSurface::toJSONForRetry : &GLWSurface::toJSON)));
  run.put("deleteFlag", Value(GLWProject::deleteFlagFromBoolean(shouldDelete)));
  if (!supplementalMrchId.isNull()) json["supplementalMrchId"] = supplementalMrchId;
  return json;
}

Dict GLWSurfaceCategory::toJSON() const { return write(false); }
Dict GLWSurfaceCategory::toJSONForRetry() const { return write(true); }

std::shared_ptr<GLWSurfaceCategory> GLWSurfaceCategory::read(const Value& json, OptionalError* error, bool retry) {
  if (!typeIs(json, "surfaceCategory", error)) return nullptr;
  // The retry flag picks the surface reader, which passes it on down to the photos.
  auto surfaces = readModels<GLWSurface>(
      listAt(json, "surfaces"), retry ? &GLWSurface::surfaceFromJSONForRetry : &GLWSurface::surfaceFromJSON, error);
  if (!surfaces) return nullptr;
  auto category = std::make_shared<GLWSurfaceCategory>();
  category->name = textAt(json, "categoryName");
  category->supplementalMrchId = valueAt(json, "supplementalMrchId");
  category->surfaces = std::move(*surfaces);
  category->shouldDelete = GLWProject::booleanFromDeleteFlag(valueAt(json, "deleteFlag"));
  return category;
}

std::shared_ptr<GLWSurfaceCategory> GLWSurfaceCategory::surfaceCategoryFromJSON(const Value& json,
                                                                                OptionalError* error) {
  return read(json, error, false);
}

std::shared_ptr<GLWSurfaceCategory> GLWSurfaceCategory::surfaceCategoryFromJSONForRetry(const Value& json,
                                                                                        OptionalError* error) {
  return read(json, error, true);
}

std::string GLWSurfaceCategory::description() const { return jsonText(toJSON()); }

// ---- the project ----

GLWProject::GLWProject(const std::optional<std::string>& projectName, std::int64_t mrchId, std::uint32_t count,
                       double version)
    : leadingMrchId(mrchId), quantity(count), appVersion(version), status(GLWProjectStatus::BRW) {
  // A missing or empty name is replaced by a localized default from the shared widget controller.
  // status starts at BRW.
  name = projectName && !projectName->empty()
             ? *projectName
             : GLWWidgetController::sharedController().localizedString("Glimpera Photo Project");
}

Dict GLWProject::write(bool retry) const {
  Dict json{{"typeName", Value(kGLWProjectTypeName)}};
  // Private rendering is flagged with the text "true" plus "NO_RENDERING". When it is off, neither
  // key is written.
  if (isPrivateRendering) {
    json["isPrivateRendering"] = Value(deleteFlagFromBoolean(true));
    json["renderingType"] = Value("NO_RENDERING");
  }
  if (!projectId.isNull()) json["projectId"] = projectId;
  // This writer does not use OrderedRun. Each list is written when set (as [] if set but empty)
  // and left out when unset.
  if (attributes) json["projectAttributes"] = Value(listOrEmpty(attributes, &GLWAttribute::toJSON));
  if (surfaceCategories)
    json["surfaceCategories"] = Value(listOrEmpty(
        surfaceCategories, retry ? &GLWSurfaceCategory::toJSONForRetry : &GLWSurfaceCategory::toJSON));
  if (recipients) json["recipients"] = Value(listOrEmpty(recipients, &GLWRecipient::toJSON));
  // A quantity of 0 and an UNKNOWN status are left out. leadingMrchId, projectName ("" when unset)
  // and appVersion are always written.
  if (quantity != 0) json["quantity"] = Value(quantity);
  if (status != GLWProjectStatus::UNKNOWN) json["status"] = Value(statusCode());
  if (designGroups) json["designGroup"] = Value(listOrEmpty(designGroups, &GLWDesignGroup::toJSON));
  json["leadingMrchId"] = Value(leadingMrchId);
  json["projectName"] = Value(name.value_or(""));
  json["appVersion"] = Value(appVersion);
  return json;
}

Dict GLWProject::toJSON() const { return write(false); }
Dict GLWProject::toJSONForRetry() const { return write(true); }

std::shared_ptr<GLWProject> GLWProject::read(const Value& json, OptionalError* error, bool retry) {
  if (!typeIs(json, kGLWProjectTypeName, error)) return nullptr;
  // Each child list is read in turn, and the first failure ends the read with that child's error.
  auto attributes = readModels<GLWAttribute>(listAt(json, "projectAttributes"), &GLWAttribute::attributeFromJSON, error);
  if (!attributes) return nullptr;
  auto categories = readModels<GLWSurfaceCategory>(
      listAt(json, "surfaceCategories"),
      retry ? &GLWSurfaceCategory::surfaceCategoryFromJSONForRetry : &GLWSurfaceCategory::surfaceCategoryFromJSON,
      error);
  if (!categories) return nullptr;
  auto recipients = readModels<GLWRecipient>(listAt(json, "recipients"), &GLWRecipient::recipientFromJSON, error);
  if (!recipients) return nullptr;
  auto designs = readModels<GLWDesignGroup>(listAt(json, "designGroup"), &GLWDesignGroup::designGroupFromJSON, error);
  if (!designs) return nullptr;
  auto project = std::make_shared<GLWProject>();
  project->projectId = valueAt(json, "projectId");
  // Numbers are converted on read: leadingMrchId through intValue, quantity narrowed by uint32Of,
  // and appVersion as a double.
  project->leadingMrchId = valueAt(json, "leadingMrchId").intValue();
  project->name = textAt(json, "projectName");
  project->quantity = uint32Of(valueAt(json, "quantity"));
  project->appVersion = valueAt(json, "appVersion").doubleValue();
  // An unknown or absent code reads as UNKNOWN, which write then leaves out.
  project->status = projectStatusFromStatusCode(textAt(json, "status"));
  project->attributes = std::move(*attributes);
  project->surfaceCategories = std::move(*categories);
  project->recipients = std::move(*recipients);
  project->designGroups = std::move(*designs);
  return project;
}

std::shared_ptr<GLWProject> GLWProject::projectFromJSON(const Value& json, OptionalError* error) {
  return read(json, error, false);
}

std::shared_ptr<GLWProject> GLWProject::projectFromJSONForRetry(const Value& json, OptionalError* error) {
  return read(json, error, true);
}

GLWProjectStatus GLWProject::projectStatusFromStatusCode(const std::optional<std::string>& code) {
  return statusIn(kStatusCodes, code);
}

GLWProjectStatus GLWProject::projectStatusFromStatusString(const std::optional<std::string>& text) {
  return statusIn(kStatusStrings, text);
}

std::string GLWProject::statusCodeFromProjectStatus(GLWProjectStatus status) {
  const auto i = static_cast<std::size_t>(status);
  // An enum value past the table falls back to the last code, "UNKNOWN".
  return i < kStatusCodes.size() ? kStatusCodes[i] : kStatusCodes.back();
}

std::string GLWProject::statusStringFromProjectStatus(GLWProjectStatus status) {
  const auto i = static_cast<std::size_t>(status);
  // Same fallback as for codes: out of range gives the last text, "Unknown".
  return i < kStatusStrings.size() ? kStatusStrings[i] : kStatusStrings.back();
}

std::string GLWProject::deleteFlagFromBoolean(bool value) { return value ? "true" : "false"; }

// Only the exact text "true" counts as true. Anything that is not text, or another spelling such
// as "TRUE", reads false.
bool GLWProject::booleanFromDeleteFlag(const Value& flag) { return flag.isText() && flag.text() == "true"; }

std::string GLWProject::description() const { return jsonText(toJSON()); }
