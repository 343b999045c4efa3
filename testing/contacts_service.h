// ContactsService: the local stand-in of the drive's contact store, behind
// the gateway (gateway_service.h; the gateway has already checked the
// session, and "uid" of "PARA" names the user). Each user's contacts are kept
// in their own file under the service's data folder
// ("<data folder>/contacts-<uid>.json", written atomically), so they survive a
// restart of the service.
//
// A contact travels as a dictionary whose values are texts: the Base64 of the
// UTF-8 JSON of the field's value, under the keys "nickname" and "note" (lists
// of texts), "phone", "email" and "website" (lists of [label, value] pairs of
// texts), "im" (lists of [label, [[service, username], ...]]: entries of at
// most two texts), "name" (a list of 8 texts), "postaladdress" (lists of
// [label, [texts]]), "organization" (lists of [label, [at most 3 texts]]) and
// "event" (lists of [label, seconds], the seconds a decimal text). "photo" and
// other keys are kept as they came and not read.
//
//   "conPing"   {"conVer"} → {"total": count, "conVer": the store's version},
//               both as texts.
//   "conCommit" {"conVer", "bCov": "1", "comInfos": [[id, "0", contact]...]}
//               → {"conVer"}: the store is replaced by the contacts, each
//               with an id of its own, and its version moves on. Every
//               contact is decoded first; a malformed one (not a dictionary,
//               a value that is not Base64 of JSON, a field of the wrong
//               shape), an entry that is not [id, "0", contact], or "bCov"
//               other than "1" answers ERRNO "10001" with a "msg" and leaves
//               the store as it was.
//   "conUpdate" {"conVer"} → {"conVer", "upInfos": [[id, "0", contact]...]}:
//               every stored contact, as the device sent it.
//
// Faults and delays for the client's tests: error numbers through
// GatewayService::scriptErrno (token errors included), a dropped connection
// through LocalService::script; `scriptUpdateInfos` answers the next
// "conUpdate" calls with a given "upInfos" (malformed, truncated or empty);
// `setDelay` holds every answer for a while (real time; milliseconds).
//
// Threads: every call from any thread (one lock); handlers run on the
// server's worker threads. The service must outlive the gateway's handling of
// requests (the gateway calls into it).
// Failure: a user id that cannot be a file name, or a store that cannot be
// read or written, answers ERRNO "10001"; a damaged store file reads as
// empty (and is overwritten by the next commit).
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/value.h"
#include "testing/gateway_service.h"
#include "testing/local_service.h"

namespace localsvc {

class ContactsService : public Service {
 public:
  // One stored contact.
  struct Contact {
    std::string id;
    platform::Dict sent;     // as the device sent it (Base64 texts)
    platform::Dict decoded;  // each known field decoded to its JSON value
  };

  ContactsService(std::shared_ptr<GatewayService> gateway, std::string dataFolder);

  std::string name() const override { return "contacts"; }
  void install(LocalService& host) override;

  // The user's stored contacts, in the order they were sent.
  std::vector<Contact> contacts(const std::string& uid);
  std::string version(const std::string& uid);
  // Replaces the user's store with these contacts (dictionaries of Base64
  // texts, as a device sends them); false when one is malformed.
  bool seed(const std::string& uid, const std::vector<platform::Dict>& contacts);

  // The next `times` "conUpdate" calls answer this "upInfos" (with the
  // store's version) instead of the store.
  void scriptUpdateInfos(platform::Value upInfos, int times = 1);
  void setDelay(double seconds);

  // Decodes a contact as described above; nothing, with the reason in `why`,
  // for a malformed one.
  static std::optional<platform::Dict> decodeContact(const platform::Value& contact, std::string* why);

 private:
  struct Store {
    std::int64_t version = 0;
    std::int64_t nextId = 1;
    std::vector<Contact> contacts;
  };
  using Reply = GatewayService::Reply;

  Store* storeLocked(const std::string& uid);
  bool writeLocked(const std::string& uid, const Store& store);
  std::string pathOf(const std::string& uid) const;
  Reply ping(const platform::Value& para);
  Reply commit(const platform::Value& para);
  Reply update(const platform::Value& para);

  const std::shared_ptr<GatewayService> gateway_;
  const std::string dataFolder_;

  std::mutex mu_;
  std::map<std::string, Store> stores_;
  std::deque<platform::Value> scriptedInfos_;
  double delaySeconds_ = 0;
};

}  // namespace localsvc
