// The promotion records and the mapping reader: a table of small mapping
// documents, each also read by python3's xml.sax with the same rules (the
// oracle, testdata/promotion_mapping.py), the grant reply's "isAdded", and
// the promotion's JSON forms.
#include "print/orders/GLWPromotion.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/foundation/file_util.h"
#include "platform/foundation/test_support.h"

namespace {

using platform::Dict;
using platform::Value;

// The key of the section every fixture wants; it is also passed to the python oracle.
constexpr const char* kApp = "APP-1";

std::string sourceRoot() {
  // The oracle script is located under PLIMBO_SOURCE_DIR, falling back to the working directory
  // when the variable is unset.
  const char* root = std::getenv("PLIMBO_SOURCE_DIR");
  return root ? root : ".";
}

// Escapes backslash, newline, carriage return and tab so each event or entry stays on one listing
// line. For example, an event "a" newline "b" prints as a, backslash, n, b. Spaces and every other
// character pass unchanged, so the oracle must escape exactly these four.
std::string escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out;
}

// The mapping in the oracle's form.
std::string listing(const GLWPromotionsMapping& mapping) {
  // The flags print as 0 or 1. Events come in std::map key order, so the oracle must list them
  // sorted the same way for the texts to match.
  std::string out = "guest=" + std::to_string(mapping.isGuestFlow()) +
                    " upgrade=" + std::to_string(mapping.isUpgradeFlow()) + "\n";
  // A null mapping (key never met) prints "mapping none", unlike an empty mapping, which prints
  // only the flag line.
  if (!mapping.eventPromoMapping()) return out + "mapping none\n";
  for (const auto& [event, entries] : *mapping.eventPromoMapping()) {
    out += "event " + escape(event) + "\n";
    // An absent id or description prints "-", so it looks the same as a field whose text is "-".
    for (const auto& e : entries)
      out += " entry id=" + (e.id ? escape(*e.id) : "-") +
             " description=" + (e.description ? escape(*e.description) : "-") + "\n";
  }
  return out;
}

using platform::bytesOf;

// expected is checked in addition to the oracle, so a change on either side shows up.
struct Case {
  const char* name;
  const char* xml;
  const char* expected;  // the listing
};

// Traces: in the first case, OTHER's "true" is ignored, while APP-1's "Yes" gives guest=1 and "0"
// gives upgrade=0. The character reference splits one description into two text pieces that are
// appended in order. In the cut document, entry 2 already has its id, but its description never
// starts. In the last case, the second <name>e</name> empties e. After <key>OTHER</key> the
// section ends, so "x" names no event, and the promotion with id 8 is added to e without an id.
const Case kCases[] = {
    {"two sections: only the application's key is read",
     "<mapping><app><key>OTHER</key><is_guest_flow_enabled>true</is_guest_flow_enabled>"
     "<name>after_upgrade</name><promotion><id>9</id><description>theirs</description></promotion></app>"
     "<app><key>APP-1</key><is_guest_flow_enabled>Yes</is_guest_flow_enabled>"
     "<upgrade_user_flow_enabled>0</upgrade_user_flow_enabled><extra>not read</extra>"
     "<name>after_upgrade</name><promotion><id>1</id><description>ours</description></promotion>"
     "<name>level1</name><promotion><id>2</id><description>level</description></promotion></app></mapping>",
     "guest=1 upgrade=0\nevent after_upgrade\n entry id=1 description=ours\nevent level1\n"
     " entry id=2 description=level\n"},
    {"an event whose first promotion has no id",
     "<m><key>APP-1</key><name>e</name><promotion><description>no id</description></promotion>"
     "<promotion><id>2</id></promotion><promotion><id>3</id><description>three</description></promotion></m>",
     "guest=0 upgrade=0\nevent e\n entry id=- description=no id\n entry id=2 description=-\n"
     " entry id=3 description=three\n"},
    {"a description in two pieces",
     "<m><key>APP-1</key><name>e</name><promotion><id>1</id><description>10 free prints&#x21;</description>"
     "</promotion></m>",
     "guest=0 upgrade=0\nevent e\n entry id=1 description=10 free prints!\n"},
    {"a document cut short keeps what was read",
     "<m><key>APP-1</key><name>e</name><promotion><id>1</id><description>one</description></promotion>"
     "<promotion><id>2</id><descri",
     "guest=0 upgrade=0\nevent e\n entry id=1 description=one\n entry id=2 description=-\n"},
    {"indentation after a key keeps the section",
     "<m>\n  <key>APP-1</key>\n  <name>e</name>\n  <promotion><id>1</id></promotion>\n</m>\n",
     "guest=0 upgrade=0\nevent e\n entry id=1 description=-\n"},
    {"indentation after an element's end is no element's text",
     "<m><key>APP-1</key><name>e</name><promotion><id>1</id>\n    <description>d</description>\n  </promotion></m>",
     "guest=0 upgrade=0\nevent e\n entry id=1 description=d\n"},
    {"a declared entity is refused, nothing expanded",
     "<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY x \"boom\">]><m><key>APP-1</key><name>&x;</name></m>",
     "guest=0 upgrade=0\nmapping none\n"},
    {"an event named again starts over; a promotion outside the section adds an empty entry",
     "<m><key>APP-1</key><name>e</name><promotion><id>1</id></promotion><name>e</name>"
     "<promotion><id>2</id></promotion><key>OTHER</key><name>x</name><promotion><id>8</id></promotion></m>",
     "guest=0 upgrade=0\nevent e\n entry id=2 description=-\n entry id=- description=-\n"},
};

// Each fixture is written to its own numbered file for python3, and the reader's listing must
// equal both the oracle's output and the hand-written expectation. An empty oracle output aborts
// that case, which needs python3 on the path.
TEST(PromotionsMappingTest, TheFixturesReadAsPythonSaxReadsThem) {
  platform::TemporaryFolder folder;
  int n = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.path() + "/mapping" + std::to_string(++n) + ".xml";
    ASSERT_TRUE(platform::writeFileAtomically(path, c.xml));
    const std::string oracle = platform::commandOutput("python3 '" + sourceRoot() +
                                                       "/print/orders/testdata/promotion_mapping.py' '" + path +
                                                       "' '" + kApp + "'");
    ASSERT_FALSE(oracle.empty()) << "python3 gave nothing";
    platform::OptionalError error;
    auto mapping = GLWPromotionsMapping::promoMappingFromData(bytesOf(c.xml), kApp, &error);
    // The error argument is passed only to confirm it stays unset.
    EXPECT_FALSE(error) << "the reader reports no error";
    EXPECT_EQ(listing(*mapping), oracle);
    EXPECT_EQ(listing(*mapping), c.expected);
  }
}

// Covers an empty document, text that is not XML, a document cut inside a name, a declared
// external parameter entity, and a section with no events. Each must still yield a mapping. Where
// the key was met, the event map exists but must be empty, so a name element without text creates
// no event.
TEST(PromotionsMappingTest, AHostileOrEmptyDocumentNeverFails) {
  for (const std::string& doc :
       {std::string(), std::string("not xml at all"), std::string("<m><key>APP-1</key><name>"),
        std::string("<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY % p SYSTEM \"file:///etc/passwd\"> %p;]><m/>"),
        std::string("<m><key>APP-1</key></m>")}) {
    SCOPED_TRACE(doc);
    auto mapping = GLWPromotionsMapping::promoMappingFromData(bytesOf(doc), kApp);
    ASSERT_TRUE(mapping);
    if (mapping->eventPromoMapping()) {
      EXPECT_TRUE(mapping->eventPromoMapping()->empty());
    }
  }
}

// Only the exact text "true" counts. Other case spellings, "yes", a JSON boolean true and a
// missing key all read as false.
TEST(GrantPromotionsTest, IsAddedIsTrueOnlyForTheExactText) {
  const struct {
    Value isAdded;
    bool expected;
  } cases[] = {{Value("true"), true},   {Value("TRUE"), false}, {Value("True"), false},
               {Value("yes"), false},   {Value(true), false},   {Value(), false}};
  for (const auto& c : cases) {
    Dict element{{"promotionOid", Value("P-1")}};
    // The null case leaves the key out, testing absence rather than a stored null.
    if (!c.isAdded.isNull()) element["isAdded"] = c.isAdded;
    EXPECT_EQ(GLWGrantPromotions::promoObjFromDict(Value(element))->isAdded, c.expected);
  }
}

// Order follows the array, not the ids: P-2 comes first. An object without "promotion" gives an
// empty list.
TEST(GrantPromotionsTest, TheReplyListIsReadInOrder) {
  const Value reply(Dict{{"promotion", Value(platform::List{
                                           Value(Dict{{"promotionOid", Value("P-2")}, {"isAdded", Value("true")},
                                                      {"description", Value("two")}, {"expiryDate", Value("9")}}),
                                           Value(Dict{{"promotionOid", Value("P-1")}})})}});
  auto grants = GLWGrantPromotions::promoObjectsFromJSON(reply);
  ASSERT_EQ(grants.size(), 2u);
  EXPECT_EQ(grants[0]->promotionOid, "P-2");
  EXPECT_EQ(grants[0]->description, "two");
  EXPECT_EQ(grants[0]->expiryDate, "9");
  EXPECT_TRUE(grants[0]->isAdded);
  EXPECT_EQ(grants[1]->promotionOid, "P-1");
  EXPECT_FALSE(grants[1]->isAdded);
  EXPECT_TRUE(GLWGrantPromotions::promoObjectsFromJSON(Value(Dict{})).empty());
}

// Six keys go in, one of them "typeName". Five known fields are set, so toJSON writes five entries
// and skips typeName and the four null fields. The text "3" still reads as 3 through intValue.
TEST(PromotionTest, ReadsTheNineKeysAndWritesThoseItHas) {
  const Value json(Dict{{"discountMrchDescription", Value("10 free")},
                        {"mrchDescription", Value("Prints 4x6")},
                        {"promotionOid", Value("P-1")},
                        {"remainingQuantity", Value("3")},
                        {"expireDate", Value(1418400000000LL)},
                        {"typeName", Value("accountPromotion")}});
  auto p = GLWPromotion::promotionFromJSON(json);
  EXPECT_EQ(p->remainingQuantity.intValue(), 3);
  EXPECT_TRUE(p->grantedDate.isNull());
  const Dict out = p->toJSON();
  EXPECT_EQ(out.size(), 5u) << "no typeName, no null field";
  EXPECT_EQ(out.at("expireDate").intValue(), 1418400000000LL);
  auto copy = p->copy();
  EXPECT_EQ(copy->toJSON(), out);
  // The copy is a separate object whose JSON equals the original's.
  EXPECT_NE(copy.get(), p.get());
  // Input that is not an object gives an all-null promotion, and so an empty JSON object.
  EXPECT_TRUE(GLWPromotion::promotionFromJSON(Value("not an object"))->toJSON().empty());
}

}  // namespace
