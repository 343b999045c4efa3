/*
 * Runs one expat parse over the parser's bytes and turns expat's callbacks into delegate events.
 * parse builds a Run that holds the expat handle and the first error of our own, and registers
 * Run's static handlers with that Run as user data. It feeds the bytes in kBufferSize pieces
 * followed by an empty final call, then either stores one error or reports the end of the
 * document. Handlers copy the current line and column into the owner before each event and return
 * at once after a stop, so no element or text event follows the error. Entity declarations and
 * skipped entities halt the parse, and external entities are refused.
 */
#include "platform/foundation/xml_parser.h"

#include <expat.h>

#include <algorithm>
#include <memory>

namespace platform {

struct XMLParser::Run {
  XMLParser& owner;
  XML_Parser expat = nullptr;
  // An error of our own (entity declared, aborted) that stopped expat.
  OptionalError stop;

  explicit Run(XMLParser& o) : owner(o) {}

  XMLParserDelegate* delegate() const { return owner.delegate_; }
  bool stopped() const { return stop.has_value(); }

  void updatePosition() {
    owner.line_ = static_cast<long>(XML_GetCurrentLineNumber(expat));
    owner.column_ = static_cast<long>(XML_GetCurrentColumnNumber(expat));
  }

  Error makeError(std::int64_t code, const std::string& description) const {
    Dict info{{kLocalizedDescriptionKey, Value(description)},
              {kXMLParserLineKey, Value(static_cast<std::int64_t>(owner.line_))},
              {kXMLParserColumnKey, Value(static_cast<std::int64_t>(owner.column_))}};
    return Error(kXMLParserErrorDomain, code, Value(std::move(info)));
  }

  // Stops expat with an error of ours (the first one counts).
  void halt(std::int64_t code, const std::string& description) {
    // The first error wins: a later halt keeps the earlier error and its position.
    if (stopped()) return;
    updatePosition();
    stop = makeError(code, description);
    // XML_FALSE makes the stop final, so XML_Parse then fails and parse takes this stored error
    // instead of expat's own code.
    XML_StopParser(expat, XML_FALSE);
  }

  // After each callback: the delegate may have asked to stop.
  void checkAbort() {
    if (owner.aborted_) halt(kXMLParserDelegateAbortedError, "the parse was aborted");
  }

  static Run& of(void* userData) { return *static_cast<Run*>(userData); }

  static void onStart(void* userData, const XML_Char* name, const XML_Char** attributes) {
    Run& run = of(userData);
    if (run.stopped()) return;
    run.updatePosition();
    XMLAttributes list;
    // expat passes the attributes as a null-terminated array of name and value pairs, so the walk
    // steps by two; a missing value becomes an empty string.
    for (const XML_Char** a = attributes; a && a[0]; a += 2) list.emplace_back(a[0], a[1] ? a[1] : "");
    if (auto* d = run.delegate()) d->didStartElement(run.owner, name, list);
    run.checkAbort();
  }

  static void onEnd(void* userData, const XML_Char* name) {
    Run& run = of(userData);
    if (run.stopped()) return;
    run.updatePosition();
    if (auto* d = run.delegate()) d->didEndElement(run.owner, name);
    run.checkAbort();
  }

  static void onCharacters(void* userData, const XML_Char* text, int length) {
    Run& run = of(userData);
    // Empty pieces are dropped, so the delegate never receives an empty string.
    if (run.stopped() || length <= 0) return;
    run.updatePosition();
    if (auto* d = run.delegate()) d->foundCharacters(run.owner, std::string(text, static_cast<std::size_t>(length)));
    run.checkAbort();
  }

  static void onEntityDeclaration(void* userData, const XML_Char* name, int, const XML_Char*, int, const XML_Char*,
                                  const XML_Char*, const XML_Char*, const XML_Char*) {
    of(userData).halt(kXMLParserEntityDeclaredError,
                      std::string("a document that declares entities is refused (entity \"") + (name ? name : "") +
                          "\")");
  }

  static void onSkippedEntity(void* userData, const XML_Char* name, int) {
    of(userData).halt(kXMLParserEntityDeclaredError,
                      std::string("entities are not expanded (reference to \"") + (name ? name : "") + "\")");
  }

  // Never reads an external entity: refusing stops the parse with expat's
  // "error in processing external entity reference".
  static int onExternalEntity(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
    return XML_STATUS_ERROR;
  }
};

XMLParser::XMLParser(Bytes data) : data_(std::move(data)) {}

XMLParser::XMLParser(std::string_view text) : data_(text.begin(), text.end()) {}

bool XMLParser::parse() {
  // A second call returns the first result without parsing again; the error from the first call
  // stays in error_.
  if (parsed_) return !error_;
  parsed_ = true;
  Run run(*this);
  // Held by a unique_ptr so that XML_ParserFree runs on every return path.
  std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> expat(XML_ParserCreate(nullptr),
                                                                                   &XML_ParserFree);
  if (!expat) {
    // Built without makeError, so this error has no line or column attached.
    error_ = Error(kXMLParserErrorDomain, XML_ERROR_NO_MEMORY, std::string("the XML reader could not be made"));
    if (delegate_) delegate_->parseErrorOccurred(*this, *error_);
    return false;
  }
  run.expat = expat.get();
  XML_SetUserData(run.expat, &run);
  XML_SetElementHandler(run.expat, &Run::onStart, &Run::onEnd);
  XML_SetCharacterDataHandler(run.expat, &Run::onCharacters);
  XML_SetEntityDeclHandler(run.expat, &Run::onEntityDeclaration);
  XML_SetSkippedEntityHandler(run.expat, &Run::onSkippedEntity);
  XML_SetExternalEntityRefHandler(run.expat, &Run::onExternalEntity);
  // Parameter entities and the external subset are never read, so a DOCTYPE that points at an
  // outside file cannot bring declarations in.
  XML_SetParamEntityParsing(run.expat, XML_PARAM_ENTITY_PARSING_NEVER);

  if (delegate_) delegate_->parserDidStartDocument(*this);
  // The delegate may abort in parserDidStartDocument; the feeding loop is then skipped entirely.
  if (aborted_) run.halt(kXMLParserDelegateAbortedError, "the parse was aborted");

  // Every piece, then the end of the input on its own (as a reader fed from
  // a stream does), so that the pieces of character data do not depend on
  // which piece is the last.
  std::size_t offset = 0;
  bool failed = run.stopped();
  while (!failed) {
    // For example, 100000 bytes go in as 65516, then 34484, then a 0-byte final call; empty data
    // goes straight to the final call.
    const std::size_t piece = std::min(kBufferSize, data_.size() - offset);
    const bool last = piece == 0;
    const auto* bytes = last ? nullptr : reinterpret_cast<const char*>(data_.data() + offset);
    // A stop from a handler also makes XML_Parse fail, so failed covers both expat's errors and
    // ours.
    if (XML_Parse(run.expat, bytes, static_cast<int>(piece), last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
      failed = true;
      break;
    }
    offset += piece;
    if (last) break;
  }

  if (failed || run.stopped()) {
    // Our own error comes first, because after a stop expat would only report that the parse was
    // aborted.
    if (run.stop) {
      error_ = run.stop;
    } else {
      const XML_Error code = XML_GetErrorCode(run.expat);
      run.updatePosition();
      const XML_LChar* text = XML_ErrorString(code);
      error_ = run.makeError(code, text ? std::string(text) : std::string("XML error"));
    }
    if (delegate_) delegate_->parseErrorOccurred(*this, *error_);
    return false;
  }
  // Leaves the position at the end of the document for lineNumber after a successful parse.
  run.updatePosition();
  if (delegate_) delegate_->parserDidEndDocument(*this);
  return true;
}

}  // namespace platform
