/*
 * Implements whole-file helpers on the file system returned by `fileSystem()`: chunked reads,
 * writes that go through a randomly named temporary file in the target's folder and are then
 * renamed into place, cleanup of those temporaries, moving a damaged file aside, copying, byte
 * comparison and recursive removal. The backup-exclusion marker is stored as an extended
 * attribute, with a side file written by the atomic writer when the file system reports ENOTSUP.
 * The only shared state is the cached mask in `gUmask`, read once at load and replaced by
 * `setFileCreationMask`; the atomic writer subtracts it from the requested mode. Base64 and CRC-32
 * are self-contained.
 */
#include "platform/foundation/file_util.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "platform/core/clock.h"
#include "platform/core/log.h"

namespace platform {
namespace {

constexpr LogCategory kLog{"files"};
// Width of the random hex part of a temporary name; `removeStaleTemporaries` matches only names
// with exactly this width, so the snprintf format in `writeFileAtomically` must agree with it.
constexpr std::size_t kTemporarySuffixDigits = 16;

// Reading the umask sets it, which is unsafe once threads make files: it is
// read while the program loads, and changed only by `setFileCreationMask`.
std::atomic<unsigned> gUmask{[] {
  // The mask read here is restored on the next line; between the two calls the process briefly
  // runs with 022.
  mode_t mask = ::umask(022);
  ::umask(mask);
  return static_cast<unsigned>(mask);
}()};

struct FolderAndName {
  std::string folder;
  std::string name;
};

// Splits at the last slash: "a/b/c" gives {"a/b", "c"}, "/c" gives {"/", "c"} and a bare "c" gives
// {".", "c"}; a trailing slash gives an empty name.
FolderAndName split(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Joins without doubling the root slash: ("/", "x") gives "/x", ("a", "x") gives "a/x".
std::string inFolder(const std::string& folder, const std::string& name) {
  return (folder == "/" ? "" : folder) + "/" + name;
}

// ".<name>." and ".tmp" around the temporary files of `name`.
std::string temporaryPrefix(const std::string& name) { return "." + name + "."; }
constexpr std::string_view kTemporaryEnd = ".tmp";

}  // namespace

// Keeps only the nine permission bits for both umask and the cache, so 01022 is stored as 022; the
// answer is the previous mask the process had, not the cached value.
unsigned setFileCreationMask(unsigned mask) {
  const unsigned previous = static_cast<unsigned>(::umask(static_cast<mode_t>(mask & 0777)));
  gUmask.store(mask & 0777);
  return previous;
}

unsigned fileCreationMask() { return gUmask.load(); }

// Reads at explicit offsets into a buffer that grows as needed, stopping only on a zero-byte read;
// any read error discards everything read so far and answers nothing.
std::optional<Bytes> readFile(const std::string& path, OptionalError* error) {
  auto file = fileSystem().openForReading(path, error);
  if (!file) return std::nullopt;
  Bytes out;
  std::size_t size = 0;
  for (;;) {
    // Read until a read finds the end: a read that answers less than asked
    // is no end.
    if (out.size() - size < 65536) out.resize(std::max<std::size_t>(out.size() * 2, size + 65536));
    auto got = file->read(static_cast<std::int64_t>(size), out.data() + size, out.size() - size, error);
    if (!got) return std::nullopt;
    if (*got == 0) break;
    size += *got;
  }
  // Trims the spare room left by the last growth.
  out.resize(size);
  return out;
}

bool writeFileAtomically(const std::string& path, std::string_view data, OptionalError* error, unsigned mode,
                         bool exactMode) {
  FileSystem& fs = fileSystem();
  const auto [folder, name] = split(path);
  // One generator per thread, seeded once from random_device, so concurrent writers share no
  // generator state.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  // A failure names the file asked for, not the temporary one.
  OptionalError failure;
  // Turns whichever step failed into an error about `path`, keeping the error number held in
  // `failure`.
  auto fail = [&] {
    if (error) *error = fileError(fileErrorNumber(failure), path, true, "Cannot write");
    return false;
  };
  std::string tmp;
  std::unique_ptr<WritableFile> file;
  // Up to 16 names are tried, and only EEXIST leads to another try; any other open failure ends
  // the loop at once.
  for (int attempt = 0; attempt < 16 && !file; ++attempt) {
    char suffix[kTemporarySuffixDigits + 1];
    // Sixteen zero-padded hex digits from one 64-bit draw, so every name has the width
    // `removeStaleTemporaries` checks.
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(rng()));
    tmp = inFolder(folder, temporaryPrefix(name) + suffix + std::string(kTemporaryEnd));
    // CreateNew refuses an existing name, so two writers never share a temporary, and mode 0600
    // keeps the partial file private until the final mode is set.
    file = fs.openForWriting(tmp, WriteMode::CreateNew, 0600, &failure);
    if (!file && fileErrorNumber(failure) != EEXIST) break;
  }
  if (!file) return fail();
  // For example mode 0666 with mask 022 gives 0644; with `exactMode` the mask is not applied.
  const unsigned finalMode = exactMode ? mode : mode & ~gUmask.load();
  // The order matters: data is synced and the file closed before permissions and rename, so `path`
  // only ever names complete content. setPermissions is skipped when 0600 is already the wanted
  // mode, and the chain stops at the first failing step, whose error is in `failure`.
  bool written = file->append(data.data(), data.size(), &failure) && file->sync(&failure) &&
                 file->close(&failure) && (finalMode == 0600 || fs.setPermissions(tmp, finalMode, &failure)) &&
                 fs.rename(tmp, path, &failure);
  if (!written) {
    // Releases the handle before the temporary is removed; `path` keeps its old content because
    // rename is the last step.
    file.reset();
    fs.remove(tmp);
    return fail();
  }
  OptionalError notDurable;
  // Syncing the folder makes the rename durable; a failure here is only logged because the new
  // content is already in place.
  if (!fs.syncFolder(folder, &notDurable)) {
    logWarning(kLog, "the new " + path + " may not survive a power loss: " + notDurable->localizedDescription());
  }
  return true;
}

// Deletes entries in the folder of `path` named ".<name>." plus 16 hex digits plus ".tmp"; a
// folder that cannot be listed is skipped silently, and each removal or failure is logged.
void removeStaleTemporaries(const std::string& path) {
  FileSystem& fs = fileSystem();
  const auto [folder, name] = split(path);
  auto names = fs.list(folder);
  if (!names) return;
  const std::string prefix = temporaryPrefix(name);
  for (const std::string& entry : *names) {
    // The length is checked first: for the name "db" an entry must be 4 + 16 + 4 = 24 characters
    // long.
    if (entry.size() != prefix.size() + kTemporarySuffixDigits + kTemporaryEnd.size() || !entry.starts_with(prefix) ||
        !entry.ends_with(kTemporaryEnd)) {
      continue;
    }
    std::string_view digits = std::string_view(entry).substr(prefix.size(), kTemporarySuffixDigits);
    // Only hex digits may fill the middle, so a same-length file with other characters there is
    // kept.
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
      continue;
    OptionalError err;
    if (fs.remove(inFolder(folder, entry), &err)) {
      logInfo(kLog, "removed " + entry + ", left by a writer that did not finish");
    } else {
      logWarning(kLog, "cannot remove " + entry + ": " + err->localizedDescription());
    }
  }
}

std::optional<std::string> moveAside(const std::string& path, OptionalError* error) {
  FileSystem& fs = fileSystem();
  // The suffix is the clock's seconds rounded down, e.g. now() = 100.7 gives "<path>.damaged-100".
  const std::string base = path + ".damaged-" + std::to_string(static_cast<long long>(std::floor(Clock::now())));
  std::string aside = base;
  // Tries the base name first, then "-2", "-3" and so on until a name does not exist.
  for (int n = 2; fs.exists(aside); ++n) aside = base + "-" + std::to_string(n);
  if (!fs.rename(path, aside, error)) return std::nullopt;
  return aside;
}

static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

namespace {
constexpr std::size_t kCopyBlock = 1 << 20;
}  // namespace

// Opens the source before creating the destination with CreateNew, so a missing source creates
// nothing and an existing `to` fails before any write; copies 1 MiB blocks at explicit offsets
// until a zero-byte read.
bool copyFile(const std::string& from, const std::string& to, OptionalError* error, unsigned permissions) {
  FileSystem& fs = fileSystem();
  auto in = fs.openForReading(from, error);
  if (!in) return false;
  auto out = fs.openForWriting(to, WriteMode::CreateNew, permissions, error);
  if (!out) return false;
  std::vector<std::uint8_t> block(kCopyBlock);
  std::int64_t offset = 0;
  bool copied = false;
  for (;;) {
    auto got = in->read(offset, block.data(), block.size(), error);
    if (!got) break;
    if (*got == 0) {
      // Only a clean end followed by a successful sync and close counts as a copy.
      copied = out->sync(error) && out->close(error);
      break;
    }
    if (!out->append(block.data(), *got, error)) break;
    offset += static_cast<std::int64_t>(*got);
  }
  // On any failure the partial destination is released and deleted; the result of that removal is
  // not reported.
  if (!copied) {
    out.reset();
    fs.remove(to);
  }
  return copied;
}

// Answers nothing when either file cannot be opened or read, false at the first block that differs
// in length or bytes, and true when both end together.
std::optional<bool> sameFileContents(const std::string& a, const std::string& b, OptionalError* error) {
  FileSystem& fs = fileSystem();
  auto first = fs.openForReading(a, error);
  if (!first) return std::nullopt;
  auto second = fs.openForReading(b, error);
  if (!second) return std::nullopt;
  std::vector<std::uint8_t> one(kCopyBlock), two(kCopyBlock);
  // Reads until both find the end at once; a read may answer less than
  // asked, so each block is filled before the two are compared.
  auto fill = [error](RandomAccessFile& file, std::int64_t offset, std::vector<std::uint8_t>& block)
      -> std::optional<std::size_t> {
    // Fills the whole block unless the file ends, so a short read on one file cannot misalign the
    // comparison.
    std::size_t held = 0;
    while (held < block.size()) {
      auto got = file.read(offset + static_cast<std::int64_t>(held), block.data() + held, block.size() - held, error);
      if (!got) return std::nullopt;
      if (*got == 0) break;
      held += *got;
    }
    return held;
  };
  for (std::int64_t offset = 0;; offset += static_cast<std::int64_t>(kCopyBlock)) {
    auto x = fill(*first, offset, one);
    if (!x) return std::nullopt;
    auto y = fill(*second, offset, two);
    if (!y) return std::nullopt;
    // Different fill counts mean different lengths: a 1 MiB fill against a 300-byte fill answers
    // false without comparing bytes.
    if (*x != *y || !std::equal(one.begin(), one.begin() + static_cast<std::ptrdiff_t>(*x), two.begin())) return false;
    // A partial block means both files ended at the same length; files that are exact multiples of
    // 1 MiB finish on the next pass, where two empty fills compare equal and 0 < kCopyBlock.
    if (*x < kCopyBlock) return true;
  }
}

// Removes children depth-first before the folder itself; a missing path counts as success, which
// also covers a child that vanishes between listing and removal.
bool removeItem(const std::string& path, OptionalError* error) {
  FileSystem& fs = fileSystem();
  OptionalError err;
  auto info = fs.info(path, &err);
  if (!info) {
    if (fileErrorNumber(err) == ENOENT) return true;
    if (error) *error = err;
    return false;
  }
  if (info->isDirectory) {
    auto names = fs.list(path, error);
    if (!names) return false;
    for (const auto& name : *names) {
      // The first child that fails stops the walk, leaving earlier siblings already removed.
      if (!removeItem(path + "/" + name, error)) return false;
    }
  }
  return fs.remove(path, error);
}

namespace {

// Side-file name used for the marker where extended attributes are unsupported.
std::string backupSideRecord(const std::string& path) { return path + ".excluded-from-backup"; }

}  // namespace

// Tries the extended attribute first; only ENOTSUP switches to the side-file scheme, and any other
// error is passed out.
bool setExcludedFromBackup(const std::string& path, bool excluded, OptionalError* error) {
  FileSystem& fs = fileSystem();
  OptionalError err;
  if (fs.setExtendedAttribute(path, kBackupExclusionAttribute, {static_cast<std::uint8_t>(excluded ? 1 : 0)}, &err))
    return true;
  if (fileErrorNumber(err) != ENOTSUP) {
    if (error) *error = err;
    return false;
  }
  // Clearing removes the side file; a side file that is already absent counts as success through
  // `removeItem`.
  if (!excluded) return removeItem(backupSideRecord(path), error);
  // Requires the target to exist, so no marker is created beside a missing path.
  if (!fs.info(path, error)) return false;
  // The empty marker goes through the atomic writer with mode 0600, less the creation mask.
  return writeFileAtomically(backupSideRecord(path), "", error, 0600);
}

bool isExcludedFromBackup(const std::string& path) {
  FileSystem& fs = fileSystem();
  OptionalError err;
  auto marker = fs.extendedAttribute(path, kBackupExclusionAttribute, &err);
  // Only the single byte 1 means excluded; 0 or any other content reads as not excluded.
  if (marker) return *marker == std::vector<std::uint8_t>{1};
  // The side file is consulted only when attributes are unsupported; every other error answers
  // false.
  if (fileErrorNumber(err) == ENOTSUP) return fs.exists(backupSideRecord(path));
  return false;
}

// Packs each 3 bytes into 24 bits and emits four 6-bit symbols: "Man" = 0x4D616E gives indices 19,
// 22, 5, 46, which is "TWFu".
std::string base64Encode(const std::uint8_t* data, std::size_t size) {
  std::string out;
  // The exact output length: 4 input bytes give (6 / 3) * 4 = 8 characters.
  out.reserve((size + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One leftover byte gives two symbols and "=="; two leftover bytes give three symbols and "=".
  if (size - i == 1) {
    std::uint32_t v = data[i] << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (size - i == 2) {
    std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// Gathers 6 bits per symbol and emits a byte whenever 8 or more are held; "=" adds no bits, and
// leftover bits that do not make a byte are dropped.
std::optional<Bytes> base64Decode(std::string_view text) {
  Bytes out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t acc = 0;
  int bits = 0, symbols = 0, padding = 0;
  for (char c : text) {
    // White space is skipped and does not count toward the length check.
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    else if (c == '=') {
      ++padding;
      ++symbols;
      // A third "=" is rejected.
      if (padding > 2) return std::nullopt;
      continue;
    } else {
      return std::nullopt;
    }
    if (padding > 0) return std::nullopt;  // data after the padding
    ++symbols;
    // Only the low `bits` bits of `acc` are still pending; older bits are cut off by the 0xFF mask
    // on extraction.
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
    }
  }
  // "TWE" (3 symbols) decodes to 2 bytes and is accepted; 5 symbols leave 1 over 4 and fail, as
  // does padded input whose count is not a multiple of 4.
  if (symbols % 4 != 0) {
    // Unpadded input is accepted when its length is a possible one.
    if (padding > 0 || symbols % 4 == 1) return std::nullopt;
  }
  return out;
}

// Table-driven CRC: the table of 256 entries is built once at first call; `crc` is inverted on
// entry and exit, so passing an earlier result back continues the checksum over more data.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      // Each table entry is the byte value run through eight shift steps, xoring in the constant
      // whenever the low bit is set.
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

}  // namespace platform
