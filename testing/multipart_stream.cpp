/*
 * Parses a multipart/form-data body as it arrives in pieces, handing each part's header fields and
 * content to the two handlers given at construction without holding the whole body. feed appends
 * to a pending buffer, and drain steps a state machine through content, the bytes after a
 * delimiter, and a part's header block. Content before the first delimiter is skipped because no
 * part is open yet. Bytes that could begin a delimiter are held back until the next piece. Once a
 * handler refuses or the input breaks the form, the stream stays failed; finish reports whether
 * the closing delimiter was seen.
 */
#include "testing/multipart_stream.h"

#include <string.h>

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/text/string_ops.h"

namespace localsvc {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The parameters of a header field's value ("type; key=value; key="value"").
std::vector<std::pair<std::string, std::string>> parameters(std::string_view value) {
  // Example: `form-data; name="a"; filename=b.txt` gives {"name","a"} and {"filename","b.txt"}.
  // The leading type is skipped, keys are lowercased, and quoted values are taken as written with
  // no escapes. An unclosed quote or a parameter without '=' ends the list there.
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t at = value.find(';');
  while (at != std::string_view::npos && at < value.size()) {
    ++at;
    const std::size_t eq = value.find('=', at);
    if (eq == std::string_view::npos) break;
    const std::string key = platform::lowercaseString(trim(value.substr(at, eq - at)));
    std::size_t start = eq + 1;
    while (start < value.size() && (value[start] == ' ' || value[start] == '\t')) ++start;
    std::string text;
    if (start < value.size() && value[start] == '"') {
      const std::size_t close = value.find('"', start + 1);
      if (close == std::string_view::npos) break;
      text = value.substr(start + 1, close - start - 1);
      at = value.find(';', close);
    } else {
      at = value.find(';', start);
      text = trim(value.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    }
    out.emplace_back(key, std::move(text));
  }
  return out;
}

}  // namespace

// Only a type of multipart/form-data, in any letter case and with spaces or tabs around it, yields
// a boundary, and only when a non-empty boundary parameter is present; with repeats, the first
// non-empty one wins.
std::optional<std::string> MultipartStream::boundaryOf(const std::string& contentType) {
  const std::string_view type(contentType);
  if (platform::lowercaseString(trim(type.substr(0, type.find(';')))) != "multipart/form-data") return std::nullopt;
  for (auto& [key, value] : parameters(type)) {
    if (key == "boundary" && !value.empty()) return std::move(value);
  }
  return std::nullopt;
}

// The body's first delimiter has no line end before it: the stream starts as
// if one had just come.
MultipartStream::MultipartStream(const std::string& boundary, HeaderHandler onHeader, ContentHandler onContent)
    : delimiter_("\r\n--" + boundary), onHeader_(std::move(onHeader)), onContent_(std::move(onContent)),
      pending_("\r\n") {}

bool MultipartStream::feed(const char* data, std::size_t size) {
  if (state_ == State::Failed) return false;
  if (state_ == State::Done) return true;
  // With nothing held over, content is scanned in the caller's buffer directly, so only an
  // unconsumed tail is copied. When a delimiter is found, the remainder goes through drain like
  // any other piece.
  if (pending_.empty() && state_ == State::Content) {
    const auto taken = content(data, size);
    if (!taken) {
      state_ = State::Failed;
      return false;
    }
    data += *taken, size -= *taken;
    if (state_ == State::Content) {
      pending_.assign(data, size);  // a tail that may begin a delimiter
      return true;
    }
  }
  pending_.append(data, size);
  return drain();
}

bool MultipartStream::finish() { return state_ == State::Done; }

// Returns how many bytes were consumed, or nullopt when onContent_ refuses them.
std::optional<std::size_t> MultipartStream::content(const char* data, std::size_t size) {
  const void* hit = ::memmem(data, size, delimiter_.data(), delimiter_.size());
  if (hit) {
    const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(hit) - data);
    if (inPart_ && length > 0 && !onContent_(data, length)) return std::nullopt;
    inPart_ = false;
    state_ = State::AfterDelimiter;
    return length + delimiter_.size();
  }
  // The longest tail that is the start of a delimiter waits for the next piece.
  std::size_t keep = 0;
  // Example with delimiter "\r\n--b": data "xy\r\n-" holds no delimiter, and k=3 matches "\r\n-",
  // so "xy" goes to the handler and 2 is returned. The '\r' test is a cheap filter, since every
  // delimiter starts with it.
  for (std::size_t k = std::min(size, delimiter_.size() - 1); k > 0; --k) {
    if (data[size - k] == '\r' && std::memcmp(data + size - k, delimiter_.data(), k) == 0) {
      keep = k;
      break;
    }
  }
  if (inPart_ && size > keep && !onContent_(data, size - keep)) return std::nullopt;
  return size - keep;
}

// Consumes pending_ from the front as far as the current state allows, then erases what was used.
// It leaves an incomplete delimiter tail, padding or header block for the next feed.
bool MultipartStream::drain() {
  std::size_t at = 0;
  bool ok = true;
  while (ok && at < pending_.size() && state_ != State::Done) {
    const char* p = pending_.data() + at;
    const std::size_t n = pending_.size() - at;
    if (state_ == State::Content) {
      const auto taken = content(p, n);
      if (!taken) {
        ok = false;
        break;
      }
      at += *taken;
      if (state_ == State::Content) break;  // the rest may begin a delimiter
    } else if (state_ == State::AfterDelimiter) {
      // "--" closes the body; else padding, then the line end before a part.
      if (n < 2) break;
      if (p[0] == '-' && p[1] == '-') {
        state_ = State::Done;
        break;
      }
      std::size_t k = 0;
      while (k < n && (p[k] == ' ' || p[k] == '\t')) ++k;
      // Only spaces or tabs so far: wait for more, but fail once the padding reaches kHeaderLimit.
      if (k + 2 > n) {
        ok = k < kHeaderLimit;
        break;
      }
      if (p[k] != '\r' || p[k + 1] != '\n') {
        ok = false;
        break;
      }
      at += k + 2;
      state_ = State::Headers;
      searched_ = 0;
    } else {
      // The part's header fields end at an empty line (at once when it has none).
      const std::string_view rest(p, n);
      std::size_t fields = 0, used = 0;
      if (rest.starts_with("\r\n")) {
        used = 2;
      } else if (const std::size_t end = rest.find("\r\n\r\n", searched_ > 3 ? searched_ - 3 : 0);
                 end != std::string_view::npos) {
        fields = end, used = end + 4;
      } else {
        // searched_ records how much of the block was already scanned, so the next search restarts
        // three bytes earlier to catch an empty line split across pieces. A block still
        // unterminated past kHeaderLimit fails.
        searched_ = n;
        ok = n <= kHeaderLimit;
        break;
      }
      if (fields > kHeaderLimit || !startPart(std::string(p, fields))) {
        ok = false;
        break;
      }
      at += used;
      state_ = State::Content;
      inPart_ = true;
    }
  }
  if (!ok) {
    state_ = State::Failed;
    // Failure drops the buffered bytes, and every later feed returns false at once.
    pending_.clear();
    return false;
  }
  if (state_ == State::Done) {
    pending_.clear();
  } else {
    pending_.erase(0, at);
  }
  return true;
}

// Lines without a colon are skipped and names are compared lowercased. Only the content type and
// the disposition's name and filename reach the handler, and a later field of the same name
// overrides an earlier one.
bool MultipartStream::startPart(const std::string& fields) {
  httplib::MultipartFormData header;
  std::size_t at = 0;
  // The `<=` lets the last line, which has no CRLF after it, be read; an empty block gives one
  // empty line.
  while (at <= fields.size()) {
    std::size_t end = fields.find("\r\n", at);
    if (end == std::string::npos) end = fields.size();
    const std::string_view line(fields.data() + at, end - at);
    at = end + 2;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string name = platform::lowercaseString(trim(line.substr(0, colon)));
    const std::string_view value = trim(line.substr(colon + 1));
    if (name == "content-type") {
      header.content_type = value;
    } else if (name == "content-disposition") {
      for (auto& [key, text] : parameters(value)) {
        if (key == "name") header.name = std::move(text);
        if (key == "filename") header.filename = std::move(text);
      }
    }
  }
  return onHeader_(header);
}

}  // namespace localsvc
