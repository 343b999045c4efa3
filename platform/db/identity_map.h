// IdentityMap: the record layer's map from a row's primary key to the object
// of that row in memory, held weakly (see "Objects and rows" in record.h).
//
// Integer keys, the common case, sit in one open-addressing table, so that
// loading or freeing a row allocates nothing: linear probing in "Robin Hood"
// order (an entry far from its home slot goes before one nearer its own), so
// that a search stops early and a removal pulls back only the entries after
// it that stand away from home. Keys close together, as auto-increment keys
// are, take neighbouring slots (16 bytes each: the key and the object's
// address). Text keys sit in a second table of the same kind, placed by the
// key's hash; a slot keeps the hash, the object's address and the map's own
// copy of the key (moved in, no allocation of its own), so that an object
// finds its entry again by the hash `set` gave it and its address, whatever
// its key field holds meanwhile. An entry holds only the object's address: the object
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
#include <string_view>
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
  const Entry* find(std::int64_t key) const;
  // Makes `record` the object of `key`, and answers the object it replaces
  // (nullptr when none). For a text key, `textHash` (when given) receives
  // the hash by which `eraseText` finds the entry again; an integer key
  // leaves it alone.
  Record* set(RecordKey key, Record* record, std::size_t* textHash = nullptr);
  Record* set(std::int64_t key, Record* record);
  // Removes the entry of `key` when it is that of `raw`.
  void erase(const RecordKey& key, const Record* raw);
  void erase(std::int64_t key, const Record* raw);
  // Removes the entry of `raw` among the text keys of hash `textHash`.
  void eraseText(std::size_t textHash, const Record* raw);
  std::size_t size() const { return count_ + textCount_; }

  template <typename F>
  void forEach(F&& f) const {
    for (const auto& s : slots_) {
      if (s.entry.raw) f(s.entry);
    }
    for (const auto& s : texts_) {
      if (s.entry.raw) f(s.entry);
    }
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

  struct TextSlot {
    std::size_t hash = 0;
    Entry entry;
    std::string key;
  };
  static std::size_t hashOf(std::string_view key);
  std::size_t textDistance(std::size_t slot) const { return (slot - texts_[slot].hash) & (texts_.size() - 1); }
  // The slot of the entry meeting `match`, among those of hash `hash`, or kNone.
  template <typename Match>
  std::size_t textSlotOf(std::size_t hash, Match match) const;
  void insertText(TextSlot slot);  // a key not in the table
  void growTexts();

  std::vector<Slot> slots_;  // a power of two long, at most 7/8 used
  std::size_t count_ = 0;
  unsigned bits_ = 0;  // slots_.size() == 1 << bits_
  std::vector<TextSlot> texts_;  // a power of two long, at most 7/8 used
  std::size_t textCount_ = 0;
};

}  // namespace platform
