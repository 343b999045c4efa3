#include "platform/foundation/file_util.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <random>

namespace platform {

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
  out.resize(size);
  return out;
}

bool writeFileAtomically(const std::string& path, std::string_view data, OptionalError* error, unsigned mode,
                         bool exactMode) {
  FileSystem& fs = fileSystem();
  std::string folder = ".";
  if (auto slash = path.rfind('/'); slash != std::string::npos) folder = slash == 0 ? "/" : path.substr(0, slash);
  std::string base = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  // A failure names the file asked for, not the temporary one.
  OptionalError failure;
  auto fail = [&] {
    if (error) *error = fileError(fileErrorNumber(failure), path, true, "Cannot write");
    return false;
  };
  std::string tmp;
  std::unique_ptr<WritableFile> file;
  for (int attempt = 0; attempt < 16 && !file; ++attempt) {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(rng()));
    tmp = (folder == "/" ? "" : folder) + "/." + base + "." + suffix + ".tmp";
    file = fs.openForWriting(tmp, WriteMode::CreateNew, exactMode ? 0600 : mode, &failure);
    if (!file && fileErrorNumber(failure) != EEXIST) break;
  }
  if (!file) return fail();
  bool written = (!exactMode || fs.setPermissions(tmp, mode, &failure)) &&
                 file->append(data.data(), data.size(), &failure) && file->sync(&failure) && file->close(&failure) &&
                 fs.rename(tmp, path, &failure);
  if (written) return true;
  file.reset();
  fs.remove(tmp);
  return fail();
}

static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64Encode(const std::uint8_t* data, std::size_t size) {
  std::string out;
  out.reserve((size + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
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

std::optional<Bytes> base64Decode(std::string_view text) {
  Bytes out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t acc = 0;
  int bits = 0, symbols = 0, padding = 0;
  for (char c : text) {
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
      if (padding > 2) return std::nullopt;
      continue;
    } else {
      return std::nullopt;
    }
    if (padding > 0) return std::nullopt;  // data after the padding
    ++symbols;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
    }
  }
  if (symbols % 4 != 0) {
    // Unpadded input is accepted when its length is a possible one.
    if (padding > 0 || symbols % 4 == 1) return std::nullopt;
  }
  return out;
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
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
