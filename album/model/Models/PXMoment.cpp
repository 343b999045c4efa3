/*
 * Stores moments, which are photo groups for one date string, together with membership records
 * that tie a photo id to a moment id, and builds a moment's place title from its venue. Moments
 * are found by dateString. `addPhotos` saves the photos, writes one membership each and moves
 * endAt forward to the latest photo time. `destory` removes memberships, and for remote ids their
 * pictures, before the moment itself. Venue texts flow from `venue` through `_addressTextForVenue`
 * into `venueString` and `attributeStringForVenue`.
 */
#include "album/model/Models/PXMoment.h"

#include "album/model/Models/PXPhoto.h"
#include "platform/core/log.h"
#include "platform/text/format.h"
#include "platform/text/string_ops.h"
#include "platform/text/utf16.h"

namespace {

constexpr platform::LogCategory kLog{"album"};

// None counts as blank as well as whitespace-only text.
bool isBlank(const std::optional<std::string>& text) {
  return !text || platform::trimming(*text, platform::CharacterSet::whitespaceAndNewline()).empty();
}

// An opaque colour of a 0xRRGGBB value.
platform::Color colorWithHexValue(std::uint32_t rgb) {
  // Each byte becomes a channel from 0 to 1; e.g. 0x009CFF gives red 0, green 156/255 and blue 1.
  return platform::Color::rgba(((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
}

}  // namespace

// ---------------------------------------------------------------- PXMoment

platform::RecordSchema PXMoment::describeRecord() {
  // "id" is auto-incremented, so a new moment has no usable id until it is saved.
  return platform::RecordSchema::of<PXMoment>("PXMoment", {
                                                              {"id", &PXMoment::id},
                                                              {"remoteID", &PXMoment::remoteID},
                                                              {"startAt", &PXMoment::startAt},
                                                              {"dateString", &PXMoment::dateString},
                                                              {"endAt", &PXMoment::endAt},
                                                              {"venueId", &PXMoment::venueId},
                                                              {"cityCode", &PXMoment::cityCode},
                                                              {"collageType", &PXMoment::collageType},
                                                              {"lat", &PXMoment::lat},
                                                              {"lng", &PXMoment::lng},
                                                          })
      .autoIncrementKey("id");
}

bool PXMoment::checkIsEmpty() { return countWhere() == 0; }

std::shared_ptr<PXMoment> PXMoment::loadMomentByDateString(const std::string& dateString, bool withRemote) {
  // Newest startAt comes first; with withRemote false, remote moments are skipped and the newest
  // local one wins, and nullptr means no match.
  for (auto& moment : instancesWhere("dateString = ? order by startAt desc", {dateString})) {
    if (withRemote || moment->isLocalMoment()) return moment;
  }
  return nullptr;
}

std::shared_ptr<PXMoment> PXMoment::loadMomentByDateString(const std::string& dateString) {
  return loadMomentByDateString(dateString, true);
}

std::vector<std::shared_ptr<PXMoment>> PXMoment::loadMomentsByDateStringArray(const std::vector<std::string>& days) {
  return instancesWhereColumn("dateString", platform::List(days.begin(), days.end()));
}

std::shared_ptr<PXMoment> PXMoment::createWithDateString(const std::string& dateString, double startAt) {
  auto moment = create();
  moment->dateString = dateString;
  moment->startAt = startAt;
  // A moment that fails to save is not returned, so callers never hold an unstored one.
  if (!moment->save()) return nullptr;
  return moment;
}

bool PXMoment::addPhotos(const std::vector<std::shared_ptr<PXBasePhoto>>& photos) {
  // Memberships need this moment's stored id, so an unsaved moment adds nothing.
  if (!isSaved()) {
    platform::logWarning(kLog, "addPhotos: moment " + std::to_string(id) + " is not stored");
    return false;
  }
  bool ok = true;
  // Starts from the current endAt, so endAt only grows and an older photo never lowers it.
  double latest = endAt;
  std::vector<std::shared_ptr<PXMomentMembership>> memberships;
  memberships.reserve(photos.size());
  for (const auto& photo : photos) {
    if (!photo) continue;
    // A failed save only clears ok; the photo still gets a membership.
    if (!photo->isSaved()) ok = photo->save() && ok;
    if (photo->time > latest) latest = photo->time;
    auto membership = PXMomentMembership::create();
    membership->photoID = photo->photoID;
    membership->momentID = id;
    memberships.push_back(std::move(membership));
  }
  // Stored together; when that fails (a photo already a member somewhere),
  // one by one, so that the others are still stored.
  if (!PXMomentMembership::insertAll(memberships)) {
    for (const auto& membership : memberships) ok = membership->save() && ok;
  }
  // endAt is saved even when some memberships failed; the result is false if any step failed.
  endAt = latest;
  return save() && ok;
}

bool PXMoment::destory() {
  bool ok = true;
  for (const auto& membership : PXMomentMembership::instancesWhere("momentID = ? ", {id})) {
    // Only remote ids also lose their picture record; local assets just lose the membership, and a
    // failure does not stop the loop.
    if (!kPhotoIDIsLocalAsset(membership->photoID)) {
      if (auto picture = QMPicture::findByPrimaryKey(membership->photoID)) ok = picture->deleteRecord() && ok;
    }
    ok = membership->deleteRecord() && ok;
  }
  return deleteRecord() && ok;
}

std::shared_ptr<PXVenue> PXMoment::venue() const {
  // A blank id skips the lookup.
  if (isBlank(venueId)) return nullptr;
  return PXVenue::findByPrimaryKey(*venueId);
}

std::optional<std::string> PXMoment::venueString() const {
  auto address = _addressTextForVenue(venue());
  if (!address) return std::nullopt;
  return platform::stringWithFormat("在 %@ 附近", *address);
}

std::optional<platform::AttributedString> PXMoment::attributeTitle() const {
  // Local moments get no title; any other moment gets one, falling back to the placeholder text
  // when it has no venue.
  if (isLocalMoment()) return std::nullopt;
  return attributeStringForVenue(venue());
}

std::optional<std::string> PXMoment::_addressTextForVenue(const std::shared_ptr<PXVenue>& venue) {
  if (!venue) return std::nullopt;
  std::optional<std::string> text;
  // Type 1 gives "district 的 name", or the district alone when the name is blank; other types give
  // the name, or the display address when the name is empty. An empty result becomes none.
  if (venue->venueType() == 1) {
    text = isBlank(venue->name) ? venue->district
                                : platform::stringWithFormat("%@ 的 %@", venue->district, venue->name);
  } else {
    text = venue->name && !venue->name->empty() ? venue->name : venue->displayAddress;
  }
  if (text && text->empty()) return std::nullopt;
  return text;
}

platform::AttributedString PXMoment::attributeStringForVenue(const std::shared_ptr<PXVenue>& venue) {
  const platform::Color gray = colorWithHexValue(0xB8B8B8);
  const platform::Color blue = colorWithHexValue(0x009CFF);
  const auto address = _addressTextForVenue(venue);
  // Only an address on a venue whose type is not 3 gets the gray frame; otherwise the title is
  // just the blue place text.
  const bool framed = address && venue->venueType() != 3;
  platform::TextAttributes grayText;
  grayText.foregroundColor = gray;
  platform::TextAttributes blueText;
  blueText.foregroundColor = blue;

  platform::AttributedString title(framed ? "在  附近" : "", grayText);
  const std::string place = address.value_or("为时光添加地点");
  // "在  附近" is 5 UTF-16 units, and 5/2 = 2 puts the place between the two spaces; with no frame
  // the title is empty and at is 0.
  const std::size_t at = title.length() / 2;
  title.replaceCharacters(platform::Range{at, 0}, place);
  // The length is measured in UTF-16 units, so the blue range covers non-ASCII place names
  // exactly.
  title.setAttributes(blueText, platform::Range{at, platform::utf16Length(place)});
  return title;
}

// ---------------------------------------------------------------- PXMomentMembership

platform::RecordSchema PXMomentMembership::describeRecord() {
  return platform::RecordSchema::of<PXMomentMembership>("PXMomentMembership",
                                                        {
                                                            {"photoID", &PXMomentMembership::photoID},
                                                            {"momentID", &PXMomentMembership::momentID},
                                                        })
      .primaryKey("photoID");
}

bool PXMomentMembership::updateLocalAsset(const std::string& localPhotoID, const std::shared_ptr<QMPicture>& photo) {
  // Stays 0 when the local id has no membership, and the picture is then filed under moment 0.
  std::int32_t momentID = 0;
  if (auto local = findByPrimaryKey(localPhotoID)) {
    momentID = local->momentID;
    // The result of the delete is ignored; this method returns true in every case.
    local->deleteRecord();
  }
  if (photo) {
    // An existing membership of the picture is moved to the local photo's moment.
    auto membership = findOrCreateByPrimaryKey(photo->photoID);
    if (membership) {
      membership->momentID = momentID;
      membership->save();
    }
  }
  return true;
}
