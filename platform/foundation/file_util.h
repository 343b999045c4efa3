// File helpers shared by the foundation layer: whole-file reads, atomic
// whole-file writes and the care of their stores, removal of a folder with
// its contents, the "excluded from backup" marker (all through the file
// system in use, file_system.h), the process's file-creation mask, Base64
// and CRC-32.
//
// Threads: any; the functions keep no state but the process's file-creation
// mask, which is set at start-up.
// Failure: reads and writes answer nothing / false and fill `error` in the
// "NSCocoaErrorDomain" with the platform's file codes (file_system.h: 260 no
// such file, 256 other read failure, 513 no permission to write, 640 disk
// full, 512 other write failure), naming the file asked for. A write that
// fails leaves the file as it was and no temporary file behind. Base64
// decoding answers nothing for text that is not Base64.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/error.h"
#include "platform/core/value.h"
#include "platform/foundation/file_system.h"

namespace platform {

// The process's file-creation mask (umask): the permission bits that every
// file and folder the process makes goes without. `setFileCreationMask` sets
// it and answers the one before; call it at start-up, before other threads
// make files (the mask is the process's, not a thread's).
unsigned setFileCreationMask(unsigned mask);
unsigned fileCreationMask();

// The whole file, or nothing.
std::optional<Bytes> readFile(const std::string& path, OptionalError* error = nullptr);

// Writes `data` to a new temporary file in the same folder
// (".<name>.<16 hexadecimal digits>.tmp", mode 0600 while it is written),
// makes it durable, renames it over `path` and makes the rename durable
// (the folder is synced; a failure of that is logged, the write stands), so
// readers see the old or the new content, never a part, also after a crash
// or a power loss. The file gets `mode`, less the process's file-creation
// mask, unless `exactMode`. The folder must exist. A
// process killed mid-write leaves its temporary file: see
// `removeStaleTemporaries`.
bool writeFileAtomically(const std::string& path, std::string_view data, OptionalError* error = nullptr,
                         unsigned mode = 0644, bool exactMode = false);

// Removes the temporary files that `writeFileAtomically` of `path` left when
// its process died mid-write. Only while no writer of `path` runs (a store
// calls it holding its lock, when it opens).
void removeStaleTemporaries(const std::string& path);

// Moves a damaged file aside, keeping its bytes: to "<path>.damaged-<seconds
// of the clock>", with "-2", "-3" ... after it when that name is taken (so
// call it holding the store's lock). Answers the new path.
std::optional<std::string> moveAside(const std::string& path, OptionalError* error = nullptr);

// Copies the file `from` into the new file `to` (made with `permissions`,
// less the file-creation mask) in blocks of 1 MiB; fails when `to` exists
// (EEXIST, 512), so a copy never replaces a file. A failed copy removes what
// it wrote of `to`; the error names the file and the cause (640 no space).
bool copyFile(const std::string& from, const std::string& to, OptionalError* error = nullptr,
              unsigned permissions = 0644);

// Whether the files `a` and `b` hold the same bytes, read side by side in
// blocks of 1 MiB (never whole in memory); nothing when either cannot be read.
std::optional<bool> sameFileContents(const std::string& a, const std::string& b, OptionalError* error = nullptr);

// Removes a file, or a folder with everything in it. A path that does not
// exist is no failure.
bool removeItem(const std::string& path, OptionalError* error = nullptr);

// The "excluded from backup" marker of a file or folder, which the phone's
// backup honours: the extended attribute "com.apple.MobileBackup" holding
// the one byte 1 (0 when cleared), the form the platform itself uses; where
// the file system keeps no extended attributes, a side record beside it
// ("<path>.excluded-from-backup", present while excluded).
inline constexpr const char* kBackupExclusionAttribute = "com.apple.MobileBackup";
bool setExcludedFromBackup(const std::string& path, bool excluded, OptionalError* error = nullptr);
// False also for a path that cannot be read.
bool isExcludedFromBackup(const std::string& path);

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).
std::string base64Encode(const std::uint8_t* data, std::size_t size);
inline std::string base64Encode(const Bytes& b) { return base64Encode(b.data(), b.size()); }
// Accepts white space anywhere; anything else outside the alphabet fails.
std::optional<Bytes> base64Decode(std::string_view text);

// CRC-32 (the zlib / PNG polynomial).
std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0);

}  // namespace platform
