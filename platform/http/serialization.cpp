/*
 * Builds HTTP requests from a method, URL and parameters, checks answers and turns their bodies
 * into Values. The plain and JSON request serialisers share applyHeadersAndQuery: kept headers
 * fill fields the request lacks, and query methods get the parameters in the URL; other methods
 * get a form or JSON body. MultipartFormData appends encoded parts to a pending byte buffer, and a
 * shared part splits that buffer into blocks, so the bytes keep their append order. Response
 * serialisers run validateResponse (content type first, then status), and the JSON one then parses
 * the body.
 */
#include "platform/http/serialization.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

#include "platform/foundation/json.h"

namespace platform {
namespace {

std::string randomBoundary() {
  // One generator per thread, seeded once, so no lock is needed; each 64-bit draw is cut to
  // unsigned before printing.
  static thread_local std::mt19937_64 rng(std::random_device{}());
  char buf[40];
  // "Boundary+" and two 8-digit hex groups make 25 characters, well inside the 40-byte buffer.
  std::snprintf(buf, sizeof buf, "Boundary+%08X%08X", static_cast<unsigned>(rng()), static_cast<unsigned>(rng()));
  return buf;
}

// Quoted header parameter: quotes, CR and LF cannot end the value early.
std::string quoteParameter(const std::string& s) {
  // Example: a name a"b becomes a%22b, so it cannot close the quoted parameter early.
  std::string out;
  for (char c : s) {
    if (c == '"') out += "%22";
    else if (c == '\r') out += "%0D";
    else if (c == '\n') out += "%0A";
    else out += c;
  }
  return out;
}

std::string headerSafe(const std::string& s) {
  std::string out;
  // Only CR and LF are dropped, so a value cannot start a header line of its own: "x\r\nY: z"
  // becomes "xY: z".
  for (char c : s) if (c != '\r' && c != '\n') out += c;
  return out;
}

void append(Bytes& b, std::string_view s) { b.insert(b.end(), s.begin(), s.end()); }

// Empty data counts as blank, because the loop never runs.
bool isBlank(const Bytes& data) {
  for (auto c : data)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  return true;
}

}  // namespace

// ---- JSON ----

std::optional<std::string> JSONStringFromValue(const Value& value, OptionalError* error) {
  // Fragments are allowed, so a bare string or number serialises as well as objects and arrays.
  return JSONSerialization::stringWithJSONObject(value, kJSONWritingFragmentsAllowed, error);
}

std::optional<Value> valueFromJSONData(std::string_view text, OptionalError* error) {
  return JSONSerialization::JSONObjectWithString(text, kJSONReadingFragmentsAllowed, error);
}

// ---- Multipart ----

MultipartFormData::MultipartFormData(std::string boundary) : boundary_(std::move(boundary)) {}

// The head is the dash-prefixed boundary line, one line per header and an empty line. The CRLF
// that ends the part's body is added by the caller after the body.
std::string MultipartFormData::partHead(const HeaderMap& headers) const {
  std::string head = "--" + boundary_ + "\r\n";
  for (const auto& [k, v] : headers) head += headerSafe(k) + ": " + headerSafe(v) + "\r\n";
  head += "\r\n";
  return head;
}

void MultipartFormData::appendPartWithHeaders(const HeaderMap& headers, const Bytes& body) {
  const std::string head = partHead(headers);
  // Room for the part and the closing boundary: a large part is copied once.
  body_.reserve(body_.size() + head.size() + body.size() + 2 * boundary_.size() + 16);
  append(body_, head);
  body_.insert(body_.end(), body.begin(), body.end());
  append(body_, "\r\n");
}

namespace {
// An empty mimeType falls back to "application/octet-stream"; both name and file name are quoted.
HeaderMap fileHeaders(const std::string& name, const std::string& fileName, const std::string& mimeType) {
  HeaderMap h;
  h["Content-Disposition"] =
      "form-data; name=\"" + quoteParameter(name) + "\"; filename=\"" + quoteParameter(fileName) + "\"";
  h["Content-Type"] = mimeType.empty() ? "application/octet-stream" : mimeType;
  return h;
}
}  // namespace

void MultipartFormData::appendPartWithFileData(const Bytes& data, const std::string& name, const std::string& fileName,
                                               const std::string& mimeType) {
  appendPartWithHeaders(fileHeaders(name, fileName, mimeType), data);
}

void MultipartFormData::appendPartWithFileData(std::shared_ptr<const Bytes> data, const std::string& name,
                                               const std::string& fileName, const std::string& mimeType) {
  // Null or empty shared bytes take the copying path, so no empty block is stored.
  if (!data || data->empty()) return appendPartWithFileData(Bytes(), name, fileName, mimeType);
  append(body_, partHead(fileHeaders(name, fileName, mimeType)));
  // The pending bytes, this part's head included, become one block and the shared bytes the next.
  // body_ then restarts with the CRLF that closes the shared part, so the output keeps the append
  // order.
  blocks_.push_back(std::make_shared<const Bytes>(std::move(body_)));
  blocks_.push_back(std::move(data));
  body_.assign({'\r', '\n'});
}

bool MultipartFormData::appendPartWithFileURL(const std::string& path, const std::string& name,
                                              const std::string& fileName, const std::string& mimeType,
                                              OptionalError* error) {
  // error_ keeps only the first failure of the form, while the caller's error gets this call's
  // failure.
  auto fail = [&](int e) {
    Error err(kPOSIXErrorDomain, e, "Cannot read file " + path + ": " + std::strerror(e));
    if (!error_) error_ = err;
    if (error) *error = err;
    return false;
  };
  // errno is cleared so a stale value is not reported; ENOENT stands in when the open fails
  // without setting it.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(errno ? errno : ENOENT);
  Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reaching the end of the file is normal; only bad() marks a read error.
  if (in.bad()) return fail(EIO);
  std::string fn = fileName;
  // An empty fileName becomes the last path component: "/tmp/a.png" gives "a.png", and a path
  // without '/' is used whole.
  if (fn.empty()) {
    auto slash = path.rfind('/');
    fn = slash == std::string::npos ? path : path.substr(slash + 1);
  }
  appendPartWithFileData(data, name, fn, mimeType);
  return true;
}

void MultipartFormData::appendPartWithFormData(const Bytes& data, const std::string& name) {
  HeaderMap h;
  h["Content-Disposition"] = "form-data; name=\"" + quoteParameter(name) + "\"";
  appendPartWithHeaders(h, data);
}

void MultipartFormData::appendPartWithFormData(const std::string& text, const std::string& name) {
  appendPartWithFormData(Bytes(text.begin(), text.end()), name);
}

// Concatenates the blocks, the pending bytes and the closing "--boundary--\r\n" into a new buffer,
// leaving the form unchanged, so it can be called again.
Bytes MultipartFormData::encodedBody() const& {
  Bytes out;
  for (const auto& b : blocks_) out.insert(out.end(), b->begin(), b->end());
  out.insert(out.end(), body_.begin(), body_.end());
  append(out, "--" + boundary_ + "--\r\n");
  return out;
}

Bytes MultipartFormData::encodedBody() && {
  // With shared blocks the copying version is used; otherwise the closing delimiter is appended to
  // body_, which is moved out without a copy.
  if (!blocks_.empty()) return encodedBody();
  append(body_, "--" + boundary_ + "--\r\n");
  return std::move(body_);
}

BodyBlocks MultipartFormData::encodedBlocks() && {
  // The closing delimiter goes into the last block; body_ is cleared after the move so the form is
  // left empty.
  append(body_, "--" + boundary_ + "--\r\n");
  blocks_.push_back(std::make_shared<const Bytes>(std::move(body_)));
  body_.clear();
  return std::move(blocks_);
}

// ---- Request serialisers ----

HTTPRequestSerializer::HTTPRequestSerializer() = default;

void HTTPRequestSerializer::setValue(std::optional<std::string> value, const std::string& field) {
  auto settings = settings_.lock();
  // The value loses CR and LF before it is kept; the field name is stored as given.
  if (value) settings->headers.insert_or_assign(field, headerSafe(*value));
  else settings->headers.erase(field);
}

std::optional<std::string> HTTPRequestSerializer::valueForHTTPHeaderField(std::string_view field) const {
  auto settings = settings_.lock();
  auto it = settings->headers.find(field);
  if (it == settings->headers.end()) return std::nullopt;
  return it->second;
}

// Answers a copy, so callers can iterate without holding the settings lock.
HeaderMap HTTPRequestSerializer::HTTPRequestHeaders() const { return settings_.lock()->headers; }

void HTTPRequestSerializer::setAuthorizationHeaderFieldWithUsername(const std::string& username,
                                                                    const std::string& password) {
  // Base64 of "username:password": each group of 3 bytes gives 4 characters, and the missing bytes
  // of a short last group become '='. Example: the 4-byte input "ab:c" makes groups at i=0 and
  // i=3; the second has one byte, giving two table characters and "==", 8 characters in all.
  static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string in = username + ":" + password, out;
  for (size_t i = 0; i < in.size(); i += 3) {
    unsigned n = static_cast<unsigned char>(in[i]) << 16;
    if (i + 1 < in.size()) n |= static_cast<unsigned char>(in[i + 1]) << 8;
    if (i + 2 < in.size()) n |= static_cast<unsigned char>(in[i + 2]);
    out += table[(n >> 18) & 63];
    out += table[(n >> 12) & 63];
    out += i + 1 < in.size() ? table[(n >> 6) & 63] : '=';
    out += i + 2 < in.size() ? table[n & 63] : '=';
  }
  setValue("Basic " + out, "Authorization");
}

void HTTPRequestSerializer::clearAuthorizationHeader() { setValue(std::nullopt, "Authorization"); }

double HTTPRequestSerializer::timeoutInterval() const { return settings_.lock()->timeoutInterval; }
void HTTPRequestSerializer::setTimeoutInterval(double seconds) { settings_.lock()->timeoutInterval = seconds; }

std::set<std::string> HTTPRequestSerializer::HTTPMethodsEncodingParametersInURI() const {
  return settings_.lock()->queryMethods;
}

void HTTPRequestSerializer::setHTTPMethodsEncodingParametersInURI(std::set<std::string> methods) {
  settings_.lock()->queryMethods = std::move(methods);
}

std::optional<URLRequest> HTTPRequestSerializer::requestWithMethod(const std::string& method,
                                                                   const std::string& URLString,
                                                                   const Value& parameters,
                                                                   OptionalError* error) const {
  // The URL is parsed before anything else; an invalid one gives no request and a bad-URL error.
  if (!parseURL(URLString).valid) {
    if (error) *error = urlError(kURLErrorBadURL, "bad URL", URLString);
    return std::nullopt;
  }
  URLRequest r(URLString, method);
  r.timeoutInterval = timeoutInterval();
  // The virtual call lets JSONRequestSerializer choose the body encoding.
  return requestBySerializingRequest(r, parameters, error);
}

std::optional<URLRequest> HTTPRequestSerializer::multipartFormRequestWithMethod(
    const std::string& method, const std::string& URLString, const Value& parameters,
    const std::function<void(MultipartFormData&)>& constructingBody, OptionalError* error) const {
  if (!parseURL(URLString).valid) {
    if (error) *error = urlError(kURLErrorBadURL, "bad URL", URLString);
    return std::nullopt;
  }
  URLRequest r(URLString, method);
  r.timeoutInterval = timeoutInterval();
  // Kept headers are copied in here because this path does not go through applyHeadersAndQuery;
  // fields already on the request are kept.
  for (const auto& [k, v] : HTTPRequestHeaders())
    if (!r.headers.count(k)) r.headers[k] = v;
  MultipartFormData form(randomBoundary());
  // Parameters become form fields before any part from the block; a pair without a value becomes
  // an empty field.
  for (const auto& p : queryPairsFromParameters(parameters))
    form.appendPartWithFormData(p.value.value_or(""), p.field);
  if (constructingBody) constructingBody(form);
  // Any failed append refuses the whole request, even if later parts succeeded.
  if (form.error()) {
    if (error) *error = form.error();
    return std::nullopt;
  }
  if (form.sharesParts()) {
    r.bodyBlocks = std::move(form).encodedBlocks();
  } else {
    r.body = std::move(form).encodedBody();
  }
  // encodedBlocks and encodedBody move out only body_ and blocks_, so boundary_ is still intact
  // after the moves above.
  r.setValue("multipart/form-data; boundary=" + form.boundary(), "Content-Type");
  return r;
}

bool HTTPRequestSerializer::applyHeadersAndQuery(URLRequest& request, const Value& parameters) const {
  for (const auto& [k, v] : HTTPRequestHeaders())
    if (!request.headers.count(k)) request.headers[k] = v;
  // For a query method this answers true even when the query is empty, so the request gets no
  // body.
  if (!HTTPMethodsEncodingParametersInURI().count(request.method)) return false;
  std::string q = queryStringFromParameters(parameters);
  if (!q.empty()) {
    auto hash = request.url.find('#');
    std::string frag = hash == std::string::npos ? std::string() : request.url.substr(hash);
    std::string base = request.url.substr(0, hash);
    request.url = base + (base.find('?') == std::string::npos ? "?" : "&") + q + frag;
  }
  return true;
}

std::optional<URLRequest> HTTPRequestSerializer::requestBySerializingRequest(const URLRequest& request,
                                                                             const Value& parameters,
                                                                             OptionalError* error) const {
  URLRequest r = request;
  if (applyHeadersAndQuery(r, parameters)) return r;
  // Null parameters give neither a body nor a Content-Type.
  if (parameters.isNull()) return r;
  std::string q = queryStringFromParameters(parameters);
  // A Content-Type already on the request is kept.
  if (!r.headers.count("Content-Type"))
    r.setValue("application/x-www-form-urlencoded", "Content-Type");
  r.body.assign(q.begin(), q.end());
  return r;
}

std::optional<URLRequest> JSONRequestSerializer::requestBySerializingRequest(const URLRequest& request,
                                                                             const Value& parameters,
                                                                             OptionalError* error) const {
  URLRequest r = request;
  if (applyHeadersAndQuery(r, parameters)) return r;
  if (parameters.isNull()) return r;
  auto text = JSONStringFromValue(parameters, error);
  // A value JSON cannot hold gives no request, with the error from JSONStringFromValue.
  if (!text) return std::nullopt;
  if (!r.headers.count("Content-Type")) r.setValue("application/json", "Content-Type");
  r.body.assign(text->begin(), text->end());
  return r;
}

// ---- Status codes ----

StatusCodeSet& StatusCodeSet::addRange(long first, long last) {
  // A reversed range is dropped. Ranges may overlap and are checked inclusively: (200,299) plus
  // add(304) contains 304 but not 300. An empty set contains no code, so every status then fails
  // validation.
  if (first <= last) ranges_.emplace_back(first, last);
  return *this;
}

bool StatusCodeSet::contains(long code) const {
  for (const auto& [a, b] : ranges_)
    if (code >= a && code <= b) return true;
  return false;
}

// ---- Response serialisers ----

StatusCodeSet HTTPResponseSerializer::acceptableStatusCodes() const { return settings_.lock()->statusCodes; }

void HTTPResponseSerializer::setAcceptableStatusCodes(StatusCodeSet codes) {
  settings_.lock()->statusCodes = std::move(codes);
}

std::optional<std::set<std::string>> HTTPResponseSerializer::acceptableContentTypes() const {
  return settings_.lock()->contentTypes;
}

void HTTPResponseSerializer::setAcceptableContentTypes(std::optional<std::set<std::string>> types) {
  settings_.lock()->contentTypes = std::move(types);
}

bool HTTPResponseSerializer::validateResponse(const HTTPURLResponse& response, const Bytes& data, OptionalError* error,
                                              const std::optional<StatusCodeSet>& statusCodes) const {
  auto types = acceptableContentTypes();
  // An empty body or unset content types skip this check. Because the type is checked first, a
  // wrong type with a bad status reports the type.
  if (types && !data.empty() && !types->count(response.MIMEType())) {
    if (error) {
      Error e = urlError(kURLErrorCannotDecodeContentData,
                         "Request failed: unacceptable content-type: " +
                             (response.MIMEType().empty() ? std::string("(none)") : response.MIMEType()),
                         response.url);
      e.userInfo[kHTTPStatusCodeErrorKey] = Value(response.statusCode);
      *error = std::move(e);
    }
    return false;
  }
  // Codes passed in replace the serialiser's own for this call only.
  StatusCodeSet codes = statusCodes ? *statusCodes : acceptableStatusCodes();
  if (!codes.contains(response.statusCode)) {
    if (error) {
      Error e = urlError(kURLErrorBadServerResponse,
                         "Request failed: " + HTTPURLResponse::localizedStringForStatusCode(response.statusCode) +
                             " (" + std::to_string(response.statusCode) + ")",
                         response.url);
      e.userInfo[kHTTPStatusCodeErrorKey] = Value(response.statusCode);
      *error = std::move(e);
    }
    return false;
  }
  return true;
}

Value HTTPResponseSerializer::responseObjectForResponse(const HTTPURLResponse& response, const Bytes& data,
                                                        OptionalError* error,
                                                        const std::optional<StatusCodeSet>& statusCodes) const {
  // The check's outcome reaches the caller only through error; the bytes are answered either way.
  validateResponse(response, data, error, statusCodes);
  return Value(data);
}

JSONResponseSerializer::JSONResponseSerializer() {
  setAcceptableContentTypes(std::set<std::string>{"application/json", "text/json", "text/javascript"});
}

Value JSONResponseSerializer::responseObjectForResponse(const HTTPURLResponse& response, const Bytes& data,
                                                        OptionalError* error,
                                                        const std::optional<StatusCodeSet>& statusCodes) const {
  OptionalError validation;
  // A status failure still lets the body be parsed, with the status error kept; a content-type
  // failure answers null at once without parsing.
  if (!validateResponse(response, data, &validation, statusCodes)) {
    // A status failure on an unacceptable type is still reported; the body is
    // not parsed when the type is wrong.
    if (error) *error = validation;
    if (validation && validation->code == kURLErrorCannotDecodeContentData) return Value();
  }
  // A blank body answers null and adds no error.
  if (isBlank(data)) return Value();
  OptionalError parseError;
  auto v = valueFromJSONData(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), &parseError);
  if (!v) {
    // A parse error is reported only when no validation error was set, with the response URL under
    // the failing-URL key.
    if (error && !*error) {
      parseError->userInfo[kErrorFailingURLKey] = Value(response.url);
      *error = parseError;
    }
    return Value();
  }
  return *v;
}

}  // namespace platform
