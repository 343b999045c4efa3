// The server project model: its ordered writes, readers and retry form, and
// the round trips against the golden JSON of testdata/ (checked on their
// own by testdata/check_project_json.py with python3's json module).
#include "print/orders/GLWServerProject.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/foundation/file_util.h"
#include "platform/foundation/json.h"
#include "platform/foundation/test_support.h"
#include "platform/text/resources.h"
#include "print/GLWWidgetController.h"
#include "print/Networking/GLWOAuth2.h"
#include "print/Networking/GLWProtocolBodyHelper.h"

using platform::Dict;
using platform::List;
using platform::Value;

namespace {

// Parses a JSON text into a Value. A text that fails to parse is recorded as a failed expectation
// that quotes the text, and the caller gets a null Value, so the test fails on its own later
// checks rather than stopping here.
Value parse(const std::string& text) {
  auto v = platform::JSONSerialization::JSONObjectWithString(text);
  EXPECT_TRUE(v) << text;
  return v.value_or(Value());
}

// The fixtures sit under the folder named by PLIMBO_SOURCE_DIR. Without it the path is relative to
// the working directory, giving "./print/orders/testdata".
std::string sourceFolder() {
  const char* root = std::getenv("PLIMBO_SOURCE_DIR");
  return std::string(root ? root : ".") + "/print/orders/testdata";
}

// A fixture that cannot be read becomes a placeholder text instead of an abort, so a golden
// comparison against it fails with a readable difference.
std::string readText(const std::string& path) {
  auto bytes = platform::readFile(path);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<missing fixture>");
}

// Pretty-printed text with a trailing newline is the exact form written into and compared with the
// golden files. A failed serialisation gives "\n" alone.
std::string pretty(const Dict& json) {
  return platform::JSONSerialization::stringWithJSONObject(Value(json), platform::kJSONWritingPrettyPrinted)
             .value_or("") +
         "\n";
}

// The project of the golden fixtures: every part, a 64-bit id above 2^53,
// numbers of both kinds, a photo with and one without a picture record.
std::shared_ptr<GLWProject> goldenProject() {
  // Makes a BRW project with leadingMrchId 1001, quantity 2 and appVersion 1.0, so every scalar of
  // the project's run is set.
  auto project = std::make_shared<GLWProject>("Trip to the sea", 1001, 2, 1.0);
  // 9007199254740993 is 2^53 + 1, which a double cannot hold. The round trip therefore fails
  // unless the id stays an Integer Value.
  project->projectId = Value(std::int64_t{9007199254740993});
  // This mark is written but never read back, so the round-trip test removes it from the expected
  // JSON.
  project->isPrivateRendering = true;
  auto rendering = std::make_shared<GLWStringAttribute>();
  rendering->name = "renderingType";
  rendering->value = "NO_RENDERING";
  project->attributes = std::vector<std::shared_ptr<GLWAttribute>>{rendering};

  // A Real value of 0.25 puts a real number into the golden file beside integer values such as oid
  // 555, so both number kinds are checked.
  auto border = std::make_shared<GLWNumericAttribute>();
  border->name = "border";
  border->value = Value(0.25);
  // Sets the delete flag, so this attribute writes the text "true". Its channels reach both 255
  // and 0.
  auto frame = std::make_shared<GLWColorAttribute>();
  frame->name = "frame";
  frame->shouldDelete = true;
  frame->alpha = 0.5;
  frame->red = 255;
  frame->green = 128;
  frame->blue = 0;
  auto text = std::make_shared<GLWTextElement>();
  text->layoutId = "T1";
  // Mixing ASCII and non-ASCII characters checks that UTF-8 text survives both writing and
  // parsing.
  text->userText = "Hello, 海边";
  auto withPicture = std::make_shared<GLWUserPhotoImage>();
  withPicture->layoutId = "L1";
  withPicture->pictId = "P1";
  withPicture->albumId = "A1";
  // The percent escape must come back unchanged from the retry form. The service form leaves the
  // picture record out altogether.
  withPicture->img = GLWImage::imageFromURL(*platform::URL::parse("https://photos.example.com/a%20b.jpg"));
  withPicture->img->setGlimperaId("G-77");
  auto design = std::make_shared<GLWDesignGroup>();
  design->design_id = "D1";
  design->type = "frame";
  // Every field of this surface is set, so its ordered write runs all the way to the design.
  auto first = std::make_shared<GLWSurface>();
  first->surfaceOid = Value(555);
  first->surfaceNumber = Value(1);
  first->attributes = std::vector<std::shared_ptr<GLWAttribute>>{border, frame};
  first->textElements = std::vector<std::shared_ptr<GLWTextElement>>{text};
  first->userPhotoImages = std::vector<std::shared_ptr<GLWUserPhotoImage>>{withPicture};
  first->shouldDelete = true;
  first->design = design;

  // This photo has no pictId and no picture record. Its service form therefore stops after
  // layoutId and drops albumId, and its retry form writes only its mark.
  auto withoutPicture = std::make_shared<GLWUserPhotoImage>();
  withoutPicture->layoutId = "L2";
  withoutPicture->albumId = "A2";
  // This surface has only a number and one photo, so its unset attributes and text elements write
  // [] and its unset design ends the run.
  auto second = std::make_shared<GLWSurface>();
  second->surfaceNumber = Value(2);
  second->userPhotoImages = std::vector<std::shared_ptr<GLWUserPhotoImage>>{withoutPicture};

  auto category = std::make_shared<GLWSurfaceCategory>();
  category->name = "Prints";
  category->supplementalMrchId = Value(9001);
  category->surfaces = std::vector<std::shared_ptr<GLWSurface>>{first, second};
  project->surfaceCategories = std::vector<std::shared_ptr<GLWSurfaceCategory>>{category};

  auto legacy = std::make_shared<GLWRecipient>();
  legacy->address_id = "C1";
  legacy->type = "legacy";
  auto back = std::make_shared<GLWRecipient>();
  back->address_id = "C2";
  back->type = "return_addr";
  project->recipients = std::vector<std::shared_ptr<GLWRecipient>>{legacy, back};
  auto theme = std::make_shared<GLWDesignGroup>();
  theme->design_id = "DG1";
  theme->type = "theme";
  project->designGroups = std::vector<std::shared_ptr<GLWDesignGroup>>{theme};
  return project;
}

// Resets the shared controller before and after each test, so the locale chosen in the naming test
// cannot leak into other tests.
class GLWServerProjectTest : public ::testing::Test {
 protected:
  void SetUp() override { GLWWidgetController::sharedController().resetForTesting(); }
  void TearDown() override { GLWWidgetController::sharedController().resetForTesting(); }
  platform::TemporaryRoot root;
};

// The written form against the golden file, text for text (keys sorted,
// integers and reals apart), and checked by python3 on its own.
// PLIMBO_WRITE_GOLDEN=1 writes the golden files anew (to be read over by hand).
void expectGolden(const Dict& written, const std::string& name) {
  // The golden file lives in the source tree, not in a temporary folder.
  const std::string golden = sourceFolder() + "/" + name;
  // When PLIMBO_WRITE_GOLDEN is set, the file is rewritten before the comparison, so the
  // comparison passes trivially and the new file must be read over by hand.
  if (std::getenv("PLIMBO_WRITE_GOLDEN")) std::ofstream(golden) << pretty(written);
  // This is a text comparison, so key order, spacing and whether a number is written as 2 or 2.0
  // all count.
  EXPECT_EQ(pretty(written), readText(golden)) << "golden " << name;
  platform::TemporaryFolder out;
  const std::string path = out.path() + "/" + name;
  // Writes a second copy so that the python3 check reads the written form on its own, without this
  // library's parser.
  std::ofstream(path) << pretty(written);
  // The script must print exactly "ok" followed by a newline. Stderr is merged into the output so
  // that a script failure shows up in the assertion message.
  EXPECT_EQ(platform::commandOutput("python3 '" + sourceFolder() + "/check_project_json.py' '" + path + "' '" + golden +
                                    "' 2>&1"),
            "ok\n");
}

}  // namespace

// Both forms come from the same project. Only the retry form carries the picture record, so the
// two golden files differ there.
TEST_F(GLWServerProjectTest, TheProjectAndItsRetryFormWriteTheGoldenJSON) {
  auto project = goldenProject();
  expectGolden(project->toJSON(), "project.json");
  expectGolden(project->toJSONForRetry(), "project_retry.json");
}

TEST_F(GLWServerProjectTest, TheGoldenJSONReadsBackAndWritesAgainUnchangedButTheRenderingMark) {
  for (const bool retry : {false, true}) {
    SCOPED_TRACE(retry ? "retry form" : "service form");
    const Value golden = parse(readText(sourceFolder() + (retry ? "/project_retry.json" : "/project.json")));
    platform::OptionalError error;
    // The golden text of each form is read by its own reader, and the project it yields is written
    // again by the matching writer.
    auto project = retry ? GLWProject::projectFromJSONForRetry(golden, &error) : GLWProject::projectFromJSON(golden, &error);
    ASSERT_TRUE(project) << (error ? error->localizedDescription() : "");
    EXPECT_FALSE(error);
    EXPECT_EQ(project->projectId, Value(std::int64_t{9007199254740993})) << "a 64-bit id above 2^53 is kept exactly";
    // The golden file holds "true", yet the reader leaves the field at its default of false.
    EXPECT_FALSE(project->isPrivateRendering) << "the rendering mark is not read";
    EXPECT_EQ(project->status, GLWProjectStatus::BRW);
    // The expected JSON is the golden file minus the two keys that are not read back. The
    // comparison is between Values, so unlike expectGolden it ignores key order and formatting.
    Dict expected = golden.dict();
    expected.erase("isPrivateRendering");
    expected.erase("renderingType");
    EXPECT_EQ(Value(retry ? project->toJSONForRetry() : project->toJSON()), Value(expected));

    // This is the first photo of the first surface of the first category, the one that has a
    // picture record.
    const auto& photos = *(*(*project->surfaceCategories)[0]->surfaces)[0]->userPhotoImages;
    // A photo read from the service counts as uploaded (2), while one rebuilt from the retry form
    // has to be uploaded again (0).
    EXPECT_EQ(photos[0]->uploadStatus, retry ? 0 : 2);
    if (retry) {
      ASSERT_TRUE(photos[0]->img);
      EXPECT_EQ(photos[0]->img->url()->absoluteString(), "https://photos.example.com/a%20b.jpg");
      EXPECT_EQ(photos[0]->img->glimperaId(), "G-77");
    } else {
      EXPECT_FALSE(photos[0]->img) << "the service's form carries no picture record";
    }
  }
}

TEST_F(GLWServerProjectTest, OrderedWritesStopAtTheFirstUnsetField) {
  struct Case {
    const char* what;
    std::function<Dict()> write;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"an attribute without a name writes its mark and its value only",
       [] {
         // The attribute has no name, so the run stops before "attrName" and drops "deleteFlag"
         // too, but the value sub-object is still written.
         GLWStringAttribute a;
         a.value = "x";
         return a.toJSON();
       },
       R"({"stringValue": {"typeName": "stringValue", "value": "x"}, "typeName": "attribute"})"},
      {"a numeric attribute with a name and no value",
       [] {
         // A null numeric value leaves the sub-object holding only its typeName.
         GLWNumericAttribute a;
         a.name = "n";
         return a.toJSON();
       },
       R"({"attrName": "n", "deleteFlag": "false", "numericValue": {"typeName": "numericValue"},
           "typeName": "attribute"})"},
      {"a surface without a number writes its mark and its oid",
       [] {
         // The design is set but not written, because the unset number ends the run before it.
         GLWSurface s;
         s.surfaceOid = Value(7);
         s.design = std::make_shared<GLWDesignGroup>();
         return s.toJSON();
       },
       R"({"surfaceOid": 7, "typeName": "surface"})"},
      {"a surface with a number writes empty lists and stops before an unset design",
       [] {
         // The surface has no oid, yet the write goes on. The unset lists write [] and the write
         // stops at the unset design.
         GLWSurface s;
         s.surfaceNumber = Value(3);
         return s.toJSON();
       },
       R"({"deleteFlag": "false", "surfaceAttributes": [], "surfaceNumber": 3, "textElements": [],
           "typeName": "surface", "userPhotoImages": []})"},
      {"a category without a name writes its mark and its supplemental id",
       [] {
         GLWSurfaceCategory c;
         c.supplementalMrchId = Value(12);
         return c.toJSON();
       },
       R"({"supplementalMrchId": 12, "typeName": "surfaceCategory"})"},
      {"a photo without a picture id stops after its layout",
       [] {
         // albumId comes after pictId in the run, so it is left out. uploadStatus 1 is never sent.
         GLWUserPhotoImage p;
         p.layoutId = "L";
         p.albumId = "A";
         p.uploadStatus = 1;
         return p.toJSON();
       },
       R"({"layoutId": "L", "typeName": "userPhotoImage"})"},
      {"a photo's retry form without a picture record writes its mark only",
       [] {
         // In the retry form the picture record leads the run, so without one even the set ids are
         // left out.
         GLWUserPhotoImage p;
         p.layoutId = "L";
         p.pictId = "P";
         p.albumId = "A";
         return p.toJSONForRetry();
       },
       R"({"typeName": "userPhotoImage"})"},
      {"a text element without a layout", [] {
         // Without a layout the run stops at once, so the set user text is not written.
         GLWTextElement t;
         t.userText = "hi";
         return t.toJSON();
       },
       R"({"typeName": "textElement"})"},
      {"a recipient without a type", [] {
         // The id comes before the type in the run, so the id is written alone.
         GLWRecipient r;
         r.address_id = "C";
         return r.toJSON();
       },
       R"({"id": "C", "typeName": "recipientType"})"},
      {"a new project writes BRW, its name and numbers, no quantity 0 and its set empty lists", [] {
         // quantity 0 is left out, as are isPrivateRendering and the unset lists. Only the list
         // set empty by emplace appears, as [].
         GLWProject p("P", 5, 0, 1.0);
         p.attributes.emplace();
         return p.toJSON();
       },
       R"({"appVersion": 1.0, "leadingMrchId": 5, "projectAttributes": [], "projectName": "P", "status": "BRW",
           "typeName": "genericProjectDetail"})"},
  };
  // Compares Values, so the key order of the expected texts does not matter.
  for (const auto& c : cases) EXPECT_EQ(Value(c.write()), parse(c.expected)) << c.what;
}

TEST_F(GLWServerProjectTest, ReadersTakeTheirValuesAndRefuseWrongKinds) {
  struct Case {
    const char* what;
    const char* json;
    std::int64_t errorCode;  // 0: read
    std::function<void(const GLWProject&)> check;
  };
  const std::vector<Case> cases = {
      {"no status reads UNKNOWN and writes none", R"({"typeName": "genericProjectDetail", "leadingMrchId": 4})", 0,
       [](const GLWProject& p) {
         // An absent status reads as UNKNOWN, not as the default BRW, and UNKNOWN writes no
         // "status" key.
         EXPECT_EQ(p.status, GLWProjectStatus::UNKNOWN);
         EXPECT_FALSE(p.toJSON().count("status"));
         EXPECT_EQ(p.toJSON().at("projectName"), Value("")) << "a name never read is written empty";
       }},
      {"recipients without design groups", R"({"typeName": "genericProjectDetail",
         "recipients": [{"typeName": "recipientType", "id": "C9", "type": "legacy"}]})", 0,
       [](const GLWProject& p) {
         // An absent "designGroup" reads as an empty list, not as an unset one.
         ASSERT_EQ(p.recipients->size(), 1u);
         EXPECT_EQ((*p.recipients)[0]->address_id, "C9");
         ASSERT_TRUE(p.designGroups);
         EXPECT_TRUE(p.designGroups->empty());
       }},
      {"a status code is matched exactly", R"({"typeName": "genericProjectDetail", "status": "cart"})", 0,
       [](const GLWProject& p) { EXPECT_EQ(p.status, GLWProjectStatus::UNKNOWN); }},
      {"PURCH", R"({"typeName": "genericProjectDetail", "status": "PURCH", "quantity": 3, "appVersion": 2})", 0,
       [](const GLWProject& p) {
         // The integer 2 given for appVersion is converted to a double, so it is written as 2.0.
         EXPECT_EQ(p.status, GLWProjectStatus::PURCH);
         EXPECT_EQ(p.quantity, 3u);
         EXPECT_EQ(p.toJSON().at("appVersion"), Value(2.0)) << "appVersion is a double";
       }},
      {"a delete flag in capitals reads false", R"({"typeName": "genericProjectDetail", "surfaceCategories": [
         {"typeName": "surfaceCategory", "deleteFlag": "TRUE", "surfaces": [
           {"typeName": "surface", "deleteFlag": "true", "design": {"typeName": "nope"}}]}]})", 0,
       [](const GLWProject& p) {
         // "TRUE" reads as false and "true" as true. A design with the wrong typeName is dropped
         // without failing the surface, unlike every other part.
         const auto& category = (*p.surfaceCategories)[0];
         EXPECT_FALSE(category->shouldDelete);
         EXPECT_TRUE((*category->surfaces)[0]->shouldDelete);
         EXPECT_FALSE((*category->surfaces)[0]->design) << "a design that does not read is left unset";
       }},
      {"an attribute with a string and a colour value is a string attribute",
       R"({"typeName": "genericProjectDetail", "projectAttributes": [{"typeName": "attribute", "attrName": "a",
          "colorValue": {"red": 1}, "stringValue": {"value": "s"}}]})", 0,
       [](const GLWProject& p) {
         // The string kind wins over the colour kind, whatever their order in the JSON, because
         // the reader looks for the kinds in a fixed order.
         auto a = std::dynamic_pointer_cast<GLWStringAttribute>((*p.attributes)[0]);
         ASSERT_TRUE(a);
         EXPECT_EQ(a->value, "s");
       }},
      {"a colour attribute", R"({"typeName": "genericProjectDetail", "projectAttributes": [{"typeName": "attribute",
          "colorValue": {"alpha": 1, "red": 10, "green": 20.7, "blue": 30}}]})", 0,
       [](const GLWProject& p) {
         // green 20.7 is converted to the unsigned integer 20. alpha given as the integer 1 reads
         // as a double and is written as 1.0.
         auto a = std::dynamic_pointer_cast<GLWColorAttribute>((*p.attributes)[0]);
         ASSERT_TRUE(a);
         EXPECT_EQ(a->alpha, 1.0);
         EXPECT_EQ(a->green, 20u);
         EXPECT_EQ(a->toJSON().at("colorValue")["alpha"], Value(1.0));
       }},
      {"a value of an unexpected type is not refused", R"({"typeName": "genericProjectDetail", "projectName": 12,
          "surfaceCategories": "none", "projectId": "P-1"})", 0,
       [](const GLWProject& p) {
         // A number given for the name reads as unset, a text given for the list reads as empty,
         // and the id keeps the text it was given.
         EXPECT_FALSE(p.name);
         EXPECT_TRUE(p.surfaceCategories->empty());
         EXPECT_EQ(p.projectId, Value("P-1"));
       }},
      {"a wrong project mark", R"({"typeName": "genericProject"})", kGLWErrorUnexpectedReply, nullptr},
      {"an attribute without a value", R"({"typeName": "genericProjectDetail", "projectAttributes": [
          {"typeName": "attribute", "attrName": "a"}]})", kGLWErrorAttributeWithoutValue, nullptr},
      {"a deep photo of the wrong kind fails the project", R"({"typeName": "genericProjectDetail",
          "surfaceCategories": [{"typeName": "surfaceCategory", "surfaces": [{"typeName": "surface",
          "userPhotoImages": [{"typeName": "userPhotoImage"}, {"typeName": "photo"}]}]}]})",
       kGLWErrorUnexpectedReply, nullptr},
      {"a recipient of the wrong kind after good lists", R"({"typeName": "genericProjectDetail",
          "recipients": [{"typeName": "designType"}]})", kGLWErrorUnexpectedReply, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::OptionalError error;
    auto project = GLWProject::projectFromJSON(parse(c.json), &error);
    // A failure returns no project and sets an error in kGLWPublisherAuthDomain. A wrong typeName
    // deep inside, such as the second photo, fails every object up to the project.
    if (c.errorCode) {
      EXPECT_FALSE(project);
      ASSERT_TRUE(error);
      EXPECT_EQ(error->domain, kGLWPublisherAuthDomain);
      EXPECT_EQ(error->code, c.errorCode);
    } else {
      ASSERT_TRUE(project) << (error ? error->localizedDescription() : "");
      c.check(*project);
    }
  }
}

TEST_F(GLWServerProjectTest, StatusesMapBothWaysAndDeleteFlagsAreExact) {
  const std::vector<std::tuple<GLWProjectStatus, const char*, const char*>> table = {
      {GLWProjectStatus::BRW, "BRW", "Browsing"},
      {GLWProjectStatus::CART, "CART", "Cart"},
      {GLWProjectStatus::HRDRDY, "HRDRDY", "High Resolution Images Ready"},
      {GLWProjectStatus::HRREQ, "HRREQ", "High Resolution Images Requested"},
      {GLWProjectStatus::PURCH, "PURCH", "Purchased"},
      {GLWProjectStatus::UNKNOWN, "UNKNOWN", "Unknown"},
  };
  // Each status maps to its code and its display text, and both map back to the status.
  for (const auto& [status, code, text] : table) {
    EXPECT_EQ(GLWProject::statusCodeFromProjectStatus(status), code);
    EXPECT_EQ(GLWProject::statusStringFromProjectStatus(status), text);
    EXPECT_EQ(GLWProject::projectStatusFromStatusCode(std::string(code)), status);
    EXPECT_EQ(GLWProject::projectStatusFromStatusString(std::string(text)), status);
  }
  EXPECT_EQ(GLWProject::projectStatusFromStatusCode(std::nullopt), GLWProjectStatus::UNKNOWN);
  // Matching is case-sensitive, so "browsing" is UNKNOWN.
  EXPECT_EQ(GLWProject::projectStatusFromStatusString(std::string("browsing")), GLWProjectStatus::UNKNOWN);
  GLWProject p;
  // The setters go through the same tables: "Cart" sets CART, whose code is "CART".
  p.setStatusString("Cart");
  EXPECT_EQ(p.statusCode(), "CART");

  EXPECT_EQ(GLWProject::deleteFlagFromBoolean(true), "true");
  EXPECT_EQ(GLWProject::deleteFlagFromBoolean(false), "false");
  // Only the text "true" counts as true. The boolean true, the integer 1 and a null Value all read
  // false.
  for (const Value& v : {Value("TRUE"), Value("True"), Value(true), Value(1), Value(), Value("yes")})
    EXPECT_FALSE(GLWProject::booleanFromDeleteFlag(v));
  EXPECT_TRUE(GLWProject::booleanFromDeleteFlag(Value("true")));
}

TEST_F(GLWServerProjectTest, AProjectMadeWithoutANameTakesTheKitsText) {
  // With no resources registered, an absent name takes the built-in English text.
  EXPECT_EQ(GLWProject(std::nullopt, 1, 1, 1.0).name, "Glimpera Photo Project");
  // Registering the folder and then switching website and locale makes the default name come from
  // the localized resources.
  platform::Resources::registerFolder("print");
  auto& controller = GLWWidgetController::sharedController();
  controller.setGlobalWebsite("glimpera_cn");
  controller.setGlobalLocale("zh_Hans_CN");
  controller.setLocaleAndWebsite();
  // An empty name is treated like an absent one and replaced, while a non-empty name is kept as
  // given.
  EXPECT_EQ(GLWProject(std::string(), 1, 1, 1.0).name, "Glimpera 照片冲印项目");
  EXPECT_EQ(GLWProject(std::string("Mine"), 1, 1, 1.0).name, "Mine");
  // Unregisters the resources so that later tests see the built-in text again. The controller
  // itself is reset in TearDown.
  platform::Resources::unregisterAll();
  const auto json = GLWProject(std::nullopt, 1, 1, 1.0).description();
  // The description is compact JSON with no space after the colon, which is why this exact
  // substring is searched for.
  EXPECT_NE(json.find("\"typeName\":\"genericProjectDetail\""), std::string::npos) << json;
}
