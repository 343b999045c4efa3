/*
 * Turns a record into the cached log line. fromGlobals snapshots the tracker state, and
 * logAssemble merges the record with it and the device fields. It then writes the schema fields in
 * order joined by "||" and folds the leftovers into ARGS. trans2CacheLog enciphers the line, and
 * the trans2White functions decipher it and split it with logDisassemble.
 */
#include "tracking/MiniTracker/QKMCLogAssemble.h"

#include <algorithm>
#include <array>

#include "platform/text/encoding.h"
#include "tracking/MiniTracker/QKMCGlobalVariables.h"
#include "tracking/MiniTracker/QKMCLogFieldsSchema.h"
#include "tracking/MiniTracker/QKMCUtils.h"

using platform::Dict;
using platform::Value;

namespace {

// The merge below never lets a record's value replace these device fields.
constexpr std::array<std::string_view, 8> kDeviceOnlyFields = {
    "BRAND", "DEVICE_MODEL", "RESOLUTION", "ACCESS", "ACCESS_SUBTYPE", "OS", "OSVERSION", "SDKVERSION"};

bool filled(const std::optional<std::string>& text) { return text && !text->empty(); }

// Removes the entry under `key`; answers its value (null when there was none).
Value take(Dict& dict, std::string_view key) {
  auto it = dict.find(key);
  if (it == dict.end()) return {};
  Value value = std::move(it->second);
  dict.erase(it);
  return value;
}

}  // namespace

QKMCLogContext QKMCLogContext::fromGlobals() {
  QKMCGlobalVariables& g = QKMCGlobalVariables::getInstance();
  QKMCLogContext c;
  c.nick = g.mNick.get();
  c.longNick = g.mLongNick.get();
  c.userId = g.mUserId.get();
  c.longUserId = g.mLongUserId.get();
  c.appKey = g.mAppKey.get();
  c.channel = g.mChannel.get();
  c.sdkVersion = g.mSDKVersion.get();
  c.isOldDevice = g.mIsOldDevice;
  // Without a session, the start time stays unset and aid stays empty, which later yields "_aid="
  // in RESERVES.
  if (std::shared_ptr<QKMCSession> session = g.mSession()) {
    c.sessionStartMillis = session->mSessionStartTimeStamp();
    c.aid = session->mAid().value_or("");
  }
  if (g.mDeviceInfo) c.device = g.mDeviceInfo->deviceInfo();
  c.nowMillis = QKMCUtils::millseconds();
  return c;
}

std::string QKMCLogAssemble::checkFieldValueIllegal(std::string_view value) {
  if (value.empty()) return "-";
  std::string out;
  out.reserve(value.size());
  // Dropping every "|" ensures no value contains "||", which is what lets logDisassemble split a
  // line back into exactly its fields.
  for (char ch : value) {
    if (ch != '\t' && ch != '\r' && ch != '\n' && ch != '|') out += ch;
  }
  return out;
}

std::string QKMCLogAssemble::getDictDescribe(const Dict& dict, std::string_view prefix) {
  std::string out(prefix);
  // The prefix comes first, with a comma only when both parts are non-empty: prefix "zz=1" and
  // pairs "aa=2" give "zz=1,aa=2".
  if (std::optional<std::string> pairs = QKMCUtils::getDictDescribe(dict)) {
    if (!out.empty()) out += ',';
    out += *pairs;
  }
  return out;
}

std::optional<std::string> QKMCLogAssemble::logAssemble(const Dict& record) {
  return logAssemble(record, QKMCLogContext::fromGlobals());
}

std::optional<std::string> QKMCLogAssemble::logAssemble(const Dict& record, const QKMCLogContext& g) {
  if (record.empty()) return std::nullopt;
  auto text = [&](std::string_view key) { return QKMCLogFieldsSchema::fieldText(record, key); };
  // Works on a copy, so the caller's record is unchanged; the steps below overwrite entries in d.
  Dict d = record;
  if (filled(g.nick)) d["USERNICK"] = *g.nick;
  std::string longNick = text("LL_USERNICK");
  // The record's long nick wins, else the stored one; an empty result leaves the field out, to be
  // written as "-".
  if (longNick.empty() && g.longNick) longNick = *g.longNick;
  if (!longNick.empty()) d["LL_USERNICK"] = longNick;
  if (filled(g.userId)) d["USERID"] = *g.userId;
  if (filled(g.longUserId)) d["LL_USERID"] = *g.longUserId;
  if (text("APPKEY").empty() && filled(g.appKey)) d["APPKEY"] = *g.appKey;
  if (filled(g.channel)) d["CHANNEL"] = *g.channel;
  if (text("RECORD_TIMESTAMP").empty()) d["RECORD_TIMESTAMP"] = std::to_string(g.nowMillis);
  if (text("START_SESSION_TIMESTAMP").empty() && g.sessionStartMillis) {
    d["START_SESSION_TIMESTAMP"] = std::to_string(*g.sessionStartMillis);
  }
  d["RESERVE1"] = "mini";
  const std::string reserves = text("RESERVES");
  // With aid "AID9" on an old device and RESERVES "own", this gives "own,_aid=AID9,_io=1".
  const std::string suffix = g.aid + (g.isOldDevice ? ",_io=1" : "");
  d["RESERVES"] = reserves.empty() ? "_aid=" + suffix : reserves + ",_aid=" + suffix;

  // This check comes after the defaults are filled but before any output, so a context without
  // device fields gives no line at all.
  if (!g.device) return std::nullopt;
  Dict m = *g.device;
  if (filled(g.sdkVersion)) m["SDKVERSION"] = *g.sdkVersion;
  // Record keys overwrite device fields except the device-only ones, so SDKVERSION comes only from
  // the context (set just above) or the device.
  for (auto& [key, value] : d) {
    if (std::find(kDeviceOnlyFields.begin(), kDeviceOnlyFields.end(), key) == kDeviceOnlyFields.end()) {
      m[key] = std::move(value);
    }
  }

  std::string line;
  // All fields but the last are taken out of m in schema order. A field missing from m cleans to
  // "-", and whatever remains in m afterwards is an extra key.
  for (std::size_t i = 0; i + 1 < QKMCLogFieldsSchema::kFieldCount; ++i) {
    line += checkFieldValueIllegal(QKMCLogFieldsSchema::fieldText(take(m, QKMCLogFieldsSchema::nameAt(i))));
    line += "||";
  }
  const Value argsValue = take(m, "ARGS");
  const std::string args =
      argsValue.isDict() ? getDictDescribe(argsValue.dict(), "") : QKMCLogFieldsSchema::fieldText(argsValue);
  // The extra keys follow ARGS as pairs, and the combined last value is cleaned as a whole.
  line += checkFieldValueIllegal(m.empty() ? args : getDictDescribe(m, args));
  return line;
}

std::optional<Dict> QKMCLogAssemble::logDisassemble(std::string_view line) {
  Dict fields;
  std::size_t index = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t bar = line.find("||", start);
    // Reaching a 35th part makes the line invalid before that part is stored.
    if (index == QKMCLogFieldsSchema::kFieldCount) return std::nullopt;
    // When no separator remains, npos takes the rest of the line as the last part.
    const std::string_view part = line.substr(start, bar == std::string_view::npos ? bar : bar - start);
    fields[std::string(QKMCLogFieldsSchema::nameAt(index++))] = std::string(part);
    if (bar == std::string_view::npos) break;
    start = bar + 2;
  }
  // Too few parts also fails; an empty line, for example, is a single part.
  if (index != QKMCLogFieldsSchema::kFieldCount) return std::nullopt;
  return fields;
}

std::optional<platform::Bytes> QKMCLogAssemble::trans2CacheLog(const Dict& record) {
  return trans2CacheLog(record, QKMCLogContext::fromGlobals());
}

std::optional<platform::Bytes> QKMCLogAssemble::trans2CacheLog(const Dict& record, const QKMCLogContext& context) {
  const std::optional<std::string> line = logAssemble(record, context);
  if (!line || line->empty()) return std::nullopt;
  const platform::Bytes bytes(line->begin(), line->end());
  // The cipher is its own inverse, so trans2WhiteLogStr applies the same call to decipher.
  return QKMCUtils::rc4(bytes, bytes.size());
}

std::optional<std::string> QKMCLogAssemble::trans2WhiteLogStr(const platform::Bytes& cached) {
  const std::optional<platform::Bytes> plain = QKMCUtils::rc4(cached, cached.size());
  if (!plain) return std::nullopt;
  return platform::decode(platform::bytesView(*plain), platform::TextEncoding::utf8);
}

std::optional<Dict> QKMCLogAssemble::trans2WhiteLogDict(const platform::Bytes& cached) {
  const std::optional<std::string> line = trans2WhiteLogStr(cached);
  return line ? logDisassemble(*line) : std::nullopt;
}
