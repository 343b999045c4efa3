// QMTVManager: the TV boxes bound to the signed-in account, at the gateway,
// kept in step with the stored box records (album/model/Models/QMTV.h).
//
//   operation            action         PARA                               result notification
//   listBindedTVs        "getDevcList"  {}                                 "QM_NOTIFICATION_LIST_TV_FINISHED"
//   bindTVWithSerial     "addNewDevc"   {"devc_serial", "tv_note": Base64} "QM_NOTIFICATION_BIND_TV_FINISHED"
//   unBindTV             "unBindDevc"   {"userid"}                         "QM_NOTIFICATION_UNBIND_TV_FINISHED"
//   renameTV             "renameDevc"   {"userid", "newName": Base64}      "QM_NOTIFICATION_RENAME_TV_FINISHED"
//
// An answer succeeded exactly when its "ERRNO" is the text "0". Then:
//   - list: in one transaction every stored box is deleted and each row of
//     "DATA" becomes a box as `QMTV::objectFromArray` reads a row (rows of
//     two fields or fewer skipped; each listed album, the stored one of its
//     remote id or a new one of its name, bound to the box), written in
//     bulk. When any write fails the whole transaction is rolled back and
//     the list fails: the stored boxes stay as they were;
//   - bind: a box with the code, the name as given and the answer's
//     top-level "userid" is saved. An answer without a "userid" (or an
//     empty one) is a failed bind: nothing is stored (a box without its key
//     could never be unbound or renamed);
//   - unbind: the box's albums lose their binding (saved), then the box is
//     deleted;
//   - rename: the box's name becomes the new name as given, saved.
// Names travel as Base64 of their UTF-8 bytes and are stored as plain text.
// Otherwise nothing stored changes and the error is of "QMPicHttpError"
// with the integer value of "ERRNO" as code (0 without a readable answer).
//
// The gateway client posts the result notification of list, unbind and
// rename after their answer (the result object under "notifi_key"); the
// manager posts the bind's itself after the completion, in the same form (a
// failed result, "-1000", also when the bind failed for want of a "userid").
//
// Threads: main thread only (checked). The list, unbind and rename
// completions run on a later turn of the main queue, after the stored records
// changed; the bind's runs inside the answer, after the record was saved.
// Ownership: one manager for the process; it keeps no state of its own;
// completions hold the records they change.
// Failure: as above; nothing throws, nothing is shown.
#pragma once

#include <memory>
#include <string>

#include "album/model/Models/QMTV.h"
#include "platform/core/callback.h"
#include "platform/core/error.h"
#include "service/Models/QMBaseModel.h"

inline constexpr const char* kQMListTVFinishedNotification = "QM_NOTIFICATION_LIST_TV_FINISHED";
inline constexpr const char* kQMBindTVFinishedNotification = "QM_NOTIFICATION_BIND_TV_FINISHED";
inline constexpr const char* kQMUnbindTVFinishedNotification = "QM_NOTIFICATION_UNBIND_TV_FINISHED";
inline constexpr const char* kQMRenameTVFinishedNotification = "QM_NOTIFICATION_RENAME_TV_FINISHED";

class QMTVManager : public QMBaseManager {
 public:
  using BoolCompletion = platform::OnceCallback<void(bool success, const platform::OptionalError& error)>;
  using TVCompletion =
      platform::OnceCallback<void(const std::shared_ptr<QMTV>& tv, const platform::OptionalError& error)>;

  static std::shared_ptr<QMTVManager> sharedInstance();

  void listBindedTVsCompletion(BoolCompletion completion);
  // The list's storing step: every stored box erased and the rows stored, in
  // one transaction; false (and nothing changed) when a write failed.
  static bool storeTVRows(const platform::Value& rows);
  void bindTVWithSerial(const std::string& serial, const std::string& name, TVCompletion completion = {});
  void unBindTV(const std::shared_ptr<QMTV>& tv, BoolCompletion completion = {});
  void renameTV(const std::shared_ptr<QMTV>& tv, const std::string& newName, BoolCompletion completion = {});
};
