/*
 * Parses the forgotten-password XML reply inside the constructor, with the object as its own
 * parser delegate. A known element's start arms currentElement_, characters gather in text_, and
 * the element's end stores them. The document's end then turns anything but a success into an
 * error.
 */
#include "print/Networking/GLWForgotPasswordResponse.h"

#include <strings.h>

#include <cstdlib>

#include "print/Networking/GLWOAuth2.h"

using platform::Value;

namespace {

// Only the first non-space character counts. " yes" and "17" are true; "0", "false", "no" and
// all-space text are false.
bool truthOf(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  if (i == text.size()) return false;
  const char c = text[i];
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

}  // namespace

GLWForgotPasswordResponse::GLWForgotPasswordResponse(const platform::Bytes& xml) {
  platform::XMLParser parser(xml);
  parser.setDelegate(this);
  parser.parse();
}

void GLWForgotPasswordResponse::didStartElement(platform::XMLParser&, const std::string& name,
                                                const platform::XMLAttributes&) {
  // Both are reset at every start tag, so only the innermost element's text is kept.
  text_.clear();
  currentElement_.reset();
  for (const char* known : {"success", "errorcode", "errormessage", "faultcode", "faultstring", "errorid"}) {
    // A case-insensitive match stores the canonical lowercase name, so "ErrorCode" is filed under
    // "errorcode".
    if (strcasecmp(name.c_str(), known) == 0) {
      currentElement_ = known;
      break;
    }
  }
}

void GLWForgotPasswordResponse::foundCharacters(platform::XMLParser&, const std::string& text) { text_ += text; }

void GLWForgotPasswordResponse::didEndElement(platform::XMLParser&, const std::string&) {
  // Empty elements change nothing; a later element with the same name overwrites an earlier one.
  if (currentElement_ && !text_.empty()) {
    if (*currentElement_ == "success")
      status_ = truthOf(text_);
    else
      errorDetails_[*currentElement_] = Value(text_);
  }
  currentElement_.reset();
  text_.clear();
}

void GLWForgotPasswordResponse::parserDidEndDocument(platform::XMLParser&) {
  parsingComplete_ = true;
  // A parse error already recorded is kept rather than replaced.
  if (status_ || error_) return;
  std::string domain = kGLWPublisherAuthDomain;
  if (auto it = errorDetails_.find("faultstring"); it != errorDetails_.end()) domain = it->second.text();
  std::int64_t code = 0;
  if (auto it = errorDetails_.find("faultcode"); it != errorDetails_.end())
    code = std::strtoll(it->second.text().c_str(), nullptr, 10);
  error_ = platform::Error(domain, code, Value(errorDetails_));
}

void GLWForgotPasswordResponse::parseErrorOccurred(platform::XMLParser&, const platform::Error& error) {
  error_ = error;
}
