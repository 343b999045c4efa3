/*
 * Checks the composite-name rule over a table of cases. Each case gets a new person with only its
 * non-null parts set, and the result is compared with the expected name, or with nothing.
 */
#include "platform/addressbook/person.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// nullptr leaves a property unset, while "" sets it to an empty text; the two cases with empty
// texts rely on that difference.
struct NameCase {
  const char* what;
  const char* given;
  const char* middle;
  const char* family;
  const char* organisation;
  std::optional<std::string> expected;
};

TEST(PersonTest, CompositeNameJoinsThePartsByTheirScript) {
  const NameCase cases[] = {
      {"Latin given and family", "John", nullptr, "Smith", nullptr, "John Smith"},
      {"Latin with a middle name", "John", "Ronald", "Smith", "Acme", "John Ronald Smith"},
      {"Chinese family then given, no blank", "伟", nullptr, "张", nullptr, "张伟"},
      {"one CJK part turns the order", "Wei", nullptr, "张", nullptr, "张Wei"},
      {"Japanese kana", "さくら", nullptr, "Tanaka", nullptr, "Tanakaさくら"},
      {"Korean hangul", "민준", nullptr, "김", nullptr, "김민준"},
      {"given name alone", "Anna", nullptr, nullptr, nullptr, "Anna"},
      {"family name alone", nullptr, nullptr, "李", "公司", "李"},
      {"organisation without a name part", nullptr, nullptr, nullptr, "云舟科技", "云舟科技"},
      {"empty name parts count as none", "", "", "", "Acme", "Acme"},
      {"neither names nor organisation", nullptr, nullptr, nullptr, nullptr, std::nullopt},
      {"an empty organisation is none", nullptr, nullptr, nullptr, "", std::nullopt},
      {"digits are no CJK", "2", nullptr, "Agent", nullptr, "2 Agent"},
  };
  for (const NameCase& c : cases) {
    auto person = ABPerson::create();
    // An ASSERT_TRUE inside this lambda returns only from the lambda, so the case still reaches
    // the EXPECT_EQ below.
    auto set = [&](ABPropertyID property, const char* text) {
      if (text) {
        ASSERT_TRUE(person->setValue(property, Value(std::string(text))));
      }
    };
    set(kABPersonFirstNameProperty, c.given);
    set(kABPersonMiddleNameProperty, c.middle);
    set(kABPersonLastNameProperty, c.family);
    set(kABPersonOrganizationProperty, c.organisation);
    // `what` names the failing case in the message.
    EXPECT_EQ(person->compositeName(), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace platform
