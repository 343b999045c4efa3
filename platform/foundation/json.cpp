/*
 * Converts between JSON text and the `Value` tree with the nlohmann library. Parsing feeds SAX
 * events into `Builder`, which keeps a stack of open containers, each with the key it will go
 * under, so no intermediate document is built and nesting is capped at 512. Writing first turns a
 * `Value` into nlohmann::json through `toJson`, rejecting non-finite numbers, non-UTF-8 text, and
 * bytes, dates and objects, then dumps it compactly or with two-space indent. Errors use the Cocoa
 * domain's read-corrupt or write-invalid code, with the reason under "NSDebugDescription".
 */
#include "platform/foundation/json.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <vector>

#include "platform/foundation/file_util.h"

namespace platform {
namespace {

constexpr std::size_t kMaxDepth = 512;

Error readError(const std::string& why) {
  return Error(kCocoaErrorDomain, kPropertyListReadCorruptError,
               Value(Dict{{kLocalizedDescriptionKey,
                           Value("The data couldn't be read because it isn't in the correct format.")},
                          {"NSDebugDescription", Value(why)}}));
}

Error writeError(const std::string& why) {
  return Error(kCocoaErrorDomain, kPropertyListWriteInvalidError,
               Value(Dict{{kLocalizedDescriptionKey, Value("The data couldn't be written: " + why)},
                          {"NSDebugDescription", Value(why)}}));
}

// Builds the Value tree straight from the parser's events, so that no
// intermediate document is kept and depth is bounded.
class Builder : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool null() override { return put(Value()); }
  bool boolean(bool b) override { return put(Value(b)); }
  bool number_integer(number_integer_t i) override { return put(Value(static_cast<std::int64_t>(i))); }
  bool number_unsigned(number_unsigned_t u) override {
    // Integers above INT64_MAX become doubles and may lose precision: 2^64 - 1 is stored as about
    // 1.8446744073709552e19.
    if (u <= static_cast<number_unsigned_t>(INT64_MAX)) return put(Value(static_cast<std::int64_t>(u)));
    return put(Value(static_cast<double>(u)));
  }
  bool number_float(number_float_t d, const string_t&) override { return put(Value(d)); }
  bool string(string_t& s) override { return put(Value(std::move(s))); }
  bool binary(binary_t&) override { return fail("binary values are not JSON"); }
  bool start_object(std::size_t) override { return open(Value(Dict{})); }
  // The key waits here until the next value or container arrives; `put` and `open` consume it.
  bool key(string_t& k) override {
    key_ = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Value(List{})); }
  bool end_array() override { return close(); }
  // Keeps the first error's text with its byte position; answering false stops the parse.
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override {
    if (why_.empty()) why_ = std::string(ex.what()) + " (byte " + std::to_string(position) + ")";
    return false;
  }

  std::optional<Value> root;
  std::string why_;

 private:
  struct Frame {
    Value value;
    std::string key;  // the key this container goes under in its parent
  };

  bool fail(std::string why) {
    why_ = std::move(why);
    return false;
  }
  // With an empty stack the value becomes the root; otherwise it goes into the open list, or into
  // the open dict under `key_`, where a repeated key keeps the last value.
  bool put(Value v) {
    if (stack_.empty()) {
      root = std::move(v);
      return true;
    }
    Value& top = stack_.back().value;
    if (top.isList()) {
      top.mutableList().push_back(std::move(v));
    } else {
      top.mutableDict().insert_or_assign(std::move(key_), std::move(v));
      key_.clear();
    }
    return true;
  }
  bool open(Value container) {
    // With 512 containers open, the next start fails.
    if (stack_.size() >= kMaxDepth) return fail("nesting deeper than " + std::to_string(kMaxDepth) + " levels");
    // The pending key moves into the frame so it comes back when this container closes.
    stack_.push_back(Frame{std::move(container), std::move(key_)});
    key_.clear();
    return true;
  }
  // Relies on each end event following its start; restores the parent's key, then stores the
  // finished container in its parent like any other value.
  bool close() {
    Frame f = std::move(stack_.back());
    stack_.pop_back();
    key_ = std::move(f.key);
    return put(std::move(f.value));
  }

  std::vector<Frame> stack_;
  std::string key_;
};

// Parser exceptions become a read error too, and a parse that reports success but built no root
// also fails.
std::optional<Value> parse(std::string_view text, unsigned options, OptionalError* error) {
  Builder b;
  bool ok = false;
  try {
    // The final argument makes the parse strict, so text left after the value is an error.
    ok = nlohmann::json::sax_parse(text.begin(), text.end(), &b, nlohmann::json::input_format_t::json, true);
  } catch (const std::exception& ex) {
    b.why_ = ex.what();
    ok = false;
  }
  if (!ok || !b.root) {
    if (error) *error = readError(b.why_.empty() ? "malformed JSON" : b.why_);
    return std::nullopt;
  }
  // Without the fragments option only an object or array may be the top level, so "42" fails.
  if (!(options & kJSONReadingFragmentsAllowed) && !b.root->isDict() && !b.root->isList()) {
    if (error) *error = readError("JSON text did not start with array or object and option to allow fragments not set.");
    return std::nullopt;
  }
  return std::move(b.root);
}

// Relies on nlohmann's dump throwing on invalid UTF-8 with its default error handling.
bool validUTF8(const std::string& s) {
  try {
    (void)nlohmann::json(s).dump();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Counts the top value as depth 0 and fails once recursion goes past 512.
bool toJson(const Value& v, nlohmann::json& out, std::string& why, std::size_t depth) {
  if (depth > kMaxDepth) {
    why = "nesting too deep";
    return false;
  }
  switch (v.kind()) {
    case Value::Kind::Null: out = nullptr; return true;
    case Value::Kind::Bool: out = v.boolValue(); return true;
    case Value::Kind::Integer: out = v.intValue(); return true;
    case Value::Kind::Real: {
      double d = v.doubleValue();
      if (!std::isfinite(d)) {
        why = std::isnan(d) ? "Invalid number value (NaN) in JSON write" : "Invalid number value (infinite) in JSON write";
        return false;
      }
      out = d;
      return true;
    }
    case Value::Kind::Text:
      if (!validUTF8(v.text())) {
        why = "Invalid string (not UTF-8) in JSON write";
        return false;
      }
      out = v.text();
      return true;
    case Value::Kind::List: {
      out = nlohmann::json::array();
      for (const Value& e : v.list()) {
        nlohmann::json j;
        if (!toJson(e, j, why, depth + 1)) return false;
        out.push_back(std::move(j));
      }
      return true;
    }
    case Value::Kind::Dict: {
      out = nlohmann::json::object();
      for (const auto& [k, e] : v.dict()) {
        if (!validUTF8(k)) {
          why = "Invalid key (not UTF-8) in JSON write";
          return false;
        }
        nlohmann::json j;
        if (!toJson(e, j, why, depth + 1)) return false;
        out[k] = std::move(j);
      }
      return true;
    }
    case Value::Kind::Bytes: why = "Invalid type in JSON write (data)"; return false;
    case Value::Kind::Date: why = "Invalid type in JSON write (date)"; return false;
    case Value::Kind::Object: why = "Invalid type in JSON write (object)"; return false;
  }
  // Reached only for a kind outside the cases above.
  why = "Invalid type in JSON write";
  return false;
}

}  // namespace

std::optional<Value> JSONSerialization::JSONObjectWithData(const Bytes& data, unsigned options, OptionalError* error) {
  return parse(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), options, error);
}

std::optional<Value> JSONSerialization::JSONObjectWithString(std::string_view text, unsigned options,
                                                             OptionalError* error) {
  return parse(text, options, error);
}

std::optional<std::string> JSONSerialization::stringWithJSONObject(const Value& value, unsigned options,
                                                                   OptionalError* error) {
  // A top-level scalar needs kJSONWritingFragmentsAllowed.
  if (!(options & kJSONWritingFragmentsAllowed) && !value.isDict() && !value.isList()) {
    if (error) *error = writeError("Invalid top-level type in JSON write");
    return std::nullopt;
  }
  nlohmann::json j;
  std::string why;
  if (!toJson(value, j, why, 0)) {
    if (error) *error = writeError(why);
    return std::nullopt;
  }
  // A dump that still throws is answered as a write error instead of propagating.
  try {
    std::string out = (options & kJSONWritingPrettyPrinted) ? j.dump(2) : j.dump();
    return out;
  } catch (const std::exception& ex) {  // text that is not UTF-8
    if (error) *error = writeError(std::string("Invalid string in JSON write: ") + ex.what());
    return std::nullopt;
  }
}

std::optional<Bytes> JSONSerialization::dataWithJSONObject(const Value& value, unsigned options,
                                                           OptionalError* error) {
  auto s = stringWithJSONObject(value, options, error);
  if (!s) return std::nullopt;
  // The bytes are the UTF-8 text, with no terminator.
  return Bytes(s->begin(), s->end());
}

// Applies the same checks as a write without options, top-level container included, and discards
// the converted result.
bool JSONSerialization::isValidJSONObject(const Value& value) {
  if (!value.isDict() && !value.isList()) return false;
  nlohmann::json j;
  std::string why;
  return toJson(value, j, why, 0);
}

}  // namespace platform
