// XMLParser: the platform's event-driven XML reader, over expat. The one XML
// reader of the application.
//
//   platform::XMLParser parser(bytes);
//   parser.setDelegate(&handler);
//   bool ok = parser.parse();  // false: parser.parserError() says why
//
// Events, in document order, to the delegate: the start of the document; for
// each element its start (name and attributes in the order written) and end;
// character data in as many pieces as expat hands them (a piece ends at a
// line end, a character or entity reference, a buffer boundary ...), so a
// reader gathers the pieces itself; the end of the document. Names are the
// document's, as written: comparing them (case-sensitively or not) is the
// reader's business. The bytes go to expat in pieces of `kBufferSize`.
//
// Entities: external entities are never resolved (nothing is read or
// fetched), and entities are never expanded: a document that declares any
// entity (general or parameter, internal or external) is refused at the
// declaration with kXMLParserEntityDeclaredError. The five predefined
// entities and character references are plain text and read as such; a
// reference to an undeclared entity is expat's error.
//
// Errors: the first error ends the parse; the delegate hears
// `parseErrorOccurred` once, after every event before it (a document cut
// short reports its error after the elements already seen, and no end of
// document follows). The error's domain is "NSXMLParserErrorDomain", its
// code expat's error number (or one of the codes below), its user info the
// description, the line and the column (kXMLParserLineKey,
// kXMLParserColumnKey). `abortParsing` from inside a callback stops the
// parse with kXMLParserDelegateAbortedError.
//
// Threads: one parser on one thread at a time; distinct parsers anywhere.
// Ownership: the parser keeps a copy of the bytes; the delegate is not owned
// and must outlive `parse`.
// Failure: never throws or crashes on input; `parse` answers false.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/value.h"

namespace platform {

inline constexpr const char* kXMLParserErrorDomain = "NSXMLParserErrorDomain";
inline constexpr const char* kXMLParserLineKey = "NSXMLParserErrorLineNumber";
inline constexpr const char* kXMLParserColumnKey = "NSXMLParserErrorColumn";
// Codes of our own, above expat's numbers.
inline constexpr std::int64_t kXMLParserEntityDeclaredError = 1001;
inline constexpr std::int64_t kXMLParserDelegateAbortedError = 1002;

class XMLParser;

using XMLAttributes = std::vector<std::pair<std::string, std::string>>;

// Every method is optional.
class XMLParserDelegate {
 public:
  virtual ~XMLParserDelegate() = default;
  virtual void parserDidStartDocument(XMLParser& parser) {}
  virtual void parserDidEndDocument(XMLParser& parser) {}
  virtual void didStartElement(XMLParser& parser, const std::string& name, const XMLAttributes& attributes) {}
  virtual void foundCharacters(XMLParser& parser, const std::string& text) {}
  virtual void didEndElement(XMLParser& parser, const std::string& name) {}
  virtual void parseErrorOccurred(XMLParser& parser, const Error& error) {}
};

class XMLParser {
 public:
  // The size of the pieces the bytes go to expat in.
  static constexpr std::size_t kBufferSize = 65516;

  explicit XMLParser(Bytes data);
  explicit XMLParser(std::string_view text);
  XMLParser(const XMLParser&) = delete;
  XMLParser& operator=(const XMLParser&) = delete;

  void setDelegate(XMLParserDelegate* delegate) { delegate_ = delegate; }
  // Reads the whole document once; false on error (see parserError).
  bool parse();
  // From a callback: stops the parse (an error of kXMLParserDelegateAbortedError).
  void abortParsing() { aborted_ = true; }
  const OptionalError& parserError() const { return error_; }
  // Where the parser is (1-based line), in a callback or after an error.
  long lineNumber() const { return line_; }
  long columnNumber() const { return column_; }

 private:
  struct Run;
  Bytes data_;
  XMLParserDelegate* delegate_ = nullptr;
  OptionalError error_;
  bool parsed_ = false;
  bool aborted_ = false;
  long line_ = 0;
  long column_ = 0;
};

}  // namespace platform
