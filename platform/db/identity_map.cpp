#include "platform/db/identity_map.h"

namespace platform {

std::size_t IdentityMap::home(std::int64_t key) const {
  // Fibonacci hashing: consecutive keys spread over the whole table.
  return static_cast<std::size_t>((static_cast<std::uint64_t>(key) * 0x9E3779B97F4A7C15ull) >> shift_);
}

std::size_t IdentityMap::probe(std::int64_t key) const {
  std::size_t mask = slots_.size() - 1;
  std::size_t i = home(key);
  while (slots_[i].entry.raw && slots_[i].key != key) i = (i + 1) & mask;
  return i;
}

const IdentityMap::Entry* IdentityMap::find(const RecordKey& key) const {
  if (const auto* text = std::get_if<std::string>(&key)) {
    auto it = texts_.find(*text);
    return it == texts_.end() ? nullptr : &it->second;
  }
  if (count_ == 0) return nullptr;
  const Slot& s = slots_[probe(std::get<std::int64_t>(key))];
  return s.entry.raw ? &s.entry : nullptr;
}

void IdentityMap::set(const RecordKey& key, const std::shared_ptr<Record>& record) {
  if (const auto* text = std::get_if<std::string>(&key)) {
    texts_[*text] = Entry{record.get(), record};
    return;
  }
  std::int64_t k = std::get<std::int64_t>(key);
  if ((count_ + 1) * 4 > slots_.size() * 3) grow();
  Slot& s = slots_[probe(k)];
  if (!s.entry.raw) ++count_;
  s.key = k;
  s.entry = Entry{record.get(), record};
}

void IdentityMap::erase(const RecordKey& key, const Record* raw) {
  if (const auto* text = std::get_if<std::string>(&key)) {
    auto it = texts_.find(*text);
    if (it != texts_.end() && it->second.raw == raw) texts_.erase(it);
    return;
  }
  if (count_ == 0) return;
  std::size_t mask = slots_.size() - 1;
  std::size_t hole = probe(std::get<std::int64_t>(key));
  if (!slots_[hole].entry.raw || slots_[hole].entry.raw != raw) return;
  --count_;
  // Backward shift: each later entry of the run whose home is not between
  // the hole and itself moves into the hole, so that no probe stops early.
  for (std::size_t j = (hole + 1) & mask; slots_[j].entry.raw; j = (j + 1) & mask) {
    std::size_t h = home(slots_[j].key);
    bool staysPut = hole <= j ? (hole < h && h <= j) : (hole < h || h <= j);
    if (staysPut) continue;
    slots_[hole] = std::move(slots_[j]);
    hole = j;
  }
  slots_[hole] = Slot{};
}

void IdentityMap::grow() {
  std::vector<Slot> old = std::move(slots_);
  std::size_t size = old.empty() ? 64 : old.size() * 2;
  slots_ = std::vector<Slot>(size);
  shift_ = 64;
  for (std::size_t n = size; n > 1; n >>= 1) --shift_;
  for (auto& s : old) {
    if (s.entry.raw) slots_[probe(s.key)] = std::move(s);
  }
}

}  // namespace platform
