/*
 * Routes trace text to one of two trace writers, both built on one shared package store, and keeps
 * the session record that those writers stamp on their packages. `write` picks the main or delay
 * writer and, after writing, either saves and uploads a level-5 package at once (real-time debug)
 * or starts the uploader's batch run when the main writer reports a saved package.
 * `refreshSessionData` builds the record through `generateSessionString`, which calls
 * `getReservesStr` for its last field, and hands the bytes to both writers through `writeSession`.
 * One recursive mutex serialises every writer call, so a session change cannot land between two
 * writes.
 */
#include "tracking/Tracker/QKProtocol.h"

#include "platform/foundation/user_defaults.h"
#include "tracking/Tracker/QKDataUploader.h"
#include "tracking/Tracker/QKDeviceInfo.h"
#include "tracking/Tracker/QKDictionaryUtils.h"
#include "tracking/Tracker/QKLogger.h"
#include "tracking/Tracker/QKRuntime.h"
#include "tracking/Tracker/QKSession.h"
#include "tracking/Tracker/QKSoftConfig.h"
#include "tracking/Tracker/QKUtils.h"
#include "tracking/Tracker/QKVariables.h"

using platform::Bytes;
using platform::Dict;

// Both writers share one record manager, so packages from the main and the delay writer go to the
// same store; the boolean passed is `true` only for the delay writer.
QKProtocol::QKProtocol()
    : recordManager_(std::make_shared<QKRecordManager>()),
      mainWriter_(QKTraceWritter::createWithRecordManager(recordManager_, false)),
      delayWriter_(QKTraceWritter::createWithRecordManager(recordManager_, true)) {}

bool QKProtocol::writeTrace(const std::optional<std::string>& trace) { return write(trace, false); }

bool QKProtocol::writeTraceDelay(const std::optional<std::string>& trace) { return write(trace, true); }

// Runtime, variables and uploader are looked up before the lock is taken; a missing runtime leaves
// both null, so the trace is still written but no upload starts.
bool QKProtocol::write(const std::optional<std::string>& trace, bool delay) {
  if (!trace || trace->empty()) return false;
  auto runtime = mRuntime();
  auto variables = runtime ? runtime->mVariables() : nullptr;
  auto uploader = runtime ? runtime->mDataUploader() : nullptr;
  std::lock_guard hold(mutex_);
  // The reference is taken under the lock, and the writer pointers are const members, so it stays
  // valid for the rest of the call.
  QKTraceWritter& writer = delay ? *delayWriter_ : *mainWriter_;
  if (variables && variables->mRealTimeDebug()) {
    writer.writeTrace(*trace);
    const std::optional<std::string> key = writer.saveProtocolPackage(5);
    QKLogger::i(1, "RealTimeDebugger", "SaveKey:%@", key);
    // The debug path uploads only the key it just saved, and only when a package was actually
    // produced.
    if (uploader && key) uploader->upload(*key);
    return true;
  }
  // A delayed trace never starts an upload, even when its writer saved a package. The result is
  // `true` whether or not a package was saved or an uploader exists.
  if (writer.writeTrace(*trace) && !delay && uploader) uploader->upload();
  return true;
}

void QKProtocol::writeSession(const Bytes& session) {
  std::lock_guard hold(mutex_);
  // The same record goes to both writers under one lock, so ordinary and delayed packages cut
  // after this call carry the same session.
  mainWriter_->writeSession(session);
  delayWriter_->writeSession(session);
}

void QKProtocol::refreshSessionData() {
  auto runtime = mRuntime();
  auto session = runtime ? runtime->mSession() : nullptr;
  // Before the session is created there is no record to write, and the call is a no-op.
  if (!session || !session->mIsSessionCreated()) return;
  const std::string record = generateSessionString();
  QKLogger::i(1, "SessionData", "%@", record);
  writeSession(Bytes(record.begin(), record.end()));
}

std::optional<std::string> QKProtocol::flush(int level) {
  std::lock_guard hold(mutex_);
  // The delay writer is flushed first, and its key, if any, is discarded. Callers only ever see
  // the main writer's key, which is why a flush with only delayed traces answers nothing.
  delayWriter_->flush(level);
  return mainWriter_->flush(level);
}

std::optional<std::string> QKProtocol::flushDelay(int level) {
  std::lock_guard hold(mutex_);
  return delayWriter_->flush(level);
}

void QKProtocol::traceBufferSize(std::int32_t size) {
  std::lock_guard hold(mutex_);
  mainWriter_->traceBufferSize(size);
  delayWriter_->traceBufferSize(size);
}

std::string QKProtocol::fixSessionFieldValue(const std::optional<std::string>& value) {
  // Null and "" both become "-", so every field still fills its slot between the "||" separators.
  return value && !value->empty() ? *value : "-";
}

// Works on a copy of the session properties, so editing "_at" here never changes the session
// itself.
std::string QKProtocol::getReservesStr() const {
  auto runtime = mRuntime();
  auto session = runtime ? runtime->mSession() : nullptr;
  std::optional<Dict> properties = session ? session->sessionProperties() : std::nullopt;
  const platform::Value at = platform::UserDefaults::standard().objectForKey("_at");
  // Any stored "_at" overrides the property: 1 writes "_at"="id", and any other value erases it.
  // In both cases a missing dictionary becomes an empty one, so the text is then built from the
  // dictionary and not left as "-".
  if (!at.isNull()) {
    if (!properties) properties = Dict{};
    if (at.intValue() == 1) {
      (*properties)["_at"] = "id";
    } else {
      properties->erase("_at");
    }
  }
  std::string text = "-";
  // With properties {"p":"1"} and "_at" = 1, this yields "_at=id,p=1". An empty dictionary
  // describes as "".
  if (properties) text = QKStringUtils::getDictDescribe(*QKDictionaryUtils::convertUrlEncodeFormat(properties)).value_or("");
  const std::optional<std::string> uid = session ? session->mUid() : std::nullopt;
  // A user id is appended after the properties, or stands alone when the text is "" or "-". For
  // example, "_at=id,p=1" with uid 42 becomes "_at=id,p=1,_uid=42", and "-" with uid 42 becomes
  // "_uid=42".
  if (uid && !uid->empty()) text = (text.empty() || text == "-") ? "_uid=" + *uid : text + ",_uid=" + *uid;
  return text.empty() ? "-" : text;
}

std::string QKProtocol::generateSessionString() const {
  auto runtime = mRuntime();
  const std::shared_ptr<const QKDeviceInfo> device = runtime ? runtime->mDeviceInfo() : nullptr;
  const std::shared_ptr<QKSoftConfig> soft = runtime ? runtime->mSoftConfig() : nullptr;
  const std::shared_ptr<QKSession> session = runtime ? runtime->mSession() : nullptr;
  // A default-constructed device info stands in when the runtime has none, so its empty fields
  // print as "-" and the record keeps its length.
  const QKDeviceInfo none;
  const QKDeviceInfo& d = device ? *device : none;
  using Text = std::optional<std::string>;
  // The settings' app version wins only when it is set; otherwise the device's version is used.
  const Text appVersion = soft && soft->mAppVersion() ? soft->mAppVersion() : d.mAppVersion;
  // Positions are fixed. Each `Text()` is a slot with no source, always printed "-", and readers
  // of the record depend on this order.
  const Text fields[] = {kSessionVersion,
                         d.mImei,
                         d.mImsi,
                         d.mBrand,
                         d.mCpu,
                         d.mDeviceId,
                         d.mDeviceModel,
                         d.mResolution,
                         d.mCarrier,
                         d.mAccess,
                         d.mAccessSubType,
                         soft ? soft->mChannel() : Text(),
                         soft ? soft->mAppKey() : Text(),
                         appVersion,
                         session ? session->mLongLoginUsernick() : Text(),
                         session ? session->mUsernick() : Text(),
                         Text(),
                         d.mCountry,
                         d.mLanguage,
                         d.mOsName,
                         d.mOsVersion,
                         "iOS",
                         kLibraryVersion,
                         session ? session->mSessionId() : Text(),
                         d.mQkdid,
                         Text(),
                         Text(),
                         Text(),
                         getReservesStr()};
  std::string record;
  // Every field, the last one included, is followed by "||", so the record always ends with the
  // separator.
  for (const Text& field : fields) record += fixSessionFieldValue(field) + "||";
  return record;
}
