// QMTV: a TV box bound to the account, a row of the table "QMTV" of the
// signed-in user's database, keyed by the box's user id at the service
// (`deviceUserId`). Albums point to their box by that id (QMAlbum.h); a box
// reads its albums from the album table on every call (`albumList`).
//
// Two box records are equal when their device codes (`deviceSerial`) are
// equal; the hash is that of the code.
//
// A box row of the service's TV list ("getDevcList") is a list:
//   0 the box's user id, 1 its name in Base64, 2 its device code,
//   3 optional: the album rows bound to it, each [album remote id (integer
//     value), album name in Base64, ...].
// `objectFromArray` saves the box (a row of fewer than 3 values gives
// nothing), then for each album row takes the stored album of that remote id
// or makes one with that name, binds it to the box and saves it.
//
// Threads: any (statements run on the record layer's queue); a record object
// is not locked. Ownership: records are shared (identity map).
// Failure: as the record layer (nothing or false, logged).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "album/model/DB/QMExtension.h"
#include "platform/core/value.h"
#include "platform/db/record.h"

class QMAlbum;

class QMTV : public platform::RecordOf<QMTV>, public QMExtension<QMTV> {
 public:
  std::string deviceUserId;  // the key
  std::optional<std::string> deviceSerial;
  std::optional<std::string> deviceName;

  static platform::RecordSchema describeRecord();

  static std::shared_ptr<QMTV> objectFromArray(const platform::Value& row);
  // An unsaved box of {"tv_note": name, "devc_serial": code, "albumList"};
  // the album list is not kept (it is read from the table). Nothing calls it.
  static std::shared_ptr<QMTV> objectFromDict(const platform::Value& dict);
  static std::vector<std::shared_ptr<QMTV>> readTVsFromDB();
  // Nothing for no id.
  static std::shared_ptr<QMTV> readTVWithDeviceUserId(const std::optional<std::string>& userId);
  // The first box of the code; nothing for no code.
  static std::shared_ptr<QMTV> tvWithDeviceSerial(const std::optional<std::string>& serial);
  // Whether a stored box has exactly this code (case counts).
  static bool isTVBindedWithDeviceSerial(const std::optional<std::string>& serial);
  // The number of stored boxes (0 without an open database).
  static std::int64_t numberOfInstances() { return countWhere(); }
  // Deletes every stored box, one record at a time.
  static void eraseTable();

  // The albums whose device user id is this box's.
  std::vector<std::shared_ptr<QMAlbum>> albumList() const;
  // Unbinds every album of the box and saves it.
  void unbindAllAlbums() const;
  bool containsAlbum(const QMAlbum& album) const;

  bool isEqual(const QMTV& other) const { return deviceSerial == other.deviceSerial; }
  std::size_t hash() const;
};
