/*
 * Tests the resources registry against the fixture folders alpha and beta under the text test
 * data. The fixture points the root there and registers both before each test. Afterwards it
 * unregisters them, restores the previous root and clears the preferred languages, so other tests
 * find the process state they started with. The cases cover the order of localization fallback,
 * lookup with folder precedence, missing keys and tables, resource paths, and a table that does
 * not parse.
 */
#include "platform/text/resources.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/core/log.h"
#include "platform/foundation/test_support.h"
#include "platform/text/locale.h"
#include "platform/text/testdata.h"

using namespace platform;

namespace {

// The bundle of these tests: the folders "alpha" and "beta" of the fixtures.
class ResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousRoot_ = Resources::root();
    // setRoot comes before registerFolder because a folder's full path is fixed from the root at
    // registration.
    Resources::setRoot(textTestDataFolder() + "/resources");
    // Clears any folders registered earlier, so only alpha and beta are searched, in that order.
    Resources::unregisterAll();
    Resources::registerFolder("alpha");
    Resources::registerFolder("beta");
  }
  void TearDown() override {
    Resources::unregisterAll();
    Resources::setRoot(previousRoot_);
    Locale::setPreferredLanguages({});
  }

 private:
  std::string previousRoot_;
};

}  // namespace

TEST_F(ResourcesTest, LanguageFallback) {
  EXPECT_EQ(Resources::localizationFallbacks({"zh-Hans-CN"}),
            (std::vector<std::string>{"zh-Hans-CN", "zh-Hans", "zh", "en"}));
  // Each language adds its shorter forms before the next language starts, and "en" appears once,
  // after en-GB.
  EXPECT_EQ(Resources::localizationFallbacks({"zh_Hant_TW", "en-GB"}),
            (std::vector<std::string>{"zh-Hant-TW", "zh-Hant", "zh", "en-GB", "en"}));
  // With no languages, only English remains.
  EXPECT_EQ(Resources::localizationFallbacks({}), (std::vector<std::string>{"en"}));

  struct Case {
    std::vector<std::string> languages;
    const char* key;
    const char* table;
    const char* text;
  } cases[] = {
      // zh-Hans-CN has no Localizable table; zh-Hans has one (alpha, UTF-16).
      {{"zh-Hans-CN"}, "upload.title", "Localizable", "上传"},
      // The chosen localization answers alone: a key it lacks is not taken from English.
      {{"zh-Hans-CN"}, "beta.key", "Localizable", "beta.key"},
      {{"zh-Hans-CN"}, "beta.only", "Other", "乙（中国）"},
      {{"zh-Hans-CN"}, "zh.only", "Other", "zh.only"},
      {{"zh-Hans"}, "beta.only", "Other", "乙（中文）"},
      {{"zh-Hans"}, "zh.only", "Other", "只有中文"},
      // English: the first registered folder's table answers first.
      {{"en-US"}, "upload.title", "Localizable", "Upload"},
      {{"en-US"}, "beta.key", "Localizable", "from beta"},
      {{"fr-FR"}, "greeting", "Localizable", "Hello, \"%@\"!"},
      {{"fr-FR", "zh-Hans"}, "upload.title", "Localizable", "上传"},
      {{"en"}, "beta.only", "Other", "Beta (en)"},
  };
  for (const auto& c : cases) {
    // The cache key in tablesFor includes the languages, so a choice made for an earlier case does
    // not answer a later one.
    Locale::setPreferredLanguages(c.languages);
    EXPECT_EQ(localizedString(c.key, "", c.table), c.text) << c.languages[0] << " " << c.key;
  }
}

TEST_F(ResourcesTest, MissingKeysAnswerTheValueOrTheKey) {
  Locale::setPreferredLanguages({"en"});
  EXPECT_EQ(localizedString("KB/s"), "KB/s");
  EXPECT_EQ(localizedString("missing", "fallback"), "fallback");
  EXPECT_EQ(localizedString("missing", "", "NoSuchTable"), "missing");
  EXPECT_EQ(localizedString("empty"), "");  // an empty translation is a translation
  // unregisterAll also drops the cached choices, so with no folder left even a key that was found
  // before answers itself.
  Resources::unregisterAll();
  EXPECT_EQ(localizedString("upload.title"), "upload.title");
}

TEST_F(ResourcesTest, PathsOfResources) {
  auto path = Resources::pathForResource("Other", "strings", "zh");
  ASSERT_TRUE(path);
  EXPECT_TRUE(path->ends_with("/beta/zh.lproj/Other.strings"));
  EXPECT_TRUE(Resources::pathForResource("Localizable", "strings", "en")->ends_with("/alpha/en.lproj/Localizable.strings"));
  EXPECT_FALSE(Resources::pathForResource("Other", "strings", "fr"));
  // Without a localization only the folders themselves are searched, and neither holds an
  // Other.strings at its top level.
  EXPECT_FALSE(Resources::pathForResource("Other", "strings"));
  Resources::registerFolder("alpha");  // again: no change
  EXPECT_EQ(Resources::folders().size(), 2u);
}

TEST_F(ResourcesTest, ABrokenTableCountsAsAbsent) {
  TemporaryFolder folder;
  // A fresh root with a single folder keeps the broken table apart from the fixtures.
  Resources::setRoot(folder.path());
  Resources::unregisterAll();
  Resources::registerFolder("broken");
  std::filesystem::create_directories(folder.path() + "/broken/de.lproj");
  std::filesystem::create_directories(folder.path() + "/broken/en.lproj");
  std::ofstream(folder.path() + "/broken/de.lproj/Localizable.strings") << "\"a\" = \"unterminated;\n";
  std::ofstream(folder.path() + "/broken/en.lproj/Localizable.strings") << "\"a\" = \"English\";\n";
  Locale::setPreferredLanguages({"de"});
  LogCapture log;
  // The de table fails to parse and counts as absent, so the search moves on to en.
  EXPECT_EQ(localizedString("a"), "English");
  EXPECT_TRUE(log.contains("de.lproj/Localizable.strings ignored: unterminated text (line 1)"));
  // The failed parse is stored as null, so asking for that path again answers nothing without
  // reading the file.
  EXPECT_FALSE(Resources::stringsTableAtPath(folder.path() + "/broken/de.lproj/Localizable.strings"));
}
