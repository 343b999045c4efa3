// The product's detail sheet's reader: its order, its type checks and the
// fields it keeps.
#include "print/orders/GLWProjectDetailSheet.h"

#include <gtest/gtest.h>

#include "platform/foundation/json.h"
#include "print/Networking/GLWOAuth2.h"

using platform::Dict;
using platform::Value;

namespace {

// A text that does not parse records a test failure but still returns an empty Value, so the
// remaining cases keep running.
Value parse(const std::string& text) {
  auto v = platform::JSONSerialization::JSONObjectWithString(text);
  EXPECT_TRUE(v) << text;
  return v.value_or(Value());
}

}  // namespace

TEST(GLWProjectSpecTest, TheFirstFailingListFailsTheWholeDetailSheet) {
  // One table row: a label for the trace, the reply text, the expected error code (0 means it must
  // read) and the "typeName" the error should carry.
  struct Case {
    const char* what;
    const char* json;
    std::int64_t errorCode;  // 0: read
    std::string failingType;  // the "typeName" the error describes
  };
  // The rows pin the reading order: an attribute is read before a category, so its error wins.
  // They also show that the kinds the reader does not check ("whatever", "other") and a rule with
  // no "typeName" read without error.
  const std::vector<Case> cases = {
      {"an empty detail sheet", R"({"typeName": "genericProjectDetailSpec"})", 0, ""},
      {"the wrong kind", R"({"typeName": "projectSpec"})", kGLWErrorUnexpectedReply, "projectSpec"},
      {"one bad allow element", R"({"typeName": "genericProjectDetailSpec", "allow": [
          {"typeName": "restrictionRule"}, {"typeName": "rule"}]})", kGLWErrorUnexpectedReply, "rule"},
      {"a bad attribute before a bad category: the attribute's error", R"({"typeName": "genericProjectDetailSpec",
          "projectAttributes": [{"typeName": "attr"}], "surfaceCategories": [{"typeName": "category"}]})",
       kGLWErrorUnexpectedReply, "attr"},
      {"a bad colour deep in a category", R"({"typeName": "genericProjectDetailSpec", "surfaceCategories": [
          {"typeName": "surfaceCategorySpec", "surfaceAttribute": [{"typeName": "attributeSpec",
          "argbColorChoice": [{"typeName": "colorChoice"}]}]}]})", kGLWErrorUnexpectedReply, "colorChoice"},
      {"a bad forbid element", R"({"typeName": "genericProjectDetailSpec", "forbid": [{}]})",
       kGLWErrorUnexpectedReply, ""},
      {"rules and settings without a kind are read", R"({"typeName": "genericProjectDetailSpec", "allow": [
          {"typeName": "restrictionRule", "surfaceCategory": [{"categoryName": "C"}],
           "projectAttribute": [{"typeName": "whatever", "attrName": "a", "attrValue": 2}]}],
          "surfaceCategories": [{"typeName": "surfaceCategorySpec",
           "additionalSurfacesConfig": [{"typeName": "other", "additionalSurfacesStepSize": 2}]}]})", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::OptionalError error;
    // Every row asks for id 7, so a row that reads must come back with mrchId 7.
    auto spec = GLWProjectSpec::projectSpecForMrchId(Value(7), parse(c.json), &error);
    if (c.errorCode) {
      EXPECT_FALSE(spec);
      ASSERT_TRUE(error);
      EXPECT_EQ(error->domain, kGLWPublisherAuthDomain);
      EXPECT_EQ(error->code, c.errorCode);
      // An empty failingType skips the userInfo check; the forbid row's element has no "typeName"
      // to compare.
      if (!c.failingType.empty()) {
        EXPECT_EQ(error->userInfo["typeName"], Value(c.failingType));
      }
    } else {
      ASSERT_TRUE(spec);
      EXPECT_EQ(spec->mrchId, Value(7));
    }
  }
}

TEST(GLWProjectSpecTest, FieldsAreKeptAsTheyCameAndFlagsAreTrueOnlyForTheText) {
  platform::OptionalError error;
  // The reply carries its own "mrchId" 99 and flags in three forms (the text "true", the text
  // "TRUE" and a JSON true), so the asserts below can tell which one the reader accepts.
  auto spec = GLWProjectSpec::projectSpecForMrchId(Value(1234), parse(R"({"typeName": "genericProjectDetailSpec",
      "mrchId": 99, "dpi": 254.5,
      "projectAttributes": [
        {"typeName": "attributeSpec", "attrName": "a", "includeInOrderManifest": "true", "isRequired": "TRUE"},
        {"typeName": "attributeSpec", "attrName": "b", "includeInOrderManifest": true, "isRequired": "true",
         "enumeratedValue": [{"typeName": "enumeratedValue", "supplementalMrchId": 5, "value": "V"}],
         "numericRange": [{"typeName": "numericRange", "lowerBound": 0, "upperBound": 0.5}],
         "argbColorChoice": [{"typeName": "argbColorChoice", "alpha": 1.0, "red": 255, "green": 0, "blue": 9}]}],
      "surfaceCategories": [{"typeName": "surfaceCategorySpec", "categoryName": "Front", "heightInPixels": 1200,
        "widthInPixels": 1800.5, "minSurfaces": 1, "maxSurfaces": 2, "surfaceTypeOrder": 0,
        "supplementalMrchIdChoice": [1, 2.5, "x"]}]})"),
                                                   &error);
  ASSERT_TRUE(spec) << error->localizedDescription();
  EXPECT_EQ(spec->mrchId, Value(1234)) << "the id asked for";
  EXPECT_EQ(spec->dpi, Value(254.5));
  EXPECT_FALSE(spec->allowRules) << "a missing key leaves the field absent";
  // Both attributes are read in list order, so index 0 is "a" and index 1 is "b".
  const auto& a = *(*spec->attributes)[0];
  const auto& b = *(*spec->attributes)[1];
  EXPECT_TRUE(a.includeInOrderManifest);
  EXPECT_FALSE(a.isRequired) << "\"TRUE\" is not \"true\"";
  EXPECT_FALSE(b.includeInOrderManifest) << "a JSON true is not the text";
  EXPECT_TRUE(b.isRequired);
  EXPECT_EQ((*b.enumeratedValues)[0]->value, "V");
  EXPECT_EQ((*b.enumeratedValues)[0]->supplementalMrchId, Value(5));
  EXPECT_EQ((*b.numericRanges)[0]->upperBound, Value(0.5));
  EXPECT_EQ((*b.colorChoices)[0]->alpha, Value(1.0)) << "a real stays a real";
  EXPECT_EQ((*b.colorChoices)[0]->red, Value(255)) << "an integer stays an integer";
  auto category = spec->firstSurfaceCategory();
  ASSERT_TRUE(category);
  // The choice list mixes an integer, a real and a text, and must equal the parsed list unchanged.
  EXPECT_EQ(category->supplementalMrchIdChoices, parse(R"([1, 2.5, "x"])"));
  // size returns (width, height): 1800.5 comes from "widthInPixels" and 1200 from
  // "heightInPixels", the reverse of their order in the reply.
  EXPECT_EQ(category->size(), (std::pair<double, double>{1800.5, 1200}));
  category->setSize({640.25, 480});
  EXPECT_EQ(category->width, Value(640.25));
  // The height 480 must compare equal to the real Value 480.0.
  EXPECT_EQ(category->height, Value(480.0)) << "stored as float numbers";

  const Dict written = b.toJSON();
  // b's JSON true was read as false and is written back as the text "false".
  EXPECT_EQ(written.at("includeInOrderManifest"), Value("false")) << "the flags are always written as text";
  EXPECT_EQ(written.at("typeName"), Value("attributeSpec"));
  // description is the compact JSON text of toJSON, so the real dpi appears as "dpi":254.5 with no
  // spaces.
  EXPECT_NE(spec->description().find("\"dpi\":254.5"), std::string::npos) << spec->description();
}

TEST(GLWProjectSpecTest, TheTaskNeedsItsCredentials) {
  // Constructing the task with no authentication must throw GLWException before any request is
  // built.
  EXPECT_THROW(GLWProjectSpecTask(nullptr, 1, nullptr), GLWException);
}
