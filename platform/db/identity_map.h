// IdentityMap: the record layer's map from a row's primary key to the object
// of that row in memory, held weakly (see "Objects and rows" in record.h).
//
// Integer keys, the common case, sit in one open-addressing table, so that
// loading or freeing a row allocates nothing: linear probing in "Robin Hood"
// order (an entry far from its home slot goes before one nearer its own), so
// that a search stops early and a removal pulls back only the entries after
// it that stand away from home. Keys close together, as auto-increment keys
// are, take neighbouring slots (16 bytes each: the key and the object's
// address). Text keys sit in a hash map, whose own copy of a key stays in
// place until its entry is erased, so that an object can find its entry
// again by that copy. An entry holds only the object's address: the object
// is locked through its own weak reference (`Record::weak_from_this`), so an
// object being destroyed (its weak reference already expired) is not
// answered, and it removes only its own entry, never a newer object's of the
// same key.
//
// Threads: not synchronised; the record layer guards it with its registry
// lock. Ownership: holds no object alive; an object must remove its entry
// (or have it replaced) before it is freed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace platform {

class Record;

// The key of a row in the identity map.
using RecordKey = std::variant<std::int64_t, std::string>;

class IdentityMap {
 public:
  struct Entry {
    Record* raw = nullptr;  // nullptr: an empty slot
    // The object, when it is still held (not being destroyed).
    std::shared_ptr<Record> lock() const;
  };

  // The entry of `key`, or nullptr.
  const Entry* find(const RecordKey& key) const;
  // Makes `record` the object of `key`, and answers the object it replaces
  // (nullptr when none). For a text key, `text` (when given) receives the
  // map's own copy of the key, which stays in place until the entry is
  // erased; nullptr for an integer key.
  Record* set(const RecordKey& key, Record* record, const std::string** text = nullptr);
  // Removes the entry of `key` when it is that of `raw`.
  void erase(const RecordKey& key, const Record* raw);
  void erase(std::int64_t key, const Record* raw);
  void eraseText(const std::string& key, const Record* raw);
  std::size_t size() const { return count_ + texts_.size(); }

  template <typename F>
  void forEach(F&& f) const {
    for (const auto& s : slots_) {
      if (s.entry.raw) f(s.entry);
    }
    for (const auto& [k, e] : texts_) f(e);
  }

 private:
  struct Slot {
    std::int64_t key = 0;
    Entry entry;
  };
  static_assert(sizeof(Slot) == 16);
  static constexpr std::size_t kNone = ~std::size_t{0};
  std::size_t home(std::int64_t key) const;
  std::size_t distance(std::size_t slot) const { return (slot - home(slots_[slot].key)) & (slots_.size() - 1); }
  // The slot holding `key`, or kNone.
  std::size_t slotOf(std::int64_t key) const;
  void insert(Slot slot);  // a key not in the table
  void grow();

  std::vector<Slot> slots_;  // a power of two long, at most 7/8 used
  std::size_t count_ = 0;
  unsigned bits_ = 0;  // slots_.size() == 1 << bits_
  std::unordered_map<std::string, Entry> texts_;
};

}  // namespace platform
