// Request and response serialisers of the HTTP client.
//
// Request serialisers turn a method, a URL and a parameter dictionary into a
// `URLRequest`, adding the header fields kept on the serialiser (a Cookie or
// Authorization set once goes with every later request made through it) and
// its time limit:
//   - `HTTPRequestSerializer` (the plain one): for the methods in
//     `HTTPMethodsEncodingParametersInURI` ("GET", "HEAD", "DELETE") the
//     parameters go into the query (appended with "&" when the URL has one);
//     for the others they become a form body with Content-Type
//     "application/x-www-form-urlencoded" (unless the request
//     already has a Content-Type). See url_request.h for the encoding.
//   - `JSONRequestSerializer`: as the plain one for query methods; otherwise
//     the body is the compact JSON of the parameters with Content-Type
//     "application/json" (unless set).
//   - `multipartFormRequest`: a "multipart/form-data" body with a fresh
//     boundary: the parameters as form fields, then the parts that the
//     construction block appends (files, data, parts with own headers). A
//     part of shared bytes is not copied: the request's body is then blocks
//     (`bodyBlocks`), the shared bytes one of them.
//
// Response serialisers validate an answer and turn its body into an object:
//   - `HTTPResponseSerializer` (the raw one) answers the body as Bytes;
//   - `JSONResponseSerializer` parses the body as JSON (fragments allowed) into
//     a Value; an empty or all-blank body gives null. Its acceptable content
//     types are "application/json", "text/json" and "text/javascript"
//     (settable).
// Validation: a status outside `acceptableStatusCodes` (default 200-299) fails
// with NSURLErrorDomain -1011 (bad server response, "Request failed: <status
// text> (<code>)"); a non-empty body whose MIME type is not acceptable fails
// with NSURLErrorDomain -1016 ("Request failed: unacceptable content-type:
// <type>"); a body that is not JSON fails with domain "NSCocoaErrorDomain" code
// 3840 and the parser's message. Each error's user info holds the failing URL
// under "NSErrorFailingURLKey" and, for validation failures, the status code
// under "HTTPStatusCode".
//
// Threads: every call from any thread; settings are guarded. Serialisers are
// shared (`std::shared_ptr`) between a client and the operations it makes.
// Failure: a parameter value that JSON cannot hold (bytes, dates, objects), a
// file part that cannot be read, or a URL that is not absolute gives no request
// and fills `error` (domain "NSCocoaErrorDomain" 3840 for JSON, the POSIX
// domain for files, NSURLErrorDomain -1000 for URLs).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/guarded.h"
#include "platform/core/url_error.h"
#include "platform/core/value.h"
#include "platform/http/url_request.h"

namespace platform {

// The user-info key of the status code of a refused answer.
inline constexpr const char* kHTTPStatusCodeErrorKey = "HTTPStatusCode";

// Body of a multipart request, filled by the construction block.
class MultipartFormData {
 public:
  explicit MultipartFormData(std::string boundary);

  // A file part: its bytes, name, file name (default: the file's last path
  // component) and MIME type (default: "application/octet-stream"). False, with
  // `error`, when the file cannot be read.
  bool appendPartWithFileURL(const std::string& path, const std::string& name, const std::string& fileName = {},
                             const std::string& mimeType = {}, OptionalError* error = nullptr);
  void appendPartWithFileData(const Bytes& data, const std::string& name, const std::string& fileName,
                              const std::string& mimeType);
  // The same, with bytes that the body shares rather than copies (none: an
  // empty part).
  void appendPartWithFileData(std::shared_ptr<const Bytes> data, const std::string& name, const std::string& fileName,
                              const std::string& mimeType);
  // A plain form field.
  void appendPartWithFormData(const Bytes& data, const std::string& name);
  void appendPartWithFormData(const std::string& text, const std::string& name);
  // A part with its own header fields.
  void appendPartWithHeaders(const HeaderMap& headers, const Bytes& body);

  const std::string& boundary() const { return boundary_; }
  // The first failure of an append (a request is not built with a missing part).
  const OptionalError& error() const { return error_; }
  // The encoded body, ending with the closing boundary (taken over from a
  // form that is no longer needed, so a large part is not copied again).
  Bytes encodedBody() const&;
  Bytes encodedBody() &&;
  // The encoded body as blocks: the shared parts as they were given, the
  // bytes between them in blocks of their own.
  BodyBlocks encodedBlocks() &&;
  // Whether a part's bytes are shared.
  bool sharesParts() const { return !blocks_.empty(); }

 private:
  std::string partHead(const HeaderMap& headers) const;
  std::string boundary_;
  BodyBlocks blocks_;  // the body before `body_`, when a part is shared
  Bytes body_;
  OptionalError error_;
};

class HTTPRequestSerializer {
 public:
  HTTPRequestSerializer();
  virtual ~HTTPRequestSerializer() = default;

  // Header fields added to every request; no value removes the field.
  void setValue(std::optional<std::string> value, const std::string& field);
  std::optional<std::string> valueForHTTPHeaderField(std::string_view field) const;
  HeaderMap HTTPRequestHeaders() const;
  // "Authorization: Basic ..." from a user name and password.
  void setAuthorizationHeaderFieldWithUsername(const std::string& username, const std::string& password);
  void clearAuthorizationHeader();

  // Time limit of new requests (seconds; default 60).
  double timeoutInterval() const;
  void setTimeoutInterval(double seconds);

  std::set<std::string> HTTPMethodsEncodingParametersInURI() const;
  void setHTTPMethodsEncodingParametersInURI(std::set<std::string> methods);

  // A request for `method` and the absolute `URLString` with the parameters
  // (a Dict, or null for none) encoded.
  std::optional<URLRequest> requestWithMethod(const std::string& method, const std::string& URLString,
                                              const Value& parameters, OptionalError* error = nullptr) const;
  // A multipart request; the block appends the parts after the parameters.
  // None, with the part's error, when a file part could not be read.
  std::optional<URLRequest> multipartFormRequestWithMethod(
      const std::string& method, const std::string& URLString, const Value& parameters,
      const std::function<void(MultipartFormData&)>& constructingBody, OptionalError* error = nullptr) const;
  // Adds the kept header fields (where the request lacks them) and encodes the
  // parameters into `request`.
  virtual std::optional<URLRequest> requestBySerializingRequest(const URLRequest& request, const Value& parameters,
                                                                OptionalError* error = nullptr) const;

 protected:
  // Adds kept headers and the query form of `parameters` for query methods;
  // answers true when the parameters were placed in the URL.
  bool applyHeadersAndQuery(URLRequest& request, const Value& parameters) const;

 private:
  struct Settings {
    HeaderMap headers;
    double timeoutInterval = 60;
    std::set<std::string> queryMethods{"GET", "HEAD", "DELETE"};
  };
  Guarded<Settings> settings_;
};

class JSONRequestSerializer : public HTTPRequestSerializer {
 public:
  std::optional<URLRequest> requestBySerializingRequest(const URLRequest& request, const Value& parameters,
                                                        OptionalError* error = nullptr) const override;
};

// A set of acceptable status codes, from ranges.
class StatusCodeSet {
 public:
  StatusCodeSet() = default;
  StatusCodeSet(long first, long last) { addRange(first, last); }
  static StatusCodeSet successful() { return {200, 299}; }
  StatusCodeSet& addRange(long first, long last);
  StatusCodeSet& add(long code) { return addRange(code, code); }
  bool contains(long code) const;
  bool empty() const { return ranges_.empty(); }

 private:
  std::vector<std::pair<long, long>> ranges_;
};

class HTTPResponseSerializer {
 public:
  HTTPResponseSerializer() = default;
  virtual ~HTTPResponseSerializer() = default;

  StatusCodeSet acceptableStatusCodes() const;
  void setAcceptableStatusCodes(StatusCodeSet codes);
  // None: any content type is accepted.
  std::optional<std::set<std::string>> acceptableContentTypes() const;
  void setAcceptableContentTypes(std::optional<std::set<std::string>> types);

  // True when the answer passes the checks above (with `statusCodes` in place
  // of the serialiser's own when given); else false with `error`.
  virtual bool validateResponse(const HTTPURLResponse& response, const Bytes& data, OptionalError* error,
                                const std::optional<StatusCodeSet>& statusCodes = std::nullopt) const;
  // The object of a valid answer; the raw serialiser answers the bytes.
  virtual Value responseObjectForResponse(const HTTPURLResponse& response, const Bytes& data, OptionalError* error,
                                          const std::optional<StatusCodeSet>& statusCodes = std::nullopt) const;

 private:
  struct Settings {
    StatusCodeSet statusCodes = StatusCodeSet::successful();
    std::optional<std::set<std::string>> contentTypes;
  };
  Guarded<Settings> settings_;
};

class JSONResponseSerializer : public HTTPResponseSerializer {
 public:
  JSONResponseSerializer();
  Value responseObjectForResponse(const HTTPURLResponse& response, const Bytes& data, OptionalError* error,
                                  const std::optional<StatusCodeSet>& statusCodes = std::nullopt) const override;
};

// JSON text of a Value (compact, keys in order); none, with `error`, for a
// value JSON cannot hold.
std::optional<std::string> JSONStringFromValue(const Value& value, OptionalError* error = nullptr);
// The Value of a JSON text (fragments allowed; integers stay integers); none,
// with `error` ("NSCocoaErrorDomain" 3840), when the text is not JSON.
std::optional<Value> valueFromJSONData(std::string_view text, OptionalError* error = nullptr);

}  // namespace platform
