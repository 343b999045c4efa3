// QMGCIDUtils: the content id (gcid) of a file or a photo-library asset.
//
// A content is cut into blocks of 4 MiB (the last may be shorter) and each
// block into pages of 4 KiB (the last may be shorter). A block's id (cid) is
// the SHA-1 of the MD5 digests of its pages, in page order. The content id of
// a one-block content is its block id; of a longer content, the SHA-1 of the
// concatenated block ids. Empty content, and an absent id, have the nil id:
// twenty 0xFF bytes. The text form of an id is 40 upper-case hexadecimal digits.
//
// Files and assets are read one block at a time, so one 4 MiB buffer is held.
//
// Threads: every operation may be called from any thread; the file and asset
// variants block the caller while they read.
// Failure: the file and asset variants answer nothing when the content cannot
// be read: a missing file, a file that cannot be opened, or a read that ends
// before the size known at the start (a short read is never hashed as if it
// were complete). Files are read through the file system in use
// (platform/foundation/file_system.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"
#include "platform/photos/asset.h"

class QMGCIDUtils {
 public:
  static constexpr std::size_t kPageSize = 4096;
  static constexpr std::size_t kBlockSize = 4194304;
  static constexpr std::size_t kIdLength = 20;

  // Twenty 0xFF bytes.
  static const platform::Bytes& nilGCID();
  // "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF".
  static std::string nilGCIDString();

  // The block id of `length` (at least 1) bytes at `buffer`.
  static platform::Bytes cidForBuffer(const std::uint8_t* buffer, std::uint32_t length);
  // The 16-byte MD5 digests of the pages of `length` bytes at `buffer`, in
  // page order, written to `out` (16 bytes per page, the last page may be
  // shorter); false when the digest library failed.
  static bool md5OfPages(const std::uint8_t* buffer, std::size_t length, std::uint8_t* out);

  // The block id list of a file (a path, or a "file://" URL with percent
  // escapes). An empty file gives a list holding only the nil id.
  static std::optional<platform::Bytes> cidListForURL(const std::string& url);
  // The block id list of an asset's default representation. An asset of size
  // below 1 gives a list holding only the nil id; no asset gives nothing.
  static std::optional<platform::Bytes> cidListForAsset(const std::shared_ptr<platform::ALAsset>& asset);

  // A list of exactly one id is the content id; any other list gives its SHA-1.
  static std::optional<platform::Bytes> gcidFromCIDList(const std::optional<platform::Bytes>& cidList);
  static std::optional<platform::Bytes> gcidForURL(const std::string& url);
  static std::optional<platform::Bytes> gcidForAsset(const std::shared_ptr<platform::ALAsset>& asset);

  // Upper-case text of an id; nothing gives the nil id's text.
  static std::string stringWithGCID(const std::optional<platform::Bytes>& gcid);
  // One text per 20 bytes of the list; nothing gives a list holding the nil id's text.
  static std::vector<std::string> stringArrayWithCIDList(const std::optional<platform::Bytes>& cidList);

  // gcid:isEqualToGCID: an absent id (nothing or the nil id) equals an absent
  // id; otherwise only byte-equal ids are equal.
  static bool gcid(const std::optional<platform::Bytes>& a, const std::optional<platform::Bytes>& b);
  // gcid:isEqualToGCIDString: byte equality of `a` with the bytes of the hexadecimal text.
  static bool gcid(const std::optional<platform::Bytes>& a, std::string_view hexText);
};
