// URL resolution, query strings and the request serialisers, without a network.
#include "platform/http/url_request.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

#include "platform/http/serialization.h"

namespace platform {
namespace {

TEST(ResolveURL, ResolvesLikeTheRelativeToBaseRule) {
  struct Case {
    const char* ref;
    const char* base;
    const char* expected;
  } cases[] = {
      {"v1/files", "http://h/api/", "http://h/api/v1/files"},
      {"v1/files", "http://h/api", "http://h/v1/files"},
      {"/v1/files", "http://h/api/", "http://h/v1/files"},
      {"../x?y=1", "http://h/a/b/c", "http://h/a/x?y=1"},
      {"./x", "http://h/a/", "http://h/a/x"},
      {"?q=2", "http://h/a/b?q=1", "http://h/a/b?q=2"},
      {"", "http://h/a/b?q=1", "http://h/a/b?q=1"},
      {"//other:81/p", "https://h/a", "https://other:81/p"},
      {"https://abs.example/p?q", "http://h/a", "https://abs.example/p?q"},
      {"x", "http://h:8080", "http://h:8080/x"},
      {"HTTP://Host/a/../p", "", "HTTP://Host/p"},
      {"relative", "", ""},
      {"a b", "http://h/", ""},  // no URL
      {"x", "http://h/a b", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(resolveURL(c.ref, c.base), c.expected) << c.ref << " against " << c.base;
}

TEST(ParseURL, PartsOfAbsoluteURLs) {
  // The scheme comes back in lower case, the IPv6 host loses its brackets, and the path keeps its
  // escape "%20" as written.
  URLParts u = parseURL("HTTPS://[::1]:8443/a%20b?x=1#f");
  EXPECT_TRUE(u.valid);
  EXPECT_EQ(u.scheme, "https");
  EXPECT_EQ(u.host, "::1");
  EXPECT_EQ(u.port, 8443);
  EXPECT_EQ(u.path, "/a%20b");
  EXPECT_EQ(u.query, "x=1");
  EXPECT_EQ(u.fragment, "f");
  EXPECT_EQ(parseURL("http://h").port, -1);
  // Each of these texts gives `valid` false: one is empty, one has no scheme, one has no host
  // after "//", one has a port beyond the 16-bit range, and one has a raw space.
  for (const char* bad : {"", "relative/path", "mailto:a@b", "http://h:99999/", "http://h/a b"}) {
    EXPECT_FALSE(parseURL(bad).valid) << bad;
  }
}

TEST(QueryString, FlattensNestedValuesInKeyOrder) {
  // The keys are given out of order on purpose: the expected string lists "a" before "b", "c" and
  // "d", and within "a" it lists "j" before "k".
  Value params = Dict{{"b", Value(List{Value(1), Value("x y")})},
                      {"a", Value(Dict{{"k", Value(true)}, {"j", Value(2.5)}})},
                      {"c", Value()},
                      {"d", Value(List{Value(Dict{{"e", Value("f")}})})}};
  // The brackets of "a[j]" and "b[]" are escaped as %5B and %5D, true prints as "1", 2.5 prints
  // plainly, the space in "x y" becomes %20, and the null "c" appears as a bare key.
  EXPECT_EQ(queryStringFromParameters(params), "a%5Bj%5D=2.5&a%5Bk%5D=1&b%5B%5D=1&b%5B%5D=x%20y&c&d%5B%5D%5Be%5D=f");
  EXPECT_EQ(queryStringFromParameters(Value("not a dict")), "");
  // A date of 0 seconds prints in the platform's default form, with a "+0000" offset.
  EXPECT_EQ(parameterText(Value(Date{0})), "1970-01-01 00:00:00 +0000");
}

TEST(RequestSerializer, PlacesParametersByMethod) {
  HTTPRequestSerializer plain;
  plain.setValue("sid=1", "Cookie");
  Value params = Dict{{"q", Value("a&b")}};
  // For these methods the parameters are added to the query after the existing "x=1" and before
  // the fragment, and the "&" inside the value is escaped as %26. The body stays empty, and the
  // cookie set on the serialiser is found by a lower-case name.
  for (const char* m : {"GET", "HEAD", "DELETE"}) {
    auto r = plain.requestWithMethod(m, "http://h/p?x=1#frag", params);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->url, "http://h/p?x=1&q=a%26b#frag") << m;
    EXPECT_TRUE(r->body.empty());
    EXPECT_EQ(r->valueForHTTPHeaderField("cookie"), "sid=1");
  }
  // For POST the same pairs become the body instead, the URL is left alone, and a form
  // Content-Type is added. The default time limit of 60 seconds carries over.
  auto post = plain.requestWithMethod("POST", "http://h/p", params);
  ASSERT_TRUE(post);
  EXPECT_EQ(post->url, "http://h/p");
  EXPECT_EQ(std::string(post->body.begin(), post->body.end()), "q=a%26b");
  EXPECT_EQ(post->valueForHTTPHeaderField("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_DOUBLE_EQ(post->timeoutInterval, 60);

  // With null parameters there is nothing to encode, so no Content-Type is set at all.
  auto bare = plain.requestWithMethod("POST", "http://h/p", Value());
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->valueForHTTPHeaderField("Content-Type"));

  JSONRequestSerializer json;
  auto jr = json.requestWithMethod("PUT", "http://h/p", Value(Dict{{"n", Value(1)}, {"s", Value("é")}}));
  ASSERT_TRUE(jr);
  EXPECT_EQ(std::string(jr->body.begin(), jr->body.end()), R"({"n":1,"s":"é"})");
  EXPECT_EQ(jr->valueForHTTPHeaderField("Content-Type"), "application/json");
}

TEST(RequestSerializer, RefusesWhatItCannotEncode) {
  JSONRequestSerializer json;
  OptionalError error;
  // JSON has no form for bytes, so the serialiser answers nothing and fills `error` with an error
  // in the Cocoa domain.
  EXPECT_FALSE(json.requestWithMethod("POST", "http://h/p", Value(Dict{{"b", Value(Bytes{1})}}), &error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain, kCocoaErrorDomain);

  HTTPRequestSerializer plain;
  error.reset();
  // A URL with no scheme fails as a bad URL before any request is made.
  EXPECT_FALSE(plain.requestWithMethod("GET", "no scheme", Value(), &error));
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->is(kURLErrorDomain, kURLErrorBadURL));

  error.reset();
  // A file part that cannot be opened makes the whole request fail, and the error carries the
  // POSIX code from the file system.
  EXPECT_FALSE(plain.multipartFormRequestWithMethod(
      "POST", "http://h/p", Value(), [&](MultipartFormData& form) { form.appendPartWithFileURL("/no/such/file", "file"); },
      &error));
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->is(kPOSIXErrorDomain, ENOENT));
}

TEST(RequestSerializer, ASharedPartIsSentFromItsOwnBytes) {
  auto bytes = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
  // The string is built with an explicit length, so the embedded NUL is kept and the part is 10
  // bytes long.
  const auto shared = std::make_shared<const Bytes>(bytes(std::string("large\0part", 10)));
  // The same form with the part copied and with it shared: the same bytes.
  MultipartFormData copied("B0undary");
  MultipartFormData sharing("B0undary");
  // Both forms get the same parts, except that the copied form gets them as copies and the sharing
  // form as shared pointers. The empty part is given as empty bytes to one form and as nullptr to
  // the other, and both must encode alike.
  for (MultipartFormData* form : {&copied, &sharing}) {
    form->appendPartWithFormData(std::string("F1"), "fileId");
    if (form == &copied) form->appendPartWithFileData(*shared, "file", "a.bin", "");
    if (form == &sharing) form->appendPartWithFileData(shared, "file", "a.bin", "");
    if (form == &copied) form->appendPartWithFileData(Bytes(), "empty", "e.bin", "text/plain");
    if (form == &sharing) form->appendPartWithFileData(nullptr, "empty", "e.bin", "text/plain");
    form->appendPartWithFormData(std::string("after"), "note");
  }
  EXPECT_FALSE(copied.sharesParts());
  EXPECT_TRUE(sharing.sharesParts());
  const Bytes whole = copied.encodedBody();
  EXPECT_TRUE(sharing.encodedBody() == whole);
  const BodyBlocks blocks = std::move(sharing).encodedBlocks();
  Bytes joined;
  for (const auto& b : blocks) joined.insert(joined.end(), b->begin(), b->end());
  EXPECT_TRUE(joined == whole);
  // There are three blocks: the encoded text before the shared part, the part itself, and the text
  // after it. The middle block is the very pointer that was passed in, not a copy.
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[1], shared);

  // Through the serialiser the request's body is those blocks; it gives
  // them back as a request has them, and a plain body as bytes.
  HTTPRequestSerializer plain;
  auto r = plain.multipartFormRequestWithMethod("POST", "http://h/p", Value(Dict{{"fileId", Value("F1")}}),
                                                [&](MultipartFormData& form) {
                                                  form.appendPartWithFileData(shared, "file", "a.bin", "");
                                                });
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->body.empty());
  // Through the serialiser, the form field from the parameters and the shared file part again give
  // three blocks. Block 1 is still the caller's pointer, and `body` stays empty.
  ASSERT_EQ(r->bodyBlocks.size(), 3u);
  EXPECT_EQ(r->bodyBlocks[1], shared);
  URLRequest taken = *r;
  // `takeBody` empties both `body` and `bodyBlocks`, and `putBody` with several blocks gives the
  // same pointers back as `bodyBlocks`.
  const BodyBlocks kept = taken.takeBody();
  EXPECT_TRUE(taken.body.empty() && taken.bodyBlocks.empty());
  taken.putBody(kept);
  EXPECT_EQ(taken.bodyBlocks, r->bodyBlocks);
  URLRequest single("http://h/p", "POST");
  single.body = bytes("plain");
  // A plain body comes out as one block, and putting one block back restores it as `body` and
  // leaves `bodyBlocks` empty.
  const BodyBlocks one = single.takeBody();
  ASSERT_EQ(one.size(), 1u);
  single.putBody(one);
  EXPECT_TRUE(single.body == bytes("plain") && single.bodyBlocks.empty());
}

TEST(RequestSerializer, HeaderValuesCannotInjectLines) {
  HTTPRequestSerializer plain;
  plain.setValue("a\r\nX-Evil: 1", "Cookie");
  // CR and LF are dropped from a header value, so "a\r\nX-Evil: 1" stays on one header line as
  // "aX-Evil: 1".
  EXPECT_EQ(plain.valueForHTTPHeaderField("Cookie"), "aX-Evil: 1");
  plain.setAuthorizationHeaderFieldWithUsername("user", "pass");
  // The username and password are joined and written in the Basic scheme's encoded form.
  EXPECT_EQ(plain.valueForHTTPHeaderField("Authorization"), "Basic dXNlcjpwYXNz");
}

TEST(ResponseSerializer, JSONAcceptsItsContentTypesAndParsesFragments) {
  JSONResponseSerializer json;
  HTTPURLResponse r;
  r.url = "http://h/p";
  r.statusCode = 200;
  // The media type is matched without regard to letter case, and the charset parameter does not
  // stop a match.
  r.headers["Content-Type"] = "Application/JSON; charset=utf-8";
  auto bytes = [](std::string s) { return Bytes(s.begin(), s.end()); };
  OptionalError error;
  // A top-level string is accepted as a JSON fragment.
  EXPECT_EQ(json.responseObjectForResponse(r, bytes("\"x\""), &error), Value("x"));
  EXPECT_FALSE(error);
  // A body of only whitespace gives a null value and no error.
  EXPECT_EQ(json.responseObjectForResponse(r, bytes("  "), &error), Value());
  EXPECT_FALSE(error);
  EXPECT_EQ(json.responseObjectForResponse(r, bytes(R"({"a":[1,2.5,null,true]})"), &error),
            Value(Dict{{"a", Value(List{Value(1), Value(2.5), Value(), Value(true)})}}));
  // 18446744073709551615 (2^64 − 1) does not fit a signed 64-bit integer, so it is kept as a Real
  // instead of overflowing.
  EXPECT_EQ(json.responseObjectForResponse(r, bytes("{\"big\":18446744073709551615}"), &error)["big"].kind(),
            Value::Kind::Real);
}

}  // namespace
}  // namespace platform
