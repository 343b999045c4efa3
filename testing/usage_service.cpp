#include "testing/usage_service.h"

#include <zlib.h>

#include <algorithm>

#include "platform/foundation/json.h"
#include "testing/digest.h"

namespace localsvc {

namespace {

// Fields each /rest/sur line must split into; a line with more or fewer is answered 400.
constexpr std::size_t kFieldCount = 34;

// Empty text both for an absent parameter and for one present with an empty value, so the
// signature text cannot tell them apart.
std::string q(const httplib::Request& req, const char* key) {
  return req.has_param(key) ? req.get_param_value(key) : std::string();
}

// Splits at every "||", so n separators give n+1 fields and an empty line gives one empty field;
// e.g. "a||||b" gives "a", "", "b", and "|||" gives "" and "|" because the scan resumes two bytes
// past each match.
std::vector<std::string> splitFields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t at; (at = line.find("||", start)) != std::string::npos; start = at + 2) {
    fields.push_back(line.substr(start, at - start));
  }
  fields.push_back(line.substr(start));
  return fields;
}

// A failed serialisation falls back to "{}", so every response carries a JSON body.
void answerJson(httplib::Response& res, int status, const platform::Value& value) {
  res.status = status;
  res.set_content(platform::JSONSerialization::stringWithJSONObject(value).value_or("{}"), "application/json");
}

}  // namespace

// Runs the RC4 key schedule over s, then XORs each byte of data with the keystream; applying it
// twice with the same key restores the input. An empty key returns the data unchanged before any
// division by key.size().
std::string rc4(std::string_view data, std::string_view key) {
  unsigned char s[256];
  for (int i = 0; i < 256; ++i) s[i] = static_cast<unsigned char>(i);
  if (key.empty()) return std::string(data);
  for (int i = 0, j = 0; i < 256; ++i) {
    j = (j + s[i] + static_cast<unsigned char>(key[static_cast<std::size_t>(i) % key.size()])) & 0xFF;
    std::swap(s[i], s[j]);
  }
  std::string out(data);
  for (std::size_t n = 0, i = 0, j = 0; n < out.size(); ++n) {
    i = (i + 1) & 0xFF;
    j = (j + s[i]) & 0xFF;
    std::swap(s[i], s[j]);
    out[n] = static_cast<char>(out[n] ^ s[(s[i] + s[j]) & 0xFF]);
  }
  return out;
}

namespace {

// The bytes of a zlib (or, with window bits 31, gzip) stream that ends
// exactly with `data`; the dictionary answers a stream that asks for one.
std::optional<std::string> inflateWhole(std::string_view data, int windowBits, std::string_view dictionary) {
  z_stream z{};
  // Window bits 31 make zlib expect a gzip wrapper, 15 a zlib one.
  if (inflateInit2(&z, windowBits) != Z_OK) return std::nullopt;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  std::string out;
  char buffer[16384];
  int rc = Z_OK;
  // Each round hands inflate a fresh 16 KiB buffer and appends what it wrote, so output of any
  // length is gathered; the stream's end, an error or exhausted input ends the loop.
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    rc = inflate(&z, Z_NO_FLUSH);
    // A stream made with a preset dictionary stops with Z_NEED_DICT; a successful set returns Z_OK
    // and inflation goes on, while a dictionary that does not match ends the loop with an error.
    if (rc == Z_NEED_DICT) {
      rc = inflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dictionary.data()),
                                static_cast<uInt>(dictionary.size()));
    }
    out.append(buffer, sizeof buffer - z.avail_out);
  }
  inflateEnd(&z);
  // inflateEnd has already run in every case; a truncated stream, trailing bytes after the
  // stream's end or any error all answer nothing.
  if (rc != Z_STREAM_END || z.avail_in != 0) return std::nullopt;
  return out;
}

}  // namespace

// Gzip streams never ask for a dictionary, so the empty one is never consulted.
std::optional<std::string> gunzip(std::string_view data) { return inflateWhole(data, 31, {}); }

std::optional<std::string> inflateWithDictionary(std::string_view data, std::string_view dictionary) {
  return inflateWhole(data, 15, dictionary);
}

// Reflected bitwise CRC: each byte is XORed into the low bits, then eight right shifts fold in
// 0xA001 whenever the dropped bit was 1. An empty input answers 0.
std::uint16_t crc16Arc(std::string_view data) {
  std::uint16_t crc = 0;
  for (const char c : data) {
    crc ^= static_cast<unsigned char>(c);
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

UsageService::UsageService(std::string appKey, std::string secret, std::string rc4Key)
    : appKey_(std::move(appKey)), secret_(std::move(secret)), rc4Key_(std::move(rc4Key)) {}

// The lambda captures the path, so /rest/gc and /rest/tgc share handleConf but keep separate
// entries and request logs.
void UsageService::install(LocalService& host) {
  for (const char* path : {kConfPath, kTraceConfPath}) {
    host.route("POST", path,
               [this, path](const httplib::Request& req, httplib::Response& res) { handleConf(path, req, res); });
  }
  host.route("POST", "/rest/abtest",
             [this](const httplib::Request& req, httplib::Response& res) { handleAbtest(req, res); });
  host.route("POST", "/rest/sur",
             [this](const httplib::Request& req, httplib::Response& res) { handleUpload(req, res); });
  host.route("POST", "/rest/ur",
             [this](const httplib::Request& req, httplib::Response& res) { handlePackages(req, res); });
  host.route("POST", "/rest/er",
             [this](const httplib::Request& req, httplib::Response& res) { handleExceptionReport(req, res); });
}

// Replaces an entry of the same name; the path's map is made on first use.
void UsageService::setEntry(const std::string& name, const std::string& contentJson, std::int64_t stamp,
                            const std::string& path) {
  std::lock_guard hold(mu_);
  entries_[path][name] = {contentJson, stamp};
}

// Erasing an absent name does nothing beyond creating the path's empty map.
void UsageService::removeEntry(const std::string& name, const std::string& path) {
  std::lock_guard hold(mu_);
  entries_[path].erase(name);
}

void UsageService::setOverallStamp(std::optional<std::int64_t> stamp) {
  std::lock_guard hold(mu_);
  overallStamp_ = stamp;
}

void UsageService::setAbtestServerTime(std::optional<std::int64_t> time) {
  std::lock_guard hold(mu_);
  abtestTime_ = time;
}

// Answers a copy, so the caller can read it while handlers keep appending.
std::vector<std::string> UsageService::confRequests(const std::string& path) const {
  std::lock_guard hold(mu_);
  const auto found = confRequests_.find(path);
  return found == confRequests_.end() ? std::vector<std::string>{} : found->second;
}

std::vector<UsageService::Upload> UsageService::uploads() const {
  std::lock_guard hold(mu_);
  return uploads_;
}

void UsageService::setPackageDictionary(std::string dictionary) {
  std::lock_guard hold(mu_);
  packageDictionary_ = std::move(dictionary);
}

std::vector<UsageService::PackageUpload> UsageService::packageUploads() const {
  std::lock_guard hold(mu_);
  return packageUploads_;
}

std::vector<UsageService::ExceptionReport> UsageService::exceptionReports() const {
  std::lock_guard hold(mu_);
  return exceptionReports_;
}

int UsageService::refusedCount() const {
  std::lock_guard hold(mu_);
  return refused_;
}

// Hex MD5 of the text, then hex MD5 of that digest followed by the secret.
std::string UsageService::signatureOf(const std::string& text) const { return md5Hex(md5Hex(text) + secret_); }

// Joins the query fields in the fixed order ak c av p sv d t v is, then SQ and SD. Both the app
// key and s must match: a correct s under another ak is refused too.
bool UsageService::signedRight(const httplib::Request& req, const std::string& signQuery,
                               const std::string& signData) {
  const std::string text = q(req, "ak") + q(req, "c") + q(req, "av") + q(req, "p") + q(req, "sv") + q(req, "d") +
                           q(req, "t") + q(req, "v") + q(req, "is") + signQuery + signData;
  return q(req, "ak") == appKey_ && q(req, "s") == signatureOf(text);
}

void UsageService::refuse(httplib::Response& res) {
  {
    // The counter is bumped under the lock, which is released before the response is written.
    std::lock_guard hold(mu_);
    ++refused_;
  }
  answerJson(res, 403, platform::Dict{{"success", "fail"}, {"message", "bad sign"}});
}

void UsageService::handleConf(const std::string& path, const httplib::Request& req, httplib::Response& res) {
  const std::string cf = req.has_param("cf") ? req.get_param_value("cf") : std::string();
  // SQ is the query's dd; SD is the MD5 of cf, or empty when cf is empty.
  if (!signedRight(req, q(req, "dd"), cf.empty() ? std::string() : md5Hex(cf))) return refuse(res);
  // A cf that does not parse leaves asked empty, so every entry is sent in full; the request is
  // still recorded.
  const auto asked = platform::JSONSerialization::JSONObjectWithString(cf);
  std::lock_guard hold(mu_);
  confRequests_[path].push_back(cf);
  platform::Dict data;
  // entries_[path] makes an empty map for a path without entries, so the answer's data is {}.
  for (const auto& [name, entry] : entries_[path]) {
    const platform::Value* known = asked ? asked->find(name) : nullptr;
    platform::Value content("gc_304");
    // Content is replaced by "gc_304" only when the request names the entry with the same stamp;
    // e.g. stamp 5 with cf {"n":{"t":5}} answers "gc_304", while t 4 or no "n" sends the content.
    if (!known || (*known)["t"].intValue() != entry.second) {
      // Content that is not JSON text is sent as a JSON string holding the raw text.
      content = platform::JSONSerialization::JSONObjectWithString(entry.first, platform::kJSONReadingFragmentsAllowed)
                    .value_or(platform::Value(entry.first));
    }
    data[name] = platform::Dict{{"content", content}, {"t", platform::Value(entry.second)}};
  }
  platform::Dict answer{{"success", "success"}, {"data", data}};
  if (overallStamp_) answer["t"] = platform::Value(*overallStamp_);
  answerJson(res, 200, answer);
}

void UsageService::handleAbtest(const httplib::Request& req, httplib::Response& res) {
  if (!signedRight(req, q(req, "logid"), "")) return refuse(res);
  std::lock_guard hold(mu_);
  platform::Dict answer{{"success", "success"}};
  if (abtestTime_) answer["t"] = platform::Value(*abtestTime_);
  answerJson(res, 200, answer);
}

void UsageService::handleUpload(const httplib::Request& req, httplib::Response& res) {
  std::map<std::string, std::string> parts;
  for (const auto& [name, file] : req.files) parts[name] = file.content;
  std::string signData;
  // The std::map orders parts by name, so SD is built in ascending order whatever order they
  // arrived in; e.g. parts b and a give "a"+md5(a)+"b"+md5(b).
  for (const auto& [name, bytes] : parts) signData += name + md5Hex(bytes);
  if (!signedRight(req, "", signData)) return refuse(res);
  Upload upload;
  for (const auto& [name, bytes] : parts) {
    // The first part that fails to decipher and gunzip answers 400, and nothing of the upload is
    // kept.
    const auto text = gunzip(rc4(bytes, rc4Key_));
    if (!text) return answerJson(res, 400, platform::Dict{{"success", "fail"}, {"message", "bad stream " + name}});
    auto& lines = upload.streams[name];
    std::size_t start = 0;
    // start <= size makes a trailing newline, or an empty text, produce one more empty line, which
    // splits into a single field and fails the 34-field check.
    while (start <= text->size()) {
      // For the last line find answers npos, which min turns into the text's end.
      const std::size_t end = std::min(text->find('\n', start), text->size());
      lines.push_back(splitFields(text->substr(start, end - start)));
      if (lines.back().size() != kFieldCount) {
        return answerJson(res, 400, platform::Dict{{"success", "fail"}, {"message", "bad line in " + name}});
      }
      start = end + 1;
    }
  }
  std::lock_guard hold(mu_);
  uploads_.push_back(std::move(upload));
  answerJson(res, 200, platform::Dict{{"success", "success"}});
}

namespace {

// Reads width bytes starting at `at` as an unsigned big-endian number; e.g. 0x01 0x02 with width 2
// gives 258. Callers check the bounds first.
std::uint32_t bigEndian(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// The body's session record and trace lines; an error text when they do not
// use it up exactly.
std::optional<std::string> readBody(std::string_view body, UsageService::Package& package) {
  if (body.size() < 2) return "body without a session length";
  const std::size_t sessionLength = bigEndian(body, 0, 2);
  // A session of length 0 is allowed: a body of exactly two zero bytes is an empty session with no
  // traces.
  if (2 + sessionLength > body.size()) return "session record past the body";
  package.session = std::string(body.substr(2, sessionLength));
  for (std::size_t at = 2 + sessionLength; at < body.size();) {
    // A single leftover byte fails here rather than being ignored, so the traces must use the body
    // up exactly.
    if (at + 2 > body.size()) return "trace length past the body";
    const std::size_t length = bigEndian(body, at, 2);
    if (at + 2 + length > body.size()) return "trace line past the body";
    package.traces.emplace_back(body.substr(at + 2, length));
    at += 2 + length;
  }
  return std::nullopt;
}

}  // namespace

std::variant<std::vector<UsageService::Package>, std::string> readPackages(std::string_view batch,
                                                                           std::string_view dictionary) {
  std::vector<UsageService::Package> packages;
  for (std::size_t at = 0; at < batch.size();) {
    if (at + 22 > batch.size()) return "cut package header";
    const std::string_view header = batch.substr(at, 22);
    UsageService::Package package;
    package.number = bigEndian(header, 0, 4);
    const std::size_t streamLength = bigEndian(header, 4, 2);
    const std::size_t bodyLength = bigEndian(header, 6, 2);
    // Header bytes 8 and 9 and bytes 10 to 21 must all be zero.
    if (bigEndian(header, 8, 2) != 0 || header.substr(10).find_first_not_of('\0') != std::string_view::npos) {
      return "header fields not zero";
    }
    if (at + 22 + streamLength > batch.size()) return "stream past the batch";
    // The stream must inflate with the dictionary to its very end and to exactly bodyLength bytes;
    // e.g. a header body length of 0x0010 requires a 16-byte body.
    const auto inflated = inflateWithDictionary(batch.substr(at + 22, streamLength), dictionary);
    if (!inflated) return "stream does not inflate to its end";
    if (inflated->size() != bodyLength) return "body length mismatch";
    if (const auto error = readBody(*inflated, package)) return *error;
    packages.push_back(std::move(package));
    // Packages follow each other with no padding: the next header starts right after this stream.
    at += 22 + streamLength;
  }
  // A batch without bytes is refused, so a kept upload always holds at least one package.
  if (packages.empty()) return "empty batch";
  return packages;
}

void UsageService::handlePackages(const httplib::Request& req, httplib::Response& res) {
  // Neither SQ nor SD is signed, so the body is covered only by the CRC check below.
  if (!signedRight(req, "", "")) return refuse(res);
  auto fail = [&res](const std::string& message) {
    answerJson(res, 400, platform::Dict{{"success", "fail"}, {"message", message}});
  };
  const auto file = req.files.find("resources");
  if (req.files.size() != 1 || file == req.files.end() || file->second.filename != "resources") {
    return fail("expected one part \"resources\"");
  }
  const std::string_view framed = file->second.content;
  // Framing: two zero bytes, the big-endian CRC-16/ARC of the rest, then the batch.
  if (framed.size() < 4 || framed[0] != 0 || framed[1] != 0) return fail("no CRC prefix");
  const std::string_view batch = framed.substr(4);
  if (bigEndian(framed, 2, 2) != crc16Arc(batch)) return fail("CRC mismatch");
  std::string dictionary;
  {
    // The dictionary is copied under the lock so inflation runs without holding it.
    std::lock_guard hold(mu_);
    dictionary = packageDictionary_;
  }
  auto packages = readPackages(batch, dictionary);
  if (const std::string* error = std::get_if<std::string>(&packages)) return fail(*error);
  PackageUpload upload;
  upload.version = q(req, "v");
  // dd stays nullopt when absent, which tells it apart from a present empty value.
  if (req.has_param("dd")) upload.dd = q(req, "dd");
  upload.packages = std::move(std::get<0>(packages));
  std::lock_guard hold(mu_);
  packageUploads_.push_back(std::move(upload));
  answerJson(res, 200, platform::Dict{{"success", "success"}});
}

void UsageService::handleExceptionReport(const httplib::Request& req, httplib::Response& res) {
  if (!signedRight(req, "", "")) return refuse(res);
  // Only an absent code is refused; an empty one is kept, and a missing detail is kept as empty
  // text.
  if (!req.has_param("code")) {
    return answerJson(res, 400, platform::Dict{{"success", "fail"}, {"message", "no code"}});
  }
  std::lock_guard hold(mu_);
  exceptionReports_.push_back({q(req, "code"), q(req, "detail")});
  answerJson(res, 200, platform::Dict{{"success", "success"}});
}

}  // namespace localsvc
