/*
 * Serves three gateway actions over per-user contact stores, cached in stores_ and mirrored to one
 * JSON file per user. storeLocked loads a user's file on first use and caches it; every later read
 * and change goes through that cache with mu_ held. commit and seed build a whole new Store,
 * decoding each contact with decodeContact, write it with writeLocked and only then swap it into
 * the cache, so a refused contact or a failed write leaves the old store. Each reply is built
 * under the lock, and the configured delay is slept only after unlocking.
 */
#include "testing/contacts_service.h"

#include <cctype>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "platform/foundation/file_util.h"
#include "platform/foundation/json.h"

namespace localsvc {
namespace {

using platform::Dict;
using platform::List;
using platform::Value;

using gateway::failure;
using gateway::isSafeUid;

// True for a list whose length lies in [minCount, maxCount] and whose every element is a text;
// kAny as maxCount removes the upper bound.
bool isTexts(const Value& v, std::size_t minCount, std::size_t maxCount) {
  if (!v.isList() || v.size() < minCount || v.size() > maxCount) return false;
  for (const Value& e : v.list())
    if (!e.isText()) return false;
  return true;
}

// strtod must consume the whole text and give a finite value: "12.5" passes, while "12x", "inf"
// and "nan" fail.
bool isDecimal(const std::string& text) {
  if (text.empty()) return false;
  char* end = nullptr;
  const double d = std::strtod(text.c_str(), &end);
  return end && *end == '\0' && std::isfinite(d);
}

// [label, second] for every element, the second checked by `second`.
template <typename F>
bool isLabelled(const Value& v, F second) {
  if (!v.isList()) return false;
  for (const Value& e : v.list()) {
    // Every element must be a pair whose first item is a text; the second item is left to the
    // caller's check.
    if (!e.isList() || e.size() != 2 || !e.at(0).isText() || !second(e.at(1))) return false;
  }
  return true;
}

// The shape of a known field's JSON value; false for a wrong one.
bool hasShape(const std::string& key, const Value& v) {
  // The largest size_t, used as "no upper bound".
  constexpr std::size_t kAny = static_cast<std::size_t>(-1);
  if (key == "nickname" || key == "note") return isTexts(v, 0, kAny);
  if (key == "name") return isTexts(v, 8, 8);
  if (key == "phone" || key == "email" || key == "website")
    return isLabelled(v, [](const Value& s) { return s.isText(); });
  if (key == "event") return isLabelled(v, [](const Value& s) { return s.isText() && isDecimal(s.text()); });
  if (key == "postaladdress") return isLabelled(v, [&](const Value& s) { return isTexts(s, 0, kAny); });
  if (key == "organization") return isLabelled(v, [&](const Value& s) { return isTexts(s, 0, 3); });
  if (key == "im") {
    return isLabelled(v, [](const Value& entries) {
      if (!entries.isList()) return false;
      for (const Value& e : entries.list())
        if (!isTexts(e, 0, 2)) return false;
      return true;
    });
  }
  return true;
}

// "photo" is absent here, so decodeContact skips it like any unknown key.
bool isKnownKey(const std::string& key) {
  static const char* const kKeys[] = {"nickname", "note",          "phone",        "email", "website",
                                      "im",       "postaladdress", "organization", "event", "name"};
  for (const char* k : kKeys)
    if (key == k) return true;
  return false;
}

// The store file: {"conVer": n, "nextId": n, "contacts": [[id, sent]...]}.
std::string encodeStore(std::int64_t version, std::int64_t nextId, const std::vector<ContactsService::Contact>& all) {
  // Only id and sent are written; decoded is rebuilt from sent when the file is loaded.
  List rows;
  for (const auto& c : all) rows.push_back(List{Value(c.id), Value(c.sent)});
  Value file{{"conVer", Value(version)}, {"nextId", Value(nextId)}, {"contacts", Value(std::move(rows))}};
  return platform::JSONSerialization::stringWithJSONObject(file).value_or("{}");
}

}  // namespace

ContactsService::ContactsService(std::shared_ptr<GatewayService> gateway, std::string dataFolder)
    : gateway_(std::move(gateway)), dataFolder_(std::move(dataFolder)) {}

void ContactsService::install(LocalService&) {
  gateway_->addAction("conPing", GatewayService::ReplyingAction([this](const Value& para) { return ping(para); }));
  gateway_->addAction("conCommit", GatewayService::ReplyingAction([this](const Value& para) { return commit(para); }));
  gateway_->addAction("conUpdate", GatewayService::ReplyingAction([this](const Value& para) { return update(para); }));
}

std::optional<Dict> ContactsService::decodeContact(const Value& contact, std::string* why) {
  auto fail = [&](std::string reason) -> std::optional<Dict> {
    if (why) *why = std::move(reason);
    return std::nullopt;
  };
  if (!contact.isDict()) return fail("a contact is not a dictionary");
  Dict decoded;
  for (const auto& [key, value] : contact.dict()) {
    // Unknown keys pass unchecked; they stay in sent but never reach decoded. A dictionary with no
    // known key decodes to an empty one.
    if (!isKnownKey(key)) continue;
    // Each known value goes text → Base64 bytes → JSON → shape check, and the first failing step
    // names the reason; "%%%", for example, stops at the Base64 step.
    if (!value.isText()) return fail("\"" + key + "\" is not a text");
    auto bytes = platform::base64Decode(value.text());
    if (!bytes) return fail("\"" + key + "\" is not Base64");
    auto json = platform::JSONSerialization::JSONObjectWithData(*bytes);
    if (!json) return fail("\"" + key + "\" is not JSON");
    if (!hasShape(key, *json)) return fail("\"" + key + "\" has the wrong shape");
    decoded[key] = std::move(*json);
  }
  return decoded;
}

std::string ContactsService::pathOf(const std::string& uid) const {
  return (std::filesystem::path(dataFolder_) / ("contacts-" + uid + ".json")).string();
}

// Needs mu_ held. Gives null for a uid that isSafeUid refuses, otherwise the cached store; a
// missing or unparsable file yields version 0, nextId 1 and no contacts.
ContactsService::Store* ContactsService::storeLocked(const std::string& uid) {
  if (!isSafeUid(uid)) return nullptr;
  if (auto it = stores_.find(uid); it != stores_.end()) return &it->second;
  Store store;
  if (auto bytes = platform::readFile(pathOf(uid))) {
    auto file = platform::JSONSerialization::JSONObjectWithData(*bytes);
    if (file && file->isDict()) {
      store.version = (*file)["conVer"].intValue();
      // Clamped to at least 1, so a missing or zero "nextId" still gives ids from "1".
      store.nextId = std::max<std::int64_t>(1, (*file)["nextId"].intValue());
      for (const Value& row : (*file)["contacts"].list()) {
        Contact c{row.at(0).stringValue(), row.at(1).dict(), {}};
        // A stored row that no longer decodes keeps its sent dictionary with an empty decoded.
        if (auto decoded = decodeContact(row.at(1), nullptr)) c.decoded = std::move(*decoded);
        store.contacts.push_back(std::move(c));
      }
    }
  }
  // Even an empty store is cached, so a damaged file is not read again; the next successful write
  // replaces it.
  return &stores_.emplace(uid, std::move(store)).first->second;
}

bool ContactsService::writeLocked(const std::string& uid, const Store& store) {
  std::error_code ec;
  // A failure to create the folder is ignored here; the atomic write's result decides success.
  std::filesystem::create_directories(dataFolder_, ec);
  return platform::writeFileAtomically(pathOf(uid), encodeStore(store.version, store.nextId, store.contacts));
}

GatewayService::Reply ContactsService::ping(const Value& para) {
  std::unique_lock lock(mu_);
  Store* store = storeLocked(para["uid"].stringValue());
  if (!store) return failure("10001", "no contact store for this user");
  Reply reply{"0", Value{{"total", Value(std::to_string(store->contacts.size()))},
                         {"conVer", Value(std::to_string(store->version))}}};
  // Copied before unlocking, so the sleep holds no lock and other calls proceed meanwhile.
  const double delay = delaySeconds_;
  lock.unlock();
  if (delay > 0) std::this_thread::sleep_for(std::chrono::duration<double>(delay));
  return reply;
}

GatewayService::Reply ContactsService::commit(const Value& para) {
  std::unique_lock lock(mu_);
  const std::string uid = para["uid"].stringValue();
  Store* store = storeLocked(uid);
  if (!store) return failure("10001", "no contact store for this user");
  if (para["bCov"].stringValue() != "1") return failure("10001", "only a full replacement is served");
  if (!para["comInfos"].isList()) return failure("10001", "\"comInfos\" is not a list");
  // The client's ids are ignored (only checked to be texts). For example, version 1 with nextId 3
  // and a commit of two contacts gives ids "3" and "4", version 2 and nextId 5.
  Store next{store->version + 1, store->nextId, {}};
  for (const Value& entry : para["comInfos"].list()) {
    if (!entry.isList() || entry.size() != 3 || !entry.at(0).isText() || entry.at(1) != Value("0"))
      return failure("10001", "an entry is not [id, \"0\", contact]");
    std::string why;
    auto decoded = decodeContact(entry.at(2), &why);
    if (!decoded) return failure("10001", "malformed contact: " + why);
    next.contacts.push_back({std::to_string(next.nextId++), entry.at(2).dict(), std::move(*decoded)});
  }
  // Written before the swap, so a failed write leaves both the file and the cache as they were.
  if (!writeLocked(uid, next)) return failure("10001", "the contact store cannot be written");
  *store = std::move(next);
  Reply reply{"0", Value{{"conVer", Value(std::to_string(store->version))}}};
  const double delay = delaySeconds_;
  lock.unlock();
  if (delay > 0) std::this_thread::sleep_for(std::chrono::duration<double>(delay));
  return reply;
}

GatewayService::Reply ContactsService::update(const Value& para) {
  std::unique_lock lock(mu_);
  Store* store = storeLocked(para["uid"].stringValue());
  if (!store) return failure("10001", "no contact store for this user");
  Value infos;
  // Scripted answers are used first, oldest first, one per call, and are sent without validation.
  if (!scriptedInfos_.empty()) {
    infos = std::move(scriptedInfos_.front());
    scriptedInfos_.pop_front();
  } else {
    List rows;
    // Each row is [id, "0", sent], with the contact exactly as it was received.
    for (const auto& c : store->contacts) rows.push_back(List{Value(c.id), Value("0"), Value(c.sent)});
    infos = Value(std::move(rows));
  }
  Reply reply{"0", Value{{"conVer", Value(std::to_string(store->version))}, {"upInfos", std::move(infos)}}};
  const double delay = delaySeconds_;
  lock.unlock();
  if (delay > 0) std::this_thread::sleep_for(std::chrono::duration<double>(delay));
  return reply;
}

std::vector<ContactsService::Contact> ContactsService::contacts(const std::string& uid) {
  std::lock_guard lock(mu_);
  Store* store = storeLocked(uid);
  // Returns a copy; an unsafe uid gives an empty list.
  return store ? store->contacts : std::vector<Contact>{};
}

std::string ContactsService::version(const std::string& uid) {
  std::lock_guard lock(mu_);
  Store* store = storeLocked(uid);
  // An unsafe uid gives an empty text.
  return store ? std::to_string(store->version) : std::string();
}

bool ContactsService::seed(const std::string& uid, const std::vector<Dict>& contacts) {
  std::lock_guard lock(mu_);
  Store* store = storeLocked(uid);
  if (!store) return false;
  // Works like commit, including the version bump and the write-before-swap order, but reports
  // failure as false instead of an error number.
  Store next{store->version + 1, store->nextId, {}};
  for (const Dict& sent : contacts) {
    auto decoded = decodeContact(Value(sent), nullptr);
    if (!decoded) return false;
    next.contacts.push_back({std::to_string(next.nextId++), sent, std::move(*decoded)});
  }
  if (!writeLocked(uid, next)) return false;
  *store = std::move(next);
  return true;
}

void ContactsService::scriptUpdateInfos(Value upInfos, int times) {
  std::lock_guard lock(mu_);
  // A count of zero or less queues nothing.
  for (int i = 0; i < times; ++i) scriptedInfos_.push_back(upInfos);
}

void ContactsService::setDelay(double seconds) {
  std::lock_guard lock(mu_);
  // Affects answers from this call on; zero or a negative value means no wait.
  delaySeconds_ = seconds;
}

}  // namespace localsvc
