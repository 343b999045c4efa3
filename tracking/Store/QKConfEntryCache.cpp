/*
 * Keeps online configuration entries in a persistent file, each as keyed-archive bytes of the
 * cache's class name with "content" and "t". Reads unarchive the bytes and check that class. The
 * file opens lazily under a mutex and is then shared by every call. fromJSON reads a fetch answer
 * into entries, takeUnchanged swaps not-modified markers for cached entries, and requestStamps
 * builds the stamps JSON sent with the next fetch.
 */
#include "tracking/Store/QKConfEntryCache.h"

#include "platform/foundation/json.h"
#include "platform/foundation/keyed_archive.h"
#include "tracking/Store/QKStoreNames.h"

namespace {

// A stamp is a number of the 64-bit range; a number or date beyond it, or
// not a number, reads as 0, so that the next fetch asks for the entry afresh.
std::int64_t stampOf(const platform::Value& t) {
  // Real numbers and dates are range-checked before converting, since a double outside int64
  // cannot convert; -2^63 is allowed and 2^63 is not. NaN fails both comparisons, so the negated
  // test catches it too.
  if (t.isReal() || t.isDate()) {
    const double d = t.doubleValue();
    if (!(d >= -0x1p63 && d < 0x1p63)) return 0;
  }
  return t.intValue();
}

}  // namespace

// A value that is not an object gives nothing. "t" is kept as it came, and members without
// "content" are skipped.
std::optional<QKConfAnswer> QKConfAnswer::fromJSON(const platform::Value& json) {
  if (!json.isDict()) return std::nullopt;
  QKConfAnswer answer;
  answer.mServerTime = json["t"];
  for (const auto& [name, value] : json["data"].dict()) {
    const platform::Value* content = value.find("content");
    if (!content) continue;
    answer.mEntries[name] = QKArchivedConfEntry{*content, stampOf(value["t"])};
  }
  return answer;
}

QKConfEntryCache::QKConfEntryCache(std::string entryClass, std::string fileName, QKPersistentFile::Options options)
    : entryClass_(std::move(entryClass)), fileName_(std::move(fileName)), options_(options) {}

std::shared_ptr<QKPersistentFile> QKConfEntryCache::file() {
  std::lock_guard hold(mu_);
  // When opening fails, file_ stays null and every later call tries to open again. Meanwhile each
  // reader answers nothing and each writer stores nothing.
  if (!file_) file_ = QKPersistentFile::createWithFile(kQKSystemConfigFolder, fileName_, options_);
  return file_;
}

void QKConfEntryCache::open() { file(); }

platform::Bytes QKConfEntryCache::archivedData(const QKArchivedConfEntry& entry) const {
  return platform::KeyedArchiver::archivedData(
      platform::archivedObject(entryClass_, {{"content", entry.mContent}, {"t", platform::Value(entry.mT)}}));
}

std::optional<QKArchivedConfEntry> QKConfEntryCache::entry(const std::string& name) {
  const auto cache = file();
  const auto stored = cache ? cache->objectForKey(name) : std::nullopt;
  if (!stored || !stored->isBytes()) return std::nullopt;
  const auto value = platform::KeyedUnarchiver::unarchiveObject(stored->bytes());
  // Bytes archived under another class name, or that fail to unarchive, read as absent.
  if (!value || platform::archivedClassName(*value) != entryClass_) return std::nullopt;
  return QKArchivedConfEntry{(*value)["content"], stampOf((*value)["t"])};
}

void QKConfEntryCache::setEntry(const std::string& name, const QKArchivedConfEntry& entry) {
  if (const auto cache = file()) cache->setObject(platform::Value(archivedData(entry)), name);
}

bool QKConfEntryCache::save() {
  const auto cache = file();
  return cache && cache->save();
}

void QKConfEntryCache::replaceWith(const std::map<std::string, QKArchivedConfEntry>& entries,
                                   const std::string& except) {
  const auto cache = file();
  if (!cache) return;
  // Clearing first means that names missing from entries are removed from the file.
  cache->clear();
  for (const auto& [name, entry] : entries) {
    if (name != except) setEntry(name, entry);
  }
  cache->commit();
}

void QKConfEntryCache::takeUnchanged(std::map<std::string, QKArchivedConfEntry>& entries) {
  for (auto& [name, fresh] : entries) {
    // Only content that is exactly the not-modified text is replaced. Without a cached entry, the
    // marker stays in place.
    if (!fresh.mContent.isText() || fresh.mContent.text() != kQKConfNotModified) continue;
    if (const auto cached = entry(name)) fresh = *cached;
  }
}

std::string QKConfEntryCache::requestStamps() {
  const auto cache = file();
  platform::Dict stamps;
  // Names whose stored value does not read are left out. No file, or no entries, gives "{}".
  for (const std::string& name : cache ? cache->allKeys() : std::vector<std::string>{}) {
    if (const auto cached = entry(name)) stamps[name] = platform::Dict{{"t", platform::Value(cached->mT)}};
  }
  // A serialisation failure also falls back to "{}".
  return platform::JSONSerialization::stringWithJSONObject(platform::Value(std::move(stamps))).value_or("{}");
}
