// QKDIDQuillo: the pasteboard-redundancy layer of the device id, in front of
// the generation layer (QKDIDMain.h).
//
// It keeps a local record in the user defaults under "QKDID", a dictionary:
// "QKDID" (the id text), "QKDID_appUID" (a UUID text of this application),
// "QKDID_createdTS" (a date), "QKDID_slot" (the pasteboard this application
// writes to) and, once opted out, "QKDID_optOutTS" (a date); and it shares
// records of the same shape with the other applications of the maker in up
// to 100 persistent named pasteboards "com.QKDID.0" to "com.QKDID.99", each
// one item of type "com.QKDID" holding the record as a keyed archive.
//
// `value` answers, in this order:
//   1. the process's cached value;
//   2. the local record's id (no slot is read or written);
//   3. else the id found most often in the slots 0 to 99 (read in order, none
//      made; of equally frequent ids the one found first; an empty text is
//      no id), or, when no slot holds one, the generation layer's value.
// Then a local record is made when there was none ({"QKDID", "QKDID_appUID",
// "QKDID_createdTS"}); when a free slot was found (the first one missing or
// holding no id) and this application has no slot or that one, the slot is
// made persistent, named in the record, and given the record when it holds an
// id; a new or changed record is stored under "QKDID". The application UUID
// is the defaults' top-level "QKDID_appUID", else a new one; the slot whose
// record holds it is this application's.
// Opted out (the local record holds "QKDID_optOutTS" and so does this
// application's slot, when it has one), the value is 40 times "0". Since the
// local record's id answers first, opting out changes the value only for a
// record without an id.
//
// `valueWithError` tells how it answered, domain "com.QKDID", description
// under "description": code 0 "Quillo in cache from first call" from the
// cache, code 0 "Quillo succesfully retrieved" after a slot scan, code 1
// "Application with unique id <UUID> is opted-out from Quillo as of <date>";
// nothing when the local record answered.
// `setOptOut` reads the value once (so a local record exists), sets or removes
// "QKDID_optOutTS" in the local record, stores it and empties the cache.
//
// Threads: any. One lock serialises the reads that fill the cache, so that
// concurrent first calls scan the slots one after the other and all answer
// the id the first one cached.
// Failure: a slot that cannot be read or holds no dictionary counts as empty.
#pragma once

#include <memory>
#include <string>

#include "platform/core/error.h"
#include "platform/core/value.h"

inline constexpr const char* kQuilloDefaultsKey = "QKDID";
inline constexpr const char* kQuilloIdKey = "QKDID";
inline constexpr const char* kQuilloAppUIDKey = "QKDID_appUID";
inline constexpr const char* kQuilloCreatedKey = "QKDID_createdTS";
inline constexpr const char* kQuilloSlotKey = "QKDID_slot";
inline constexpr const char* kQuilloOptOutKey = "QKDID_optOutTS";
inline constexpr const char* kQuilloPasteboardPrefix = "com.QKDID.";
inline constexpr const char* kQuilloPasteboardType = "com.QKDID";
inline constexpr const char* kQuilloErrorDomain = "com.QKDID";
inline constexpr int kQuilloSlotCount = 100;

class QKDIDQuillo {
 public:
  static std::string value();
  static std::string valueWithError(platform::OptionalError* error);
  static void setOptOut(bool optOut);

  // The record of one slot; empty when the slot, its item or a dictionary in
  // it is missing.
  static platform::Dict getDictFromPasteboard(const std::string& name);
  static void setDictForPasteboard(const platform::Dict& record, const std::string& name);

  // A fresh 40-character lower-case hex text: the MD5 of a new UUID's text
  // (32 digits) and a 32-bit random number (8 digits).
  static std::string generateFreshQuillo();

  // Forgets the process's value, as a new process would (tests).
  static void clearProcessCache();
};
