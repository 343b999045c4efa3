// The server project: what the print service must hold before an order is
// placed (its JSON kind "genericProjectDetail"): surface categories of
// numbered surfaces, each with the user's photos, texts, attributes and a
// design, plus the project's attributes, recipients and design groups; and
// its retry form, which also carries each photo's local picture record
// (GLWImage) so that an interrupted order can be rebuilt after a restart.
//
// Rules every class here keeps:
// - Fields stay unset until given (std::optional, or a null platform::Value
//   for numbers kept as the JSON gave them); booleans start false, plain
//   numbers 0. Every object writes its "typeName" and a reader refuses any
//   other with error 21 (the task layer's type check); an element that
//   fails fails every object holding it, up to the project.
// - Delete flags and `isPrivateRendering` travel as the texts "true" and
//   "false"; only exactly "true" reads as true ("TRUE" is false).
// - Ordered writes: a run of keys is written in its order up to the first
//   unset field, which and everything after it in the run are left out.
//   A list of a run is never unset (an unset one writes []).
// - Reading takes values as they come without type checks, except the
//   conversions named: "leadingMrchId" a 64-bit integer, "quantity" a 32-bit
//   unsigned integer, "appVersion" and a colour's "alpha" doubles, a
//   colour's "red", "green" and "blue" 32-bit unsigned integers. A text field
//   given another kind reads as unset; a list given another kind reads as
//   empty; numbers kept as received hold the received platform::Value (so an
//   Integer stays an Integer, a 64-bit id above 2^53 is unchanged).
// - The project's "projectName" is always written: a project read without
//   one writes the empty text.
// - `uploadStatus` of a user photo image (0 waiting, 1 started, 2 uploaded)
//   is never sent: a photo read from the service is 2, one rebuilt from the
//   retry form 0.
// - `description()` is the text of the object's JSON form (for logs).
//
// Threads: plain models, no locks: one thread at a time (the main thread in
// the kit). Ownership: shared; every object owns its parts. Failure: error
// values (21 wrong kind, 17 an attribute without a value), never a throw.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/value.h"
#include "print/orders/GLWImage.h"

inline constexpr const char* kGLWProjectTypeName = "genericProjectDetail";
// An attribute without any value sub-object.
inline constexpr std::int64_t kGLWErrorAttributeWithoutValue = 17;

enum class GLWProjectStatus : std::int32_t { BRW = 0, CART = 1, HRDRDY = 2, HRREQ = 3, PURCH = 4, UNKNOWN = 5 };

// One attribute of a project or surface; one of three value kinds.
class GLWAttribute {
 public:
  virtual ~GLWAttribute() = default;
  std::optional<std::string> name;
  bool shouldDelete = false;

  platform::Dict toJSON() const;
  // The kind of the first of "stringValue", "numericValue", "colorValue"
  // present; none of them is error 17.
  static std::shared_ptr<GLWAttribute> attributeFromJSON(const platform::Value& json, platform::OptionalError* error);
  // Takes the value from the kind's sub-object.
  virtual void setValueFromJSON(const platform::Value& subObject) = 0;
  // Puts the kind's sub-object into the attribute's JSON.
  virtual void setValueInAttributeJSON(platform::Dict& json) const = 0;
  std::string description() const;
};

class GLWStringAttribute : public GLWAttribute {
 public:
  std::optional<std::string> value;
  void setValueFromJSON(const platform::Value& subObject) override;
  void setValueInAttributeJSON(platform::Dict& json) const override;
};

class GLWNumericAttribute : public GLWAttribute {
 public:
  platform::Value value;  // as received; null when unset
  void setValueFromJSON(const platform::Value& subObject) override;
  void setValueInAttributeJSON(platform::Dict& json) const override;
};

class GLWColorAttribute : public GLWAttribute {
 public:
  double alpha = 0;
  std::uint32_t red = 0, green = 0, blue = 0;
  void setValueFromJSON(const platform::Value& subObject) override;
  void setValueInAttributeJSON(platform::Dict& json) const override;
};

class GLWDesignGroup {
 public:
  std::optional<std::string> design_id;  // "id"
  std::optional<std::string> type;       // "type"
  platform::Dict toJSON() const;
  static std::shared_ptr<GLWDesignGroup> designGroupFromJSON(const platform::Value& json,
                                                             platform::OptionalError* error);
  std::string description() const;
};

class GLWTextElement {
 public:
  std::optional<std::string> layoutId;
  std::optional<std::string> userText;
  platform::Dict toJSON() const;
  static std::shared_ptr<GLWTextElement> textElementFromJSON(const platform::Value& json,
                                                             platform::OptionalError* error);
  std::string description() const;
};

class GLWUserPhotoImage {
 public:
  std::optional<std::string> layoutId;
  std::optional<std::string> pictId;
  std::optional<std::string> albumId;
  std::shared_ptr<GLWImage> img;  // the local picture record; retry form only
  int uploadStatus = 0;           // 0 waiting, 1 started, 2 uploaded; never sent

  platform::Dict toJSON() const;
  platform::Dict toJSONForRetry() const;
  static std::shared_ptr<GLWUserPhotoImage> userPhotoImageFromJSON(const platform::Value& json,
                                                                   platform::OptionalError* error);
  static std::shared_ptr<GLWUserPhotoImage> userPhotoImageFromJSONForRetry(const platform::Value& json,
                                                                           platform::OptionalError* error);
  std::string description() const;
};

class GLWRecipient {
 public:
  std::optional<std::string> address_id;  // "id"
  std::optional<std::string> type;        // "type": "legacy", "return_addr"
  platform::Dict toJSON() const;
  static std::shared_ptr<GLWRecipient> recipientFromJSON(const platform::Value& json, platform::OptionalError* error);
  std::string description() const;
};

class GLWSurface {
 public:
  platform::Value surfaceOid;     // as received; null when unset
  platform::Value surfaceNumber;  // as received; null when unset
  std::optional<std::vector<std::shared_ptr<GLWAttribute>>> attributes;
  std::optional<std::vector<std::shared_ptr<GLWTextElement>>> textElements;
  std::optional<std::vector<std::shared_ptr<GLWUserPhotoImage>>> userPhotoImages;
  bool shouldDelete = false;
  std::shared_ptr<GLWDesignGroup> design;

  platform::Dict toJSON() const;
  platform::Dict toJSONForRetry() const;
  // A design that is absent or fails to read leaves `design` unset.
  static std::shared_ptr<GLWSurface> surfaceFromJSON(const platform::Value& json, platform::OptionalError* error);
  static std::shared_ptr<GLWSurface> surfaceFromJSONForRetry(const platform::Value& json,
                                                             platform::OptionalError* error);
  std::string description() const;

 private:
  platform::Dict write(bool retry) const;
  static std::shared_ptr<GLWSurface> read(const platform::Value& json, platform::OptionalError* error, bool retry);
};

class GLWSurfaceCategory {
 public:
  std::optional<std::string> name;     // "categoryName"
  platform::Value supplementalMrchId;  // as received; null when unset
  bool shouldDelete = false;
  std::optional<std::vector<std::shared_ptr<GLWSurface>>> surfaces;

  platform::Dict toJSON() const;
  platform::Dict toJSONForRetry() const;
  static std::shared_ptr<GLWSurfaceCategory> surfaceCategoryFromJSON(const platform::Value& json,
                                                                     platform::OptionalError* error);
  static std::shared_ptr<GLWSurfaceCategory> surfaceCategoryFromJSONForRetry(const platform::Value& json,
                                                                             platform::OptionalError* error);
  std::string description() const;

 private:
  platform::Dict write(bool retry) const;
  static std::shared_ptr<GLWSurfaceCategory> read(const platform::Value& json, platform::OptionalError* error,
                                                  bool retry);
};

class GLWProject {
 public:
  GLWProject() = default;
  // A project in BRW; an absent or empty name becomes the kit's text for
  // "Glimpera Photo Project".
  GLWProject(const std::optional<std::string>& name, std::int64_t leadingMrchId, std::uint32_t quantity,
             double appVersion);

  platform::Value projectId;  // as received; null when unset
  std::optional<std::vector<std::shared_ptr<GLWAttribute>>> attributes;                // "projectAttributes"
  std::optional<std::vector<std::shared_ptr<GLWSurfaceCategory>>> surfaceCategories;  // "surfaceCategories"
  std::int64_t leadingMrchId = 0;
  std::optional<std::string> name;  // "projectName"
  std::uint32_t quantity = 0;
  double appVersion = 0;
  GLWProjectStatus status = GLWProjectStatus::BRW;
  bool isPrivateRendering = false;
  std::optional<std::vector<std::shared_ptr<GLWRecipient>>> recipients;
  std::optional<std::vector<std::shared_ptr<GLWDesignGroup>>> designGroups;  // "designGroup"

  std::string statusCode() const { return statusCodeFromProjectStatus(status); }
  void setStatusCode(const std::string& code) { status = projectStatusFromStatusCode(code); }
  std::string statusString() const { return statusStringFromProjectStatus(status); }
  void setStatusString(const std::string& text) { status = projectStatusFromStatusString(text); }

  platform::Dict toJSON() const;
  platform::Dict toJSONForRetry() const;
  static std::shared_ptr<GLWProject> projectFromJSON(const platform::Value& json, platform::OptionalError* error);
  static std::shared_ptr<GLWProject> projectFromJSONForRetry(const platform::Value& json,
                                                             platform::OptionalError* error);

  // Exact, case-sensitive; anything else (an absent value too) is UNKNOWN.
  static GLWProjectStatus projectStatusFromStatusCode(const std::optional<std::string>& code);
  static GLWProjectStatus projectStatusFromStatusString(const std::optional<std::string>& text);
  static std::string statusCodeFromProjectStatus(GLWProjectStatus status);
  static std::string statusStringFromProjectStatus(GLWProjectStatus status);
  static std::string deleteFlagFromBoolean(bool value);
  // Exactly the text "true" is true; anything else, absent included, false.
  static bool booleanFromDeleteFlag(const platform::Value& flag);

  std::string description() const;

 private:
  platform::Dict write(bool retry) const;
  static std::shared_ptr<GLWProject> read(const platform::Value& json, platform::OptionalError* error, bool retry);
};
