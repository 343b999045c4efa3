// RowSnapshot: the values of a record's row as last read or written (the
// record layer's change tracking), and RowPacker, which packs them. Internal to
// platform/db: record.h only names the snapshot.
//
// A snapshot is one block: an 8-byte header, then per field a kind byte and
// its bytes, in field order; an allocation of its own, or placed in the
// spare bytes after its record (makeRecord in record.h), which then hold it
// for the record's lifetime (only a snapshot that keeps no values apart, so
// that the record frees nothing for it). It holds either no values (no
// snapshot at all: a null RowSnapshotPtr) or one per field. Kinds: 'n' null; 'b' / 'B'
// false / true; an integer in the fewest of 1, 2, 4 or 8 bytes that hold it
// ('1', '2', '4', 'i'); 'r' real and 'd' date, 8 bytes each; 's' a text of at
// most 255 bytes, a 1-byte length and the bytes; 't' text and 'x' bytes, a
// 4-byte length and the bytes; 'o' a 4-byte index into the values that have
// no packed form (lists, dictionaries, objects), which a snapshot that has
// any keeps apart, its pointer after the packed bytes. Small values take
// small room: a row's snapshot lives as long as its record.
//
// Threads: a snapshot is immutable once made and may be read from any thread;
// a packer is used by one thread at a time.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/core/value.h"
#include "platform/db/record.h"

namespace platform {

class RowSnapshot {
 public:
  RowSnapshot(const RowSnapshot&) = delete;
  RowSnapshot& operator=(const RowSnapshot&) = delete;

  // The value of field `i`, as `RecordField::get` gave it.
  Value value(std::size_t i) const;
  std::vector<Value> values() const;
  // The integer of field `i`, when it holds one (not a bool).
  std::optional<std::int64_t> integerAt(std::size_t i) const;
  // The text of field `i` in place, when it holds a text.
  std::optional<std::string_view> textAt(std::size_t i) const;
  // Binds every value, in order, as parameters 1, 2 ... of `stmt` (text and
  // blobs point into the snapshot: it must outlive the statement's run).
  int bind(sqlite3_stmt* stmt, int firstParam = 1) const;
  RowSnapshotPtr clone() const;
  // Bytes of the whole block (header and packed values).
  std::size_t bytes() const {
    return sizeof(RowSnapshot) + (hasOthers_ ? othersAt(size_) + sizeof(void*) : size_);
  }

  // The snapshot of the record's fields (nothing for a class without fields).
  static RowSnapshotPtr of(const RecordSchema& schema, const Record& record);
  // The same, placed in `spare` (of `spareSize` bytes) when it fits there;
  // `placed` tells whether it was.
  static RowSnapshotPtr of(const RecordSchema& schema, const Record& record, char* spare, std::size_t spareSize,
                           bool& placed);
  static RowSnapshotPtr of(const std::vector<Value>& values);

 private:
  friend class RowPacker;
  friend struct RowSnapshotDeleter;
  RowSnapshot(std::uint32_t size, bool placed, bool hasOthers)
      : size_(size), placed_(placed), hasOthers_(hasOthers) {}
  ~RowSnapshot() = default;
  // Where the pointer to the values with no packed form is (when any): the
  // first 8-byte boundary after the packed bytes.
  static std::size_t othersAt(std::uint32_t size) { return (size + 7) / 8 * 8; }
  std::vector<Value>* const* othersSlot() const {
    return reinterpret_cast<std::vector<Value>* const*>(data() + othersAt(size_));
  }
  const std::vector<Value>& others() const { return **othersSlot(); }
  // Makes a snapshot of `size` packed bytes, in `memory` (`capacity` bytes)
  // when it fits there; `others` moves into it (when any).
  static RowSnapshotPtr make(const char* data, std::uint32_t size, std::vector<Value>& others, char* memory = nullptr,
                             std::size_t capacity = 0);

  const char* data() const { return reinterpret_cast<const char*>(this + 1); }
  std::size_t offsetOf(std::size_t i) const;
  std::size_t sizeAt(std::size_t offset) const;
  Value valueAt(std::size_t offset) const;

  std::uint32_t size_;  // packed bytes after the header
  bool placed_;         // in memory it does not own (a record's spare bytes)
  bool hasOthers_;      // values with no packed form, kept apart (rare)
};
static_assert(sizeof(RowSnapshot) == 8);

// Packs a row's values in field order into a growing buffer (kept for the
// next row); `finish` makes the snapshot of what was packed and starts over.
class RowPacker {
 public:
  RowSnapshotPtr finish();
  // The same, placed in `memory` (`capacity` bytes) when it fits there;
  // `placed` tells whether it was.
  RowSnapshotPtr finish(char* memory, std::size_t capacity, bool& placed);
  void clear() {
    size_ = 0;
    others_.clear();
  }

  void add(const Value& v);
  void addNull() { *extend(1) = 'n'; }
  void addInteger(std::int64_t i) {
    // Room for the widest at once, then the bytes of the narrowest that
    // holds it (one check of the room: most fields are integers).
    char* p = extend(1 + sizeof(std::int64_t));
    if (i == static_cast<std::int8_t>(i)) {
      size_ -= 7;
      write(p, '1', static_cast<std::int8_t>(i));
    } else if (i == static_cast<std::int16_t>(i)) {
      size_ -= 6;
      write(p, '2', static_cast<std::int16_t>(i));
    } else if (i == static_cast<std::int32_t>(i)) {
      size_ -= 4;
      write(p, '4', static_cast<std::int32_t>(i));
    } else {
      write(p, 'i', i);
    }
  }
  void addBool(bool b) { *extend(1) = b ? 'B' : 'b'; }
  void addReal(double d) { put('r', d); }
  void addText(std::string_view t) {
    if (t.size() <= 0xff) {
      char* p = extend(2 + t.size());
      p[0] = 's';
      p[1] = static_cast<char>(static_cast<std::uint8_t>(t.size()));
      if (!t.empty()) std::memcpy(p + 2, t.data(), t.size());
    } else {
      addBytes('t', t.data(), t.size());
    }
  }

 private:
  // Room for `n` more bytes at the end.
  char* extend(std::size_t n) {
    if (n > capacity_ - size_) grow(n);
    char* p = data_.get() + size_;
    size_ += n;
    return p;
  }
  void grow(std::size_t n);
  template <typename N>
  static void write(char* p, char kind, N n) {
    p[0] = kind;
    std::memcpy(p + 1, &n, sizeof(N));
  }
  template <typename N>
  void put(char kind, N n) {
    write(extend(1 + sizeof(N)), kind, n);
  }
  void addBytes(char kind, const void* bytes, std::size_t n) {
    put(kind, static_cast<std::uint32_t>(n));
    if (n) std::memcpy(extend(n), bytes, n);
  }

  std::unique_ptr<char[]> data_;  // size_ bytes used of capacity_
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::vector<Value> others_;
};

}  // namespace platform
