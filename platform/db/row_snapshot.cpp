/*
 * Packs one row of values into a single block, a RowSnapshot header followed by the packed bytes,
 * and reads, decodes or binds those values straight from that block. Each value is a kind byte
 * followed by its payload: integers take 1, 2, 4 or 8 bytes, reals and dates 8, short text a
 * one-byte length, and long text or bytes a four-byte length. Values with no packed form become an
 * 'o' index into a vector kept beside the bytes. RowPacker gathers the bytes and values, and its
 * finish builds the snapshot through make. RowSnapshotDeleter undoes whichever allocation make
 * chose.
 */
#include "platform/db/row_snapshot.h"

#include <algorithm>
#include <new>

namespace platform {
namespace {

template <typename N>
N read(const char* in, std::size_t at) {
  // memcpy rather than a cast, because a payload sits right after a one-byte kind and is rarely
  // aligned; the bytes are read in host order.
  N n;
  std::memcpy(&n, in + at, sizeof(N));
  return n;
}

// The bytes of an integer of kind '1', '2', '4' or 'i'.
std::size_t integerWidth(char kind) { return kind == '1' ? 1 : kind == '2' ? 2 : kind == '4' ? 4 : 8; }

// The integer packed at `at` (its kind byte), for the integer kinds.
std::int64_t readInteger(const char* in, std::size_t at) {
  // 'i' falls to the default and reads 8 bytes.
  switch (in[at]) {
    case '1':
      return read<std::int8_t>(in, at + 1);
    case '2':
      return read<std::int16_t>(in, at + 1);
    case '4':
      return read<std::int32_t>(in, at + 1);
    default:
      return read<std::int64_t>(in, at + 1);
  }
}

// The text packed at `at` (kind 's' or 't').
std::string_view readText(const char* in, std::size_t at) {
  // Kind 's' stores its length in one unsigned byte (at most 255) and its text starts 2 bytes in;
  // 't' has a four-byte length and starts 5 bytes in.
  if (in[at] == 's') return std::string_view(in + at + 2, static_cast<std::uint8_t>(in[at + 1]));
  return std::string_view(in + at + 5, read<std::uint32_t>(in, at + 1));
}

}  // namespace

void RowSnapshotDeleter::operator()(RowSnapshot* snapshot) const noexcept {
  // placed_ is read before the destructor runs, since the object cannot be read afterwards.
  const bool placed = snapshot->placed_;
  if (snapshot->hasOthers_) delete *snapshot->othersSlot();
  snapshot->~RowSnapshot();
  // A placed snapshot lives in memory it does not own, so only the block itself is destroyed.
  if (!placed) ::operator delete(snapshot);
}

RowSnapshotPtr RowSnapshot::make(const char* data, std::uint32_t size, std::vector<Value>& others, char* memory,
                                 std::size_t capacity) {
  // An empty row gives no snapshot at all; callers get a null pointer.
  if (size == 0) return nullptr;
  // The header, the packed bytes and (when any) the pointer to the values
  // kept apart, in one block.
  const bool hasOthers = !others.empty();
  // For example, 10 packed bytes with no others need sizeof(RowSnapshot) + 10; with others, the
  // vector pointer is stored at othersAt(10) after the header.
  const std::size_t bytes = sizeof(RowSnapshot) + (hasOthers ? othersAt(size) + sizeof(void*) : size);
  // Only a snapshot that holds nothing of its own goes in memory it does not
  // own, so that the record whose spare bytes hold it frees nothing for it.
  const bool placed = memory && !hasOthers && reinterpret_cast<std::uintptr_t>(memory) % alignof(void*) == 0 &&
                      capacity >= bytes;
  void* at = placed ? memory : ::operator new(bytes);
  // The packed bytes start directly after the header, at snapshot + 1.
  auto* snapshot = new (at) RowSnapshot(size, placed, hasOthers);
  std::memcpy(reinterpret_cast<char*>(snapshot + 1), data, size);
  if (hasOthers) {
    // others is moved from, so the caller's vector is left emptied.
    auto* kept = new std::vector<Value>(std::move(others));
    std::memcpy(reinterpret_cast<char*>(snapshot + 1) + othersAt(size), &kept, sizeof(kept));
  }
  return RowSnapshotPtr(snapshot);
}

RowSnapshotPtr RowSnapshot::clone() const {
  // The held values are copied, because make moves out of the vector it is given.
  std::vector<Value> others = hasOthers_ ? this->others() : std::vector<Value>{};
  return make(data(), size_, others);
}

std::size_t RowSnapshot::sizeAt(std::size_t at) const {
  switch (data()[at]) {
    case '1':
    case '2':
    case '4':
      return 1 + integerWidth(data()[at]);
    case 'i':
    case 'r':
    case 'd':
      return 1 + 8;
    case 's':
      return 2 + static_cast<std::uint8_t>(data()[at + 1]);
    case 't':
    case 'x':
      // For example, 't' with length 300 spans 1 + 4 + 300 = 305 bytes.
      return 1 + 4 + read<std::uint32_t>(data(), at + 1);
    case 'o':
      return 1 + 4;
    default:
      // 'n', 'b' and 'B' have no payload.
      return 1;
  }
}

std::size_t RowSnapshot::offsetOf(std::size_t i) const {
  std::size_t at = 0;
  // The walk is linear in i; past the last value it stops at or beyond size_, which callers treat
  // as "no such value".
  for (; i > 0 && at < size_; --i) at += sizeAt(at);
  return at;
}

Value RowSnapshot::valueAt(std::size_t at) const {
  if (at >= size_) return Value();
  const char* d = data();
  switch (d[at]) {
    case 'b':
      return Value(false);
    case 'B':
      return Value(true);
    case '1':
    case '2':
    case '4':
    case 'i':
      return Value(static_cast<long long>(readInteger(d, at)));
    case 'r':
      return Value(read<double>(d, at + 1));
    case 'd':
      return Value(Date{read<double>(d, at + 1)});
    case 's':
    case 't':
      return Value(std::string(readText(d, at)));
    case 'x': {
      const auto* p = reinterpret_cast<const std::uint8_t*>(d + at + 5);
      return Value(Bytes(p, p + read<std::uint32_t>(d, at + 1)));
    }
    case 'o':
      // The four-byte payload is an index into the values kept apart, in the order the packer met
      // them.
      return others()[read<std::uint32_t>(d, at + 1)];
    default:
      return Value();
  }
}

Value RowSnapshot::value(std::size_t i) const { return valueAt(offsetOf(i)); }

std::optional<std::int64_t> RowSnapshot::integerAt(std::size_t i) const {
  const std::size_t at = offsetOf(i);
  if (at >= size_) return std::nullopt;
  // Booleans are not integers here, so 'b' and 'B' give nullopt.
  switch (data()[at]) {
    case '1':
    case '2':
    case '4':
    case 'i':
      return readInteger(data(), at);
    default:
      return std::nullopt;
  }
}

std::optional<std::string_view> RowSnapshot::textAt(std::size_t i) const {
  const std::size_t at = offsetOf(i);
  if (at >= size_ || (data()[at] != 's' && data()[at] != 't')) return std::nullopt;
  // The view points into this snapshot's bytes and is valid only while the snapshot lives.
  return readText(data(), at);
}

std::vector<Value> RowSnapshot::values() const {
  std::vector<Value> out;
  // Each step moves by the encoded size, so values come out in packing order.
  for (std::size_t at = 0; at < size_; at += sizeAt(at)) out.push_back(valueAt(at));
  return out;
}

int RowSnapshot::bind(sqlite3_stmt* stmt, int firstParam) const {
  const char* d = data();
  // Parameters are numbered one per value, from firstParam upward.
  int param = firstParam;
  // One switch per value binds it and steps past it.
  for (std::size_t at = 0; at < size_; ++param) {
    int rc = SQLITE_OK;
    switch (d[at]) {
      case 'n':
        rc = sqlite3_bind_null(stmt, param);
        at += 1;
        break;
      case 'b':
      case 'B':
        // Booleans bind as the integers 0 and 1; dates below bind as their seconds, a double.
        rc = sqlite3_bind_int64(stmt, param, d[at] == 'B' ? 1 : 0);
        at += 1;
        break;
      case '1':
        rc = sqlite3_bind_int64(stmt, param, read<std::int8_t>(d, at + 1));
        at += 2;
        break;
      case '2':
        rc = sqlite3_bind_int64(stmt, param, read<std::int16_t>(d, at + 1));
        at += 3;
        break;
      case '4':
        rc = sqlite3_bind_int64(stmt, param, read<std::int32_t>(d, at + 1));
        at += 5;
        break;
      case 'i':
        rc = sqlite3_bind_int64(stmt, param, read<std::int64_t>(d, at + 1));
        at += 9;
        break;
      case 'r':
      case 'd':
        rc = sqlite3_bind_double(stmt, param, read<double>(d, at + 1));
        at += 9;
        break;
      case 's': {
        const auto n = static_cast<std::uint8_t>(d[at + 1]);
        // SQLITE_STATIC lets SQLite use these bytes without copying them, so the snapshot must
        // outlive the statement's use of the binding.
        rc = sqlite3_bind_text64(stmt, param, d + at + 2, n, SQLITE_STATIC, SQLITE_UTF8);
        at += 2 + n;
        break;
      }
      case 't': {
        const auto n = read<std::uint32_t>(d, at + 1);
        rc = sqlite3_bind_text64(stmt, param, d + at + 5, n, SQLITE_STATIC, SQLITE_UTF8);
        at += 5 + n;
        break;
      }
      case 'x': {
        // An empty blob still binds as a (zero-length) blob, not as NULL.
        const auto n = read<std::uint32_t>(d, at + 1);
        rc = sqlite3_bind_blob64(stmt, param, d + at + 5, n, SQLITE_STATIC);
        at += 5 + n;
        break;
      }
      default:
        return SQLITE_MISMATCH;  // a list, dictionary or object cannot be stored
    }
    // The first failing bind ends the walk, and its code is returned.
    if (rc != SQLITE_OK) return rc;
  }
  return SQLITE_OK;
}

RowSnapshotPtr RowSnapshot::of(const RecordSchema& schema, const Record& record) {
  bool placed = false;
  // No spare memory is offered, so the result comes from the heap and placed is discarded.
  return of(schema, record, nullptr, 0, placed);
}

namespace {

// Appends the record's fields to `out`: members straight from their places
// in the record, the others through their `pack`.
void packFields(const RecordSchema& schema, const Record& record, RowPacker& out) {
  const RecordField* const fields = schema.fields().data();
  const std::size_t count = schema.fields().size();
  const std::ptrdiff_t* const offsets = schema.memberOffsets(record).data();
  const char* const base = reinterpret_cast<const char*>(&record);
  for (std::size_t i = 0; i < count; ++i) {
    // kNoMember marks fields that have no fixed place in the record and must be packed through the
    // record itself.
    if (offsets[i] != RecordSchema::kNoMember) {
      fields[i].packMember(base + offsets[i], out);
    } else {
      fields[i].pack(record, out);
    }
  }
}

}  // namespace

RowSnapshotPtr RowSnapshot::of(const RecordSchema& schema, const Record& record, char* spare, std::size_t spareSize,
                               bool& placed) {
  // Packed first into a packer of the thread, then copied at its exact size
  // (a getter that makes a snapshot itself meanwhile gets a packer of its own).
  thread_local RowPacker scratch;
  // The flag guards scratch against reentry: if a field getter builds a snapshot while scratch is
  // being filled, clearing scratch would destroy the outer row.
  thread_local bool scratchInUse = false;
  if (scratchInUse) {
    RowPacker own;
    packFields(schema, record, own);
    return own.finish(spare, spareSize, placed);
  }
  // The guard resets the flag on every exit, including an exception thrown from a getter.
  struct InUse {
    InUse() { scratchInUse = true; }
    ~InUse() { scratchInUse = false; }
  } inUse;
  // Reusing the thread's packer keeps its grown buffer from row to row.
  scratch.clear();
  packFields(schema, record, scratch);
  return scratch.finish(spare, spareSize, placed);
}

RowSnapshotPtr RowSnapshot::of(const std::vector<Value>& values) {
  RowPacker packer;
  for (const auto& v : values) packer.add(v);
  return packer.finish();
}

RowSnapshotPtr RowPacker::finish() {
  bool placed = false;
  return finish(nullptr, 0, placed);
}

RowSnapshotPtr RowPacker::finish(char* memory, std::size_t capacity, bool& placed) {
  RowSnapshotPtr s =
      RowSnapshot::make(data_.get(), static_cast<std::uint32_t>(size_), others_, memory, capacity);
  // placed reports whether the snapshot went into the caller's memory; it is false when no
  // snapshot was made.
  placed = s && s->placed_;
  // The packer is cleared so it can be reused for the next row.
  clear();
  return s;
}

void RowPacker::grow(std::size_t n) {
  // For example, a capacity of 64 holding 60 bytes that needs 10 more grows to max(64, 128, 70) =
  // 128.
  std::size_t capacity = std::max<std::size_t>({64, capacity_ * 2, size_ + n});
  std::unique_ptr<char[]> data(new char[capacity]);
  if (size_) std::memcpy(data.get(), data_.get(), size_);
  data_ = std::move(data);
  capacity_ = capacity;
}

void RowPacker::add(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null:
      addNull();
      break;
    case Value::Kind::Bool:
      addBool(v.boolValue());
      break;
    case Value::Kind::Integer:
      addInteger(v.intValue());
      break;
    case Value::Kind::Real:
      addReal(v.doubleValue());
      break;
    case Value::Kind::Date:
      // Dates are packed as their seconds under kind 'd', the same width as a real.
      put('d', v.date().seconds);
      break;
    case Value::Kind::Text:
      addText(v.text());
      break;
    case Value::Kind::Bytes:
      addBytes('x', v.bytes().data(), v.bytes().size());
      break;
    default:
      // The index is taken before push_back, so it is the position the value is about to occupy.
      put('o', static_cast<std::uint32_t>(others_.size()));
      others_.push_back(v);
      break;
  }
}

}  // namespace platform
