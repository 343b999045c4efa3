/*
 * Computes content ids. Bytes are read in 4 MiB blocks; the 4 KiB pages of each block are digested
 * with MD5, and those digests are hashed with SHA-1 into a 20-byte block id. Block ids are
 * appended into a list, which gcidFromCIDList turns into the content id. File and asset readers
 * share the block arithmetic and a per-thread SHA-1 context. The formatting and comparison helpers
 * treat nothing and twenty 0xFF bytes as the same absent id.
 */
#include "service/Utils/QMGCIDUtils.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

#include "platform/core/log.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/page_digest.h"
#include "service/Utils/DigestAdditions.h"

namespace {

constexpr platform::LogCategory kLog{"gcid"};

constexpr std::size_t kMD5Length = 16;

// The digest algorithm, fetched once for the process.
const EVP_MD* sha1Algorithm() {
  // The static local is initialised once, even when the first calls happen at the same time, and
  // every thread then shares the fetched algorithm.
  static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  return md;
}

// One digest context per thread, reused for every block id.
struct ContextHolder {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // The holder frees the context when its thread exits.
  ~ContextHolder() { EVP_MD_CTX_free(ctx); }
};
EVP_MD_CTX* threadContext() {
  thread_local ContextHolder holder;
  return holder.ctx;
}

// Returns -1 for a non-digit so the caller can leave a malformed escape as it is.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A "file://" URL with percent escapes becomes its path; any other text is a path.
std::string pathFromURL(const std::string& url) {
  constexpr std::string_view scheme = "file://";
  if (url.compare(0, scheme.size(), scheme) != 0) return url;
  std::string_view rest(url);
  rest.remove_prefix(scheme.size());
  if (rest.substr(0, 9) == "localhost") rest.remove_prefix(9);
  std::string path;
  path.reserve(rest.size());
  for (std::size_t i = 0; i < rest.size(); ++i) {
    // A "%" needs two characters after it: "a%20b" gives "a b", while "%zz" or a "%" too close to
    // the end is copied literally.
    if (rest[i] == '%' && i + 2 < rest.size()) {
      int hi = hexValue(rest[i + 1]), lo = hexValue(rest[i + 2]);
      if (hi >= 0 && lo >= 0) {
        path.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    path.push_back(rest[i]);
  }
  return path;
}

// Every block but the last is a full 4 MiB; the last holds the remainder in 1..4194304, since
// 0x3FFFFF is kBlockSize minus one. For example, size 4194305 gives a 1-byte last block, and size
// 4194304 gives one full block.
std::uint32_t blockLength(std::int64_t size, std::int64_t block, std::int64_t blockCount) {
  if (block + 1 < blockCount) return static_cast<std::uint32_t>(QMGCIDUtils::kBlockSize);
  return static_cast<std::uint32_t>(((size - 1) & 0x3FFFFF) + 1);
}

}  // namespace

const platform::Bytes& QMGCIDUtils::nilGCID() {
  static const platform::Bytes nil = qpnDataWithHexBytes(nilGCIDString());
  return nil;
}

std::string QMGCIDUtils::nilGCIDString() { return "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"; }

bool QMGCIDUtils::md5OfPages(const std::uint8_t* buffer, std::size_t length, std::uint8_t* out) {
  return platform::md5OfPages(buffer, length, kPageSize, out);
}

platform::Bytes QMGCIDUtils::cidForBuffer(const std::uint8_t* buffer, std::uint32_t length) {
  if (buffer == nullptr || length == 0) return {};
  // Pages are counted rounded up, with the shift by 12 matching kPageSize: 4097 bytes give two
  // pages and 32 bytes of MD5 digests.
  const std::size_t pageCount = ((length - 1) >> 12) + 1;
  platform::Bytes pageDigests(kMD5Length * pageCount);
  // Any digest failure yields empty bytes, which the readers catch with their kIdLength check.
  if (!md5OfPages(buffer, length, pageDigests.data())) return {};
  platform::Bytes cid(kIdLength);
  unsigned int outLength = 0;
  EVP_MD_CTX* ctx = threadContext();
  // The init call resets the reused context, so nothing from an earlier block carries over.
  if (EVP_DigestInit_ex2(ctx, sha1Algorithm(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx, pageDigests.data(), pageDigests.size()) != 1 ||
      EVP_DigestFinal_ex(ctx, cid.data(), &outLength) != 1) {
    return {};
  }
  return cid;
}

std::optional<platform::Bytes> QMGCIDUtils::cidListForURL(const std::string& url) {
  const std::string path = pathFromURL(url);
  if (path.empty() || path.find('\0') != std::string::npos) {
    // An escaped NUL would cut the path short and name another file.
    platform::logError(kLog, "Error: URL '" + url + "' is no file path");
    return std::nullopt;
  }
  // Read through the file system in use, so that tests can make it fail.
  platform::FileSystem& fs = platform::fileSystem();
  platform::OptionalError error;
  const auto info = fs.info(path, &error);
  if (!info) {
    platform::logError(kLog, "Error reading size of '" + url + "' :: " + error->localizedDescription());
    return std::nullopt;
  }
  const std::int64_t size = info->size;
  // An empty file is never opened; its list is the single nil id, which gcidFromCIDList passes
  // through as the content id.
  if (size == 0) {
    platform::logInfo(kLog, "URL '" + url + "' is 0-sized, returning nil");
    return nilGCID();
  }
  const auto file = fs.openForReading(path, &error);
  if (!file) {
    platform::logError(kLog, "Error opening file handle for URL '" + url + "' :: " + error->localizedDescription());
    return std::nullopt;
  }
  // Blocks are counted rounded up by a shift of 22 (4 MiB): 10485761 bytes give three blocks of
  // 4194304, 4194304 and 2097153 bytes.
  const std::int64_t blockCount = ((size - 1) >> 22) + 1;
  // The buffer is no larger than the file, and blockLength never asks for more than the buffer
  // holds, so one allocation serves every block.
  platform::Bytes buffer(static_cast<std::size_t>(std::min<std::int64_t>(size, kBlockSize)));
  platform::Bytes list;
  list.reserve(static_cast<std::size_t>(blockCount) * kIdLength);
  for (std::int64_t b = 0; b < blockCount; ++b) {
    const std::uint32_t len = blockLength(size, b, blockCount);
    // Fewer bytes than asked: the file ended before its size at the start.
    if (file->read(b * static_cast<std::int64_t>(kBlockSize), buffer.data(), len, &error) != len) {
      platform::logError(kLog, "Error reading block " + std::to_string(b) + " of URL '" + url + "' (file shorter than " +
                                   std::to_string(size) + " bytes or unreadable)");
      return std::nullopt;
    }
    platform::Bytes cid = cidForBuffer(buffer.data(), len);
    if (cid.size() != kIdLength) return std::nullopt;
    list.insert(list.end(), cid.begin(), cid.end());
  }
  return list;
}

std::optional<platform::Bytes> QMGCIDUtils::cidListForAsset(const std::shared_ptr<platform::ALAsset>& asset) {
  if (!asset) {
    platform::logError(kLog, "asset is nil");
    return std::nullopt;
  }
  auto rep = asset->defaultRepresentation();
  if (!rep) {
    platform::logError(kLog, "asset has no default representation");
    return std::nullopt;
  }
  const std::int64_t size = rep->size();
  // Negative sizes are treated as empty too.
  if (size < 1) {
    platform::logInfo(kLog, "asset:'" + rep->filename() + "' is 0-sized, returning nil");
    return nilGCID();
  }
  const std::int64_t blockCount = ((size - 1) >> 22) + 1;
  platform::Bytes buffer(static_cast<std::size_t>(std::min<std::int64_t>(size, kBlockSize)));
  platform::Bytes list;
  list.reserve(static_cast<std::size_t>(blockCount) * kIdLength);
  for (std::int64_t b = 0; b < blockCount; ++b) {
    const std::uint32_t len = blockLength(size, b, blockCount);
    platform::OptionalError error;
    const std::size_t got = rep->getBytes(buffer.data(), b * static_cast<std::int64_t>(kBlockSize), len, &error);
    if (got != len) {
      // When getBytes comes up short without reporting an error, the log says "short read"
      // instead.
      platform::logError(kLog, "error get the Bytes, error:" +
                                   (error ? error->localizedDescription() : std::string("short read")));
      return std::nullopt;
    }
    platform::Bytes cid = cidForBuffer(buffer.data(), len);
    if (cid.size() != kIdLength) return std::nullopt;
    list.insert(list.end(), cid.begin(), cid.end());
  }
  return list;
}

std::optional<platform::Bytes> QMGCIDUtils::gcidFromCIDList(const std::optional<platform::Bytes>& cidList) {
  if (!cidList) return std::nullopt;
  // Exactly 20 bytes is one block id and is the content id as it stands; every other length, the
  // empty list included, is hashed with SHA-1.
  if (cidList->size() == kIdLength) return *cidList;
  return qmx_SHA1(*cidList);
}

std::optional<platform::Bytes> QMGCIDUtils::gcidForURL(const std::string& url) {
  return gcidFromCIDList(cidListForURL(url));
}

std::optional<platform::Bytes> QMGCIDUtils::gcidForAsset(const std::shared_ptr<platform::ALAsset>& asset) {
  return gcidFromCIDList(cidListForAsset(asset));
}

std::string QMGCIDUtils::stringWithGCID(const std::optional<platform::Bytes>& gcid) {
  if (!gcid) return nilGCIDString();
  return qpnHexString(*gcid);
}

std::vector<std::string> QMGCIDUtils::stringArrayWithCIDList(const std::optional<platform::Bytes>& cidList) {
  if (!cidList) return {nilGCIDString()};
  std::vector<std::string> out;
  // A tail shorter than 20 bytes is dropped, and an empty list gives an empty vector, not the nil
  // text.
  for (std::size_t i = 0; i + kIdLength <= cidList->size(); i += kIdLength) {
    out.push_back(qpnHexString(platform::Bytes(cidList->begin() + static_cast<std::ptrdiff_t>(i),
                                               cidList->begin() + static_cast<std::ptrdiff_t>(i + kIdLength))));
  }
  return out;
}

bool QMGCIDUtils::gcid(const std::optional<platform::Bytes>& a, const std::optional<platform::Bytes>& b) {
  // A present, non-nil a needs b present and byte-equal; otherwise a counts as absent and matches
  // only an absent b, so nothing equals the nil id.
  if (a && *a != nilGCID()) return b && *a == *b;
  return !b || *b == nilGCID();
}

bool QMGCIDUtils::gcid(const std::optional<platform::Bytes>& a, std::string_view hexText) {
  // An absent a never matches, not even the nil id's text. The text is parsed by
  // qpnDataWithHexBytes, so letter case does not matter, but the byte lengths must agree.
  return a && *a == qpnDataWithHexBytes(hexText);
}
