/*
 * Tests of the JSON-to-object mapping, built on four fixture models: Server (an XRAPIModelBase
 * subclass), ModelOwner (a plain XRAPIObject), Account (one property of each setter kind, with
 * nested classes named by classForPropertyKey) and MappedAccount (Account plus a key map). Each
 * test fills an instance with XRAPIResponseJSON2ObjectParser::parseJSON or
 * parseObjectFromResponseWithType and checks which properties changed. It covers setter-name key
 * matching, nested and listed models, bad shapes, archiving of the raw JSON and the class
 * hierarchy.
 */
#include "service/XRFramework/APIClient/XRAPIModel.h"

#include <gtest/gtest.h>

#include "platform/foundation/json.h"
#include "service/XRFramework/APIClient/XRAPIClient.h"

namespace {

using platform::Value;

// Parses with fragments allowed, so bare scalars such as "12" parse too; text that does not parse
// records a test failure and yields a null Value.
Value json(std::string_view text) {
  auto v = platform::JSONSerialization::JSONObjectWithString(text, platform::kJSONReadingFragmentsAllowed);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : Value();
}

// A model base subclass used as the element type of lists.
class Server : public XRAPIModelBase {
 public:
  // Built once, on the first call. Naming XRAPIModelBase's class object as superclass makes Server
  // inherit that class's properties and class operations.
  static const XRAPIModelClass& modelClass() {
    static const XRAPIModelClass cls = XRAPIModelClass::of<Server>(
        "Server", {{"host", XRAPIProperty::text(&Server::host)}, {"port", XRAPIProperty::number(&Server::port)}},
        &XRAPIModelBase::modelClass());
    return cls;
  }
  // Without this override a Server would report XRAPIModelBase's class object, whose property
  // table lacks "host" and "port".
  const XRAPIModelClass& apiClass() const override { return modelClass(); }
  std::optional<std::string> host;
  // Null while unset; the number setter stores only numbers or numeric text.
  Value port;
};

// A plain model nested by classForPropertyKey.
class ModelOwner : public XRAPIObject {
 public:
  // Not derived from XRAPIModelBase, so its class object answers false to isModelBase and its
  // instances keep no rawJSONObject.
  static const XRAPIModelClass& modelClass() {
    static const XRAPIModelClass cls =
        XRAPIModelClass::of<ModelOwner>("Owner", {{"name", XRAPIProperty::text(&ModelOwner::name)}});
    return cls;
  }
  const XRAPIModelClass& apiClass() const override { return modelClass(); }
  std::optional<std::string> name;
};

// One property per setter kind. Keys that classForPropertyKey answers nullptr for ("uid", "quota",
// "extra") reach their setters as plain JSON values.
class Account : public XRAPIObject {
 public:
  static const XRAPIModelClass& modelClass() {
    using T = Account;
    using P = XRAPIProperty;
    static const XRAPIModelClass cls = XRAPIModelClass::of<T>(
        "Account",
        {{"uid", P::text(&T::uid)},
         {"dlList", P::models(&T::dlList)},
         {"owner", P::model(&T::owner)},
         {"owners", P::list(&T::owners)},
         {"quota", P::number(&T::quota)},
         {"extra", P::value(&T::extra)}},
        nullptr, [](std::string_view key) -> const XRAPIModelClass* {
          if (key == "dlList") return &Server::modelClass();
          if (key == "owner" || key == "owners") return &ModelOwner::modelClass();
          return nullptr;
        });
    return cls;
  }
  const XRAPIModelClass& apiClass() const override { return modelClass(); }
  std::optional<std::string> uid;
  std::optional<std::vector<std::shared_ptr<Server>>> dlList;
  std::shared_ptr<ModelOwner> owner;
  std::optional<platform::List> owners;
  Value quota;
  Value extra;
};

// The same properties, with the key map taking precedence over classForPropertyKey.
class MappedAccount : public Account {
 public:
  // Its own property table is empty, so it inherits all of Account's properties and Account's
  // classForPropertyKey; it adds a key map that names only "owner".
  static const XRAPIModelClass& modelClass() {
    static const XRAPIModelClass cls = XRAPIModelClass::of<MappedAccount>(
        "MappedAccount", {}, &Account::modelClass(), {},
        [] { return XRAPIModelClass::KeyClassMap{{"owner", &ModelOwner::modelClass()}}; });
    return cls;
  }
  const XRAPIModelClass& apiClass() const override { return modelClass(); }
};

// Traced: null gives XRAPITextFromJSON nothing, so uid stays "keep"; "nope" and "" have no setter
// and are dropped; "12" is numeric text, so quota becomes 12; extra takes the dictionary as it
// stands.
TEST(XRAPIModel, FillsPropertiesByKeyAndIgnoresUnknownKeysAndNulls) {
  Account a;
  a.uid = "keep";
  XRAPIResponseJSON2ObjectParser::parseJSON(json(R"({"uid": null, "nope": 1, "": 2, "quota": "12", "extra": {"a": [1]}})"),
                                            a);
  EXPECT_EQ(a.uid, "keep");  // null leaves the property untouched
  EXPECT_EQ(a.quota, Value(12));
  EXPECT_EQ(a.extra, json(R"({"a": [1]})"));

  XRAPIResponseJSON2ObjectParser::parseJSON(json(R"({"uid": 42})"), a);
  EXPECT_EQ(a.uid, "42");  // numbers reach text properties in their printed form
  // A dictionary has no printed form for a text property, and "many" is not numeric, so both
  // setters leave their properties as they were.
  XRAPIResponseJSON2ObjectParser::parseJSON(json(R"({"uid": {"x": 1}, "quota": "many"})"), a);
  EXPECT_EQ(a.uid, "42");  // a value of the wrong kind changes nothing
  EXPECT_EQ(a.quota, Value(12));
}

// setterKey turns "uid" into "Uid" and leaves "Uid" unchanged, so both keys reach the same table
// entry.
TEST(XRAPIModel, KeysAreMatchedAsSetterNames) {
  Account a;
  XRAPIResponseJSON2ObjectParser::parseJSON(json(R"({"Uid": "7"})"), a);
  EXPECT_EQ(a.uid, "7");
}

// dlList dictionaries become Server objects, which keep their own dictionary as rawJSONObject;
// owners goes through the list setter, so its elements stay platform values holding ModelOwner
// objects.
TEST(XRAPIModel, ListOfDictionariesBecomesListOfModelBaseObjects) {
  Account a;
  XRAPIResponseJSON2ObjectParser::parseJSON(
      json(R"({"dlList": [{"host": "a.example", "port": 80}, {"host": "b.example"}], "owner": {"name": "ann"},
           "owners": [{"name": "x"}, {"name": "y"}]})"),
      a);
  ASSERT_TRUE(a.dlList);
  ASSERT_EQ(a.dlList->size(), 2u);
  EXPECT_EQ((*a.dlList)[0]->host, "a.example");
  EXPECT_EQ((*a.dlList)[0]->port, Value(80));
  EXPECT_EQ((*a.dlList)[0]->rawJSONObject, json(R"({"host": "a.example", "port": 80})"));
  EXPECT_EQ((*a.dlList)[1]->host, "b.example");
  ASSERT_TRUE(a.owner);
  EXPECT_EQ(a.owner->name, "ann");
  ASSERT_TRUE(a.owners);
  ASSERT_EQ(a.owners->size(), 2u);
  EXPECT_EQ((*a.owners)[1].object<ModelOwner>()->name, "y");
}

// The test expects the key map to replace classForPropertyKey entirely: "dlList" is absent from
// the map, so its dictionaries reach the models setter unmapped and it stores an empty vector.
TEST(XRAPIModel, KeyMapTakesPrecedenceOverClassForPropertyKey) {
  MappedAccount a;
  XRAPIResponseJSON2ObjectParser::parseJSON(json(R"({"owner": {"name": "ann"}, "dlList": [{"host": "h"}], "uid": "1"})"),
                                            a);
  EXPECT_EQ(a.uid, "1");  // inherited property
  ASSERT_TRUE(a.owner);
  EXPECT_EQ(a.owner->name, "ann");
  // The map has no entry for "dlList": the raw list reaches a models
  // property, which keeps only model objects.
  ASSERT_TRUE(a.dlList);
  EXPECT_TRUE(a.dlList->empty());
}

// The test expects a named class to be instantiated even from non-dictionaries: three empty Server
// objects, and a ModelOwner with no name; a top-level list fills nothing.
TEST(XRAPIModel, BadShapesNeverThrow) {
  Account a;
  XRAPIResponseJSON2ObjectParser::parseJSON(json(R"({"dlList": ["text", 3, null], "owner": "not an object"})"), a);
  ASSERT_TRUE(a.dlList);
  EXPECT_EQ(a.dlList->size(), 3u);  // empty models made from non-dictionaries
  EXPECT_FALSE((*a.dlList)[0]->host);
  ASSERT_TRUE(a.owner);
  EXPECT_FALSE(a.owner->name);
  XRAPIResponseJSON2ObjectParser::parseJSON(json("[1, 2]"), a);  // not a dictionary: nothing happens
}

// Only the raw JSON is archived; initWithCoder rebuilds host and port by mapping that dictionary
// again.
TEST(XRAPIModel, ModelBaseArchivesOnlyItsRawJSON) {
  auto s = XRAPIModelBase::initWithJSONDictionary<Server>(json(R"({"host": "h", "port": 1})"));
  ASSERT_TRUE(s);
  platform::Dict coder;
  s->encodeWithCoder(coder);
  ASSERT_EQ(coder.size(), 1u);
  EXPECT_EQ(coder["_rawJSONObject"], json(R"({"host": "h", "port": 1})"));
  auto back = XRAPIModelBase::initWithCoder<Server>(coder);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->host, "h");
  EXPECT_EQ(back->port, Value(1));
}

// Fills both data and string; json() parses data, not string.
void setBody(XRAPIResponse& r, std::string body) {
  r.success = true;
  r.data.assign(body.begin(), body.end());
  r.string = body;
}

// With a type, a list maps element by element and a dictionary maps to one object; without a type
// the JSON passes unchanged; a scalar, or a body that is not JSON, gives null.
TEST(XRAPIModel, ParserMapsListsDictionariesAndPassesOtherJSON) {
  XRAPIResponse list, dict, scalar, bad;
  setBody(list, R"([{"name": "a"}, {"name": "b"}])");
  Value parsed = XRAPIResponseJSON2ObjectParser::parseObjectFromResponseWithType(list, &ModelOwner::modelClass());
  ASSERT_EQ(parsed.size(), 2u);
  EXPECT_EQ(parsed.at(1).object<ModelOwner>()->name, "b");

  setBody(dict, R"({"name": "c"})");
  EXPECT_EQ(XRAPIResponseJSON2ObjectParser::parseObjectFromResponseWithType(dict, &ModelOwner::modelClass())
                .object<ModelOwner>()
                ->name,
            "c");
  EXPECT_EQ(XRAPIResponseJSON2ObjectParser::parseObjectFromResponseWithType(dict, nullptr), json(R"({"name": "c"})"));
  setBody(scalar, "12");
  EXPECT_TRUE(XRAPIResponseJSON2ObjectParser::parseObjectFromResponseWithType(scalar, &ModelOwner::modelClass()).isNull());
  setBody(bad, "{oops");
  EXPECT_TRUE(bad.json().isNull());
  EXPECT_TRUE(XRAPIResponseJSON2ObjectParser::parseObjectFromResponseWithType(bad, &ModelOwner::modelClass()).isNull());
}

TEST(XRAPIModel, ClassHierarchy) {
  EXPECT_TRUE(Server::modelClass().isSubclassOf(XRAPIModelBase::modelClass()));
  EXPECT_TRUE(Server::modelClass().isModelBase());
  EXPECT_FALSE(ModelOwner::modelClass().isModelBase());
}

}  // namespace
