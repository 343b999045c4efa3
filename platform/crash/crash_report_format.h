// The layout of a crash report file, shared by the crash-time writer, the code
// that prepares its fixed parts at install, and the decoder.
//
//   file   = magic (8 bytes) version (u32) record* end-record
//   record = tag (u32) length (u32) payload (length bytes)
//   Numbers are little-endian; a text is its length (u32) and its bytes
//   (UTF-8, not terminated).
//
// Records, by tag:
//   crash        signal (i32) code (i32) fault address (u64) process id (i64)
//                thread id (i64) time: seconds since 1970 (i64), nanoseconds (u32)
//   application  identifier, name, version, build (four texts)
//   frames       count (u32), address (u64) x count, innermost first: the first
//                is where the thread stopped, the others are return addresses
//   exception    type name (text, as the compiler names the type), reason
//                (text), count (u32), address (u64) x count: the stack where
//                it was thrown, all return addresses
//   image        load address (u64) size (u64) ELF machine (u32) build id
//                (text of raw bytes) path (text)
//   end          empty, the last record
//
// A report is written under a temporary name and renamed when whole, so a
// reader never sees a part; the end record lets the decoder tell a cut file
// from a whole one all the same. Unknown tags are skipped (a later writer may
// add records).
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::crash_format {

inline constexpr unsigned char kMagic[8] = {'P', 'L', 'M', 'C', 'R', 'A', 'S', 'H'};
inline constexpr std::uint32_t kVersion = 1;

enum Tag : std::uint32_t {
  kCrashRecord = 1,
  kApplicationRecord = 2,
  kFramesRecord = 3,
  kExceptionRecord = 4,
  kImageRecord = 5,
  kEndRecord = 0x454e44,  // "END"
};

inline constexpr std::size_t kMaxFrames = 128;
inline constexpr std::size_t kMaxImages = 4096;
inline constexpr std::size_t kMaxBuildIdSize = 64;

}  // namespace platform::crash_format
