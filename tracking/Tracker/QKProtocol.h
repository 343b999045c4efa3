// QKProtocol: the usage tracker's package path (its "old tunnel") as one
// runtime module: two trace writers (QKTraceWritter.h), one for ordinary and
// one for delayed traces, on one package store (QKRecordManager.h), and the
// session record and reserves text that every package, and every record the
// tracer hands the mini tracker, carries.
//
//   - `writeTrace` / `writeTraceDelay`: false for no text or an empty one.
//     In real-time debug (the variables' `mRealTimeDebug`) the trace goes to
//     its writer, a level-5 package is saved at once, its key logged
//     ("RealTimeDebugger", "SaveKey:<key>") and handed to the uploader's
//     single upload. Otherwise the trace goes to its writer; when the main
//     writer had to save a package for it, the uploader's batch run starts
//     (a full delay buffer starts nothing).
//   - `writeSession`: the record to both writers. `refreshSessionData`: once
//     the session exists, builds the session record, logs it ("SessionData")
//     and writes its UTF-8 bytes.
//   - `flush(level)`: the delay writer, then the main writer; answers the
//     main writer's package key. `flushDelay` flushes the delay writer only.
//   - `traceBufferSize`: to both writers.
//   - `generateSessionString`: 29 fields, each followed by "||", an empty or
//     missing value written "-": "5.0.1"; the device's IMEI, IMSI, brand,
//     CPU, device id, model, resolution, carrier, access and its subtype;
//     the settings' channel and app key; the app version (the settings',
//     else the device's); the session's long-login nick and nick; "-"; the
//     device's country, language, OS name and version; "iOS"; "4.2.1"; the
//     session id; the device id (qkdid); "-", "-", "-"; the reserves text.
//   - `getReservesStr`: the session properties; when the user defaults hold
//     "_at", "_at" = "id" when it is 1, else no "_at" (an empty dictionary
//     when there were no properties); keys and text values URL-escaped,
//     "key=value" joined by ","; "-" without a dictionary; with a user id
//     "_uid=<id>" alone (for "" or "-") or appended as ",_uid=<id>"; "" ends
//     as "-".
//
// Threads: every call from any thread; the protocol serialises its own
// operations; writers and the store lock themselves.
// Ownership: the runtime owns the protocol, the protocol its writers and
// store; the session, settings, device and uploader are reached through
// the runtime (none when it is gone: their fields count as missing).
// Failure: as the writers and the store.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/core/value.h"
#include "tracking/Tracker/QKModule.h"
#include "tracking/Tracker/QKRecordManager.h"
#include "tracking/Tracker/QKTraceWritter.h"

class QKProtocol : public QKRuntimeModule {
 public:
  static constexpr const char* kSessionVersion = "5.0.1";
  static constexpr const char* kLibraryVersion = "4.2.1";

  QKProtocol();

  std::shared_ptr<QKRecordManager> mRecordManager() const { return recordManager_; }
  std::shared_ptr<QKTraceWritter> mMainWritter() const { return mainWriter_; }
  std::shared_ptr<QKTraceWritter> mDelayWritter() const { return delayWriter_; }

  bool writeTrace(const std::optional<std::string>& trace);
  bool writeTraceDelay(const std::optional<std::string>& trace);
  void writeSession(const platform::Bytes& session);
  void refreshSessionData();
  std::optional<std::string> flush(int level);
  std::optional<std::string> flushDelay(int level);
  void traceBufferSize(std::int32_t size);

  std::string getReservesStr() const;
  std::string generateSessionString() const;
  static std::string fixSessionFieldValue(const std::optional<std::string>& value);

 private:
  bool write(const std::optional<std::string>& trace, bool delay);

  std::recursive_mutex mutex_;
  const std::shared_ptr<QKRecordManager> recordManager_;
  const std::shared_ptr<QKTraceWritter> mainWriter_;
  const std::shared_ptr<QKTraceWritter> delayWriter_;
};
