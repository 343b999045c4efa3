/*
 * Keeps every named pasteboard as one entry of a single dictionary in a property-list store under
 * the device root. Each entry is a record holding a persistent flag and an items dictionary that
 * maps a type to bytes. Every call opens the store afresh. Reads go through readAll and then the
 * record under the handle's name. Writes go through changeAll, which hands the whole dictionary to
 * a closure that edits it and answers whether anything changed. A store that cannot be read or
 * written is logged and turns into null, no data or false.
 */
#include "platform/foundation/pasteboard.h"

#include "platform/core/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/property_list_store.h"

namespace platform {
namespace {

constexpr LogCategory kLog{"pasteboard"};
constexpr const char* kPersistent = "persistent";
constexpr const char* kItems = "items";

// A new store object is built on each call from the current device root, so a root changed with
// Paths::setRoot is followed at once.
PropertyListStore store() {
  return PropertyListStore(Paths::join(Paths::join(Paths::deviceRoot(), "Pasteboards"), "pasteboards.plist"), kLog);
}

std::optional<Dict> readAll() {
  OptionalError err;
  auto all = store().read(true, &err);
  if (!all) logWarning(kLog, "cannot read the pasteboards: " + err->localizedDescription());
  return all;
}

bool changeAll(const std::function<bool(Dict&)>& change) {
  OptionalError err;
  if (store().change(change, &err)) return true;
  logWarning(kLog, "cannot write the pasteboards: " + err->localizedDescription());
  return false;
}

}  // namespace

std::shared_ptr<Pasteboard> Pasteboard::withName(const std::string& name, bool create) {
  if (name.empty()) return nullptr;
  bool exists = false;
  if (create) {
    exists = changeAll([&](Dict& all) {
      // Returning false means no change when the name is already present; `exists` is then
      // whatever the store's change reports for an unchanged dictionary.
      if (all.count(name)) return false;
      all.emplace(name, Value{{kPersistent, false}, {kItems, Dict{}}});
      return true;
    });
  } else if (auto all = readAll()) {
    exists = all->count(name) > 0;
  }
  return exists ? std::make_shared<Pasteboard>(name) : nullptr;
}

void Pasteboard::removeTransient() {
  changeAll([](Dict& all) {
    // erase_if counts the entries it erased, so the store is rewritten only when at least one
    // record was removed.
    return std::erase_if(all, [](const auto& entry) { return !entry.second[kPersistent].boolValue(); }) > 0;
  });
}

Value Pasteboard::record() const {
  auto all = readAll();
  if (!all) return Value();
  auto it = all->find(name_);
  return it == all->end() ? Value() : it->second;
}

bool Pasteboard::isPersistent() const { return record()[kPersistent].boolValue(); }

bool Pasteboard::setPersistent(bool persistent) {
  return changeAll([&](Dict& all) {
    all[name_][kPersistent] = persistent;
    return true;
  });
}

std::optional<Bytes> Pasteboard::dataForPasteboardType(const std::string& type) const {
  const Value pasteboard = record();
  const Value* data = pasteboard[kItems].find(type);
  if (!data || !data->isBytes()) return std::nullopt;
  return data->bytes();
}

bool Pasteboard::setData(const Bytes& data, const std::string& type) {
  return changeAll([&](Dict& all) {
    Value& pasteboard = all[name_];
    // Rewrites the flag with its own value, so a write keeps the persistent flag as it was, which
    // the test checks.
    pasteboard[kPersistent] = pasteboard[kPersistent].boolValue();
    // A fresh one-entry dictionary drops the items of every other type, so the pasteboard then
    // lists only `type`.
    pasteboard[kItems] = Value{{type, Value(data)}};
    return true;
  });
}

std::vector<std::string> Pasteboard::pasteboardTypes() const {
  std::vector<std::string> types;
  const Value pasteboard = record();
  for (const auto& [type, data] : pasteboard[kItems].dict()) types.push_back(type);
  return types;
}

}  // namespace platform
