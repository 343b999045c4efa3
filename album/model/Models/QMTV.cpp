/*
 * Stores TV boxes in table QMTV, keyed by deviceUserId, with their serial and name. Boxes are
 * built from service rows or from a dictionary. The albums of a box are not kept on the box:
 * binding writes the box's user id onto album records, and the album list is queried from the
 * album table on each call. Lookups by user id or serial are exact and give nullptr for no value,
 * and the hash follows the serial.
 */
#include "album/model/Models/QMTV.h"

#include <functional>

#include "album/model/Models/QMAlbum.h"
#include "platform/core/log.h"
#include "service/Core/Common/CommonUtil.h"

namespace {
constexpr platform::LogCategory kLog{"album"};
}  // namespace

platform::RecordSchema QMTV::describeRecord() {
  return platform::RecordSchema::of<QMTV>("QMTV", {
                                                      {"deviceUserId", &QMTV::deviceUserId},
                                                      {"deviceSerial", &QMTV::deviceSerial},
                                                      {"deviceName", &QMTV::deviceName},
                                                  })
      .primaryKey("deviceUserId");
}

std::shared_ptr<QMTV> QMTV::objectFromArray(const platform::Value& row) {
  // Rows that are not lists, or have fewer than three values, make no box.
  if (!row.isList() || row.size() < 3) return nullptr;
  const std::string userId = row.at(0).stringValue();
  // The table is keyed by the user id: a box listed again is the same row.
  auto tv = findOrCreateByPrimaryKey(userId);
  tv->deviceName = CommonUtil::decodeBase64Str(row.at(1).stringValue());
  tv->deviceSerial = row.at(2).stringValue();
  // A failed save is only logged; the box is still returned and its albums are still bound.
  if (!tv->save()) platform::logWarning(kLog, "the TV box " + userId + " could not be stored");
  if (row.size() > 3) {
    for (const auto& albumRow : row.at(3).list()) {
      if (!albumRow.isList() || albumRow.size() < 1) continue;
      const std::int64_t remoteID = albumRow.at(0).intValue();
      // A stored album keeps its name; only a new one takes the decoded name, or "" when decoding
      // gives nothing.
      auto album = QMAlbum::instanceWithRemoteID(remoteID);
      if (!album) {
        album = QMAlbum::create();
        album->name = CommonUtil::decodeBase64Str(albumRow.at(1).stringValue()).value_or("");
        album->remoteID = remoteID;
      }
      album->bindTV(tv);
      album->save();
    }
  }
  return tv;
}

// The box is neither looked up nor stored, and its user id stays unset.
std::shared_ptr<QMTV> QMTV::objectFromDict(const platform::Value& dict) {
  auto tv = create();
  if (const platform::Value* name = dict.find("tv_note")) tv->deviceName = name->stringValue();
  if (const platform::Value* serial = dict.find("devc_serial")) tv->deviceSerial = serial->stringValue();
  return tv;
}

std::vector<std::shared_ptr<QMTV>> QMTV::readTVsFromDB() { return instancesWhere(); }

std::shared_ptr<QMTV> QMTV::readTVWithDeviceUserId(const std::optional<std::string>& userId) {
  if (!userId) return nullptr;
  return firstInstanceWhere("deviceUserId = ?", {*userId});
}

std::shared_ptr<QMTV> QMTV::tvWithDeviceSerial(const std::optional<std::string>& serial) {
  if (!serial) return nullptr;
  return firstInstanceWhere("deviceSerial = ?", {*serial});
}

bool QMTV::isTVBindedWithDeviceSerial(const std::optional<std::string>& serial) {
  return tvWithDeviceSerial(serial) != nullptr;
}

// Deletes row by row through each stored box's record.
void QMTV::eraseTable() {
  for (const auto& tv : readTVsFromDB()) tv->deleteRecord();
}

std::vector<std::shared_ptr<QMAlbum>> QMTV::albumList() const {
  return QMAlbum::instancesWithDeviceUserId(deviceUserId);
}

// Each album is saved right after unbinding, so the table no longer lists it under this box.
void QMTV::unbindAllAlbums() const {
  for (const auto& album : albumList()) {
    album->unbindTV();
    album->save();
  }
}

bool QMTV::containsAlbum(const QMAlbum& album) const {
  // Albums are compared by remoteID only.
  for (const auto& a : albumList())
    if (a->remoteID == album.remoteID) return true;
  return false;
}

// A box with no serial hashes as the empty string, so all such boxes share one hash.
std::size_t QMTV::hash() const { return std::hash<std::string>{}(deviceSerial.value_or("")); }
