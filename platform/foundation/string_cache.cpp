/*
 * Stores each text as one file in a per-name folder of the caches folder. The file is named by the
 * key's MD5 and framed with a mark, both lengths, the key and a CRC-32. `setString` builds that
 * frame and writes it atomically. `stringForKey` rejects any file whose size, checksum or stored
 * key does not match, so damage or a foreign entry reads as a miss. `clear` removes the whole
 * folder, and the next write makes it again.
 */
#include "platform/foundation/string_cache.h"

#include <openssl/evp.h>

#include <cstdint>
#include <cstring>

#include "platform/core/log.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/paths.h"

namespace platform {
namespace {

constexpr LogCategory kLog{"string-cache"};
// The entry: the mark, the key's and the text's lengths (32-bit little
// endian), the key, the text, the CRC-32 of everything before it.
constexpr char kMark[4] = {'P', 'S', 'C', '1'};
// The mark (4 bytes) plus two 32-bit lengths: 4 + 4 + 4 = 12.
constexpr std::size_t kHeader = 12;

// Rejects anything that could name a folder other than one child of the caches folder: empty, ".",
// "..", a slash or a NUL.
bool plainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// MD5 gives 16 bytes, high nibble first, so a byte 0x9f becomes "9f" and the name is 32
// characters.
std::string md5Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < length; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

void put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
// Little endian, so the bytes 05 00 00 00 give 5. p[3] is widened first because shifting a
// promoted int left by 24 could overflow it.
std::uint32_t get32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

StringCache::StringCache(std::string name) : name_(plainName(name) ? std::move(name) : std::string(kDefaultName)) {}

StringCache& StringCache::shared() {
  static StringCache cache;
  return cache;
}

std::string StringCache::folder() const { return Paths::join(Paths::caches(), name_); }

std::string StringCache::pathForKey(const std::string& key) const { return Paths::join(folder(), md5Hex(key)); }

bool StringCache::setString(const std::string& key, const std::string& text) {
  // Keeps both lengths within their 32-bit fields and header, key and text within UINT32_MAX.
  if (key.size() > UINT32_MAX || text.size() > UINT32_MAX - kHeader - key.size()) return false;
  std::string entry(kMark, sizeof kMark);
  put32(entry, static_cast<std::uint32_t>(key.size()));
  put32(entry, static_cast<std::uint32_t>(text.size()));
  entry += key;
  entry += text;
  put32(entry, crc32(reinterpret_cast<const std::uint8_t*>(entry.data()), entry.size()));
  const std::string dir = folder();
  OptionalError error;
  // The folder is ensured at every write because `clear` or the system may have removed it. When
  // only `ensureFolder` fails, `error` stays empty and the log has no cause.
  if (!Paths::ensureFolder(dir) || !writeFileAtomically(pathForKey(key), entry, &error)) {
    logWarning(kLog, "cannot write an entry in " + dir + (error ? ": " + error->localizedDescription() : ""));
    return false;
  }
  return true;
}

std::optional<std::string> StringCache::stringForKey(const std::string& key) const {
  auto bytes = readFile(pathForKey(key));
  if (!bytes) return std::nullopt;
  const Bytes& b = *bytes;
  // The smallest entry, an empty key and text, is 16 bytes: header plus CRC.
  if (b.size() < kHeader + 4 || std::memcmp(b.data(), kMark, sizeof kMark) != 0) return std::nullopt;
  // Held as 64-bit so that the sum below cannot wrap.
  const std::uint64_t keyLength = get32(b.data() + 4);
  const std::uint64_t textLength = get32(b.data() + 8);
  if (kHeader + keyLength + textLength + 4 != b.size()) return std::nullopt;
  const std::size_t body = b.size() - 4;
  // The CRC covers everything before its own 4 bytes.
  if (crc32(b.data(), body) != get32(b.data() + body)) return std::nullopt;
  // Needed because the file name alone does not prove the key: a copied or colliding file holds
  // another key.
  if (keyLength != key.size() || std::memcmp(b.data() + kHeader, key.data(), key.size()) != 0) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(b.data()) + kHeader + keyLength, textLength);
}

bool StringCache::removeString(const std::string& key) {
  OptionalError error;
  if (!removeItem(pathForKey(key), &error)) {
    logWarning(kLog, "cannot remove an entry of " + folder() + (error ? ": " + error->localizedDescription() : ""));
    return false;
  }
  return true;
}

bool StringCache::clear() {
  OptionalError error;
  if (!removeItem(folder(), &error)) {
    logWarning(kLog, "cannot empty " + folder() + (error ? ": " + error->localizedDescription() : ""));
    return false;
  }
  return true;
}

}  // namespace platform
