/*
 * Runs the four TV box actions (list, bind, unbind, rename) against the gateway and brings the
 * stored box and album records in line with each answer. Every action goes through invokeTVAction,
 * which decides success from the answer's "ERRNO" and hands the handler either the answer alone or
 * the answer with an error. Only on success does a handler change records: list rewrites every box
 * in one transaction through storeTVRows, bind saves one box, unbind deletes one, and rename saves
 * a new name. Each handler holds its once-callable completion in a shared_ptr, because Answer is a
 * std::function and a std::function needs a copyable lambda.
 */
#include "share/TVModule/QMTVManager.h"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "album/model/Client/QMAlbumCalls.h"
#include "album/model/Client/QMPictureClient.h"
#include "album/model/Client/QMResponse.h"
#include "album/model/Models/QMAlbum.h"
#include "platform/core/check.h"
#include "platform/core/dispatch.h"
#include "platform/core/log.h"
#include "platform/core/notification_center.h"
#include "platform/db/record.h"
#include "platform/db/sqlite_database.h"
#include "service/Core/Common/CommonUtil.h"
#include "service/Core/Protocol/QMNotification.h"
#include "service/RPC/QMRPCClient.h"

namespace {

constexpr platform::LogCategory kLog{"tv"};

using Answer = std::function<void(const platform::Value& json, const platform::OptionalError& error)>;

// One gateway call: `then` gets the whole answer and nothing when "ERRNO" is
// "0", else the answer (or null) and its error.
void invokeTVAction(const std::string& action, const platform::Value& params,
                    const std::optional<std::string>& notification, Answer then) {
  // When a name is set, the RPC client posts the result notification itself after the answer
  // arrives. bind passes nullopt because it posts its own notification after saving.
  QMRPCCallOptions options;
  options.notificationName = notification;
  QMRPCClient::sharedClient()->invokeAction(
      action, params, options,
      [action, then = std::move(then)](const XRAPIResponsePtr& response, bool, const platform::Value&) {
        // A missing response becomes a null value. It then fails isResultOK and takes the error
        // path, so `then` always runs.
        const platform::Value& json = response ? response->json() : platform::nullValue();
        if (QMPictureClient::isResultOK(json)) return then(json, std::nullopt);
        platform::Error error = QMPictureClient::picHttpErrorOf(json);
        platform::logWarning(kLog, "\"" + action + "\" failed: " + std::to_string(error.code));
        then(json, error);
      });
}

// This error is for failures that have no gateway error code: a null box, a list that could not be
// stored, or a bind answer without "userid". Callers therefore see code 0 for these.
platform::Error noAnswerError() { return platform::Error(kQMPicHttpErrorDomain, 0); }

}  // namespace

std::shared_ptr<QMTVManager> QMTVManager::sharedInstance() {
  // The shared_ptr is allocated on the heap and never deleted, so the manager is never destroyed
  // at exit. Initialising a function-local static runs only once, even across threads.
  static auto* manager = new std::shared_ptr<QMTVManager>(std::make_shared<QMTVManager>());  // lives for the process
  return *manager;
}

void QMTVManager::listBindedTVsCompletion(BoolCompletion completion) {
  platform::assertOnMain();
  invokeTVAction("getDevcList", platform::Dict{}, std::string(kQMListTVFinishedNotification),
                 [completion = std::make_shared<BoolCompletion>(std::move(completion))](
                     const platform::Value& json, const platform::OptionalError& error) {
                   // On a gateway error nothing is stored, and the completion gets that error with
                   // its "ERRNO" code.
                   if (error) return answerOnMain(std::move(*completion), false, error);
                   const bool stored = storeTVRows(json["DATA"]);
                   if (!stored) {
                     platform::logWarning(kLog, "the TV list could not be stored: the boxes stay as they were");
                     // The answer was OK, so the client has already posted "0" under the list
                     // notification. Only the completion reports this failure, with code 0.
                     return answerOnMain(std::move(*completion), false, platform::OptionalError(noAnswerError()));
                   }
                   answerOnMain(std::move(*completion), true, platform::OptionalError());
                 });
}

bool QMTVManager::storeTVRows(const platform::Value& rows) {
  // The rows as the box record's row reader reads them (QMTV.h), written in
  // bulk: one statement erases the boxes, the albums listed are looked up in
  // one query, new boxes and albums are inserted together.
  platform::List albumIds;
  // The first pass collects the remote ids of albums in every row that has a fourth field, so one
  // query can load all the stored albums before the transaction writes anything.
  for (const auto& row : rows.list()) {
    if (!row.isList() || row.size() < 4) continue;
    for (const auto& albumRow : row.at(3).list())
      if (albumRow.isList() && albumRow.size() >= 1) albumIds.emplace_back(albumRow.at(0).intValue());
  }
  // Setting `rollback` undoes everything done here, including the delete. A failed write therefore
  // leaves the earlier boxes in place. The method returns the result of inTransaction.
  return platform::RecordStore::shared().inTransaction([&](platform::SQLiteDatabase&, bool& rollback) {
    // Every stored box is erased first, so a box missing from the answer disappears. An empty
    // "DATA" list leaves no boxes at all.
    if (!QMTV::executeUpdate("DELETE FROM $T")) {
      rollback = true;
      return;
    }
    std::unordered_map<std::int64_t, std::shared_ptr<QMAlbum>> albums;
    if (!albumIds.empty()) {
      platform::List args;
      const std::string condition = platform::inCondition("remoteID", albumIds, args);
      // Albums are keyed by remote id so the rows can find a stored album without another query.
      for (auto& album : QMAlbum::instancesWhere(condition, args)) albums.emplace(album->remoteID, album);
    }
    // Rows with the same user id share one box, and a later row's name and serial overwrite the
    // earlier ones. `boxes` keeps each box once, in the order first seen.
    std::unordered_map<std::string, std::shared_ptr<QMTV>> byUserId;
    std::vector<std::shared_ptr<QMTV>> boxes;
    std::vector<std::shared_ptr<QMAlbum>> newAlbums, changedAlbums;
    for (const auto& row : rows.list()) {
      // Rows with fewer than three fields are dropped. For example, ["U2", name] yields no box.
      if (!row.isList() || row.size() < 3) continue;
      const std::string userId = row.at(0).stringValue();
      auto& tv = byUserId[userId];
      if (!tv) {
        tv = QMTV::create();
        tv->deviceUserId = userId;
        boxes.push_back(tv);
      }
      tv->deviceName = CommonUtil::decodeBase64Str(row.at(1).stringValue());
      tv->deviceSerial = row.at(2).stringValue();
      // A row with exactly three fields carries no albums.
      if (row.size() < 4) continue;
      for (const auto& albumRow : row.at(3).list()) {
        if (!albumRow.isList() || albumRow.size() < 1) continue;
        const std::int64_t remoteID = albumRow.at(0).intValue();
        // An id missing from the map gets a new album, which is also added to the map. A later row
        // naming the same id then reuses it instead of inserting a duplicate.
        auto& album = albums[remoteID];
        if (!album) {
          album = QMAlbum::create();
          album->name = CommonUtil::decodeBase64Str(albumRow.at(1).stringValue()).value_or("");
          album->remoteID = remoteID;
          newAlbums.push_back(album);
        } else if (album->isSaved()) {
          changedAlbums.push_back(album);
        }
        album->bindTV(tv);
      }
    }
    // A failing insert rolls back the delete as well.
    if (!QMTV::insertAll(boxes) || !QMAlbum::insertAll(newAlbums)) {
      rollback = true;
      return;
    }
    for (const auto& album : changedAlbums) {
      // Albums whose fields did not change are not saved.
      if (!album->unsavedFieldNames().empty() && !album->save()) {
        rollback = true;
        return;
      }
    }
  });
}

void QMTVManager::bindTVWithSerial(const std::string& serial, const std::string& name, TVCompletion completion) {
  platform::assertOnMain();
  // The name travels as Base64 under "tv_note", for example "My TV" as "TXkgVFY=".
  invokeTVAction(
      "addNewDevc", platform::Value{{"devc_serial", serial}, {"tv_note", CommonUtil::encBase64Str(name)}},
      std::nullopt,
      [serial, name, completion = std::make_shared<TVCompletion>(std::move(completion))](
          const platform::Value& json, const platform::OptionalError& error) {
        // The client was given no notification name, so the result is built and posted here.
        auto result = std::make_shared<QMNotification>();
        std::shared_ptr<QMTV> tv;
        // The failure starts as the gateway error and may be replaced by a missing "userid" or a
        // failed save.
        platform::OptionalError failure = error;
        if (!error) {
          const std::string userId = json["userid"].stringValue();
          if (userId.empty()) {
            platform::logWarning(kLog, "a bind answered without a \"userid\": nothing is stored");
            failure = noAnswerError();
          } else {
            // A box already stored under this user id is reused, and its serial and name are
            // overwritten.
            tv = QMTV::findOrCreateByPrimaryKey(userId);
            tv->deviceSerial = serial;
            tv->deviceName = name;
            platform::OptionalError saveError;
            if (!tv->save(&saveError)) {
              // revert drops the unsaved serial and name. The box is not handed out, and the save
              // error is reported instead.
              tv->revert();
              tv = nullptr;
              failure = saveError;
            }
          }
        }
        if (failure) {
          // Every failure posts "-1000", whatever its code, including a gateway refusal such as
          // 11705.
          result->errNo = "-1000";
        } else {
          result->errNo = json["ERRNO"].stringValue();
          result->extraData = json;
        }
        // The completion may be empty, since its default is {}. It runs inside the answer, before
        // the notification is posted.
        if (*completion) std::move(*completion)(failure ? nullptr : tv, failure);
        platform::NotificationCenter::defaultCenter().post(kQMBindTVFinishedNotification, nullptr,
                                                           QMNotification::userInfoWith(result));
      });
}

void QMTVManager::unBindTV(const std::shared_ptr<QMTV>& tv, BoolCompletion completion) {
  platform::assertOnMain();
  // A null box fails at once with code 0 and sends no request.
  if (!tv) return answerOnMain(std::move(completion), false, platform::OptionalError(noAnswerError()));
  invokeTVAction("unBindDevc", platform::Value{{"userid", tv->deviceUserId}},
                 std::string(kQMUnbindTVFinishedNotification),
                 [tv, completion = std::make_shared<BoolCompletion>(std::move(completion))](
                     const platform::Value&, const platform::OptionalError& error) {
                   if (error) return answerOnMain(std::move(*completion), false, error);
                   // Bindings are cleared before the box is deleted, and both happen before the
                   // completion runs.
                   tv->unbindAllAlbums();
                   tv->deleteRecord();
                   answerOnMain(std::move(*completion), true, platform::OptionalError());
                 });
}

void QMTVManager::renameTV(const std::shared_ptr<QMTV>& tv, const std::string& newName, BoolCompletion completion) {
  platform::assertOnMain();
  if (!tv) return answerOnMain(std::move(completion), false, platform::OptionalError(noAnswerError()));
  invokeTVAction("renameDevc",
                 platform::Value{{"userid", tv->deviceUserId}, {"newName", CommonUtil::encBase64Str(newName)}},
                 std::string(kQMRenameTVFinishedNotification),
                 [tv, newName, completion = std::make_shared<BoolCompletion>(std::move(completion))](
                     const platform::Value&, const platform::OptionalError& error) {
                   if (error) return answerOnMain(std::move(*completion), false, error);
                   // The stored name is the plain text, not its Base64 form.
                   tv->deviceName = newName;
                   tv->save();
                   answerOnMain(std::move(*completion), true, platform::OptionalError());
                 });
}
