/*
 * Turns a Value tree into keyed-archive bytes and back. archivedData writes the header (magic,
 * format version, oldest reader version, a zero count of extra header bytes). It then lets
 * encode() write each value recursively as tag, varint length and payload, and appends a
 * little-endian CRC-32 of everything before it. unarchiveObject checks size, magic and CRC first,
 * reads the header, then hands the root to Reader. Reader bounds every length by the bytes left,
 * so damaged input fails with a corrupt-format error instead of reading past the end. Unknown tags
 * are skipped by their length.
 */
#include "platform/foundation/keyed_archive.h"

#include <cstring>

#include "platform/foundation/file_util.h"

namespace platform {
namespace {

constexpr std::uint8_t kMagic[4] = {'P', 'L', 'K', 'A'};
constexpr std::uint8_t kFormatVersion = 1;
constexpr std::uint8_t kOldestReader = 1;
// The root is at depth 0 and each container element is one deeper; both encode and Reader refuse a
// value at a depth above this.
constexpr int kMaxDepth = 512;

enum Tag : std::uint8_t {
  kNull = 0,
  kFalse = 1,
  kTrue = 2,
  kInteger = 3,  // 8 bytes, two's complement
  kReal = 4,     // 8 bytes, IEEE 754
  kText = 5,     // UTF-8
  kBytes = 6,
  kDate = 7,  // 8 bytes, IEEE 754 seconds since 1970
  kList = 8,  // varint count, values
  kDict = 9,  // varint count, (varint key length, key, value) pairs
};

// Every read failure becomes this one error code; the specific reason goes only into
// NSDebugDescription.
Error corrupt(const std::string& why) {
  return Error(kCocoaErrorDomain, kPropertyListReadCorruptError,
               Value(Dict{{kLocalizedDescriptionKey,
                           Value("The data couldn't be read because it isn't in the correct format.")},
                          {"NSDebugDescription", Value(why)}}));
}

// Writes 7 bits per byte, low bits first, with the high bit set on every byte but the last. For
// example, 300 gives 0xAC then 0x02.
void putVarint(Bytes& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(v));
}

// Always 8 bytes, least significant first, whatever the value's size.
void putFixed(Bytes& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Appends one value to `out`. On failure it fills `why` and returns false, possibly after partial
// bytes were appended, which archivedData then discards.
bool encode(const Value& v, Bytes& out, int depth, std::string& why) {
  if (depth > kMaxDepth) {
    why = "nesting deeper than 512 levels";
    return false;
  }
  // A tag, the payload length as a varint, then the payload. Null and bools use length 0, so they
  // take 2 bytes, the smallest value Reader's count bound assumes.
  auto simple = [&](Tag t, const void* p, std::size_t n) {
    out.push_back(t);
    putVarint(out, n);
    const auto* b = static_cast<const std::uint8_t*>(p);
    out.insert(out.end(), b, b + n);
  };
  auto fixed = [&](Tag t, std::uint64_t bits) {
    out.push_back(t);
    putVarint(out, 8);
    putFixed(out, bits);
  };
  switch (v.kind()) {
    case Value::Kind::Null: simple(kNull, nullptr, 0); return true;
    case Value::Kind::Bool: simple(v.boolValue() ? kTrue : kFalse, nullptr, 0); return true;
    // The cast keeps the two's-complement bits, so -1 is stored as eight 0xFF bytes and read back
    // by the reverse cast.
    case Value::Kind::Integer: fixed(kInteger, static_cast<std::uint64_t>(v.intValue())); return true;
    case Value::Kind::Real: {
      double d = v.doubleValue();
      std::uint64_t bits;
      // Copies the double's bit pattern unchanged, so NaNs, infinities and -0.0 round-trip
      // exactly.
      std::memcpy(&bits, &d, 8);
      fixed(kReal, bits);
      return true;
    }
    case Value::Kind::Date: {
      double d = v.date().seconds;
      std::uint64_t bits;
      std::memcpy(&bits, &d, 8);
      fixed(kDate, bits);
      return true;
    }
    case Value::Kind::Text: simple(kText, v.text().data(), v.text().size()); return true;
    case Value::Kind::Bytes: simple(kBytes, v.bytes().data(), v.bytes().size()); return true;
    case Value::Kind::List:
    case Value::Kind::Dict: {
      // Children go into a separate buffer first, because the container's length prefix must be
      // known before the body is written.
      Bytes body;
      putVarint(body, v.size());
      if (v.isList()) {
        for (const Value& e : v.list()) {
          if (!encode(e, body, depth + 1, why)) return false;
        }
      } else {
        for (const auto& [k, e] : v.dict()) {
          // A dictionary entry is key length, key bytes, then the value, with no tag of its own
          // for the key.
          putVarint(body, k.size());
          body.insert(body.end(), k.begin(), k.end());
          if (!encode(e, body, depth + 1, why)) return false;
        }
      }
      simple(v.isList() ? kList : kDict, body.data(), body.size());
      return true;
    }
    case Value::Kind::Object: why = "a live object has no archive form"; return false;
  }
  why = "unknown kind";
  return false;
}

// A cursor over a byte range, used for the whole archive body and again for each container's
// payload. No read moves past `end_`.
class Reader {
 public:
  Reader(const std::uint8_t* p, std::size_t n) : p_(p), end_(p + n) {}

  bool varint(std::uint64_t& v) {
    v = 0;
    // At most 10 bytes (shifts 0 to 63). A continuation bit still set after them, or the input
    // running out, is a failure.
    for (int shift = 0; shift < 64; shift += 7) {
      if (p_ >= end_) return false;
      std::uint8_t b = *p_++;
      v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
      if (!(b & 0x80)) return true;
    }
    return false;
  }
  std::size_t left() const { return static_cast<std::size_t>(end_ - p_); }
  bool byte(std::uint8_t& b) {
    if (p_ >= end_) return false;
    b = *p_++;
    return true;
  }
  // Returns null without advancing when fewer than `n` bytes remain.
  const std::uint8_t* take(std::size_t n) {
    if (left() < n) return nullptr;
    const std::uint8_t* at = p_;
    p_ += n;
    return at;
  }

  // Reads one value; `known` is false for a tag this reader does not know.
  bool value(Value& out, bool& known, int depth, std::string& why) {
    if (depth > kMaxDepth) return why = "nesting deeper than 512 levels", false;
    std::uint8_t tag;
    std::uint64_t len;
    if (!byte(tag) || !varint(len)) return why = "truncated value", false;
    // Compared before the cast to size_t, so a huge 64-bit length cannot wrap around on a narrower
    // size_t.
    if (len > left()) return why = "value longer than the archive", false;
    // The payload is consumed here, before the tag is examined, which is what lets an unknown tag
    // be skipped whole.
    const std::uint8_t* body = take(static_cast<std::size_t>(len));
    std::size_t n = static_cast<std::size_t>(len);
    known = true;
    auto fixed = [&](std::uint64_t& bits) {
      // Numbers and dates must have exactly 8 payload bytes; a length of 4, for example, fails as
      // "bad number size".
      if (n != 8) return why = "bad number size", false;
      bits = 0;
      for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(body[i]) << (8 * i);
      return true;
    };
    switch (tag) {
      case kNull: out = Value(); return true;
      case kFalse: out = Value(false); return true;
      case kTrue: out = Value(true); return true;
      case kInteger: {
        std::uint64_t bits;
        if (!fixed(bits)) return false;
        out = Value(static_cast<std::int64_t>(bits));
        return true;
      }
      case kReal:
      case kDate: {
        std::uint64_t bits;
        if (!fixed(bits)) return false;
        double d;
        std::memcpy(&d, &bits, 8);
        out = tag == kReal ? Value(d) : Value(Date{d});
        return true;
      }
      case kText: out = Value(std::string(reinterpret_cast<const char*>(body), n)); return true;
      case kBytes: out = Value(Bytes(body, body + n)); return true;
      case kList:
      case kDict: {
        // A container is parsed inside its own payload, so its elements can never reach beyond its
        // declared length.
        Reader inner(body, n);
        std::uint64_t count;
        if (!inner.varint(count)) return why = "truncated container", false;
        // Every element takes at least two bytes: a bound before reserving.
        if (count > inner.left() / 2) return why = "container count beyond its size", false;
        if (tag == kList) {
          List l;
          l.reserve(static_cast<std::size_t>(count));
          for (std::uint64_t i = 0; i < count; ++i) {
            Value e;
            bool k;
            if (!inner.value(e, k, depth + 1, why)) return false;
            // An element with an unknown tag keeps its place in the list as null, so the positions
            // of later elements stay the same.
            l.push_back(k ? std::move(e) : Value());
          }
          out = Value(std::move(l));
        } else {
          Dict d;
          for (std::uint64_t i = 0; i < count; ++i) {
            std::uint64_t klen;
            // Checks the key length against the remaining bytes before take, so `kp` is never null
            // below.
            if (!inner.varint(klen) || klen > inner.left()) return why = "truncated key", false;
            const std::uint8_t* kp = inner.take(static_cast<std::size_t>(klen));
            Value e;
            bool k;
            if (!inner.value(e, k, depth + 1, why)) return false;
            // An unknown value drops its key from the dictionary. With repeated keys,
            // insert_or_assign keeps the last one.
            if (k) d.insert_or_assign(std::string(reinterpret_cast<const char*>(kp), klen), std::move(e));
          }
          out = Value(std::move(d));
        }
        // The elements must use up the payload exactly; leftover bytes mean the count or lengths
        // disagree with the size.
        if (inner.left() != 0) return why = "container longer than its elements", false;
        return true;
      }
      // The payload was already skipped by take above, so reading goes on with the next value.
      default: out = Value(); known = false; return true;
    }
  }

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

}  // namespace

Value archivedObject(std::string className, Dict fields) {
  // insert_or_assign overwrites any "$class" already in `fields` with `className`.
  fields.insert_or_assign(kArchiveClassKey, Value(std::move(className)));
  return Value(std::move(fields));
}

std::string archivedClassName(const Value& v) {
  const Value* c = v.find(kArchiveClassKey);
  // Gives "" when there is no "$class" or it is not text, so a comparison against a real class
  // name fails.
  return c && c->isText() ? c->text() : std::string();
}

Bytes KeyedArchiver::archivedData(const Value& value, OptionalError* error) {
  // The CRC appended below covers these header bytes too, starting with the magic.
  Bytes out(kMagic, kMagic + 4);
  out.push_back(kFormatVersion);
  out.push_back(kOldestReader);
  putVarint(out, 0);  // no further header fields
  std::string why;
  // On failure the partially written bytes are dropped, and empty bytes are returned.
  if (!encode(value, out, 0, why)) {
    if (error)
      *error = Error(kCocoaErrorDomain, kPropertyListWriteInvalidError,
                     Value(Dict{{kLocalizedDescriptionKey, Value("The data couldn't be archived: " + why)},
                                {"NSDebugDescription", Value(why)}}));
    return {};
  }
  // Four CRC bytes, least significant first, matching how unarchiveObject reads them back.
  std::uint32_t crc = crc32(out.data(), out.size());
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
  return out;
}

bool KeyedArchiver::archiveRootObject(const Value& value, const std::string& path, OptionalError* error) {
  OptionalError err;
  Bytes data = archivedData(value, &err);
  // Failure is detected through `err` rather than by empty bytes, because only archivedData's
  // error says why.
  if (err) {
    if (error) *error = std::move(err);
    return false;
  }
  return writeFileAtomically(path, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), error);
}

std::optional<Value> KeyedUnarchiver::unarchiveObject(const Bytes& data, OptionalError* error) {
  auto fail = [&](const std::string& why) -> std::optional<Value> {
    if (error) *error = corrupt(why);
    return std::nullopt;
  };
  // 13 bytes is the least a valid archive can have: 4 magic, 2 version bytes, a 1-byte header
  // count, a 2-byte null or bool root, and 4 CRC bytes.
  if (data.size() < 4 + 2 + 1 + 2 + 4 || std::memcmp(data.data(), kMagic, 4) != 0) return fail("not a keyed archive");
  std::size_t bodySize = data.size() - 4;
  std::uint32_t stored = 0;
  for (int i = 0; i < 4; ++i) stored |= static_cast<std::uint32_t>(data[bodySize + i]) << (8 * i);
  // The checksum is verified before any parsing, so truncated or altered bytes fail here with one
  // clear reason.
  if (crc32(data.data(), bodySize) != stored) return fail("archive checksum mismatch (truncated or damaged)");
  // Reads only between the magic and the CRC.
  Reader r(data.data() + 4, bodySize - 4);
  std::uint8_t version, oldest;
  std::uint64_t headerExtra;
  if (!r.byte(version) || !r.byte(oldest) || !r.varint(headerExtra)) return fail("truncated header");
  // Only the oldest-reader byte decides. An archive from a newer writer that still declares oldest
  // reader 1 is read, while one declaring 2 fails with both versions in the reason.
  if (oldest > kFormatVersion)
    return fail("archive needs reader version " + std::to_string(oldest) + ", this build reads " +
                std::to_string(kFormatVersion));
  // Skips header fields this reader does not know, and fails when their declared length goes past
  // the data.
  if (!r.take(static_cast<std::size_t>(std::min<std::uint64_t>(headerExtra, SIZE_MAX))) || headerExtra > bodySize)
    return fail("truncated header");
  Value root;
  bool known;
  std::string why;
  if (!r.value(root, known, 0, why)) return fail(why);
  // Bytes after the root belong to a newer writer; they are ignored.
  return known ? root : Value();
}

std::optional<Value> KeyedUnarchiver::unarchiveObjectWithFile(const std::string& path, OptionalError* error) {
  // A read failure is passed on with the error already filled by readFile.
  auto data = readFile(path, error);
  if (!data) return std::nullopt;
  return unarchiveObject(*data, error);
}

}  // namespace platform
