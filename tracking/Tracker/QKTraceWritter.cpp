/*
 * Turns a session record and buffered trace lines into numbered, dictionary-compressed packages
 * and hands them to the record store. writeSession and writeTrace fill the two buffers under one
 * lock. They call saveProtocolPackage themselves when a new session, the buffer limit or the
 * stream limit closes a package, so the lock has to be recursive. makeAProtocolPackage builds the
 * body, deflates it with the preset dictionary and puts the header in front. streamFits uses the
 * same compression to decide beforehand whether a line can join the buffer.
 */
#include "tracking/Tracker/QKTraceWritter.h"

#include <zlib.h>

#include <algorithm>

#include "tracking/Common/QKTrackerSettings.h"
#include "tracking/Tracker/QKLogger.h"
#include "tracking/Tracker/QKRecordManager.h"
#include "tracking/Tracker/QKUtils.h"

using platform::Bytes;

namespace {

// Needs exactly twice 1,024 hex digits, in either letter case. Any other length, or any non-hex
// digit, gives nothing, so a short table never yields a short dictionary. Each pair becomes one
// byte, high digit first.
std::optional<Bytes> tableFromHex(const std::string& hex) {
  if (hex.size() != 2 * QKTraceWritter::kDictionarySize) return std::nullopt;
  Bytes out;
  out.reserve(QKTraceWritter::kDictionarySize);
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = nibble(hex[i]), low = nibble(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return out;
}

void appendLength(Bytes& out, std::size_t length) {
  const Bytes two = QKShortUtils::bytes(static_cast<std::int32_t>(length));
  out.insert(out.end(), two.begin(), two.end());
}

}  // namespace

// deflate gets a single output buffer of `limit` bytes and Z_FINISH, so it answers Z_STREAM_END
// only when the whole stream ended inside that buffer. Any other answer, a full buffer included,
// gives nothing. The dictionary is set before the first deflate call, as zlib requires.
std::optional<Bytes> QKDeflateWithDictionary(const Bytes& body, const Bytes& dictionary, std::size_t limit) {
  z_stream z{};
  if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) return std::nullopt;
  Bytes out(limit);
  int rc = deflateSetDictionary(&z, dictionary.data(), static_cast<uInt>(dictionary.size()));
  if (rc == Z_OK) {
    z.next_in = const_cast<Bytef*>(body.data());
    z.avail_in = static_cast<uInt>(body.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    rc = deflate(&z, Z_FINISH);
  }
  // total_out is read before deflateEnd frees the stream state. After a successful init,
  // deflateEnd runs on every path.
  const std::size_t made = z.total_out;
  deflateEnd(&z);
  if (rc != Z_STREAM_END) return std::nullopt;
  out.resize(made);
  return out;
}

std::optional<Bytes> QKTraceWritter::presetDictionary() {
  const auto a = QKRequiredTrackerSetting(kQKSettingPackageDictionaryA, "the tracker makes no packages");
  const auto b = QKRequiredTrackerSetting(kQKSettingPackageDictionaryB, "the tracker makes no packages");
  // Both tables are parsed before the check, so a missing or malformed one gives nothing. The
  // error is logged only when both settings exist, that is, when a present table failed to parse.
  std::optional<Bytes> left = a ? tableFromHex(*a) : std::nullopt;
  const std::optional<Bytes> right = b ? tableFromHex(*b) : std::nullopt;
  if (!left || !right) {
    if (a && b) QKLogger::e(1, "PresetDictionary", "a package dictionary table is not %d hex digits", 2048);
    return std::nullopt;
  }
  // Both tables are known to be 1,024 bytes here, so the index stays in range for each.
  for (std::size_t i = 0; i < left->size(); ++i) (*left)[i] ^= (*right)[i];
  return left;
}

std::string QKTraceWritter::generateAFileKey(int level, bool delay) {
  return QKRecordManager::generateKey(level, delay);
}

std::shared_ptr<QKTraceWritter> QKTraceWritter::createWithRecordManager(std::shared_ptr<QKRecordManager> store,
                                                                         bool delay) {
  if (!store) return nullptr;
  return std::make_shared<QKTraceWritter>(std::move(store), delay);
}

QKTraceWritter::QKTraceWritter(std::shared_ptr<QKRecordManager> store, bool delay)
    : store_(std::move(store)), delay_(delay), dictionary_(presetDictionary()) {}

std::int32_t QKTraceWritter::mMaxTraceBufferSize() const {
  std::lock_guard hold(mutex_);
  return maxTraceBufferSize_;
}

Bytes QKTraceWritter::body(const Bytes& traces) const {
  Bytes out;
  // The body is 2 bytes of session length, then the session record, then the lines exactly as
  // buffered.
  out.reserve(2 + sessionBuffer_.size() + traces.size());
  appendLength(out, sessionBuffer_.size());
  out.insert(out.end(), sessionBuffer_.begin(), sessionBuffer_.end());
  out.insert(out.end(), traces.begin(), traces.end());
  return out;
}

bool QKTraceWritter::streamFits(const Bytes& traces) const {
  // Same size as body(traces). Anything over 65,535 could not be written in the 2-byte
  // uncompressed-length field.
  const std::size_t length = 2 + sessionBuffer_.size() + traces.size();
  if (length > kMaxFieldValue) return false;
  // compressBound covers the zlib wrapper; 4 more bytes name the dictionary.
  if (compressBound(static_cast<uLong>(length)) + 4 <= kMaxStreamSize) return true;
  // The body is actually compressed only when the cheap bound says it might not fit. Without a
  // dictionary nothing fits.
  return dictionary_ && QKDeflateWithDictionary(body(traces), *dictionary_, kMaxStreamSize).has_value();
}

void QKTraceWritter::writeSession(const Bytes& session) {
  std::lock_guard hold(mutex_);
  // An oversized record is dropped whole, and the previous record and its buffered lines are kept.
  if (session.size() > kMaxSessionSize) return;
  // Lines written under the old session are packaged with it before the swap. With no lines
  // nothing is saved; with no session, earlier lines stay buffered for the new one.
  if (!sessionBuffer_.empty() && !tracesBuffer_.empty()) saveProtocolPackage(5);
  sessionBuffer_ = session;
}

bool QKTraceWritter::writeTrace(const std::string& trace) {
  std::lock_guard hold(mutex_);
  Bytes line;
  line.reserve(2 + trace.size());
  appendLength(line, trace.size());
  line.insert(line.end(), trace.begin(), trace.end());
  // A line that cannot fit even alone next to the session record is refused before the buffer is
  // touched.
  if (trace.size() > kMaxFieldValue || !streamFits(line)) {
    QKLogger::e(1, "WriteTrace", "A trace of %d bytes does not fit a package; dropped.", trace.size());
    return false;
  }
  bool saved = false;
  Bytes joined = tracesBuffer_;
  joined.insert(joined.end(), line.begin(), line.end());
  // Counts the buffered bytes plus the new line's text bytes, not its 2-byte length. 4,008
  // buffered plus 86 is 4,094, so the line stays. An empty buffer always takes the line.
  if (static_cast<std::int64_t>(tracesBuffer_.size() + trace.size()) > maxTraceBufferSize_ && !tracesBuffer_.empty()) {
    QKLogger::i(1, "WriteTrace", "Buffer fill full.");
    saveProtocolPackage(5);
    saved = true;
  } else if (!tracesBuffer_.empty() && !streamFits(joined)) {
    QKLogger::i(1, "WriteTrace", "Package full.");
    saveProtocolPackage(5);
    saved = true;
  }
  // After a save the buffer is empty, so this line starts the next package.
  tracesBuffer_.insert(tracesBuffer_.end(), line.begin(), line.end());
  return saved;
}

std::optional<Bytes> QKTraceWritter::makeAProtocolPackage() {
  // A package needs both a session record and at least one line; otherwise nothing is built and
  // the number is not used.
  if (sessionBuffer_.empty() || tracesBuffer_.empty()) return std::nullopt;
  if (!dictionary_) {
    QKLogger::e(1, "SaveProtocolPackage", "No package dictionary; %d bytes of traces dropped.", tracesBuffer_.size());
    return std::nullopt;
  }
  const Bytes uncompressed = body(tracesBuffer_);
  const std::optional<Bytes> stream = uncompressed.size() <= kMaxFieldValue
                                          ? QKDeflateWithDictionary(uncompressed, *dictionary_, kMaxStreamSize)
                                          : std::nullopt;
  if (!stream || stream->empty()) {
    QKLogger::e(1, "SaveProtocolPackage", "The traces do not fit a package; %d bytes dropped.", uncompressed.size());
    return std::nullopt;
  }
  QKLogger::i(1, "RPSeq", "%d", packageSequence_);
  // The number goes up only for packages actually built; refused or empty ones leave it unchanged.
  Bytes package = QKIntUtils::bytes(packageSequence_++);
  appendLength(package, stream->size());
  appendLength(package, uncompressed.size());
  // This is the always-zero record count. resize then pads the first 10 bytes out to the 22-byte
  // header with zeros.
  appendLength(package, 0);
  package.resize(kHeaderSize, 0);
  package.insert(package.end(), stream->begin(), stream->end());
  return package;
}

std::optional<std::string> QKTraceWritter::saveProtocolPackage(int level) {
  std::lock_guard hold(mutex_);
  std::optional<std::string> key;
  if (const std::optional<Bytes> package = makeAProtocolPackage()) {
    key = store_->saveRecordPackage(level, *package, delay_);
    if (key) QKLogger::i(1, "SaveProtocolPackage", "%@", *key);
  }
  // Cleared even when no package was made, so dropped lines never come back in a later package.
  tracesBuffer_.clear();
  return key;
}

void QKTraceWritter::traceBufferSize(std::int32_t size) {
  std::lock_guard hold(mutex_);
  // Values of 1,000 or less, and the current limit, change nothing.
  if (size <= 1000 || size == maxTraceBufferSize_) return;
  // When the new limit is below the buffered bytes, those bytes are packaged before the smaller
  // limit applies.
  if (static_cast<std::int64_t>(tracesBuffer_.size()) > size) saveProtocolPackage(5);
  maxTraceBufferSize_ = size;
  QKLogger::i(1, "ChangeTraceBufferSize", "%d(Byte)", size);
}
