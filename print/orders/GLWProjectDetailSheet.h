// The detail sheet of a print product (one merchandise id) on the print
// service, "genericProjectDetailSpec": its surface categories (pixel size,
// surface counts, additional-surface settings), the attributes a project and
// its surfaces may carry with their permitted values, the allow and forbid
// rules and the dpi; and GLWProjectSpecTask, which reads it
// (GET "/services/rest/v2/projectSpec/<id>?glw_cobrand=<cobrand>").
//
// Reading: every typed kind is checked with the task layer's type check
// (error 21); the additional-surface settings and the two rule kinds are
// not checked (they carry no "typeName"). Lists are read element by element
// and the first element that fails fails its list, its object and the whole
// detail sheet with that element's error. Order: the detail sheet reads
// its attributes, surface categories, "allow", "forbid", then "dpi"; a
// category its attributes, additional surfaces, then its plain fields; an
// attribute its enumerated values, numeric ranges, colour choices, then its
// name and flags. A missing key leaves its field absent; a list key holding
// anything but a list reads as an empty list. Numbers are kept as the JSON
// gave them (platform::Value), "supplementalMrchIdChoice" as the JSON list.
// The two flags of an attribute read true only for the text "true".
// The detail sheet's `mrchId` is the id asked for, never the reply's.
//
// `toJSON` writes each object back key for key ("typeName" first where the
// kind has one, then each present field; an attribute's flags always, as
// "true" / "false"); it serves the text descriptions only.
//
// The task: the cobrand is taken from the authentication when the task is
// made and written into the query as it stands (not escaped); the merchandise
// id as a signed 64-bit decimal; the request is signed by the
// authentication; no signed-in user is needed. Success
// "projectSpecSucceededWithData:" with Value::object of the
// GLWProjectSpec; failure "projectSpecFailedWithError:".
//
// Threads: models are plain, no locks; the task as GLWTask (main thread).
// Ownership: shared models; each object owns its parts. Failure: error
// values, never a throw for bad input.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/value.h"
#include "print/Networking/GLWTask.h"

class GLWProjectSpecEnumeratedValue {
 public:
  platform::Value supplementalMrchId;
  std::optional<std::string> value;
  platform::Dict toJSON() const;
  std::string description() const;
  static std::shared_ptr<GLWProjectSpecEnumeratedValue> projectSpecEnumeratedValueFromJSON(
      const platform::Value& json, platform::OptionalError* error);
};

class GLWProjectSpecNumericRange {
 public:
  platform::Value supplementalMrchId, lowerBound, upperBound;
  platform::Dict toJSON() const;
  std::string description() const;
  static std::shared_ptr<GLWProjectSpecNumericRange> projectSpecNumericRangeFromJSON(const platform::Value& json,
                                                                                     platform::OptionalError* error);
};

class GLWProjectSpecColorChoice {
 public:
  platform::Value supplementalMrchId, alpha, red, green, blue;
  platform::Dict toJSON() const;
  std::string description() const;
  static std::shared_ptr<GLWProjectSpecColorChoice> projectSpecColorChoiceFromJSON(const platform::Value& json,
                                                                                   platform::OptionalError* error);
};

class GLWProjectSpecAttribute {
 public:
  std::optional<std::string> name;
  bool includeInOrderManifest = false;
  bool isRequired = false;
  std::optional<std::vector<std::shared_ptr<GLWProjectSpecEnumeratedValue>>> enumeratedValues;
  std::optional<std::vector<std::shared_ptr<GLWProjectSpecNumericRange>>> numericRanges;
  std::optional<std::vector<std::shared_ptr<GLWProjectSpecColorChoice>>> colorChoices;
  platform::Dict toJSON() const;
  std::string description() const;
  static std::shared_ptr<GLWProjectSpecAttribute> projectSpecAttributeFromJSON(const platform::Value& json,
                                                                               platform::OptionalError* error);
};

class GLWProjectSpecSurfaceCategoryAdditionalSurface {
 public:
  platform::Value supplementalMrchId, additionalSurfacesStepSize;
  platform::Dict toJSON() const;
  std::string description() const;
  // Never fails (the kind is not checked).
  static std::shared_ptr<GLWProjectSpecSurfaceCategoryAdditionalSurface>
  projectSpecSurfaceCategoryAdditionalSurfaceFromJSON(const platform::Value& json, platform::OptionalError* error);
};

class GLWProjectSpecSurfaceCategory {
 public:
  std::optional<std::string> categoryName;
  platform::Value height, width;  // pixels
  platform::Value minNumberOfSurfaces, maxNumberOfSurfaces, surfaceTypeOrder;
  std::optional<std::vector<std::shared_ptr<GLWProjectSpecAttribute>>> attributes;
  platform::Value supplementalMrchIdChoices;  // the JSON list, unchanged
  std::optional<std::vector<std::shared_ptr<GLWProjectSpecSurfaceCategoryAdditionalSurface>>> additionalSurfaces;

  // (width, height) of the two numbers taken as floats.
  std::pair<double, double> size() const;
  // Stores both as float numbers.
  void setSize(std::pair<double, double> widthAndHeight);

  platform::Dict toJSON() const;
  std::string description() const;
  static std::shared_ptr<GLWProjectSpecSurfaceCategory> projectSpecSurfaceCategoryFromJSON(
      const platform::Value& json, platform::OptionalError* error);
};

class GLWProjectSpecSurfaceCategoryRule {
 public:
  std::optional<std::string> categoryName;
  platform::Value supplementalMrchId;
  platform::Dict toJSON() const;
  std::string description() const;
  // Never fails (the kind is not checked).
  static std::shared_ptr<GLWProjectSpecSurfaceCategoryRule> projectSpecSurfaceCategoryRuleFromJSON(
      const platform::Value& json, platform::OptionalError* error);
};

class GLWProjectSpecAttributeRule {
 public:
  std::optional<std::string> attributeName;  // "attrName"
  platform::Value attributeValue;            // "attrValue"
  platform::Dict toJSON() const;
  std::string description() const;
  // Never fails (the kind is not checked).
  static std::shared_ptr<GLWProjectSpecAttributeRule> projectSpecAttributeRuleFromJSON(const platform::Value& json,
                                                                                       platform::OptionalError* error);
};

class GLWProjectSpecRestrictionRule {
 public:
  std::optional<std::vector<std::shared_ptr<GLWProjectSpecSurfaceCategoryRule>>> surfaceCategoryRules;
  std::optional<std::vector<std::shared_ptr<GLWProjectSpecAttributeRule>>> attributeRules;
  platform::Dict toJSON() const;
  std::string description() const;
  static std::shared_ptr<GLWProjectSpecRestrictionRule> projectSpecRestrictionRuleFromJSON(
      const platform::Value& json, platform::OptionalError* error);
};

class GLWProjectSpec {
 public:
  GLWProjectSpec() = default;
  explicit GLWProjectSpec(platform::Value mrchId) : mrchId(std::move(mrchId)) {}

  platform::Value mrchId;  // the id asked for
  std::optional<std::vector<std::shared_ptr<GLWProjectSpecAttribute>>> attributes;
  std::optional<std::vector<std::shared_ptr<GLWProjectSpecSurfaceCategory>>> surfaceCategories;
  std::optional<std::vector<std::shared_ptr<GLWProjectSpecRestrictionRule>>> allowRules, forbidRules;
  platform::Value dpi;

  // The first surface category, the one the kit uses; nullptr when none.
  std::shared_ptr<GLWProjectSpecSurfaceCategory> firstSurfaceCategory() const;

  platform::Dict toJSON() const;
  std::string description() const;
  static std::shared_ptr<GLWProjectSpec> projectSpecForMrchId(const platform::Value& mrchId,
                                                              const platform::Value& json,
                                                              platform::OptionalError* error);
};

// The delegate's operations (GLWTaskDelegate answers them by name).
inline constexpr const char* kGLWProjectSpecSucceeded = "projectSpecSucceededWithData:";
inline constexpr const char* kGLWProjectSpecFailed = "projectSpecFailedWithError:";

class GLWProjectSpecTask : public GLWPublisherTask {
 public:
  GLWProjectSpecTask(std::shared_ptr<GLWAuthentication> auth, std::int64_t mrchId,
                     std::shared_ptr<GLWTaskDelegate> delegate);
  std::int64_t mrchId() const { return mrchId_; }
  const std::string& cobrand() const { return cobrand_; }
  void setCobrand(std::string cobrand) { cobrand_ = std::move(cobrand); }

 protected:
  std::optional<platform::URLRequest> createURLRequest() override;
  std::optional<platform::Value> responseFromJSON(const platform::Value& json, platform::OptionalError* error) override;

 private:
  std::int64_t mrchId_;
  std::string cobrand_;
};
