/*
 * Exercises URL parsing, resolution, file URLs, path texts, query dictionaries and percent
 * encoding with gtest, mostly as tables of inputs and expected answers. Malformed-input tests
 * expect nothing for rejected texts and feed every single byte and a byte pattern to parse only to
 * show it returns. The appending test compares URL::appending against parsing the whole text
 * through expectSameAsParsing, with suffixes built so every byte and escape position falls both in
 * the 16-byte blocks and in the tail of the query-character check.
 */
#include "platform/text/url.h"

#include <gtest/gtest.h>

#include "platform/text/percent_encoding.h"

using namespace platform;

TEST(URL, ParsesTheParts) {
  // The scheme is lower-cased while absoluteString keeps "HTTP" and the host keeps its case;
  // "user:pw" is dropped from the host, and path loses the trailing slash that percentEncodedPath
  // keeps.
  auto u = URL::parse("HTTP://user:pw@Example.com:8080/a/b%20c/d.tar.gz/?x=1&y=%E4%B8%AD#top");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme(), "http");
  EXPECT_EQ(u->host(), "Example.com");
  EXPECT_EQ(u->port(), 8080);
  EXPECT_EQ(u->path(), "/a/b c/d.tar.gz");
  EXPECT_EQ(u->percentEncodedPath(), "/a/b%20c/d.tar.gz/");
  EXPECT_EQ(u->query(), "x=1&y=%E4%B8%AD");
  EXPECT_EQ(u->fragment(), "top");
  EXPECT_EQ(u->absoluteString(), "HTTP://user:pw@Example.com:8080/a/b%20c/d.tar.gz/?x=1&y=%E4%B8%AD#top");
  EXPECT_EQ(u->pathComponents(), (std::vector<std::string>{"/", "a", "b c", "d.tar.gz"}));
  EXPECT_EQ(u->lastPathComponent(), "d.tar.gz");
  EXPECT_EQ(u->pathExtension(), "gz");
  EXPECT_FALSE(u->isFileURL());

  auto v6 = URL::parse("http://[::1]/");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->host(), "::1");
  EXPECT_EQ(v6->port(), std::nullopt);
  EXPECT_EQ(v6->path(), "/");
  EXPECT_EQ(v6->query(), std::nullopt);
  EXPECT_EQ(v6->fragment(), std::nullopt);

  auto empties = URL::parse("http://h?#");
  ASSERT_TRUE(empties);
  EXPECT_EQ(empties->path(), "");
  EXPECT_EQ(empties->query(), "");
  EXPECT_EQ(empties->fragment(), "");

  // With no "//" there is no authority, so host is nullopt, while the missing scheme is "".
  auto relative = URL::parse("../a/b.txt");
  ASSERT_TRUE(relative);
  EXPECT_EQ(relative->scheme(), "");
  EXPECT_EQ(relative->host(), std::nullopt);
  EXPECT_EQ(relative->path(), "../a/b.txt");

  // Without "//" everything after the scheme's ':' is the path, '@' included.
  auto mail = URL::parse("mailto:someone@example.com");
  ASSERT_TRUE(mail);
  EXPECT_EQ(mail->scheme(), "mailto");
  EXPECT_EQ(mail->path(), "someone@example.com");
}

TEST(URL, MalformedTextGivesNothing) {
  const char* cases[] = {
      "",
      "http://a b/",
      "http://h/a b",
      "http://\xE4\xB8\xAD.com/",  // non-ASCII
      "http://h/%zz",
      "http://h/%4",
      "http://h:99999/",
      "http://h:123456/",
      "http://h:port/",
      "http://[::1/",
      "http://[zz]/",
      "ht tp://h/",
      "http://h/\"",
      "http://h/<a>",
      "http://h/#a#b",
      "\x01",
  };
  for (const char* c : cases) EXPECT_FALSE(URL::parse(c)) << c;
  // Every single byte, and some byte soup, answer without crashing.
  for (int b = 0; b < 256; ++b) (void)URL::parse(std::string(1, static_cast<char>(b)));
  std::string soup;
  // 37 is odd, so i*37 & 255 visits each byte value once in 256 steps: 1 gives 37, 7 gives 259 &
  // 255 = 3; 512 steps pass over all values twice.
  for (int i = 0; i < 512; ++i) soup += static_cast<char>((i * 37) & 0xFF);
  (void)URL::parse(soup);
  auto base = URL::parse("http://a/b");
  ASSERT_TRUE(base);
  EXPECT_FALSE(URL::parse("a b", *base));
  // "relative/base" parses but has no scheme, so resolving against it gives nothing.
  EXPECT_FALSE(URL::parse("g", *URL::parse("relative/base")));  // a base needs a scheme
}

TEST(URL, ResolvesTheExamplesOfRFC3986Section5_4) {
  auto base = URL::parse("http://a/b/c/d;p?q");
  ASSERT_TRUE(base);
  struct Case {
    const char* reference;
    const char* resolved;
  } cases[] = {
      // 5.4.1 normal examples
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      // 5.4.2 abnormal examples
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http:g"},  // strict parsers
  };
  // Among the rows, "" resolves to the base itself and "http:g" stays as written because
  // resolution is strict.
  for (const auto& c : cases) {
    auto r = URL::parse(c.reference, *base);
    ASSERT_TRUE(r) << c.reference;
    EXPECT_EQ(r->absoluteString(), c.resolved) << c.reference;
  }
}

TEST(URL, FileURLs) {
  // Space, the non-ASCII bytes and '#' are escaped, '#' as %23 so it is not read as a fragment;
  // path() decodes all of them back.
  auto u = URL::fileURL("/tmp/a b/\xE4\xB8\xAD#1.txt");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->absoluteString(), "file:///tmp/a%20b/%E4%B8%AD%231.txt");
  EXPECT_TRUE(u->isFileURL());
  EXPECT_EQ(u->host(), "");
  EXPECT_EQ(u->path(), "/tmp/a b/\xE4\xB8\xAD#1.txt");
  EXPECT_EQ(u->lastPathComponent(), "\xE4\xB8\xAD#1.txt");
  EXPECT_EQ(u->pathExtension(), "txt");
  EXPECT_EQ(URL::fileURL("/data/")->absoluteString(), "file:///data/");
  EXPECT_FALSE(URL::fileURL(""));
  // A relative path is made absolute from the current folder, so only its end is predictable.
  EXPECT_TRUE(URL::fileURL("relative.txt")->path().ends_with("/relative.txt"));
  // Escapes that do not decode as UTF-8 give an empty path.
  EXPECT_EQ(URL::parse("file:///a%FF")->path(), "");
}

TEST(URL, PathTexts) {
  struct Case {
    const char* path;
    std::vector<std::string> components;
    const char* last;
    const char* extension;
    const char* folder;
  } cases[] = {
      {"/a/b.tar.gz", {"/", "a", "b.tar.gz"}, "b.tar.gz", "gz", "/a"},
      {"a//b/", {"a", "b"}, "b", "", "a"},
      {"/", {"/"}, "/", "", "/"},
      {"", {}, "", "", ""},
      {"photo.JPG", {"photo.JPG"}, "photo.JPG", "JPG", ""},
      {"/x/.profile", {"/", "x", ".profile"}, ".profile", "", "/x"},
      {"/x/name.", {"/", "x", "name."}, "name.", "", "/x"},
      {"/dir.d/file", {"/", "dir.d", "file"}, "file", "", "/dir.d"},
      {"/top", {"/", "top"}, "top", "", "/"},
      {"/a/b/c", {"/", "a", "b", "c"}, "c", "", "/a/b"},
  };
  // Each row checks components, last component, folder and extension together; "/top" has folder
  // "/", "a//b/" loses its empty pieces, and "photo.JPG" keeps its extension's case.
  for (const auto& c : cases) {
    EXPECT_EQ(pathComponents(c.path), c.components) << c.path;
    EXPECT_EQ(lastPathComponent(c.path), c.last) << c.path;
    EXPECT_EQ(deletingLastPathComponent(c.path), c.folder) << c.path;
    EXPECT_EQ(pathExtension(c.path), c.extension) << c.path;
  }
}

TEST(URL, QueryDictionary) {
  // Traced: a=2 replaces a=1; b= and c map to null; d=x=y has three parts, f=%FF an undecodable
  // value and %FF=1 an undecodable key, so all three are skipped; in g the '+' stays and %2B
  // decodes to '+'.
  auto d = queryDictionary("a=1&b=&c&d=x=y&a=2&e=%E4%B8%AD&f=%FF&%FF=1&g=a+b%2Bc");
  ASSERT_TRUE(d);
  Dict expected{{"a", Value("2")},         {"b", Value()}, {"c", Value()},
                {"e", Value("\xE4\xB8\xAD")}, {"g", Value("a+b+c")}};
  EXPECT_EQ(*d, expected);
  EXPECT_FALSE(queryDictionary(""));
  // The only piece is skipped, so nothing is taken; "%zz" fails the same way through its key.
  EXPECT_FALSE(queryDictionary("x=y=z"));
  EXPECT_FALSE(queryDictionary("%zz"));
  EXPECT_EQ(queryDictionary("only"), (Dict{{"only", Value()}}));
}

TEST(URL, AppendsADictionaryAsAQuery) {
  // The output lists k, n, q, the dictionary's order rather than the order written; the null k
  // appears bare and 3 becomes "3".
  Dict parameters{{"q", Value("a b&c=\xE4\xB8\xAD")}, {"n", Value(3)}, {"k", Value()}};
  // The pairs go before "#frag", and the value's space, '&' and '=' are escaped so they stay
  // inside it.
  EXPECT_EQ(URL::parse("http://h/p#frag")->appendingQuery(parameters).absoluteString(),
            "http://h/p?k&n=3&q=a%20b%26c%3D%E4%B8%AD#frag");
  EXPECT_EQ(URL::parse("http://h/p?x=1")->appendingQuery(parameters).absoluteString(),
            "http://h/p?x=1&k&n=3&q=a%20b%26c%3D%E4%B8%AD");
  // An existing empty query takes the pairs without a leading '&'.
  EXPECT_EQ(URL::parse("http://h/p?")->appendingQuery({{"a", Value("1")}}).absoluteString(), "http://h/p?a=1");
  EXPECT_EQ(URL::parse("http://h/p")->appendingQuery({}).absoluteString(), "http://h/p");
  // Decoding the built query recovers the original value, escapes and non-ASCII bytes included.
  auto round = queryDictionary(*URL::parse("http://h/")->appendingQuery(parameters).query());
  ASSERT_TRUE(round);
  EXPECT_EQ((*round)["q"], Value("a b&c=\xE4\xB8\xAD"));
}

// Appending text answers what parsing the whole text answers, with the same parts.
void expectSameAsParsing(const URL& base, const std::string& suffix) {
  // The trace labels each failure with the base and suffix that caused it.
  SCOPED_TRACE("base \"" + base.absoluteString() + "\", suffix \"" + suffix + "\"");
  const auto appended = base.appending(suffix);
  const auto parsed = URL::parse(base.absoluteString() + suffix);
  // ASSERT_EQ returns from this helper only, so the callers' loops go on to the next case.
  ASSERT_EQ(appended.has_value(), parsed.has_value());
  if (!parsed) return;
  EXPECT_EQ(appended->absoluteString(), parsed->absoluteString());
  EXPECT_EQ(appended->scheme(), parsed->scheme());
  EXPECT_EQ(appended->host(), parsed->host());
  EXPECT_EQ(appended->port(), parsed->port());
  EXPECT_EQ(appended->percentEncodedPath(), parsed->percentEncodedPath());
  EXPECT_EQ(appended->query(), parsed->query());
  EXPECT_EQ(appended->fragment(), parsed->fragment());
}

TEST(URL, AppendingTextAnswersAsParsingTheWholeText) {
  // Bases cover a query, a fragment, a fragment holding '?', no path, an empty port, no authority,
  // no scheme, an IPv6 host and an empty query.
  const char* bases[] = {"cv://api/request", "http://h/p?x=1", "http://h/p#frag", "http://h/p?x#f?g", "http://h",
                         "http://h:", "mailto:x", "rel/path", "noscheme", "http://[::1]", "http://h/p?"};
  // Suffixes mix texts that pass the query-character check with ones that fail it (broken escapes,
  // a space, '#', brackets, DEL, non-ASCII bytes) and ones that open no query.
  const char* suffixes[] = {"",        "?a=1&b=%E4%B8%AD", "&a=1",     "?",          "&",       "?a=b:c/d?e@f",
                            "?a=%zz",  "?a=%4",            "?a=%",     "?a b",       "?a#b",    "?a=[1]",
                            "?a=\x7f", "?\xe4\xb8\xad", "/more?a=1", "#frag",      ":x",      "?a=1&%41=%6a",
                            "?-._~!$&'()*+,;=:@/?"};
  for (const char* b : bases)
    for (const char* suffix : suffixes) expectSameAsParsing(*URL::parse(b), suffix);
  // Every byte at every place of a long suffix, around the 16-byte blocks
  // the check reads and in its tail.
  const URL base = *URL::parse("cv://api/request");
  // Position 0 keeps '?', so each suffix opens a query. With 40 bytes the check reads blocks at 0
  // and 16, since 32 + 18 exceeds 40, and offsets 32 to 39 go through its byte loop.
  for (int byte = 1; byte < 256; ++byte)
    for (std::size_t at = 1; at < 40; ++at) {
      std::string suffix = "?k=%E5%80%BC%20a%20b%26c-d_e.f~g%2Fhijkl";  // 40 bytes
      suffix[at] = static_cast<char>(byte);
      expectSameAsParsing(base, suffix);
    }
  // An escape at every place, whole, across a block's end, or cut at the end.
  for (std::size_t length = 18; length <= 40; ++length)
    for (std::size_t at = 1; at < length; ++at) {
      std::string suffix = "?" + std::string(length - 1, 'a');
      suffix.replace(at, 3, "%4A").resize(length);
      expectSameAsParsing(base, suffix);
    }
}

// Columns: the input, then its escape with the query-value, form-value, path-segment and legacy
// sets; only the form set turns space into '+', keeps '*' and escapes '~'.
TEST(PercentEncoding, EachNamedSetAsATable) {
  // The path set is the path-segment set and "/".
  struct Case {
    const char* text;
    const char* query;
    const char* form;
    const char* path;
    const char* legacy;
  } cases[] = {
      {"aZ09", "aZ09", "aZ09", "aZ09", "aZ09"},
      {" ", "%20", "+", "%20", "%20"},
      {"!", "%21", "%21", "!", "!"},
      {"\"", "%22", "%22", "%22", "%22"},
      {"#", "%23", "%23", "%23", "%23"},
      {"$", "%24", "%24", "$", "$"},
      {"%", "%25", "%25", "%25", "%25"},
      {"&", "%26", "%26", "&", "&"},
      {"'", "%27", "%27", "'", "'"},
      {"(", "%28", "%28", "(", "("},
      {")", "%29", "%29", ")", ")"},
      {"*", "%2A", "*", "*", "*"},
      {"+", "%2B", "%2B", "+", "+"},
      {",", "%2C", "%2C", ",", ","},
      {"-", "-", "-", "-", "-"},
      {".", ".", ".", ".", "."},
      {"/", "/", "%2F", "%2F", "/"},
      {":", "%3A", "%3A", ":", ":"},
      {";", "%3B", "%3B", ";", ";"},
      {"<", "%3C", "%3C", "%3C", "%3C"},
      {"=", "%3D", "%3D", "=", "="},
      {">", "%3E", "%3E", "%3E", "%3E"},
      {"?", "%3F", "%3F", "%3F", "?"},
      {"@", "%40", "%40", "@", "@"},
      {"[", "%5B", "%5B", "%5B", "%5B"},
      {"\\", "%5C", "%5C", "%5C", "%5C"},
      {"]", "%5D", "%5D", "%5D", "%5D"},
      {"^", "%5E", "%5E", "%5E", "%5E"},
      {"_", "_", "_", "_", "_"},
      {"`", "%60", "%60", "%60", "%60"},
      {"{", "%7B", "%7B", "%7B", "%7B"},
      {"|", "%7C", "%7C", "%7C", "%7C"},
      {"}", "%7D", "%7D", "%7D", "%7D"},
      {"~", "~", "%7E", "~", "~"},
      {"\t\x7F", "%09%7F", "%09%7F", "%09%7F", "%09%7F"},
      {"\xE4\xB8\xAD", "%E4%B8%AD", "%E4%B8%AD", "%E4%B8%AD", "%E4%B8%AD"},
      {"\xFF", "%FF", "%FF", "%FF", "%FF"},  // invalid UTF-8 is escaped byte by byte
  };
  for (const auto& c : cases) {
    EXPECT_EQ(percentEscape(c.text, PercentEscapeSet::queryValue()), c.query) << c.text;
    EXPECT_EQ(percentEscape(c.text, PercentEscapeSet::formValue()), c.form) << c.text;
    EXPECT_EQ(percentEscape(c.text, PercentEscapeSet::pathSegment()), c.path) << c.text;
    // The path set matches the path-segment column except that '/' stays unescaped.
    EXPECT_EQ(percentEscape(c.text, PercentEscapeSet::path()), std::string_view(c.text) == "/" ? "/" : c.path);
    EXPECT_EQ(percentEscape(c.text, PercentEscapeSet::legacy()), c.legacy) << c.text;
  }
  // A variant: the legacy set, then the reserved characters too.
  EXPECT_EQ(percentEscape("a:b&c~%", PercentEscapeSet::legacy().removing("!#$&'()*+,/:;=?@[]")), "a%3Ab%26c~%25");
  // adding lets a space through unescaped.
  EXPECT_EQ(percentEscape("a b", PercentEscapeSet::queryValue().adding(" ")), "a b");
}

TEST(PercentEncoding, DecodingAnswersNothingForBadEscapesOrInvalidUTF8) {
  struct Case {
    const char* text;
    std::optional<std::string> decoded;
  } cases[] = {
      {"a%20b", "a b"},
      {"%E4%B8%AD", "\xE4\xB8\xAD"},
      {"%e4%b8%ad", "\xE4\xB8\xAD"},
      {"a+b", "a+b"},
      {"", ""},
      {"%FF", std::nullopt},
      {"%E4%B8", std::nullopt},
      {"%", std::nullopt},
      {"%2", std::nullopt},
      {"%zz", std::nullopt},
      {"100%", std::nullopt},
  };
  // A '%' without two hex digits, or bytes that are not valid UTF-8 such as those of "%E4%B8",
  // give nothing; lower-case hex digits are accepted and '+' is left alone.
  for (const auto& c : cases) EXPECT_EQ(percentDecode(c.text), c.decoded) << c.text;
  // With the second argument true, '+' becomes a space while %2B still gives '+'.
  EXPECT_EQ(percentDecode("a+b%2B", true), "a b+");
}
