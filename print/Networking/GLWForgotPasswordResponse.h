// GLWForgotPasswordResponse: reads the service's XML reply to a forgotten
// password at once (platform::XMLParser; external entities never resolved).
// "success" (any case) gives `status` (text starting, after white space,
// with Y, y, T, t or 1 to 9 is true); "errorcode", "errormessage",
// "faultcode", "faultstring" and "errorid" go to `errorDetails`. A reply
// that is not a success gives an error whose domain is its "faultstring"
// (kGLWPublisherAuthDomain when it has none), whose code is its "faultcode"
// read as an integer and whose user info is the details; a document that
// does not parse gives the parser's error.
//
// Threads: any; a plain value once built. Failure: the error above, never a
// throw.
#pragma once

#include <optional>
#include <string>

#include "platform/core/error.h"
#include "platform/core/value.h"
#include "platform/foundation/xml_parser.h"

class GLWForgotPasswordResponse : private platform::XMLParserDelegate {
 public:
  explicit GLWForgotPasswordResponse(const platform::Bytes& xml);

  bool status() const { return status_; }
  bool parsingComplete() const { return parsingComplete_; }
  const platform::OptionalError& error() const { return error_; }
  const platform::Dict& errorDetails() const { return errorDetails_; }

 private:
  void parserDidEndDocument(platform::XMLParser& parser) override;
  void didStartElement(platform::XMLParser& parser, const std::string& name,
                       const platform::XMLAttributes& attributes) override;
  void foundCharacters(platform::XMLParser& parser, const std::string& text) override;
  void didEndElement(platform::XMLParser& parser, const std::string& name) override;
  void parseErrorOccurred(platform::XMLParser& parser, const platform::Error& error) override;

  bool status_ = false;
  bool parsingComplete_ = false;
  platform::OptionalError error_;
  platform::Dict errorDetails_;
  std::optional<std::string> currentElement_;
  std::string text_;
};
