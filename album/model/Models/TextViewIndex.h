// TextViewIndex<V>: a map from texts to values for one pass over a known
// number of keys (the positions of the ids asked for, the first picture of
// each fast hash), held in one open-addressing table: adding a key allocates
// nothing, so building and dropping an index of thousands of keys costs two
// allocations rather than one per key.
//
// Keys are views: the texts they view must outlive the index. Linear
// probing over a power-of-two table at most three quarters full; an empty
// slot is one whose view has no data (a std::string's data never is null,
// so an empty text is a key like any other). No removal.
//
// Threads: not synchronised; one owner. Ownership: the values are the
// index's; the viewed texts stay the caller's. Failure: adding more keys than
// the capacity given at construction grows the table (rehashing), so it
// never fails; it only costs more.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

template <typename V>
class TextViewIndex {
 public:
  explicit TextViewIndex(std::size_t capacity = 0) { reset(capacity); }

  // The value of `key`, added as `value` when the key is new; `second` is
  // whether it was added.
  std::pair<V*, bool> emplace(std::string_view key, V value) {
    if ((count_ + 1) * 4 > slots_.size() * 3) grow();
    Slot& slot = slots_[probe(key)];
    if (slot.key.data()) return {&slot.value, false};
    slot.key = key.data() ? key : std::string_view("", 0);
    slot.value = std::move(value);
    ++count_;
    return {&slot.value, true};
  }

  // The value of `key`, or nullptr.
  V* find(std::string_view key) { return findEntry(key).second; }
  // The index's own view of `key` (the text it was added with) and its
  // value; an empty view and nullptr when it holds no such key.
  std::pair<std::string_view, V*> findEntry(std::string_view key) {
    Slot& slot = slots_[probe(key)];
    if (!slot.key.data()) return {std::string_view(), nullptr};
    return {slot.key, &slot.value};
  }
  const V* find(std::string_view key) const { return const_cast<TextViewIndex*>(this)->find(key); }

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

  // Calls f(key, value) for every entry (in no particular order).
  template <typename F>
  void forEach(F&& f) {
    for (Slot& slot : slots_) {
      if (slot.key.data()) f(slot.key, slot.value);
    }
  }

 private:
  struct Slot {
    std::string_view key;  // no data: empty
    V value{};
  };

  void reset(std::size_t capacity) {
    std::size_t size = 8;
    while (size * 3 < capacity * 4) size *= 2;
    slots_.assign(size, Slot{});
    count_ = 0;
  }

  // The slot holding `key`, else the empty slot where it would go.
  std::size_t probe(std::string_view key) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = std::hash<std::string_view>{}(key) & mask;
    while (slots_[at].key.data() && slots_[at].key != key) at = (at + 1) & mask;
    return at;
  }

  void grow() {
    std::vector<Slot> old = std::move(slots_);
    reset(old.size());  // capacity of the old size: twice as many slots
    for (Slot& slot : old) {
      if (slot.key.data()) {
        Slot& to = slots_[probe(slot.key)];
        to = std::move(slot);
        ++count_;
      }
    }
  }

  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};
