/*
 * Tests of XMLParser that mostly compare its events with those the Python SAX script sax_events.py
 * in the fixture folder prints for the same file. Lister writes each delegate call as one text
 * line in that script's form, with control characters escaped, and listEvents runs a fresh parser
 * over the bytes to collect those lines. The cases cover the fixture files, character data that
 * crosses the first kBufferSize boundary, a cut document's error position, the refusal of
 * entities, names as written, abortParsing, and a replay of the fuzz seeds. Fixtures and seeds are
 * found under PLIMBO_SOURCE_DIR, or under the current folder when it is unset.
 */
#include "platform/foundation/xml_parser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/foundation/file_util.h"
#include "platform/foundation/test_support.h"

namespace platform {
namespace {

std::string sourceRoot() {
  const char* root = std::getenv("PLIMBO_SOURCE_DIR");
  return root ? root : ".";
}

std::string fixturePath(const std::string& name) { return sourceRoot() + "/platform/foundation/testdata/xml/" + name; }

// A backslash becomes a doubled backslash so that the other escapes stay unambiguous; newline,
// carriage return and tab become two-character sequences, which keeps each event on one line.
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

// Lists the events one a line, in the oracle's form (testdata/xml/sax_events.py).
class Lister : public XMLParserDelegate {
 public:
  std::string text;
  std::vector<Error> errors;

  void parserDidStartDocument(XMLParser&) override { text += "start-document\n"; }
  void parserDidEndDocument(XMLParser&) override { text += "end-document\n"; }
  void didStartElement(XMLParser&, const std::string& name, const XMLAttributes& attributes) override {
    text += "start " + name;
    for (const auto& [k, v] : attributes) text += " " + k + "=" + escape(v);
    text += "\n";
  }
  void foundCharacters(XMLParser&, const std::string& chars) override { text += "chars " + escape(chars) + "\n"; }
  void didEndElement(XMLParser&, const std::string& name) override { text += "end " + name + "\n"; }
  void parseErrorOccurred(XMLParser& parser, const Error& error) override {
    errors.push_back(error);
    // Records the parser's line at the moment of the error, which the oracle's output must match.
    text += "error line " + std::to_string(parser.lineNumber()) + "\n";
  }
};

std::string listEvents(const Bytes& bytes, Lister& lister) {
  XMLParser parser(bytes);
  parser.setDelegate(&lister);
  // The result is ignored here, because the event text, including any error line, is what gets
  // compared.
  parser.parse();
  return lister.text;
}

std::string oracleEvents(const std::string& path) {
  // The paths are wrapped in single quotes for the shell, and the output is compared verbatim;
  // empty output means python3 did not run.
  return commandOutput("python3 '" + fixturePath("sax_events.py") + "' '" + path + "'");
}

Bytes readBytes(const std::string& path) {
  auto bytes = readFile(path);
  // An unreadable file parses as empty input rather than failing here.
  return bytes ? *bytes : Bytes{};
}

TEST(XMLParserTest, EventsOfTheFixturesEqualPythonSax) {
  // basic: attributes, character and entity references (nul&#108;), CDATA,
  // comments and instructions; crlf: line ends and tabs; truncated and
  // mismatched: errors after the elements already seen.
  for (const char* name : {"basic.xml", "crlf.xml", "truncated.xml", "mismatched.xml"}) {
    SCOPED_TRACE(name);
    const std::string expected = oracleEvents(fixturePath(name));
    ASSERT_FALSE(expected.empty()) << "python3 gave nothing";
    Lister lister;
    EXPECT_EQ(listEvents(readBytes(fixturePath(name)), lister), expected);
  }
}

TEST(XMLParserTest, CharacterDataAcrossTheBufferBoundaryEqualsPythonSax) {
  // A text node runs across the first piece's end, with a three-byte
  // character cut in two there.
  std::string doc = "<doc>\n<pad>";
  while (doc.size() < XMLParser::kBufferSize - 40) doc += "padding text, ";
  doc += "</pad>\n<span>";
  while (doc.size() < XMLParser::kBufferSize - 1) doc += "x";
  doc += "省份城市 and after the boundary</span>\n</doc>\n";
  ASSERT_GT(doc.size(), XMLParser::kBufferSize);

  TemporaryFolder folder;
  const std::string path = folder.path() + "/boundary.xml";
  const Bytes bytes(doc.begin(), doc.end());
  ASSERT_TRUE(writeFileAtomically(path, doc));
  Lister lister;
  const std::string events = listEvents(bytes, lister);
  EXPECT_EQ(events, oracleEvents(path));
  EXPECT_TRUE(lister.errors.empty());
  // The span's text came in more than one piece.
  const auto span = events.find("start span\n");
  const auto end = events.find("end span\n");
  ASSERT_NE(span, std::string::npos);
  std::size_t pieces = 0;
  // Counts the chars lines between the span's start and end events.
  for (auto at = events.find("chars ", span); at != std::string::npos && at < end; at = events.find("chars ", at + 1))
    ++pieces;
  EXPECT_GE(pieces, 2u);
}

TEST(XMLParserTest, ACutDocumentReportsItsLineAfterTheElementsSeen) {
  Lister lister;
  XMLParser parser(std::string_view("<a>\n<b>x</b>\n<c>\n"));
  parser.setDelegate(&lister);
  EXPECT_FALSE(parser.parse());
  EXPECT_EQ(lister.text,
            "start-document\nstart a\nchars \\n\nstart b\nchars x\nend b\nchars \\n\nstart c\nchars \\n\n"
            "error line 4\n");
  ASSERT_TRUE(parser.parserError());
  EXPECT_EQ(parser.parserError()->domain, kXMLParserErrorDomain);
  EXPECT_EQ(parser.parserError()->userInfo.find(kXMLParserLineKey)->intValue(), 4);
  ASSERT_EQ(lister.errors.size(), 1u);
}

TEST(XMLParserTest, EntitiesAreNeitherResolvedNorExpanded) {
  TemporaryFolder folder;
  const std::string secret = folder.path() + "/secret.txt";
  ASSERT_TRUE(writeFileAtomically(secret, "SECRET"));
  const std::string dtd = folder.path() + "/outside.dtd";
  const std::string dtdText = "<!ENTITY x \"SECRET\">";
  ASSERT_TRUE(writeFileAtomically(dtd, dtdText));

  struct Case {
    const char* what;
    std::string doc;
  };
  const std::vector<Case> cases = {
      {"external entity", "<!DOCTYPE r [<!ENTITY x SYSTEM \"file://" + secret + "\">]>\n<r>&x;</r>"},
      {"nested internal entities",
       "<!DOCTYPE r [\n<!ENTITY a \"ha\">\n<!ENTITY b \"&a;&a;&a;&a;\">\n<!ENTITY c \"&b;&b;&b;&b;\">\n]>\n"
       "<r>&c;</r>"},
      {"parameter entity", "<!DOCTYPE r [<!ENTITY % p SYSTEM \"file://" + dtd + "\"> %p;]>\n<r>&x;</r>"},
      {"external subset", "<!DOCTYPE r SYSTEM \"file://" + dtd + "\">\n<r>&x;</r>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Lister lister;
    XMLParser parser(c.doc);
    parser.setDelegate(&lister);
    EXPECT_FALSE(parser.parse());
    ASSERT_TRUE(parser.parserError());
    EXPECT_EQ(parser.parserError()->domain, kXMLParserErrorDomain);
    EXPECT_EQ(lister.text.find("SECRET"), std::string::npos) << lister.text;
    // haha would appear only if the nested entities had been expanded.
    EXPECT_EQ(lister.text.find("haha"), std::string::npos) << lister.text;
    // The parse must end in its error, so no end of document may be listed.
    EXPECT_EQ(lister.text.find("end-document"), std::string::npos);
    EXPECT_EQ(lister.errors.size(), 1u);
  }
  // Declaring an entity is refused at the declaration itself.
  XMLParser declared(cases[1].doc);
  EXPECT_FALSE(declared.parse());
  EXPECT_EQ(declared.parserError()->code, kXMLParserEntityDeclaredError);
  // The document's second line holds the first ENTITY declaration, which is where the parse
  // stopped.
  EXPECT_EQ(declared.lineNumber(), 2);
}

TEST(XMLParserTest, NamesAreReportedAsWrittenAndAbortStops) {
  struct Stopper : XMLParserDelegate {
    std::vector<std::string> names;
    void didStartElement(XMLParser& parser, const std::string& name, const XMLAttributes&) override {
      names.push_back(name);
      // The abort comes from inside the start callback, so after is never reported; Success and
      // success both come through as written.
      if (name == "STOP") parser.abortParsing();
    }
  } stopper;
  XMLParser parser(std::string_view("<Success><success/><STOP/><after/></Success>"));
  parser.setDelegate(&stopper);
  EXPECT_FALSE(parser.parse());
  EXPECT_EQ(stopper.names, (std::vector<std::string>{"Success", "success", "STOP"}));
  EXPECT_EQ(parser.parserError()->code, kXMLParserDelegateAbortedError);
}

// The fuzz target's seeds, replayed: every one ends in a result or an error,
// and an error always has a line.
TEST(XMLParserTest, FuzzSeedsEndInAResultOrAnError) {
  const std::filesystem::path seeds = sourceRoot() + "/fuzz/seeds/xml_parser";
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(seeds)) {
    SCOPED_TRACE(entry.path().string());
    Lister lister;
    XMLParser parser(readBytes(entry.path().string()));
    parser.setDelegate(&lister);
    const bool ok = parser.parse();
    // Success and an error exclude each other: parse answers true exactly when no error is stored.
    EXPECT_EQ(ok, !parser.parserError().has_value());
    if (!ok) {
      EXPECT_EQ(lister.errors.size(), 1u);
      EXPECT_GE(parser.lineNumber(), 1);
    }
    ++count;
  }
  // At least eight seeds must be read, so an empty seed folder cannot pass unnoticed.
  EXPECT_GE(count, 8u);
}

}  // namespace
}  // namespace platform
