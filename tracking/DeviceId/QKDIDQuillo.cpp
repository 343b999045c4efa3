/*
 * Answers one device id shared by several applications. It tries the process cache first, then
 * this application's record in the user defaults, then a majority vote over the named pasteboard
 * slots, and last the generation layer. After a scan it may create the local record, claim the
 * first free slot and copy the record there, and store the record if anything changed. One
 * function-local State holds the mutex and the cached answer, which valueWithError, setOptOut and
 * clearProcessCache share. setOptOut calls value before it takes the lock, because the mutex is
 * not recursive.
 */
#include "tracking/DeviceId/QKDIDQuillo.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/random.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/pasteboard.h"
#include "platform/foundation/user_defaults.h"
#include "platform/text/format.h"
#include "tracking/DeviceId/QKDIDMain.h"
#include "tracking/MiniTracker/QKMCUtils.h"

namespace {

// The cache stays empty until a lookup finishes; after that, later value calls return it under the
// lock until setOptOut or clearProcessCache resets it.
struct State {
  std::mutex mu;  // serialises the reads that fill the cache
  std::optional<std::string> cache;
};

// A function-local static, so the mutex and cache are built once, on first use, from whichever
// thread gets there first.
State& state() {
  static State s;
  return s;
}

// A record has an id only when the key exists, holds text and that text is non-empty; a number or
// an empty text under the key counts as no id, so such a slot is also counted as free.
std::optional<std::string> idOf(const platform::Dict& record) {
  auto it = record.find(kQuilloIdKey);
  if (it == record.end() || !it->second.isText() || it->second.text().empty()) return std::nullopt;
  return it->second.text();
}

// The index is appended in decimal with no zero padding, so index 7 gives "com.QKDID.7" and index
// 42 gives "com.QKDID.42".
std::string slotName(int index) { return platform::stringWithFormat("%@%d", kQuilloPasteboardPrefix, index); }

// Does nothing on a null error pointer, which is what value() passes.
void describe(platform::OptionalError* error, int code, std::string description) {
  if (error) *error = platform::Error(kQuilloErrorDomain, code, platform::Dict{{"description", std::move(description)}});
}

}  // namespace

// Reading passes false to withName, so the scan creates no pasteboard; a missing board, no data of
// the type, or an archive that is not a dictionary all yield an empty Dict, which idOf treats as
// no id.
platform::Dict QKDIDQuillo::getDictFromPasteboard(const std::string& name) {
  const auto board = platform::Pasteboard::withName(name, false);
  if (!board) return {};
  const std::optional<platform::Bytes> data = board->dataForPasteboardType(kQuilloPasteboardType);
  if (!data) return {};
  const std::optional<platform::Value> record = platform::KeyedUnarchiver::unarchiveObject(*data);
  return record && record->isDict() ? record->dict() : platform::Dict{};
}

// Does nothing when the board cannot be had; otherwise the whole record is archived as the item of
// the library's type.
void QKDIDQuillo::setDictForPasteboard(const platform::Dict& record, const std::string& name) {
  if (const auto board = platform::Pasteboard::withName(name, true)) {
    board->setData(platform::KeyedArchiver::archivedData(platform::Value(record)), kQuilloPasteboardType);
  }
}

std::string QKDIDQuillo::value() { return valueWithError(nullptr); }

// The lock is held for the whole lookup, including the scan of every slot, so a second thread
// waits and then answers from the cache.
std::string QKDIDQuillo::valueWithError(platform::OptionalError* error) {
  State& s = state();
  std::lock_guard lock(s.mu);
  if (s.cache) {
    describe(error, 0, "Quillo in cache from first call");
    return *s.cache;
  }
  platform::UserDefaults& defaults = platform::UserDefaults::standard();
  const platform::Value storedUID = defaults.objectForKey(kQuilloAppUIDKey);
  // When no UID is stored at the top level, a new UUID is drawn on each uncached call; it is kept
  // only inside a newly made record.
  const std::string appUID = storedUID.isText() ? storedUID.text() : platform::Random::UUIDString();

  const platform::Value local = defaults.objectForKey(kQuilloDefaultsKey);
  std::optional<platform::Dict> record;
  std::string mySlot;
  bool optedOut = false;
  if (local.isDict()) {
    record = local.dict();
    // A local record with an id answers at once and is cached; error is left untouched on this
    // path.
    if (std::optional<std::string> id = idOf(*record)) {
      s.cache = *id;
      return *id;
    }
    // Otherwise the slot named in the record and the presence of an opt-out date (whatever its
    // value) carry into the scan.
    if (const platform::Value* slot = local.find(kQuilloSlotKey); slot && slot->isText()) mySlot = slot->text();
    optedOut = local.find(kQuilloOptOutKey) != nullptr;
  }

  // The slots: how often each id occurs, in the order first found.
  std::vector<std::pair<std::string, int>> counts;
  std::string freeSlot;
  // Each slot feeds the vote, the search for the first free slot and the ownership check; with
  // slots 0 and 2 holding "A" and slot 1 empty, the counts are {A: 2} and freeSlot is
  // "com.QKDID.1".
  for (int i = 0; i < kQuilloSlotCount; ++i) {
    const std::string name = slotName(i);
    const platform::Dict slot = getDictFromPasteboard(name);
    const std::optional<std::string> id = idOf(slot);
    if (id) {
      auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == *id; });
      if (it == counts.end()) counts.emplace_back(*id, 1);
      else ++it->second;
    } else if (freeSlot.empty()) {
      freeSlot = name;
    }
    // A slot carrying this app's UID becomes mySlot, overriding the local record's choice; opt-out
    // stays on only if that slot also has the opt-out key.
    if (auto uid = slot.find(kQuilloAppUIDKey); uid != slot.end() && uid->second == platform::Value(appUID)) {
      mySlot = name;
      optedOut = optedOut && slot.contains(kQuilloOptOutKey);
    }
  }
  std::string id;
  int best = 0;
  // The strict > keeps the earlier id on a tie: finding B, A, B, A gives counts B 2 and A 2, and B
  // wins.
  for (const auto& [candidate, count] : counts) {
    if (count > best) {
      id = candidate;
      best = count;
    }
  }
  if (id.empty()) id = QKDIDMain().value();

  bool changed = false;
  // Only a missing local record is built here; an existing record without an id keeps its fields
  // and does not take the id found by the scan.
  if (!record) {
    record = platform::Dict{{kQuilloIdKey, platform::Value(id)},
                            {kQuilloAppUIDKey, platform::Value(appUID)},
                            {kQuilloCreatedKey, platform::Value(platform::Date{platform::Clock::now()})}};
    changed = true;
  }
  // A free slot is claimed only when this app owns no slot yet or already owns that same slot.
  if (!freeSlot.empty() && (mySlot.empty() || mySlot == freeSlot)) {
    if (const auto board = platform::Pasteboard::withName(freeSlot, true)) {
      board->setPersistent(true);
      (*record)[kQuilloSlotKey] = platform::Value(freeSlot);
      changed = true;
      // A record without an id is not copied out, even though the slot is named in it and marked
      // persistent.
      if (idOf(*record)) setDictForPasteboard(*record, freeSlot);
    }
  }
  if (changed) {
    defaults.setObject(kQuilloDefaultsKey, platform::Value(*record));
    defaults.synchronize();
  }

  // An opted-out call caches 40 zeros, so later calls in this process answer zeros until the cache
  // is reset.
  if (optedOut) {
    // The date in the message comes from the local record; without one, an empty Value is
    // formatted.
    const platform::Value* since = record->contains(kQuilloOptOutKey) ? &record->at(kQuilloOptOutKey) : nullptr;
    describe(error, 1,
             platform::stringWithFormat("Application with unique id %@ is opted-out from Quillo as of %@", appUID,
                                        since ? *since : platform::Value()));
    s.cache = std::string(40, '0');
  } else {
    describe(error, 0, "Quillo succesfully retrieved");
    s.cache = id;
  }
  return *s.cache;
}

void QKDIDQuillo::setOptOut(bool optOut) {
  // This call runs before the lock is taken because value() takes the same mutex itself; it leaves
  // a local record in place.
  value();
  State& s = state();
  std::lock_guard lock(s.mu);
  platform::UserDefaults& defaults = platform::UserDefaults::standard();
  const platform::Value local = defaults.objectForKey(kQuilloDefaultsKey);
  // If the defaults still hold no dictionary, a record holding only the opt-out key is stored.
  platform::Dict record = local.isDict() ? local.dict() : platform::Dict{};
  if (optOut) {
    record[kQuilloOptOutKey] = platform::Value(platform::Date{platform::Clock::now()});
  } else {
    record.erase(kQuilloOptOutKey);
  }
  defaults.setObject(kQuilloDefaultsKey, platform::Value(record));
  defaults.synchronize();
  // Emptying the cache makes the next call recompute, so the change shows within this process.
  s.cache.reset();
}

void QKDIDQuillo::clearProcessCache() {
  State& s = state();
  std::lock_guard lock(s.mu);
  s.cache.reset();
}

std::string QKDIDQuillo::generateFreshQuillo() {
  // If the digest fails, only the 8 random digits remain; %08x zero-pads, so 0xBEEF becomes
  // "0000beef".
  const std::string digest = QKMCUtils::md5StrForNSString(platform::Random::UUIDString()).value_or("");
  return digest + platform::stringWithFormat("%08x", platform::Random::uint32());
}
