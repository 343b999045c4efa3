// The plain web-API request item over real HTTP to the local service.
#include "service/Core/HTTP/QMCommonRequestItem.h"

#include <gtest/gtest.h>

#include "platform/core/main_loop.h"
#include "platform/foundation/json.h"
#include "service/XRFramework/APIClient/test_support.h"

namespace {

using api_test::Answer;
using api_test::answered;
using api_test::capture;
using platform::Dict;
using platform::Value;

// Parses text into a Value, or a null Value when it is not JSON, so bodies can be compared as JSON
// whatever their key order or spacing.
Value J(std::string_view text) { return platform::JSONSerialization::JSONObjectWithString(text).value_or(Value()); }

using QMCommonRequestItemTest = api_test::ClientTest<XRAPIClient>;

TEST_F(QMCommonRequestItemTest, PostsJSONBodyAndGetsQuery) {
  scriptJSON("/api/apple1/search", R"({"ERRNO": "0"})");
  bool preCalled = false;
  const XRAPIRequestOptions options{
      .itemClass = &QMCommonRequestItem::itemClass(),
      .extension = QMCommonRequestItem::Hooks{
          .preConfig =
              [&](QMCommonRequestItem& item, const auto& provider) {
                preCalled = provider != nullptr;
                // The preparation hook runs before serialising, so a param it adds here reaches
                // the POST body beside "q".
                item.params["uid"] = Value("42");
              },
          .requestConfig = [](QMCommonRequestItem&, const auto&,
                              platform::URLRequest& r) { r.setValue("yes", "X-Hooked"); }}};
  auto post = std::make_shared<Answer>();
  client->sendAPIPostRequestWithPath(url("/api/apple1/search"), Dict{{"q", Value("cat")}}, options, capture(post));
  ASSERT_TRUE(answered(post));
  EXPECT_TRUE(post->success);
  EXPECT_TRUE(preCalled);
  auto req = service.lastRequest();
  // POST params go only into the body, never into the query.
  EXPECT_TRUE(req->query.empty());
  EXPECT_EQ(J(req->body), J(R"({"q": "cat", "uid": "42"})"));
  // The item writes the JSON body without adding a Content-Type header.
  EXPECT_FALSE(req->hasHeader("Content-Type"));
  EXPECT_EQ(req->header("X-Hooked"), "yes");
  EXPECT_EQ(req->header("Host"), "api.plimbo.com");  // the URL holds "/apple1"

  auto get = std::make_shared<Answer>();
  // With only the item class given there are no hooks, and GET params go into the query with an
  // empty body.
  client->sendAPIGetRequestWithPath(url("/api/apple1/search"), Dict{{"q", Value("dog")}},
                                    {.itemClass = &QMCommonRequestItem::itemClass()},
                                    capture(get));
  ASSERT_TRUE(answered(get));
  req = service.lastRequest();
  EXPECT_EQ(req->queryValue("q"), "dog");
  EXPECT_TRUE(req->body.empty());
}

}  // namespace
