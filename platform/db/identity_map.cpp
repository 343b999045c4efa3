#include "platform/db/identity_map.h"

#include <functional>
#include <utility>

#include "platform/db/record.h"

namespace platform {

namespace {

constexpr std::size_t kNoSlot = ~std::size_t{0};

// Linear probing in Robin Hood order over a table a power of two long,
// whatever a slot holds: `distance(i)` is how far slot i's entry stands
// from its home slot; an empty slot has no entry (`entry.raw` is nullptr).

// The slot from `home` on whose entry meets `match`, or kNoSlot.
template <typename Slot, typename Distance, typename Match>
std::size_t probe(const std::vector<Slot>& slots, std::size_t home, Distance distance, Match match) {
  const std::size_t mask = slots.size() - 1;
  for (std::size_t i = home, d = 0;; i = (i + 1) & mask, ++d) {
    // An empty slot, or an entry nearer its home than the one sought would
    // be here: it is not in the table.
    if (!slots[i].entry.raw || distance(i) < d) return kNoSlot;
    if (match(slots[i])) return i;
  }
}

// Places `slot`, whose key is not in the table, from slot `from` on, which
// stands `d` slots from its home (its home itself, by default).
template <typename Slot, typename Distance>
void place(std::vector<Slot>& slots, Slot slot, std::size_t from, Distance distance, std::size_t d = 0) {
  const std::size_t mask = slots.size() - 1;
  for (std::size_t i = from;; i = (i + 1) & mask, ++d) {
    if (!slots[i].entry.raw) {
      slots[i] = std::move(slot);
      return;
    }
    // The entry nearer its home makes way and moves on.
    if (std::size_t held = distance(i); held < d) {
      std::swap(slots[i], slot);
      d = held;
    }
  }
}

// Empties slot `hole`: the entries after it that stand away from home move
// one slot back.
template <typename Slot, typename Distance>
void remove(std::vector<Slot>& slots, std::size_t hole, Distance distance) {
  const std::size_t mask = slots.size() - 1;
  for (std::size_t j = (hole + 1) & mask; slots[j].entry.raw && distance(j) > 0; j = (j + 1) & mask) {
    slots[hole] = std::move(slots[j]);
    hole = j;
  }
  slots[hole] = Slot{};
}

}  // namespace

std::shared_ptr<Record> IdentityMap::Entry::lock() const { return raw ? raw->weak_from_this().lock() : nullptr; }

std::size_t IdentityMap::home(std::int64_t key) const {
  // The low bits place the key (neighbouring keys, neighbouring slots); the
  // bits above the table's size are mixed in, so that keys a multiple of the
  // table's size apart spread instead of crowding behind one slot.
  auto k = static_cast<std::uint64_t>(key);
  std::uint64_t high = (k >> bits_) * 0x9E3779B97F4A7C15ull;
  return static_cast<std::size_t>((k + (high >> 32)) & (slots_.size() - 1));
}

std::size_t IdentityMap::slotOf(std::int64_t key) const {
  if (count_ == 0) return kNone;
  const std::size_t i = probe(
      slots_, home(key), [this](std::size_t at) { return distance(at); },
      [key](const Slot& s) { return s.key == key; });
  return i == kNoSlot ? kNone : i;
}

std::size_t IdentityMap::hashOf(std::string_view key) { return std::hash<std::string_view>{}(key); }

template <typename Match>
std::size_t IdentityMap::textSlotOf(std::size_t hash, Match match) const {
  if (textCount_ == 0) return kNone;
  const std::size_t i = probe(
      texts_, hash & (texts_.size() - 1), [this](std::size_t at) { return textDistance(at); },
      [hash, &match](const TextSlot& s) { return s.hash == hash && match(s); });
  return i == kNoSlot ? kNone : i;
}

const IdentityMap::Entry* IdentityMap::find(const RecordKey& key) const {
  if (const auto* text = std::get_if<std::string>(&key)) {
    const std::size_t i = textSlotOf(hashOf(*text), [text](const TextSlot& s) { return s.key == *text; });
    return i == kNone ? nullptr : &texts_[i].entry;
  }
  return find(std::get<std::int64_t>(key));
}

const IdentityMap::Entry* IdentityMap::find(std::int64_t key) const {
  std::size_t i = slotOf(key);
  return i == kNone ? nullptr : &slots_[i].entry;
}

Record* IdentityMap::set(RecordKey key, Record* record, std::size_t* textHash) {
  if (auto* t = std::get_if<std::string>(&key)) {
    const std::size_t hash = hashOf(*t);
    if (textHash) *textHash = hash;
    if (std::size_t i = textSlotOf(hash, [t](const TextSlot& s) { return s.key == *t; }); i != kNone) {
      return std::exchange(texts_[i].entry.raw, record);  // a newer object of the row
    }
    if ((textCount_ + 1) * 8 > texts_.size() * 7) growTexts();
    insertText(TextSlot{hash, Entry{record}, std::move(*t)});
    ++textCount_;
    return nullptr;
  }
  return set(std::get<std::int64_t>(key), record);
}

Record* IdentityMap::set(std::int64_t key, Record* record) {
  if ((count_ + 1) * 8 > slots_.size() * 7) grow();
  // One probe: the key's slot (a newer object of the row), else the place
  // where the search for it stops, where it goes in.
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = home(key), d = 0;; i = (i + 1) & mask, ++d) {
    Slot& s = slots_[i];
    if (s.entry.raw && s.key == key) return std::exchange(s.entry.raw, record);
    if (!s.entry.raw || distance(i) < d) {
      place(slots_, Slot{key, Entry{record}}, i, [this](std::size_t at) { return distance(at); }, d);
      ++count_;
      return nullptr;
    }
  }
}

void IdentityMap::insert(Slot slot) {
  const std::size_t at = home(slot.key);
  place(slots_, std::move(slot), at, [this](std::size_t i) { return distance(i); });
}

void IdentityMap::insertText(TextSlot slot) {
  const std::size_t at = slot.hash & (texts_.size() - 1);
  place(texts_, std::move(slot), at, [this](std::size_t i) { return textDistance(i); });
}

void IdentityMap::erase(const RecordKey& key, const Record* raw) {
  if (const auto* text = std::get_if<std::string>(&key)) {
    const std::size_t i = textSlotOf(hashOf(*text), [text](const TextSlot& s) { return s.key == *text; });
    if (i == kNone || texts_[i].entry.raw != raw) return;
    --textCount_;
    remove(texts_, i, [this](std::size_t at) { return textDistance(at); });
  } else {
    erase(std::get<std::int64_t>(key), raw);
  }
}

void IdentityMap::eraseText(std::size_t textHash, const Record* raw) {
  const std::size_t i = textSlotOf(textHash, [raw](const TextSlot& s) { return s.entry.raw == raw; });
  if (i == kNone) return;
  --textCount_;
  remove(texts_, i, [this](std::size_t at) { return textDistance(at); });
}

void IdentityMap::erase(std::int64_t key, const Record* raw) {
  std::size_t hole = slotOf(key);
  if (hole == kNone || slots_[hole].entry.raw != raw) return;
  --count_;
  remove(slots_, hole, [this](std::size_t at) { return distance(at); });
}

void IdentityMap::grow() {
  std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(slots_.empty() ? 64 : slots_.size() * 2));
  bits_ = 0;
  while ((std::size_t{1} << bits_) < slots_.size()) ++bits_;
  for (auto& s : old) {
    if (s.entry.raw) insert(std::move(s));
  }
}

void IdentityMap::growTexts() {
  std::vector<TextSlot> old = std::exchange(texts_, std::vector<TextSlot>(texts_.empty() ? 64 : texts_.size() * 2));
  for (auto& s : old) {
    if (s.entry.raw) insertText(std::move(s));
  }
}

}  // namespace platform
