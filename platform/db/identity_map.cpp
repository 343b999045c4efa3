#include "platform/db/identity_map.h"

#include <utility>

#include "platform/db/record.h"

namespace platform {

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
  std::size_t mask = slots_.size() - 1;
  for (std::size_t i = home(key), d = 0;; i = (i + 1) & mask, ++d) {
    // An empty slot, or an entry nearer its home than the key would be here:
    // the key is not in the table.
    if (!slots_[i].entry.raw || distance(i) < d) return kNone;
    if (slots_[i].key == key) return i;
  }
}

const IdentityMap::Entry* IdentityMap::find(const RecordKey& key) const {
  if (const auto* text = std::get_if<std::string>(&key)) {
    auto it = texts_.find(*text);
    return it == texts_.end() ? nullptr : &it->second;
  }
  std::size_t i = slotOf(std::get<std::int64_t>(key));
  return i == kNone ? nullptr : &slots_[i].entry;
}

Record* IdentityMap::set(const RecordKey& key, Record* record, const std::string** text) {
  if (text) *text = nullptr;
  if (const auto* t = std::get_if<std::string>(&key)) {
    auto [it, added] = texts_.try_emplace(*t);
    if (text) *text = &it->first;
    return std::exchange(it->second.raw, record);
  }
  std::int64_t k = std::get<std::int64_t>(key);
  if (std::size_t i = slotOf(k); i != kNone) {  // a newer object of the row
    return std::exchange(slots_[i].entry.raw, record);
  }
  if ((count_ + 1) * 8 > slots_.size() * 7) grow();
  insert(Slot{k, Entry{record}});
  ++count_;
  return nullptr;
}

void IdentityMap::insert(Slot slot) {
  std::size_t mask = slots_.size() - 1;
  for (std::size_t i = home(slot.key), d = 0;; i = (i + 1) & mask, ++d) {
    if (!slots_[i].entry.raw) {
      slots_[i] = std::move(slot);
      return;
    }
    // Robin Hood: the entry nearer its home makes way and moves on.
    if (std::size_t held = distance(i); held < d) {
      std::swap(slots_[i], slot);
      d = held;
    }
  }
}

void IdentityMap::erase(const RecordKey& key, const Record* raw) {
  if (const auto* text = std::get_if<std::string>(&key)) {
    eraseText(*text, raw);
  } else {
    erase(std::get<std::int64_t>(key), raw);
  }
}

void IdentityMap::eraseText(const std::string& key, const Record* raw) {
  auto it = texts_.find(key);
  if (it != texts_.end() && it->second.raw == raw) texts_.erase(it);
}

void IdentityMap::erase(std::int64_t key, const Record* raw) {
  std::size_t hole = slotOf(key);
  if (hole == kNone || slots_[hole].entry.raw != raw) return;
  --count_;
  // The entries after it that stand away from home move one slot back.
  std::size_t mask = slots_.size() - 1;
  for (std::size_t j = (hole + 1) & mask; slots_[j].entry.raw && distance(j) > 0; j = (j + 1) & mask) {
    slots_[hole] = std::move(slots_[j]);
    hole = j;
  }
  slots_[hole] = Slot{};
}

void IdentityMap::grow() {
  std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(slots_.empty() ? 64 : slots_.size() * 2));
  bits_ = 0;
  while ((std::size_t{1} << bits_) < slots_.size()) ++bits_;
  for (auto& s : old) {
    if (s.entry.raw) insert(std::move(s));
  }
}

}  // namespace platform
