// QKDIDMain: the generation layer of the device id. It reads an id from
// three storage slots, repairs the store from the pasteboard, and makes,
// packs and saves a new id when no slot holds one that unpacks.
//
// Slots, read in this order (a value that is not bytes or does not unpack,
// QKDIDHelper.h, counts as empty):
//   1. the user-defaults bytes under "PK_455469921" (only read here);
//   2. the keyed store "Zerph" (tracking/Store/QKPersistentConf.h) under "c";
//   3. the named pasteboard "D_518825059" (made when missing, and persistent),
//      item type "K_1427156438" (only read here); an id found only here is
//      written under "c" of the store ("c" repaired).
// When none holds an id, a new one is made (`generateQkdid`), packed and
// saved under "c"; when it cannot be packed nothing is saved and the new id
// is still answered.
//
// The id (18 bytes, big-endian): 0-3 the time in whole seconds since 1970
// (platform clock), 4-7 a random number reduced modulo 4,294,967,295, 8 the
// version 3, 9 zero, 10-13 the string hash of a new UUID text, 14-17 the string hash of the Base64 text of
// HMAC-SHA1 over bytes 0-13 under the check key, the deployment setting
// "qkdid_check_key" (44 lower-case letters and digits; without it the HMAC
// runs under an empty key, and that is logged). Its text form, `value`, is
// the Base64 text of the 18 bytes: 24 characters.
//
// The value is kept for the process (one cache for every object); the slots
// are read once per process. All of `value` runs under the process-wide lock
// "S_QKDID_OPT_LOCK", so concurrent first calls generate at most one id.
//
// Threads: any. Ownership: each object owns its store, helper and
// pasteboard handle, made by `preInit` once per object.
// Failure: none reported; see the slots above.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/core/value.h"

class QKDIDHelper;
class QKPersistentConf;
namespace platform {
class Pasteboard;
}

inline constexpr const char* kQKDIDDefaultsPackedKey = "PK_455469921";
inline constexpr const char* kQKDIDPasteboardName = "D_518825059";
inline constexpr const char* kQKDIDPasteboardType = "K_1427156438";
inline constexpr const char* kQKDIDLock = "S_QKDID_OPT_LOCK";

class QKDIDMain {
 public:
  QKDIDMain();
  ~QKDIDMain();

  std::string value();
  void preInit();
  // A new id, packed and saved under "c" when it packs; its 18 bytes.
  platform::Bytes generateQkdidAndSave();
  static platform::Bytes generateQkdid();
  // Stores a packed id under "c" and commits the store.
  void saveQkdid(const platform::Bytes& packed);
  // Whether a packed id unpacks (QKDIDHelper::dePack).
  bool isQkdidValid(const platform::Bytes& packed);
  // A new UUID text; `QKDIDBaseUtils::uniqueID` when none can be made.
  static std::string uniqueGlobalDeviceIdentifier();

  // Forgets the process's value, as a new process would (tests).
  static void clearProcessCache();

 private:
  std::optional<platform::Bytes> unpackedSlot(const std::optional<platform::Bytes>& packed) const;

  std::shared_ptr<QKPersistentConf> mDevicePersistentConfig_;
  std::unique_ptr<QKDIDHelper> mQkdidHelper_;
  std::shared_ptr<platform::Pasteboard> mUIPasteBoard_;
  bool preInitDone_ = false;
};
