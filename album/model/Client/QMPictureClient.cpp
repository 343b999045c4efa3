/*
 * Sends the photo service's gateway actions through the gateway client's shared instance and turns
 * the answers into moment value objects, place records, backup information or plain success and
 * error. `qm_invokeAction` is the one path out, and `qm_syncInvokeAction` wraps it by blocking the
 * calling thread on a pending answer with a time limit; the synchronous methods below build on
 * that wrapper. A reply counts only when it has no error and its DATA is a dictionary, and
 * failures go to the caller's optional error slot. The moment detail fetch chains into the place
 * lookup, and `fetchBackupPath` chains `fetchBackupInfo` into `setBackupPath`.
 */
#include "album/model/Client/QMPictureClient.h"

#include <algorithm>
#include <atomic>

#include "platform/core/check.h"
#include "platform/core/log.h"
#include "platform/core/pending_answer.h"
#include "platform/core/url_error.h"
#include "platform/text/format.h"
#include "platform/text/string_ops.h"
#include "service/Core/Common/CommonUtil.h"

namespace {

constexpr platform::LogCategory kLog{"picture"};

// A null slot drops the error. An empty error is still written, so a slot that held an earlier
// error is overwritten rather than kept.
void writeError(platform::OptionalError* slot, const platform::OptionalError& error) {
  if (slot) *slot = error;
}

}  // namespace

// --- the call frame ----------------------------------------------------------

XRAPIRequestItemPtr QMPictureClient::qm_invokeAction(const std::string& action, const platform::Value& params,
                                                     QMResponseCompletion completion) {
  // The response callback's bool and value arguments are ignored. The completion sees only the
  // QMResponse built from the raw response. The request goes out even when no completion is given.
  return QMRPCClient::sharedClient()->invokeAction(
      action, params, QMRPCCallOptions{},
      [completion = std::move(completion)](const XRAPIResponsePtr& response, bool, const platform::Value&) {
        if (completion) completion(QMResponse::createWithXRResponse(response));
      });
}

std::shared_ptr<QMResponse> QMPictureClient::qm_syncInvokeAction(const std::string& action,
                                                                 const platform::Value& params) {
  // The answer is delivered on the main queue, so blocking there for it could never end. When
  // checks are off, the call returns a reply with the "QMPicHttpError" 0 error instead.
  if (platform::onMainSequence()) {
    // The answer is delivered on the main queue: waiting here would never end.
    platform::assertNotOnMain();
    platform::logError(kLog, "synchronous call of \"" + action + "\" refused on the main thread");
    return QMResponse::responseWithError(platform::Error(kQMPicHttpErrorDomain, 0));
  }
  using Pending = platform::PendingAnswer<std::shared_ptr<QMResponse>>;
  // The pending answer must exist before the request is sent, because the completion captures it
  // and may run as soon as the request is out.
  auto pending = Pending::start(kSyncCallTimeLimit);
  // The flag is shared with the completion. `exchange` returns the previous value, so a second
  // answer to the same call sees true and fails the check.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  auto item = qm_invokeAction(action, params, [pending, answered, action](const std::shared_ptr<QMResponse>& reply) {
    if (answered->exchange(true)) platform::checkFailed("the synchronous call of \"" + action + "\" answered twice");
    pending->answer(reply);
  });
  // `wait` comes back empty once `kSyncCallTimeLimit` has elapsed. The request is then cancelled
  // if one was returned, and the caller gets a reply carrying the URL timed-out error.
  if (auto reply = pending->wait()) return *reply;
  platform::logWarning(kLog, "synchronous call of \"" + action + "\" ended by its time limit");
  if (item) QMRPCClient::sharedClient()->cancelRequestItem(item);
  auto timedOut = std::make_shared<QMResponse>();
  timedOut->httpError = platform::Error(platform::kURLErrorDomain, platform::kURLErrorTimedOut);
  return timedOut;
}

bool QMPictureClient::isResultOK(const platform::Value& answer) {
  const platform::Value& n = answer["ERRNO"];
  // Only the text "0" means success. A missing ERRNO, or one that is not text, fails this test.
  return n.isText() && n.text() == "0";
}

platform::Error QMPictureClient::picHttpErrorOf(const platform::Value& answer) {
  return platform::Error(kQMPicHttpErrorDomain, answer["ERRNO"].intValue());
}

std::string QMPictureClient::lnglatText(const platform::CLLocationCoordinate2D& coordinate) {
  // Longitude comes first, each rounded to four decimals. For example, longitude 116.40739 and
  // latitude 39.90421 give "116.4074,39.9042".
  return platform::stringWithFormat("%.4f,%.4f", coordinate.longitude, coordinate.latitude);
}

// --- moments -------------------------------------------------------------------

std::shared_ptr<QMPageResponse> QMPictureClient::_performFetchMomentsWithtimeStamp(double timeStamp) {
  auto reply = qm_syncInvokeAction("getMomentList", platform::Value{{"lastTime", timeStamp}, {"bPhotoSize", "1"}});
  auto page = QMResponse::responseWith<QMPageResponse>(*reply);
  if (page->responseData.isDict()) {
    // A negative or missing total is clamped to 0 before the unsigned cast, so -5 becomes 0 rather
    // than a huge count.
    page->totalSize = static_cast<std::uint64_t>(std::max<std::int64_t>(0, page->responseData["totalNum"].intValue()));
    const platform::Value& moments = page->responseData["moments"];
    if (moments.isList()) page->currentPageArray = moments.list();
  }
  return page;
}

std::optional<std::vector<std::shared_ptr<PXMomentVO>>> QMPictureClient::performFetchMomentVOArrayWithTimeStamp(
    double timeStamp, platform::OptionalError* error) {
  auto page = _performFetchMomentsWithtimeStamp(timeStamp);
  // On failure the error is written and no vector is returned. On success the vector may be empty,
  // and rows that `PXMomentVO` rejects are dropped.
  if (!page->isSuccessed()) {
    writeError(error, page->error());
    return std::nullopt;
  }
  std::vector<std::shared_ptr<PXMomentVO>> out;
  for (const auto& row : page->currentPageArray)
    if (auto vo = PXMomentVO::initWithResponseArray(row)) out.push_back(std::move(vo));
  return out;
}

std::shared_ptr<QMResponse> QMPictureClient::fetchMomentsDetailIntoValueObjects(
    const std::vector<std::shared_ptr<PXMomentVO>>& valueObjects) {
  platform::List pairs;
  for (const auto& vo : valueObjects)
    pairs.emplace_back(platform::List{vo->remoteID.value_or(""), vo->dbMoment ? vo->dbMoment->lastModifyTime : 0});
  auto reply = qm_syncInvokeAction("getMomentPhotos", platform::Value{{"moments", std::move(pairs)}, {"fullflag", "1"}});
  // A reply whose DATA is not a dictionary, including a failed one, is returned unchanged and no
  // places are looked up.
  if (!reply->responseData.isDict()) return reply;

  const platform::Value& moments = reply->responseData["list"]["moments"];
  std::vector<std::string> venueIds;
  for (const auto& vo : valueObjects) {
    // A value object with no remote id, or one the answer does not list, keeps its earlier
    // pictures. A listed object has its picture list replaced.
    const platform::Value* entry = vo->remoteID ? moments.find(*vo->remoteID) : nullptr;
    if (entry && entry->isDict()) {
      vo->pictureVOArray.clear();
      for (const auto& row : (*entry)["photos"].list())
        if (auto picture = PXPictureVO::initWithResponseArray(row)) vo->pictureVOArray.push_back(std::move(picture));
    }
    // Place ids are collected once each, in first-seen order, and empty ids are skipped. Two
    // moments in the same place cause one lookup of it.
    if (vo->venueID && !vo->venueID->empty() &&
        std::find(venueIds.begin(), venueIds.end(), *vo->venueID) == venueIds.end())
      venueIds.push_back(*vo->venueID);
  }
  if (!venueIds.empty()) {
    platform::OptionalError error;
    // A failed place lookup replaces the moments reply. When the lookup gave no error object, the
    // error "QMPicHttpError" 0 stands in for it.
    if (!queryOrFetchVeunesWithIds(venueIds, &error))
      return QMResponse::responseWithError(error.value_or(platform::Error(kQMPicHttpErrorDomain, 0)));
  }
  return reply;
}

// --- places --------------------------------------------------------------------

std::optional<std::vector<std::shared_ptr<PXVenue>>> QMPictureClient::queryOrFetchVeunesWithIds(
    const std::vector<std::string>& ids, platform::OptionalError* error) {
  std::vector<std::shared_ptr<PXVenue>> venues;
  platform::List missing;
  // Each id yields one venue, in the order given. Stored venues are reused, and the rest are
  // created and listed for the request. For example, ids {"A","B"} with only A stored send ["B"]
  // and return [stored A, new B].
  for (const auto& id : ids) {
    auto stored = PXVenue::findByPrimaryKey(id);
    if (!stored) missing.emplace_back(id);
    venues.push_back(stored ? stored : PXVenue::findOrCreateByPrimaryKey(id));
  }
  auto reply = qm_syncInvokeAction("getVenueInfoById", platform::Value{{"venueId", std::move(missing)}});
  // A refusal carries a dictionary too ({"msg"}): it is no result.
  if (!reply->isSuccessed() || !reply->responseData.isDict()) {
    writeError(error, reply->error());
    return std::nullopt;
  }
  const platform::Value& rows = reply->responseData["list"];
  // Every venue, stored or new, is refreshed when the answer has a row under its id. A failed save
  // is only logged, and the venue is still returned.
  for (const auto& venue : venues) {
    const platform::Value* row = rows.find(venue->venueId);
    if (row && venue->setAttributesWithArray(*row)) {
      platform::OptionalError saveError;
      if (!venue->save(&saveError))
        platform::logError(kLog, "cannot save the place " + venue->venueId + ": " +
                                     (saveError ? saveError->localizedDescription() : std::string()));
    }
  }
  return venues;
}

std::optional<PXVenueSearchResult> QMPictureClient::queryPOIWithCoordinate(
    const platform::CLLocationCoordinate2D& coordinate, const std::optional<std::string>& keyword,
    const std::string& momentId, platform::OptionalError* error) {
  // An invalid coordinate, or one at exactly 0,0, counts as no place and sends an empty "lnglat".
  const bool placeless = !platform::CLLocationCoordinate2DIsValid(coordinate) ||
                         (coordinate.latitude == 0 && coordinate.longitude == 0);
  auto reply = qm_syncInvokeAction("getVenueList", platform::Value{{"keys", keyword.value_or("")},
                                                                    {"lnglat", placeless ? "" : lnglatText(coordinate)},
                                                                    {"momentid", momentId}});
  if (!reply->isSuccessed() || !reply->responseData.isDict()) {
    // The slot is written only when the reply carries an error. A successful reply with
    // non-dictionary DATA returns nothing and leaves the slot untouched.
    if (reply->error()) writeError(error, reply->error());
    return std::nullopt;
  }
  PXVenueSearchResult result;
  for (const auto& row : reply->responseData["common_list"].list()) {
    auto venue = PXVenue::create();
    if (venue->setAttributesWithArray(row)) result.commonList.push_back(std::move(venue));
  }
  // The common places are new, unsaved records. `stable_sort` keeps the service's order among
  // places at equal distance.
  std::stable_sort(result.commonList.begin(), result.commonList.end(),
                   [](const auto& a, const auto& b) { return a->distance < b->distance; });
  for (const auto& row : reply->responseData["user_list"].list()) {
    // The first element of each row is the place id. Rows without an id are skipped, and the
    // user's places come from the store or are created there by id.
    const std::string id = row.at(0).stringValue();
    if (id.empty()) continue;
    auto venue = PXVenue::findOrCreateByPrimaryKey(id);
    if (venue->setAttributesWithArray(row)) result.userList.push_back(std::move(venue));
  }
  return result;
}

std::optional<std::string> QMPictureClient::addUserVenueWithMomentId(const std::string& momentId,
                                                                    const std::string& name,
                                                                    const platform::CLLocationCoordinate2D& coordinate,
                                                                    platform::OptionalError* error) {
  // Unlike the search, this does not check the coordinate's validity. Only exactly 0,0 sends an
  // empty "lnglat".
  const bool zero = coordinate.latitude == 0 && coordinate.longitude == 0;
  auto reply = qm_syncInvokeAction(
      "addUserVenue",
      platform::Value{{"momentid", momentId}, {"name", name}, {"lnglat", zero ? "" : lnglatText(coordinate)}});
  if (reply->error() || !reply->responseData.isDict()) {
    writeError(error, reply->error());
    return std::nullopt;
  }
  return reply->responseData["venue_id"].stringValue();
}

bool QMPictureClient::deleteUserVenueWithId(const std::string& venueId, platform::OptionalError* error) {
  auto reply = qm_syncInvokeAction("delUserVenue", platform::Value{{"venueid", venueId}});
  // The slot is written unconditionally, so on success it receives the reply's empty error.
  writeError(error, reply->error());
  return reply->isSuccessed();
}

void QMPictureClient::setMomentVenueInBackground(const PXMoment& moment, const std::string& venueId,
                                                 QMResponseCompletion completion) {
  // The call sends one [remote id, place id] pair, with "" for a moment that has no remote id. It
  // returns at once, and the completion runs on the main queue.
  qm_invokeAction("setMomentVenue",
                  platform::Value{{"moments", platform::List{platform::Value(
                                                  platform::List{moment.remoteID.value_or(""), venueId})}}},
                  std::move(completion));
}

// --- backup information --------------------------------------------------------

std::shared_ptr<QMBackupInfo> QMPictureClient::fetchBackupInfo(platform::OptionalError* error) {
  auto reply = qm_syncInvokeAction("getPhotoInfo", platform::Value{{"ver", "0"}});
  // A refusal carries a dictionary too ({"msg"}): taken as information with a
  // blank folder, it would make `fetchBackupPath` store the default folder.
  if (!reply->isSuccessed() || !reply->responseData.isDict()) {
    writeError(error, reply->error());
    return nullptr;
  }
  auto info = std::make_shared<QMBackupInfo>();
  // A path that does not decode from Base64 becomes "". Non-text hash entries are skipped, and
  // duplicates collapse in the set.
  info->backupPath = CommonUtil::decBase64Str(reply->responseData["path"].stringValue()).value_or("");
  for (const auto& hash : reply->responseData["infoList"].list())
    if (hash.isText()) info->backupHashSet.insert(hash.text());
  return info;
}

std::optional<std::string> QMPictureClient::fetchBackupPath(platform::OptionalError* error) {
  // A local slot is used so the failure can be tested even when the caller passes no slot.
  platform::OptionalError own;
  auto info = fetchBackupInfo(&own);
  if (own) {
    writeError(error, own);
    return std::nullopt;
  }
  // No information and no error means the reply failed without an error object. The caller then
  // gets nothing and its slot is left as it was.
  if (!info) return std::nullopt;
  // A path that is blank after trimming, such as "  \n", makes this store the default folder at
  // the service first. The default is returned only if that store succeeded.
  if (platform::trimming(info->backupPath, platform::CharacterSet::whitespaceAndNewline()).empty()) {
    if (!setBackupPath(kQMDefaultBackupPath, error)) return std::nullopt;
    return std::string(kQMDefaultBackupPath);
  }
  // The path is returned untrimmed, exactly as decoded.
  return info->backupPath;
}

bool QMPictureClient::setBackupPath(const std::string& path, platform::OptionalError* error) {
  auto reply = qm_syncInvokeAction("setPhotoPath", platform::Value{{"path", CommonUtil::encBase64Str(path)}});
  // Success is judged only by the absence of an error, not by `isSuccessed` or the shape of DATA.
  if (!reply->error()) return true;
  writeError(error, reply->error());
  return false;
}

// --- deletion ------------------------------------------------------------------

std::shared_ptr<QMResponse> QMPictureClient::deleteQMPicturesWithIDArray(const std::vector<std::string>& photoIds) {
  // The ids are sent in the order given.
  platform::List ids(photoIds.begin(), photoIds.end());
  return qm_syncInvokeAction("delPhotoStreamByPhotoId", platform::Value{{"photoIdList", std::move(ids)}});
}

platform::OptionalError QMPictureAlbumModule::deleteQMPicturesWithIDArray(const std::vector<std::string>& photoIds) {
  // This blocks like the other synchronous calls and reduces the reply to its error, which is
  // empty on success.
  return QMPictureClient::sharedClient()->deleteQMPicturesWithIDArray(photoIds)->error();
}
