/*
 * Builds the next upload batch out of the cached log lines, and keeps the set of log keys held
 * back for later calls. nextUploadData reads the log cache and skips held-back keys. It reads each
 * remaining entry back as a line with its fields, then picks its streams with the globals' stream
 * strategy or, without one, by event-id range. Lines the strategy drops leave the cache, and keys
 * it marks for delay join the held-back set. The remaining lines are joined per stream, gzipped
 * and rc4-encoded. Every access to the held-back set goes through one process-wide named lock.
 */
#include "tracking/MiniTracker/QKMCProtocol.h"

#include <zlib.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/core/named_lock.h"
#include "platform/text/string_ops.h"
#include "tracking/MiniTracker/QKMCGlobalVariables.h"
#include "tracking/MiniTracker/QKMCLogAssemble.h"
#include "tracking/MiniTracker/QKMCLogCacheManager.h"
#include "tracking/MiniTracker/QKMCLogFieldsSchema.h"
#include "tracking/MiniTracker/QKMCLogger.h"
#include "tracking/MiniTracker/QKMCUtils.h"

using platform::Dict;

namespace {

constexpr const char* kTag = "QKMCProtocol";
constexpr const char* kDrop = "drop";
constexpr const char* kDelay = "delay";
constexpr const char* kCecEventId = "19999";
constexpr const char* kPageEventId = "2001";

// The lock is looked up by name, so every QKMCProtocol shares this one recursive lock for its
// held-back keys.
std::recursive_mutex& delayLock() { return platform::namedLock("s_clear_delay_keys_lock"); }

// The EVENTID position in the schema's field order, found at compile time; it is kFieldCount when
// the schema lacks the field.
constexpr std::size_t kEventIdIndex = [] {
  for (std::size_t i = 0; i < QKMCLogFieldsSchema::kFieldCount; ++i) {
    if (QKMCLogFieldsSchema::kFields[i] == "EVENTID") return i;
  }
  return QKMCLogFieldsSchema::kFieldCount;
}();

// `line` with its EVENTID field (the line splits into the 34 fields) set to `eventId`.
std::string withEventId(const std::string& line, const std::string& eventId) {
  // The line keeps the schema's field order with "||" between fields; at throws when there are
  // fewer parts than the EVENTID position, and the parts are joined back in order.
  std::vector<std::string> parts = platform::componentsSeparatedByString(line, "||");
  parts.at(kEventIdIndex) = eventId;
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "||" : "") + parts[i];
  return out;
}

std::string field(const Dict& fields, const char* name) { return QKMCLogFieldsSchema::fieldText(fields, name); }

}  // namespace

const std::vector<std::string>& QKMCProtocol::whiteEventIds() {
  // A fixed list, built once on first use.
  static const std::vector<std::string> ids{"1009", "1010", "2001", "1",    "2101", "1006",
                                            "4007", "5002", "5003", "5004", "9002", "61006"};
  return ids;
}

std::string QKMCProtocol::defaultStream(std::string_view eventId) {
  // For example, 1 and 61006 go to stm_x, 1500 to stm_p, 2150 to stm_c, and 2100, which lies
  // between the ranges, to stm_nc.
  const int id = platform::intValue(eventId);
  if (id == 1 || id == 61006) return "stm_x";
  if (id >= 1001 && id <= 2099) return "stm_p";
  if (id >= 2101 && id <= 2199) return "stm_c";
  return "stm_nc";
}

platform::Bytes QKMCProtocol::gzip(std::string_view text) {
  z_stream z{};
  // Window bits 31 (15 plus 16) make zlib write a gzip header and trailer; a failed start gives
  // empty bytes.
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  platform::Bytes out(deflateBound(&z, static_cast<uLong>(text.size())));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&z, Z_FINISH);  // the bound leaves room for the whole stream
  // Anything but a finished stream gives empty bytes, which encodeStream reads as failure.
  out.resize(status == Z_STREAM_END ? z.total_out : 0);
  deflateEnd(&z);
  return out;
}

std::optional<platform::Bytes> QKMCProtocol::encodeStream(std::string_view text) {
  const platform::Bytes packed = gzip(text);
  // Even empty text gzips to a header and trailer, so only a zlib failure returns nothing here.
  if (packed.empty()) return std::nullopt;
  return QKMCUtils::rc4(packed, packed.size());
}

// window caps the lines taken, counted once per stream a line goes to, and it is checked only
// before each cached line: with window 1, a line bound for two streams still takes 2.
std::shared_ptr<QKMCProtocolResult> QKMCProtocol::nextUploadData(int window,
                                                                 const std::vector<std::string>& whiteKeyList) {
  const auto cache = QKMCLogCacheManager::getInstance();
  const Dict logs = cache->getLogsCache();
  // An empty cache yields no batch.
  if (logs.empty()) return nullptr;
  QKMCGlobalVariables& globals = QKMCGlobalVariables::getInstance();
  std::vector<std::string> keys;
  keys.reserve(logs.size());
  for (const auto& entry : logs) keys.push_back(entry.first);
  // Outside real-time debug, the keys are walked in the reverse of the dict's order.
  if (!globals.mIsRealTimeDebug) std::reverse(keys.begin(), keys.end());

  // The strategy is read once, so the whole batch uses the same one.
  const auto strategy = globals.mEventStreamStrategy.get();
  const bool isOldDevice = globals.mIsOldDevice;
  const bool devLines = QKMCLogger::isDev();
  std::map<std::string, std::string> streams;
  std::vector<std::string> uploadKeys, dropKeys;
  bool pageEvent = false;
  int taken = 0;

  for (const std::string& key : keys) {
    if (taken >= window) break;
    // Held-back keys are skipped without counting against the window.
    if (isDelayed(key)) {
      QKMCLogger::d(2, kTag, "this log(key:%@) are delayed through the delaylogfilekeys", key);
      continue;
    }
    const platform::Value& cached = logs.at(key);
    std::optional<std::string> line =
        cached.isBytes() ? QKMCLogAssemble::trans2WhiteLogStr(cached.bytes()) : std::nullopt;
    const std::optional<Dict> fields = line ? QKMCLogAssemble::logDisassemble(*line) : std::nullopt;
    // A line that does not read back is neither sent nor dropped.
    if (!fields) {
      QKMCLogger::w(2, kTag, "cached log %@ does not read as a log line, left in the cache", key);
      continue;
    }
    std::string eventId = field(*fields, "EVENTID");

    std::vector<std::string> names;
    if (strategy) {
      // No match, or an empty match, drops the line. A "delay" match holds the key back from later
      // calls, while the other names matched with it still take the line this time.
      names = strategy->matchWhichStream(*fields).value_or(std::vector<std::string>{});
      if (std::find(names.begin(), names.end(), kDelay) != names.end()) delay(key);
      if (names.empty()) names.push_back(kDrop);
    } else {
      names.push_back(defaultStream(eventId));
    }

    for (const std::string& name : names) {
      if (name == kDrop) {
        if (QKMCLogger::isDebug() || devLines) {
          QKMCLogger::d(1, kTag,
                        "skip (eventid:%@ ## page:%@ ## arg1:%@ ## arg2:%@ ## arg3:%@ ## args:%@) by eventStrateger "
                        "when upload!",
                        eventId, field(*fields, "PAGE"), field(*fields, "ARG1"), field(*fields, "ARG2"),
                        field(*fields, "ARG3"), field(*fields, "ARGS"));
        }
        dropKeys.push_back(key);
        continue;
      }
      if (name == kDelay) continue;
      // A non-empty white list passes only its event ids; the other lines stay in the cache for a
      // later batch.
      if (!whiteKeyList.empty() &&
          std::find(whiteKeyList.begin(), whiteKeyList.end(), eventId) == whiteKeyList.end()) {
        continue;
      }
      uploadKeys.push_back(key);
      // The batch has a page event once any taken line carries event 2001, except on old devices.
      if (!isOldDevice && !pageEvent) pageEvent = eventId == kPageEventId;
      // This applies only with a strategy whose CEC switch is on; the new id also replaces eventId
      // for the line's further streams.
      if (strategy && strategy->mCEC() && eventId == kCecEventId) {
        // The cached line is sent as it is but for its event id; an empty
        // ARG1 reads "-" in the line.
        const std::string arg1 = field(*fields, "ARG1");
        if (!arg1.empty() && arg1 != "-") {
          eventId = arg1;
          line = withEventId(*line, arg1);
        }
      }
      // Lines of one stream are joined by newlines, and the map keeps the streams ordered by name.
      std::string& text = streams[name];
      if (!text.empty()) text += '\n';
      text += *line;
      ++taken;
    }
  }
  QKMCLogger::d(2, kTag, "upload log cnt:(%d),max log cnt:(%d)", taken, window);

  auto result = std::make_shared<QKMCProtocolResult>();
  result->mUploadKeys.set(uploadKeys);
  result->mHasPageEvent = pageEvent;
  // Dropped lines leave the cache even when nothing is left to upload.
  if (!dropKeys.empty()) cache->removeLogs(dropKeys);
  if (streams.empty()) return nullptr;

  std::map<std::string, platform::Bytes> data;
  for (const auto& [name, text] : streams) {
    if (devLines) QKMCLogger::d(2, kTag, "streamLog(%@)\n:%@", name, text);
    std::optional<platform::Bytes> bytes = encodeStream(text);
    // One stream that fails to encode cancels the whole batch, after the dropped lines have
    // already been removed.
    if (!bytes) return nullptr;
    data.emplace(name, std::move(*bytes));
  }
  result->mStreamsDataDict.set(std::move(data));
  return result;
}

bool QKMCProtocol::isDelayed(const std::string& key) const {
  std::lock_guard hold(delayLock());
  return mDelayLogFileKeys.contains(key);
}

void QKMCProtocol::delay(const std::string& key) {
  std::lock_guard hold(delayLock());
  mDelayLogFileKeys.insert(key);
}

std::set<std::string> QKMCProtocol::delayLogFileKeys() const {
  std::lock_guard hold(delayLock());
  return mDelayLogFileKeys;
}

// Empties the held-back set, so every held-back line can be taken again.
void QKMCProtocol::clearDelayLogFileKeys() {
  std::lock_guard hold(delayLock());
  mDelayLogFileKeys.clear();
  QKMCLogger::d(2, kTag, "Conf arrived,clear delayLofFileKeys.");
}

void QKMCProtocol::removeDelayLogFileKeys(const std::vector<std::string>& keys) {
  // An empty list returns before taking the lock.
  if (keys.empty()) return;
  std::lock_guard hold(delayLock());
  const auto describe = [](const auto& list) {
    std::string text;
    for (const std::string& key : list) text += (text.empty() ? "" : ",") + key;
    return text;
  };
  if (QKMCLogger::isDev()) {
    QKMCLogger::d(2, kTag, "remove some deleted logs(%@) from delayfilekeys(%@),because the cache is full.",
                  describe(keys), describe(mDelayLogFileKeys));
  }
  int removed = 0;
  // erase returns 0 for keys that are not held back, so removed counts only the keys actually
  // taken out.
  for (const std::string& key : keys) removed += static_cast<int>(mDelayLogFileKeys.erase(key));
  if (QKMCLogger::isDev()) {
    QKMCLogger::d(2, kTag, "removed %d delayfilekeys,now delaylogfilekeys change to (%@).", removed,
                  describe(mDelayLogFileKeys));
  }
}
