/*
 * Runs a local storage service over HTTP. StorageBackend keeps content under one folder: whole
 * files or folders of 4 MiB chunk files, plus an SQLite index of content, chunks, ext JSON, tasks
 * and tokens. StorageService puts the routes of one host (API, upload or download) on a
 * LocalService, and StorageHosts runs the three hosts on their own ports over one shared backend.
 * Most routes first pass a token check and, when a prefix parameter is named, an MD5 signature
 * check. Chunked uploads go through transactions: begin fixes size and chunk count, chunks are
 * placed and digested as they arrive, and end moves the result into the content folder and indexes
 * it. The backend's maps and database are guarded by one mutex, taken briefly by its methods.
 */
#include "testing/storage_service.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <thread>

#include "platform/core/clock.h"
#include "platform/core/log.h"
#include "platform/foundation/file_util.h"
#include "platform/foundation/json.h"
#include "platform/image/codec.h"
#include "platform/image/image_properties.h"
#include "platform/image/image_source.h"
#include "testing/digest.h"
#include "testing/program_services.h"

namespace localsvc {

// The service's own digests of stored content: MD5, gcid (lower case, "" for
// no content) and each 4 MiB chunk's MD5 and content id.
struct ContentDigests {
  // One 4 MiB piece of stored content: its MD5 and content id as lower-case hex, and where it lies
  // in the whole content.
  struct Chunk {
    std::string md5;
    std::string cid;
    std::size_t offset = 0;
    std::size_t length = 0;
  };
  std::string md5;
  std::string gcid;
  std::vector<Chunk> chunks;
  // Filled in the order `addChunk` is called, so chunks must be added in sequence order for
  // `finishGcid` to give the right gcid.
  platform::Bytes ids;  // the chunks' content ids, raw, one after the other
};

namespace {

constexpr platform::LogCategory kLog{"localsvc"};

// 4 MiB, which is 4 × 1024 × 1024. It splits content for digests, sets a transaction's chunk count
// and the chunk files of a folder, and is passed to the upload route.
constexpr std::size_t kChunkSize = 4194304;
// The page whose MD5s make up a chunk's content id.
constexpr std::size_t kPageSize = 4096;

// Milliseconds from `platform::Clock::now()` scaled by 1000 and truncated. Token times, timestamps
// and create times all use this unit.
std::uint64_t nowMs() { return static_cast<std::uint64_t>(platform::Clock::now() * 1000.0); }

// One-shot digest of a buffer. The output is sized by the algorithm: 16 bytes for MD5, 20 for
// SHA-1.
platform::Bytes digest(const EVP_MD* md, const std::uint8_t* data, std::size_t length) {
  platform::Bytes out(static_cast<std::size_t>(EVP_MD_get_size(md)));
  unsigned int n = 0;
  // When `length` is 0, `data` may come from an empty vector and be null, so a real one-byte
  // address is passed instead. Zero bytes are read from it either way.
  static const std::uint8_t empty = 0;
  EVP_Digest(length ? data : &empty, length, out.data(), &n, md, nullptr);
  return out;
}

std::string hex(const platform::Bytes& bytes) { return lowerHex(bytes.data(), bytes.size()); }

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// `bytes` random bytes as twice as many hex characters. The 16 used for ids and tokens give 32
// characters.
std::string randomHex(std::size_t bytes) {
  platform::Bytes b(bytes);
  RAND_bytes(b.data(), static_cast<int>(b.size()));
  return hex(b);
}


// A chunk's content id, fed its bytes in pieces of any length: the SHA-1 of
// the MD5s of its 4 KiB pages (the last one may be shorter).
class ChunkDigester : public PartObserver {
 public:
  // Pages are hashed as soon as 4096 bytes of them are known. A tail shorter than a page waits in
  // `partial_` for the next call. Worked case: with 1000 bytes pending and 10000 added, 3096
  // complete that page, one more whole page is hashed straight from the input, and 2808 bytes
  // wait.
  void add(const char* data, std::size_t size) override {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
    if (!partial_.empty()) {
      const std::size_t take = std::min(size, kPageSize - partial_.size());
      partial_.insert(partial_.end(), bytes, bytes + take);
      bytes += take, size -= take;
      // The input ran out before the pending page filled, so the page stays pending.
      if (partial_.size() < kPageSize) return;
      addPage(partial_.data(), kPageSize);
      partial_.clear();
    }
    const std::size_t whole = size / kPageSize;
    if (whole > 0) {
      const std::size_t at = pages_.size();
      // Each page adds 16 bytes, the size of an MD5. `md5OfPages` writes the `whole` page digests
      // in order, starting at the old end `at`.
      pages_.resize(at + whole * 16);
      md5OfPages(bytes, whole, kPageSize, pages_.data() + at);
      bytes += whole * kPageSize, size -= whole * kPageSize;
    }
    // Less than a page is left here; it replaces the now empty pending tail.
    partial_.assign(bytes, bytes + size);
  }
  // A pending tail counts as a last, shorter page. The id is the SHA-1 of the page MD5s joined
  // together, so empty content gives the SHA-1 of no bytes. The pages stay in place, so a second
  // call answers the same id.
  platform::Bytes cid() {
    if (!partial_.empty()) addPage(partial_.data(), partial_.size());
    partial_.clear();
    return digest(EVP_sha1(), pages_.data(), pages_.size());
  }

 private:
  void addPage(const std::uint8_t* data, std::size_t length) {
    const auto page = digest(EVP_md5(), data, length);
    pages_.insert(pages_.end(), page.begin(), page.end());
  }
  // Raw page MD5s, 16 bytes per page, in page order.
  platform::Bytes pages_;
  // Bytes of a page not yet 4096 long. Empty between whole pages.
  std::vector<std::uint8_t> partial_;
};

// Adds the chunk of `length` bytes at `offset`, with its MD5 and content id, to the digests.
void addChunk(ContentDigests& d, const std::string& md5, const platform::Bytes& cid, std::size_t offset,
              std::size_t length) {
  // The raw id feeds the gcid; the hex copy goes into the chunk record and the index.
  d.ids.insert(d.ids.end(), cid.begin(), cid.end());
  d.chunks.push_back({md5, hex(cid), offset, length});
}

// Content id of bytes held in memory, through the same page splitting as streamed parts. Callers
// pass one chunk, at most 4 MiB.
platform::Bytes cidOf(const std::uint8_t* data, std::size_t length) {
  ChunkDigester digester;
  digester.add(reinterpret_cast<const char*>(data), length);
  return digester.cid();
}

// Adds the chunk of `length` bytes at `offset` to the digests.
void addChunk(ContentDigests& d, const std::uint8_t* data, std::size_t length, std::size_t offset) {
  // The MD5 and the content id are both taken over the same `length` bytes.
  addChunk(d, hex(digest(EVP_md5(), data, length)), cidOf(data, length), offset, length);
}

// Adds the bytes of the file at `path` to `md5`.
bool hashChunkFile(const std::string& path, EVP_MD_CTX* md5, std::vector<char>& buffer) {
  // Feeds the whole file to `md5` in reads of the buffer's size, so one buffer serves many files.
  // Answers false when the file cannot be opened or read or the digest update fails. End of file
  // ends the loop with true.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  bool ok = fd >= 0;
  while (ok) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    // An interrupted read is tried again rather than counted as a failure.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    ok = EVP_DigestUpdate(md5, buffer.data(), static_cast<std::size_t>(n)) == 1;
  }
  // The descriptor is closed on every path, success or not.
  if (fd >= 0) ::close(fd);
  return ok;
}

// Stored content, read at any offset: one file, or (content stored from
// several chunks) a folder of the chunk files "1", "2", ... of kChunkSize
// bytes each but the last.
class StoredBytes {
 public:
  // The path is looked at once here. A plain file is opened at once; the chunk files of a folder
  // are opened only when a read reaches them.
  explicit StoredBytes(std::string path) : path_(std::move(path)) {
    std::error_code ec;
    folder_ = std::filesystem::is_directory(path_, ec);
    if (!folder_) fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  }
  ~StoredBytes() {
    if (fd_ >= 0) ::close(fd_);
  }
  StoredBytes(const StoredBytes&) = delete;
  StoredBytes& operator=(const StoredBytes&) = delete;

  // Whether the file or folder was there when opened.
  bool exists() const { return folder_ || fd_ >= 0; }

  // Reads `size` bytes at `offset` into `out`; false when they cannot all be read.
  bool read(std::uint64_t offset, char* out, std::size_t size) {
    while (size > 0) {
      std::uint64_t at = offset;
      std::size_t want = size;
      if (folder_) {
        // Chunk files are numbered from 1. Worked case: offset 5,000,000 lies in file 2 at
        // 805,696, and one read there takes at most 3,388,608 bytes, up to that file's end.
        const std::uint64_t piece = offset / kChunkSize + 1;
        // Reads that stay in one chunk file keep its descriptor. A move to another file closes the
        // old one first.
        if (piece != piece_) {
          if (fd_ >= 0) ::close(fd_);
          fd_ = ::open((path_ + "/" + std::to_string(piece)).c_str(), O_RDONLY | O_CLOEXEC);
          piece_ = piece;
        }
        // A read is cut at the chunk file's end; the loop goes on into the next file.
        at = offset % kChunkSize;
        want = static_cast<std::size_t>(std::min<std::uint64_t>(size, kChunkSize - at));
      }
      // The file is absent, or the chunk file for this offset is absent.
      if (fd_ < 0) return false;
      const ssize_t n = ::pread(fd_, out, want, static_cast<off_t>(at));
      // An interrupted read is tried again.
      if (n < 0 && errno == EINTR) continue;
      // End of file before `size` bytes were read ends the read with false.
      if (n <= 0) return false;
      // A short read moves forward, and the loop asks for the rest.
      offset += static_cast<std::uint64_t>(n), out += n, size -= static_cast<std::size_t>(n);
    }
    return true;
  }

 private:
  std::string path_;
  bool folder_ = false;
  int fd_ = -1;
  // 0 means no chunk file is open yet. Compared with the 1-based number of the file an offset
  // needs.
  std::uint64_t piece_ = 0;  // the chunk file open in a folder (from 1)
};

// Writes the bytes to `path` through a new file beside it and a move (no sync:
// the service's files need not outlast a crash of the machine).
bool writeFileByMove(const std::string& path, std::string_view bytes) {
  // The bytes go to "<path>.part" first, so `path` holds either its old bytes or all the new ones.
  // A failed close counts as a failed write.
  const std::string temporary = path + ".part";
  std::FILE* f = std::fopen(temporary.c_str(), "wb");
  bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (f && std::fclose(f) != 0) ok = false;
  std::error_code ec;
  // The rename replaces a file already at `path`, so a chunk sent again takes the place of the old
  // one.
  if (ok) std::filesystem::rename(temporary, path, ec);
  // After a failed write or rename, the partial file is removed.
  if (!ok || ec) std::filesystem::remove(temporary, ec);
  return ok && !ec;
}

// The gcid from the chunks' content ids.
void finishGcid(ContentDigests& d) {
  // One chunk: the gcid is that chunk's content id itself. More chunks: the gcid is the SHA-1 of
  // the raw ids joined in order. No chunks, as for empty content: the gcid stays "".
  if (d.chunks.size() == 1) d.gcid = hex(d.ids);
  if (d.chunks.size() > 1) d.gcid = hex(digest(EVP_sha1(), d.ids.data(), d.ids.size()));
}

// Worked case: 10 MiB of bytes make three chunks at offsets 0, 4 MiB and 8 MiB, with lengths 4, 4
// and 2 MiB.
ContentDigests digestsOf(const platform::Bytes& b) {
  ContentDigests d;
  d.md5 = hex(digest(EVP_md5(), b.data(), b.size()));
  for (std::size_t off = 0; off < b.size(); off += kChunkSize) {
    addChunk(d, b.data() + off, std::min(kChunkSize, b.size() - off), off);
  }
  finishGcid(d);
  return d;
}

// The digests of a file, read one chunk at a time; none when it cannot be read.
std::optional<ContentDigests> digestsOfFile(const std::string& path, std::uint64_t& size) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::nullopt;
  ContentDigests d;
  EVP_MD_CTX* whole = EVP_MD_CTX_new();
  EVP_DigestInit_ex(whole, EVP_md5(), nullptr);
  std::vector<std::uint8_t> buffer(kChunkSize);
  size = 0;
  for (;;) {
    const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), f);
    // Zero bytes at the start mean empty content: no chunks, gcid "", and the MD5 of no bytes.
    if (n == 0) break;
    EVP_DigestUpdate(whole, buffer.data(), n);
    addChunk(d, buffer.data(), n, size);
    size += n;
    // `fread` fills the buffer unless it hits the end or an error, so a short block is the last
    // one.
    if (n < buffer.size()) break;
  }
  // An error is read before close. The MD5 context is still finalized and freed before none is
  // answered.
  const bool failed = std::ferror(f);
  std::fclose(f);
  platform::Bytes md5(16);
  unsigned int n = 0;
  EVP_DigestFinal_ex(whole, md5.data(), &n);
  EVP_MD_CTX_free(whole);
  if (failed) return std::nullopt;
  d.md5 = hex(md5);
  finishGcid(d);
  return d;
}

// A parameter from the query, a form body or a multipart field.
std::string param(const httplib::Request& req, const std::string& name) {
  // Query and form parameters come first. A multipart field counts only when it has no filename,
  // so file parts never answer here. A missing name answers "".
  if (req.has_param(name)) return req.get_param_value(name);
  if (auto it = req.files.find(name); it != req.files.end() && it->second.filename.empty()) return it->second.content;
  return {};
}

// Empty pieces are kept. "a||b" gives "a", "", "b"; "a|" gives "a", ""; and "" gives one empty
// piece.
std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = text.find(sep, start);
    out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

// A whole decimal number; none for anything else.
std::optional<std::uint64_t> number(const std::string& text) {
  // At most 19 digits, so the value fits in 64 bits: 19 nines is below 2^64. Signs, spaces and an
  // empty string are refused.
  if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  return std::strtoull(text.c_str(), nullptr, 10);
}

// The HTTP status is 200 even for errors; the outcome is in the envelope's "code" and "msg". "{}"
// is sent if the value cannot be serialized.
void reply(httplib::Response& res, const platform::Value& envelope) {
  res.status = 200;
  res.set_content(platform::JSONSerialization::stringWithJSONObject(envelope).value_or("{}"), "application/json");
}

void replyError(httplib::Response& res, int code, const std::string& msg) {
  reply(res, platform::Value{{"code", code}, {"msg", msg}});
}

void replyData(httplib::Response& res, platform::Value data) {
  reply(res, platform::Value{{"code", 0}, {"msg", "ok"}, {"data", std::move(data)}});
}

// Writes `value` in octal into the `width - 1` characters of a tar header
// field, then a NUL.
void octal(char* field, std::size_t width, std::uint64_t value) {
  // Digits fill the field from the right, padded with '0'. Bits beyond the width are dropped.
  // Worked case: width 8 and value 0644 give "0000644" then NUL.
  field[width - 1] = '\0';
  for (std::size_t i = width - 1; i-- > 0; value >>= 3) field[i] = static_cast<char>('0' + (value & 7));
}

// A ustar archive of the named files (names below 100 bytes, files below 8 GiB).
std::optional<std::string> tarOf(const std::vector<std::pair<std::string, platform::Bytes>>& files) {
  // Each file gets a 512-byte ustar header, then its bytes padded to a multiple of 512. Two zero
  // blocks (1024 bytes) end the archive. An unfit name or size makes the whole archive none.
  std::string out;
  for (const auto& [name, bytes] : files) {
    // The name field is 100 bytes. The 12-byte size field holds 11 octal digits, which reach just
    // below 2^33 bytes (8 GiB).
    if (name.empty() || name.size() >= 100 || bytes.size() >= (std::uint64_t{1} << 33)) return std::nullopt;
    char header[512] = {};
    std::memcpy(header, name.data(), name.size());
    // Header fields at their ustar offsets: mode 0644, uid and gid 0, size, and modification time
    // in seconds.
    octal(header + 100, 8, 0644);
    octal(header + 108, 8, 0);
    octal(header + 116, 8, 0);
    octal(header + 124, 12, bytes.size());
    octal(header + 136, 12, nowMs() / 1000);
    // Type flag '0' marks a regular file; "ustar" with a NUL, then version "00", marks the format.
    header[156] = '0';
    std::memcpy(header + 257, "ustar", 6);
    std::memcpy(header + 263, "00", 2);
    // The checksum is the sum of all header bytes taken with its own field as eight spaces. It is
    // then written as six octal digits and a NUL, and the last byte stays a space.
    std::memset(header + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : header) sum += c;
    octal(header + 148, 7, sum);
    out.append(header, sizeof header);
    out.append(bytes.begin(), bytes.end());
    // Pads to the next 512 boundary: 1000 bytes get 24 zeros, 1024 bytes get none.
    out.append((512 - bytes.size() % 512) % 512, '\0');
  }
  out.append(1024, '\0');
  return out;
}

}  // namespace

// Takes the whole file's MD5 over a transaction's chunk files, in order, as
// they are stored, on a thread of its own that runs while chunks are waiting
// (reading the files back, not writing them again); so ending the
// transaction waits only for the last chunk. A chunk stored again after it
// was hashed spoils the digest: `finish` then answers nothing and the caller
// hashes the chunks anew.
class ChunkHasher {
 public:
  // `number` is the transaction's chunk count. `finish` needs chunks 1 to `number` hashed. The MD5
  // context lives until the destructor.
  ChunkHasher(std::string folder, std::uint64_t number) : folder_(std::move(folder)), number_(number) {
    md5_ = EVP_MD_CTX_new();
    EVP_DigestInit_ex(md5_, EVP_md5(), nullptr);
  }
  // `stopping_` makes a running pass end after its current file. The thread is moved out under the
  // lock and joined without it, because `run` needs the lock to advance.
  ~ChunkHasher() {
    std::thread running;
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
      running = std::move(thread_);
    }
    if (running.joinable()) running.join();
    EVP_MD_CTX_free(md5_);
  }
  ChunkHasher(const ChunkHasher&) = delete;
  ChunkHasher& operator=(const ChunkHasher&) = delete;

  // Chunk `sequence`, with this MD5, is now in its file.
  void stored(std::uint64_t sequence, const std::string& md5) {
    std::lock_guard lock(mu_);
    // After `finish` or during destruction, chunks are ignored, so no new thread starts.
    if (finished_ || stopping_) return;
    // The chunk file was already read, or is being read now, so the running digest may hold old
    // bytes. Worked case: with next_ 3, chunk 2 stored again spoils it, and so does chunk 3 while
    // a pass runs.
    if (sequence < next_ || (sequence == next_ && running_)) spoiled_ = true;
    waiting_[sequence] = md5;
    // One pass at a time. A spoiled digest is not carried on. Nothing starts until `next_` has
    // arrived, because chunks must go into the MD5 in order.
    if (running_ || spoiled_ || waiting_.find(next_) == waiting_.end()) return;
    // Assigning to a joinable `std::thread` ends the program, so the ended pass is joined first.
    // `running_` turns false only as `run` releases the lock on its way out, so this join does not
    // wait on `mu_`.
    if (thread_.joinable()) thread_.join();  // a run that has ended
    running_ = true;
    thread_ = std::thread([this] { run(); });
  }

  // Waits for the hashing; the whole file's MD5 when every chunk, as held in
  // `chunks` (sequence -> MD5), went into it once, in order.
  std::optional<std::string> finish(const std::map<std::uint64_t, std::string>& chunks) {
    std::thread running;
    {
      std::lock_guard lock(mu_);
      finished_ = true;
      running = std::move(thread_);
    }
    if (running.joinable()) running.join();
    std::lock_guard lock(mu_);
    // `joined_` holds the MD5s seen when each file was read. A difference from `chunks` means a
    // file changed after it was hashed.
    if (spoiled_ || failed_ || next_ != number_ + 1 || chunks != joined_) return std::nullopt;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    // The context is finalized here, so a hasher gives one digest.
    EVP_DigestFinal_ex(md5_, digest, &length);
    return lowerHex(digest, length);
  }

 private:
  // Hashes waiting chunks in order from `next_` until one is missing or a flag stops it. A later
  // `stored` of that chunk starts a new pass.
  void run() {
    std::vector<char> buffer(1 << 20);
    std::unique_lock lock(mu_);
    for (;;) {
      auto it = waiting_.find(next_);
      if (stopping_ || spoiled_ || failed_ || it == waiting_.end()) break;
      const std::uint64_t sequence = next_;
      // The sequence and MD5 are copied before unlocking, because `stored` may change `waiting_`
      // meanwhile.
      const std::string md5 = it->second;
      // The file is read without the lock, so chunks can be recorded while it is read. Only this
      // thread touches `md5_` during a pass.
      lock.unlock();
      const bool ok = hashChunkFile(folder_ + "/" + std::to_string(sequence), md5_, buffer);
      lock.lock();
      // A failed read still moves `next_` on; `failed_` ends the loop on the next turn, and
      // `finish` answers none.
      if (!ok) failed_ = true;
      joined_[sequence] = md5;
      ++next_;
    }
    // Set under the lock so that `stored` sees the pass ended and may start another.
    running_ = false;
  }

  const std::string folder_;
  const std::uint64_t number_;
  std::mutex mu_;
  std::thread thread_;
  // Chunks placed so far, waiting or already hashed; a chunk stored again overwrites its MD5.
  std::map<std::uint64_t, std::string> waiting_;  // stored chunks' MD5s, by sequence
  std::map<std::uint64_t, std::string> joined_;   // MD5s of the chunks as hashed
  // Chunks below this went into `md5_` in order. `finish` needs it one past the last chunk.
  std::uint64_t next_ = 1;                        // the next chunk to hash
  bool running_ = false;
  bool spoiled_ = false;
  bool failed_ = false;
  bool stopping_ = false;
  bool finished_ = false;
  EVP_MD_CTX* md5_ = nullptr;
};


// ---- StorageBackend ----

platform::Value StorageBackend::Content::record() const {
  // Worked chunk counts: size 0 gives 0; exactly 4 MiB gives 1; 4 MiB plus 1 byte gives 2.
  return platform::Value{{"id", id},
                         {"md5", md5},
                         {"gcid", gcid},
                         {"size", size},
                         {"name", name},
                         {"createTime", createTime},
                         {"appKey", appKey},
                         {"chunkNumber", size == 0 ? 0 : (size - 1) / kChunkSize + 1},
                         {"status", 20},
                         {"type", 0},
                         {"ext", platform::Dict{}}};
}

StorageBackend::StorageBackend() : StorageBackend(Options{}) {}

// With no folder given, a new temporary one is made and owned; the destructor removes it. Cases
// where the folder or index cannot be made abort the process. A given folder keeps its earlier
// content, since the schema is created only where absent.
StorageBackend::StorageBackend(Options options) : options_(std::move(options)) {
  if (options_.folder.empty()) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "plimbo-storage-XXXXXX").string();
    // `mkdtemp` replaces the X's in place, so `tmpl` then names the folder it made.
    if (!::mkdtemp(tmpl.data())) {
      platform::logError(kLog, "storage backend: cannot make a folder");
      std::abort();
    }
    options_.folder = tmpl;
    ownsFolder_ = true;
  }
  std::error_code ec;
  std::filesystem::create_directories(options_.folder + "/content", ec);
  std::filesystem::create_directories(incomingFolder(), ec);
  platform::OptionalError error;
  db_ = platform::SQLiteDatabase::open(options_.folder + "/index.db", &error);
  // The statements are joined with &&, so the first failure stops the rest and leaves `ready`
  // false.
  const bool ready =
      db_ &&
      db_->execute("CREATE TABLE IF NOT EXISTS content(id TEXT PRIMARY KEY, md5 TEXT NOT NULL, gcid TEXT NOT NULL, "
                   "size INTEGER NOT NULL, name TEXT NOT NULL, createTime INTEGER NOT NULL, appKey TEXT NOT NULL)") &&
      db_->execute("CREATE INDEX IF NOT EXISTS content_md5 ON content(md5)") &&
      db_->execute("CREATE INDEX IF NOT EXISTS content_gcid ON content(gcid)") &&
      db_->execute("CREATE TABLE IF NOT EXISTS chunk(fileId TEXT NOT NULL, sequence INTEGER NOT NULL, md5 TEXT NOT "
                   "NULL, cid TEXT NOT NULL, offset INTEGER NOT NULL, length INTEGER NOT NULL, "
                   "PRIMARY KEY(fileId, sequence))") &&
      db_->execute("CREATE INDEX IF NOT EXISTS chunk_md5 ON chunk(md5)") &&
      db_->execute("CREATE INDEX IF NOT EXISTS chunk_cid ON chunk(cid)") &&
      db_->execute("CREATE TABLE IF NOT EXISTS ext(fileId TEXT PRIMARY KEY, json TEXT NOT NULL)") &&
      db_->execute("CREATE TABLE IF NOT EXISTS task(fileId TEXT NOT NULL, module TEXT NOT NULL, status INTEGER NOT "
                   "NULL, progress REAL NOT NULL, tLevel TEXT NOT NULL, PRIMARY KEY(fileId, module))") &&
      db_->execute("CREATE TABLE IF NOT EXISTS token(token TEXT PRIMARY KEY, appKey TEXT NOT NULL, "
                   "expireTime INTEGER NOT NULL)");
  if (!ready) {
    platform::logError(kLog, "storage backend: cannot open the index in " + options_.folder);
    std::abort();
  }
  // The tokens a service before this one issued on the folder, while they live.
  db_->execute("DELETE FROM token WHERE expireTime <= ?", {nowMs()});
  if (auto rows = db_->query("SELECT token, appKey, expireTime FROM token")) {
    for (const auto& row : *rows)
      tokens_[row["token"].stringValue()] = {row["appKey"].stringValue(),
                                             static_cast<std::uint64_t>(row["expireTime"].intValue())};
  }
}

// The database is closed before its folder is removed.
StorageBackend::~StorageBackend() {
  db_.reset();
  if (ownsFolder_) {
    std::error_code ec;
    std::filesystem::remove_all(options_.folder, ec);
  }
}

void StorageBackend::addApp(const std::string& appKey, const std::string& appSecret) {
  std::lock_guard lock(mu_);
  apps_[appKey] = appSecret;
}

void StorageBackend::setTokenLife(std::uint64_t milliseconds) {
  std::lock_guard lock(mu_);
  options_.tokenLifeMs = milliseconds;
}

std::string StorageBackend::contentPath(const std::string& id) const { return options_.folder + "/content/" + id; }

// One SQL transaction for the content row and its chunk rows. Chunk sequences are 1-based, in the
// order of `d.chunks`.
void StorageBackend::indexContent(const Content& c, const ContentDigests& d) {
  std::lock_guard lock(mu_);
  db_->beginTransaction();
  db_->execute("INSERT INTO content(id, md5, gcid, size, name, createTime, appKey) VALUES(?, ?, ?, ?, ?, ?, ?)",
               {c.id, c.md5, c.gcid, c.size, c.name, c.createTime, c.appKey});
  for (std::size_t i = 0; i < d.chunks.size(); ++i) {
    const auto& k = d.chunks[i];
    db_->execute("INSERT INTO chunk(fileId, sequence, md5, cid, offset, length) VALUES(?, ?, ?, ?, ?, ?)",
                 {c.id, i + 1, k.md5, k.cid, k.offset, k.length});
  }
  db_->commit();
}

// Content with the same MD5 and gcid is answered as it is held, with its own id, name, create time
// and application key, and no second copy is written.
StorageBackend::Content StorageBackend::addContent(const platform::Bytes& bytes, const std::string& name,
                                                   const std::string& appKey) {
  const ContentDigests d = digestsOf(bytes);
  if (auto held = findContent(d.md5, d.gcid); held && held->md5 == d.md5 && held->gcid == d.gcid) return *held;
  // Fields in order: new 32-hex id, MD5, gcid, size, name, create time in ms, application key.
  Content c{randomHex(16), d.md5, d.gcid, bytes.size(), name, nowMs(), appKey};
  platform::writeFileAtomically(contentPath(c.id),
                                std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  indexContent(c, d);
  return c;
}

// Digests the file at `path`, then moves it in under `id`. Answers none when the file cannot be
// read or moved.
std::optional<StorageBackend::Content> StorageBackend::addContentFile(const std::string& path, const std::string& id,
                                                                      const std::string& name,
                                                                      const std::string& appKey) {
  std::uint64_t size = 0;
  auto d = digestsOfFile(path, size);
  if (!d) return std::nullopt;
  return storeContentFile(path, id, name, appKey, *d, size);
}

// `path` is one file or a folder of chunk files. Either is moved in whole by rename, never copied,
// to content/<id>.
std::optional<StorageBackend::Content> StorageBackend::storeContentFile(const std::string& path, const std::string& id,
                                                                         const std::string& name,
                                                                         const std::string& appKey,
                                                                         const ContentDigests& d, std::uint64_t size) {
  std::error_code ec;
  // The same content is already held: the incoming file or folder is removed and the held record
  // answered.
  if (auto held = findContent(d.md5, d.gcid); held && held->md5 == d.md5 && held->gcid == d.gcid) {
    std::filesystem::remove_all(path, ec);
    return held;
  }
  Content c{id, d.md5, d.gcid, size, name, nowMs(), appKey};
  std::filesystem::rename(path, contentPath(c.id), ec);
  // A failed rename answers none and indexes nothing.
  if (ec) return std::nullopt;
  indexContent(c, d);
  return c;
}

// ---- upload transactions ----

std::string StorageBackend::transactionFolder(const std::string& id) const {
  return options_.folder + "/transactions/" + id;
}

// `number` must equal the size in 4 MiB chunks, rounded up, and be at least 1. Worked case:
// 9,000,000 bytes need 3 chunks; size 0 needs 0 and is refused. With `md5` given and held, the
// held record is answered and no transaction is made.
std::optional<platform::Value> StorageBackend::beginTransaction(std::uint64_t size, std::uint64_t number,
                                                                const std::string& md5, const std::string& ext,
                                                                const std::string& appKey, int& code,
                                                                std::string& msg) {
  if (number != (size + kChunkSize - 1) / kChunkSize || number == 0) {
    code = kStorageCodeBadRequest, msg = "size and number do not agree";
    return std::nullopt;
  }
  if (!md5.empty()) {
    if (auto held = findContent(md5, {})) return held->record();
  }
  Transaction t{randomHex(16), size, number, ext, appKey, {}, {}};
  // A single chunk is its file's whole content, so only larger uploads hash in the background.
  if (number > 1) t.hasher = std::make_shared<ChunkHasher>(transactionFolder(t.id), number);
  std::error_code ec;
  std::filesystem::create_directories(transactionFolder(t.id), ec);
  if (ec) {
    code = kStorageCodeBadRequest, msg = "cannot store";
    return std::nullopt;
  }
  platform::Value record{{"id", t.id}, {"size", size}, {"chunkNumber", number}, {"status", 10}, {"type", 0},
                         {"ext", platform::Dict{}}};
  // The transaction becomes visible to chunk calls only after its folder exists.
  std::lock_guard lock(mu_);
  transactions_[t.id] = std::move(t);
  return record;
}

// The expected length of chunk `sequence` of the transaction, or 0 when it has no such chunk.
std::uint64_t StorageBackend::chunkLength(const std::string& id, std::uint64_t sequence, int& code,
                                          std::string& msg) const {
  // Every chunk but the last is 4 MiB. Worked case: 9,000,000 bytes in 3 chunks give a last chunk
  // of 9,000,000 − 8,388,608 = 611,392. The chunk count rounds up, so a real chunk is never 0
  // long, and 0 can signal an error.
  std::lock_guard lock(mu_);
  auto it = transactions_.find(id);
  if (it == transactions_.end()) {
    code = kStorageCodeNotFound, msg = "no such transaction";
    return 0;
  }
  const Transaction& t = it->second;
  if (sequence < 1 || sequence > t.number) {
    code = kStorageCodeBadRequest, msg = "no such sequence";
    return 0;
  }
  return sequence < t.number ? kChunkSize : t.size - (t.number - 1) * kChunkSize;
}

std::string StorageBackend::incomingFolder() const { return options_.folder + "/incoming"; }

// A new digester for each uploaded part; the upload route feeds it the part's bytes, and
// `putChunkFile` reads its content id.
std::shared_ptr<PartObserver> StorageBackend::chunkObserver() { return std::make_shared<ChunkDigester>(); }

// Checks in order: the chunk exists, its length matches, and any MD5 given matches the one taken
// from the received bytes. Then the file is placed, recorded, and handed to the hasher.
bool StorageBackend::takeChunk(const std::string& id, std::uint64_t sequence, const std::string& md5,
                               std::uint64_t size, ReceivedChunk chunk,
                               const std::function<bool(const std::string& path)>& place, int& code,
                               std::string& msg) {
  const std::uint64_t length = chunkLength(id, sequence, code, msg);
  if (length == 0) return false;
  if (size != length) {
    code = kStorageCodeBadContent, msg = "chunk length mismatch";
    return false;
  }
  // The caller's MD5 may be in any case; `chunk.md5` is lower-case hex.
  if (!md5.empty() && lower(md5) != chunk.md5) {
    code = kStorageCodeBadContent, msg = "md5 mismatch";
    return false;
  }
  // Sent again, a chunk's file replaces the earlier one at the same path.
  if (!place(transactionFolder(id) + "/" + std::to_string(sequence))) {
    code = kStorageCodeBadRequest, msg = "cannot store";
    return false;
  }
  // Copied because `chunk` is moved into the transaction below.
  const std::string chunkMD5 = chunk.md5;
  std::shared_ptr<ChunkHasher> hasher;
  {
    std::lock_guard lock(mu_);
    // The transaction may have ended while the file was placed; the chunk is then not recorded.
    if (auto it = transactions_.find(id); it != transactions_.end()) {
      it->second.received[sequence] = std::move(chunk);
      hasher = it->second.hasher;
    }
  }
  // Called outside `mu_`; the hasher has its own lock.
  if (hasher) hasher->stored(sequence, chunkMD5);
  return true;
}

// The chunk's MD5 and content id come from the bytes in memory, before they are written.
bool StorageBackend::putChunk(const std::string& id, std::uint64_t sequence, const std::string& md5,
                              std::string_view bytes, int& code, std::string& msg) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  ReceivedChunk chunk{hex(digest(EVP_md5(), data, bytes.size())), cidOf(data, bytes.size())};
  return takeChunk(id, sequence, md5, bytes.size(), std::move(chunk),
                   [&](const std::string& path) { return writeFileByMove(path, bytes); }, code, msg);
}

bool StorageBackend::putChunkFile(const std::string& id, std::uint64_t sequence, const std::string& md5,
                                  const UploadedFile& file, int& code, std::string& msg) {
  // The part's observer must be the `ChunkDigester` made by `chunkObserver`; it has already seen
  // the part's bytes.
  auto* digester = dynamic_cast<ChunkDigester*>(file.observer.get());
  if (!digester) {
    code = kStorageCodeBadRequest, msg = "cannot store";
    return false;
  }
  return takeChunk(id, sequence, md5, file.size, {file.md5, digester->cid()},
                   [&](const std::string& path) {
                     std::error_code ec;
                     // The uploaded file is moved into the transaction folder, not copied.
                     std::filesystem::rename(file.path, path, ec);
                     return !ec;
                   },
                   code, msg);
}

// Stores a chunk without its bytes: a chunk of the same MD5 and the expected length, from any
// stored file, is read back and put as if uploaded. `putChunk` then checks the MD5 again over the
// bytes read.
bool StorageBackend::commitChunk(const std::string& id, std::uint64_t sequence, const std::string& md5, int& code,
                                 std::string& msg) {
  const std::uint64_t length = chunkLength(id, sequence, code, msg);
  if (length == 0) return false;
  std::optional<platform::SQLiteRow> held;
  {
    std::lock_guard lock(mu_);
    auto rows = db_->query("SELECT fileId, offset, length FROM chunk WHERE md5 = ? AND length = ? LIMIT 1",
                           {lower(md5), length});
    if (rows && !rows->empty()) held = rows->front();
  }
  if (!held) {
    code = kStorageCodeNotFound, msg = "no such chunk";
    return false;
  }
  std::string bytes(length, '\0');
  // The held chunk's file may be one file or a chunk folder; `StoredBytes` reads across either.
  StoredBytes source(contentPath((*held)["fileId"].text()));
  if (!source.read(static_cast<std::uint64_t>((*held)["offset"].intValue()), bytes.data(), bytes.size())) {
    code = kStorageCodeNotFound, msg = "chunk unreadable";
    return false;
  }
  return putChunk(id, sequence, md5, bytes, code, msg);
}

// Needs every chunk received. The transaction is copied out and erased under the lock, so a second
// end finds none.
std::optional<StorageBackend::Content> StorageBackend::endTransaction(const std::string& id, int& code,
                                                                      std::string& msg) {
  Transaction t;
  {
    std::lock_guard lock(mu_);
    auto it = transactions_.find(id);
    if (it == transactions_.end()) {
      code = kStorageCodeNotFound, msg = "no such transaction";
      return std::nullopt;
    }
    // `received` holds only sequences that `chunkLength` accepted, 1 to `number`, so its count
    // equal to `number` means none is missing.
    if (it->second.received.size() != it->second.number) {
      code = kStorageCodeBadRequest, msg = "chunks missing";
      return std::nullopt;
    }
    t = it->second;
    transactions_.erase(it);
  }
  // One chunk is moved in place as the file; more stay the chunk files of
  // the stored file's folder (moved in place as one, never copied). Their
  // whole MD5 was taken as they came (or, when that was spoiled, is taken now
  // in one pass over them); the chunks' own digests are those worked out as
  // they arrived.
  const std::string folder = transactionFolder(id);
  ContentDigests d;
  bool ok = true;
  std::optional<std::string> hashed;
  if (t.hasher) {
    std::map<std::uint64_t, std::string> chunks;
    for (const auto& [sequence, chunk] : t.received) chunks[sequence] = chunk.md5;
    // The hasher's MD5 counts only when it matches the chunk MD5s held now.
    hashed = t.hasher->finish(chunks);
  }
  if (t.number == 1) {
    // With one chunk, the whole file's MD5 is that chunk's MD5.
    d.md5 = t.received[1].md5;
  } else if (hashed) {
    d.md5 = *hashed;
  } else {
    // The background MD5 was spoiled or absent, so all chunk files are read in order.
    EVP_MD_CTX* md5 = EVP_MD_CTX_new();
    ok = EVP_DigestInit_ex(md5, EVP_md5(), nullptr) == 1;
    std::vector<char> buffer(1 << 20);
    for (std::uint64_t k = 1; ok && k <= t.number; ++k) {
      ok = hashChunkFile(folder + "/" + std::to_string(k), md5, buffer);
    }
    unsigned char digestBytes[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_DigestFinal_ex(md5, digestBytes, &length);
    EVP_MD_CTX_free(md5);
    d.md5 = lowerHex(digestBytes, length);
  }
  // `received` is ordered by sequence, so chunks are added in order for the gcid. Worked case:
  // sequence 3 of 9,000,000 bytes sits at 8,388,608 with length 611,392.
  for (const auto& [sequence, chunk] : t.received) {
    const std::uint64_t offset = (sequence - 1) * kChunkSize;
    addChunk(d, chunk.md5, chunk.cid, offset, std::min<std::uint64_t>(kChunkSize, t.size - offset));
  }
  finishGcid(d);
  std::optional<Content> stored;
  if (ok) {
    // One chunk moves its file "1"; more move the whole folder. The name is the id, with ".<ext>"
    // when an extension was given.
    stored = storeContentFile(t.number == 1 ? folder + "/1" : folder, id, t.ext.empty() ? id : id + "." + t.ext,
                              t.appKey, d, t.size);
  }
  std::error_code ec;
  // Removes what is left: an empty folder after a single chunk moves, or everything when storing
  // failed.
  std::filesystem::remove_all(folder, ec);
  if (!stored) code = kStorageCodeBadRequest, msg = "cannot store";
  return stored;
}

namespace {
StorageBackend::Content contentOfRow(const platform::SQLiteRow& r) {
  return {r["id"].text(), r["md5"].text(), r["gcid"].text(), static_cast<std::uint64_t>(r["size"].intValue()),
          r["name"].text(), static_cast<std::uint64_t>(r["createTime"].intValue()), r["appKey"].text()};
}
}  // namespace

// Looks up by id alone; `findContent` looks up by digest.
std::optional<StorageBackend::Content> StorageBackend::content(const std::string& id) const {
  std::lock_guard lock(mu_);
  auto rows = db_->query("SELECT * FROM content WHERE id = ?", {id});
  if (!rows || rows->empty()) return std::nullopt;
  return contentOfRow(rows->front());
}

// Reads the whole content into memory, from a file or a chunk folder.
std::optional<platform::Bytes> StorageBackend::contentBytes(const std::string& id) const {
  const auto c = content(id);
  if (!c) return std::nullopt;
  platform::Bytes bytes(static_cast<std::size_t>(c->size));
  StoredBytes source(contentPath(id));
  if (!source.read(0, reinterpret_cast<char*>(bytes.data()), bytes.size())) return std::nullopt;
  return bytes;
}

// Looks up by MD5, by gcid, or by both, matched in lower case. Both empty answer none without a
// query. With several matches, one row is taken.
std::optional<StorageBackend::Content> StorageBackend::findContent(const std::string& md5,
                                                                   const std::string& gcid) const {
  if (md5.empty() && gcid.empty()) return std::nullopt;
  std::lock_guard lock(mu_);
  auto rows = md5.empty()    ? db_->query("SELECT * FROM content WHERE gcid = ? LIMIT 1", {lower(gcid)})
              : gcid.empty() ? db_->query("SELECT * FROM content WHERE md5 = ? LIMIT 1", {lower(md5)})
                             : db_->query("SELECT * FROM content WHERE md5 = ? AND gcid = ? LIMIT 1",
                                          {lower(md5), lower(gcid)});
  if (!rows || rows->empty()) return std::nullopt;
  return contentOfRow(rows->front());
}

// The token goes into memory first, so it works even when the index write below fails. A token
// lives `tokenLifeMs` from its create time.
StorageBackend::IssuedToken StorageBackend::issueToken(const std::string& appKey) {
  std::lock_guard lock(mu_);
  IssuedToken t{randomHex(16), nowMs(), 0};
  t.expireTime = t.createTime + options_.tokenLifeMs;
  tokens_[t.token] = {appKey, t.expireTime};
  // Kept in the index too, so that a service started again on the folder
  // answers the token until it expires; expired ones go on the way.
  const bool kept = db_->beginTransaction() && db_->execute("DELETE FROM token WHERE expireTime <= ?", {t.createTime}) &&
                    db_->execute("INSERT OR REPLACE INTO token(token, appKey, expireTime) VALUES(?, ?, ?)",
                                 {t.token, appKey, t.expireTime}) &&
                    db_->commit();
  // A failed step may leave the SQL transaction open, so it is rolled back.
  if (!kept) {
    if (db_->inTransaction()) db_->rollback();
    platform::logError(kLog, "storage backend: a token could not be kept; it lasts while this process runs");
  }
  ++tokensIssued_;
  return t;
}

void StorageBackend::noteContentReceived(const std::string& appKey, std::uint64_t bytes) {
  std::lock_guard lock(mu_);
  bytesReceived_[appKey] += bytes;
}

// An empty application key answers the sum over all keys.
std::uint64_t StorageBackend::contentBytesReceived(const std::string& appKey) const {
  std::lock_guard lock(mu_);
  if (!appKey.empty()) {
    auto it = bytesReceived_.find(appKey);
    return it == bytesReceived_.end() ? 0 : it->second;
  }
  std::uint64_t total = 0;
  for (const auto& [key, count] : bytesReceived_) total += count;
  return total;
}

int StorageBackend::tokensIssued() const {
  std::lock_guard lock(mu_);
  return tokensIssued_;
}

std::optional<std::string> StorageBackend::secretOf(const std::string& appKey) const {
  std::lock_guard lock(mu_);
  auto it = apps_.find(appKey);
  if (it == apps_.end()) return std::nullopt;
  return it->second;
}

// Takes 1 to 19 digits of milliseconds, early or late. Worked case: now 1,000,000 and timestamp
// 999,000 are 1,000 apart, fresh if the window is at least that.
bool StorageBackend::timestampFresh(const std::string& text) const {
  if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  const std::uint64_t ts = std::strtoull(text.c_str(), nullptr, 10);
  const std::uint64_t now = nowMs();
  const std::uint64_t distance = ts > now ? ts - now : now - ts;
  std::lock_guard lock(mu_);
  return distance <= options_.timestampWindowMs;
}

// Checks in order: known application, fresh timestamp, then a signature equal to `md5Hex` of
// appKey, timestamp and secret joined with no separators. Errors come back as envelopes for the
// route to send.
platform::Value StorageBackend::tokenAnswer(const httplib::Request& req) {
  auto error = [](int code, const std::string& msg) { return platform::Value{{"code", code}, {"msg", msg}}; };
  const std::string appKey = param(req, "appKey");
  const std::string timestamp = param(req, "timestamp");
  auto secret = secretOf(appKey);
  if (!secret) return error(kStorageCodeBadSignature, "unknown application");
  if (!timestampFresh(timestamp)) return error(kStorageCodeStaleTimestamp, "stale timestamp");
  if (param(req, "signature") != md5Hex(appKey + timestamp + *secret)) {
    return error(kStorageCodeBadSignature, "signature mismatch");
  }
  const IssuedToken t = issueToken(appKey);
  return platform::Value{{"code", 0},
                         {"msg", "ok"},
                         {"data", platform::Value{{"token", t.token},
                                                  {"createTime", t.createTime},
                                                  {"expireTime", t.expireTime}}}};
}

// The token must be known and unexpired; with no prefix, that is the whole check. With a prefix,
// the cookies TESSEL_UID and TESSEL_ACL must both be present, the timestamp fresh, and "acl" equal
// to `md5Hex` of prefix, timestamp, uid, acl and secret joined.
std::optional<std::string> StorageBackend::verify(const httplib::Request& req, const std::optional<std::string>& prefix,
                                                  int& code, std::string& msg) {
  std::string appKey;
  {
    std::lock_guard lock(mu_);
    auto it = tokens_.find(param(req, "token"));
    if (it == tokens_.end()) {
      code = kStorageCodeBadToken, msg = "invalid token";
      return std::nullopt;
    }
    if (it->second.expireTime <= nowMs()) {
      code = kStorageCodeBadToken, msg = "token expired";
      return std::nullopt;
    }
    appKey = it->second.appKey;
  }
  if (!prefix) return appKey;
  std::string uid, acl;
  bool hasUid = false, hasAcl = false;
  // Cookie pairs split on ';'; leading spaces are skipped and the key runs to the first '='.
  // Worked case: "a=1; TESSEL_UID=u; TESSEL_ACL=" gives uid "u" and an empty but present acl. A
  // later repeat of a key wins.
  for (const std::string& pair : split(req.get_header_value("Cookie"), ';')) {
    const std::size_t start = pair.find_first_not_of(' ');
    const std::size_t eq = pair.find('=');
    if (start == std::string::npos || eq == std::string::npos) continue;
    const std::string key = pair.substr(start, eq - start);
    if (key == "TESSEL_UID") uid = pair.substr(eq + 1), hasUid = true;
    if (key == "TESSEL_ACL") acl = pair.substr(eq + 1), hasAcl = true;
  }
  if (!hasUid || !hasAcl) {
    code = kStorageCodeBadSignature, msg = "missing cookie";
    return std::nullopt;
  }
  const std::string timestamp = param(req, "timestamp");
  if (!timestampFresh(timestamp)) {
    code = kStorageCodeStaleTimestamp, msg = "stale timestamp";
    return std::nullopt;
  }
  // An unknown application signs with an empty secret.
  const std::string secret = secretOf(appKey).value_or("");
  if (param(req, "acl") != md5Hex(*prefix + timestamp + uid + acl + secret)) {
    code = kStorageCodeBadSignature, msg = "acl signature mismatch";
    return std::nullopt;
  }
  return appKey;
}

// For public image links: token, fresh timestamp, and "acl" equal to `md5Hex` of fileIds,
// timestamp, uID and secret joined. No cookies are needed. Each failure also gives the HTTP status
// for the route to set: 401, 408 or 403.
bool StorageBackend::verifyPublicImage(const httplib::Request& req, int& status, int& code, std::string& msg) {
  std::string appKey;
  {
    std::lock_guard lock(mu_);
    auto it = tokens_.find(param(req, "token"));
    if (it == tokens_.end() || it->second.expireTime <= nowMs()) {
      status = 401, code = kStorageCodeBadToken, msg = "invalid token";
      return false;
    }
    appKey = it->second.appKey;
  }
  const std::string timestamp = param(req, "timestamp");
  if (!timestampFresh(timestamp)) {
    status = 408, code = kStorageCodeStaleTimestamp, msg = "stale timestamp";
    return false;
  }
  const std::string secret = secretOf(appKey).value_or("");
  if (param(req, "acl") != md5Hex(param(req, "fileIds") + timestamp + param(req, "uID") + secret)) {
    status = 403, code = kStorageCodeBadSignature, msg = "acl signature mismatch";
    return false;
  }
  return true;
}

// The task is written as already done, with status 2 and progress 100, and replaces an earlier row
// for the same file and module.
void StorageBackend::commitTask(const std::string& fileId, const std::string& module, const std::string& level) {
  std::lock_guard lock(mu_);
  db_->execute("INSERT OR REPLACE INTO task(fileId, module, status, progress, tLevel) VALUES(?, ?, 2, 100.0, ?)",
               {fileId, module, level});
}

std::optional<platform::Value> StorageBackend::task(const std::string& fileId, const std::string& module) const {
  std::lock_guard lock(mu_);
  auto rows = db_->query("SELECT status, progress, tLevel FROM task WHERE fileId = ? AND module = ?", {fileId, module});
  if (!rows || rows->empty()) return std::nullopt;
  const auto& r = rows->front();
  return platform::Value{{"status", r["status"]}, {"progress", r["progress"]}, {"tLevel", r["tLevel"]}};
}

// Looks up a held chunk by MD5, by content id, or by both, in lower case. The upload route passes
// its gcid parameter as `cid`.
bool StorageBackend::holdsChunk(const std::string& md5, const std::string& cid) const {
  std::lock_guard lock(mu_);
  const platform::Value found =
      md5.empty()   ? db_->scalar("SELECT 1 FROM chunk WHERE cid = ? LIMIT 1", {lower(cid)})
      : cid.empty() ? db_->scalar("SELECT 1 FROM chunk WHERE md5 = ? LIMIT 1", {lower(md5)})
                    : db_->scalar("SELECT 1 FROM chunk WHERE md5 = ? AND cid = ? LIMIT 1", {lower(md5), lower(cid)});
  return !found.isNull();
}

// Names are "fileId#sequence" joined by '|'. The last '#' splits them, so an id may itself hold
// '#'. Names that are malformed or unknown are skipped, not answered as errors.
platform::List StorageBackend::chunkMeta(const std::string& chunkIds) const {
  platform::List out;
  for (const std::string& name : split(chunkIds, '|')) {
    const std::size_t hash = name.rfind('#');
    if (hash == std::string::npos) continue;
    const std::string fileId = name.substr(0, hash);
    const std::string seq = name.substr(hash + 1);
    // At most 9 digits, so `std::stoll` cannot overflow.
    if (seq.empty() || seq.find_first_not_of("0123456789") != std::string::npos || seq.size() > 9) continue;
    // The lock is taken for each name's query, not across the whole list.
    std::lock_guard lock(mu_);
    auto rows = db_->query(
        "SELECT c.sequence, c.md5, c.offset, c.length, f.size, f.createTime FROM chunk c JOIN content f ON f.id = "
        "c.fileId WHERE c.fileId = ? AND c.sequence = ?",
        {fileId, std::stoll(seq)});
    if (!rows || rows->empty()) continue;
    const auto& r = rows->front();
    out.push_back(platform::Value{{"fileId", fileId},
                                  {"timestamp", r["createTime"]},
                                  {"sequence", r["sequence"]},
                                  {"md5", r["md5"]},
                                  {"size", r["size"]},
                                  {"length", r["length"]},
                                  {"offset", r["offset"]},
                                  {"status", 0}});
  }
  return out;
}

// One entry per chunk, in sequence order, each with a single-element "vdxList". Its "vdxKey" has
// the "fileId#sequence" form that `chunkMeta` and `chunkRecords` accept.
platform::List StorageBackend::chunkInfo(const std::string& fileId) const {
  std::lock_guard lock(mu_);
  platform::List out;
  auto rows = db_->query("SELECT sequence, md5, cid, offset, length FROM chunk WHERE fileId = ? ORDER BY sequence",
                         {fileId});
  for (const auto& r : rows.value_or(std::vector<platform::SQLiteRow>{})) {
    out.push_back(platform::Value{
        {"chunkNo", r["sequence"]},
        {"offset", r["offset"]},
        {"chunSize", r["length"]},
        {"extensionType", 0},
        {"md5", r["md5"]},
        {"referenceKey", r["cid"]},
        {"vdxList", platform::List{platform::Value{{"offset", r["offset"]},
                                                   {"length", r["length"]},
                                                   {"md5", r["md5"]},
                                                   {"vdxKey", fileId + "#" + r["sequence"].stringValue()}}}}});
  }
  return out;
}

// ---- stored files ----

std::optional<StorageBackend::Content> StorageBackend::contentByIdOrGcid(const std::string& idOrGcid) const {
  // The id is tried first. Only a 40-character string, the length of a SHA-1 in hex, is then tried
  // as a gcid.
  if (auto c = content(idOrGcid)) return c;
  if (idOrGcid.size() == 40) return findContent({}, idOrGcid);
  return std::nullopt;
}

// Ids or gcids are joined by '|'; unknown ones are skipped. Stored ext JSON replaces the empty
// "ext", and JSON that does not parse gives an empty dictionary.
platform::List StorageBackend::fileMeta(const std::string& fileIds) const {
  platform::List out;
  for (const std::string& idOrGcid : split(fileIds, '|')) {
    auto c = contentByIdOrGcid(idOrGcid);
    if (!c) continue;
    const std::string id = c->id;
    platform::Value record = c->record();
    std::lock_guard lock(mu_);
    const platform::Value ext = db_->scalar("SELECT json FROM ext WHERE fileId = ?", {id});
    if (!ext.isNull()) {
      record["ext"] = platform::JSONSerialization::JSONObjectWithString(ext.text()).value_or(platform::Dict{});
    }
    out.push_back(std::move(record));
  }
  return out;
}

void StorageBackend::noteImageRequest(const std::string& fileIds) {
  std::lock_guard lock(mu_);
  // Counted by the raw fileIds text, so "a|b" and "b|a" are counted apart.
  ++imageRequests_[fileIds];
}

int StorageBackend::imageRequests(const std::string& fileIds) const {
  std::lock_guard lock(mu_);
  auto it = imageRequests_.find(fileIds);
  return it == imageRequests_.end() ? 0 : it->second;
}

// Needs held content and text that parses to a JSON object. The text is stored as given and
// replaces earlier ext.
bool StorageBackend::setExt(const std::string& fileId, const std::string& json) {
  if (!content(fileId)) return false;
  auto parsed = platform::JSONSerialization::JSONObjectWithString(json);
  if (!parsed || !parsed->isDict()) return false;
  std::lock_guard lock(mu_);
  return db_->execute("INSERT OR REPLACE INTO ext(fileId, json) VALUES(?, ?)", {fileId, json});
}

// Unknown ids are skipped. For each known id, its rows go in one SQL transaction, then its file or
// chunk folder goes. Answers the count removed.
int StorageBackend::removeContent(const std::string& fileIds) {
  int removed = 0;
  for (const std::string& id : split(fileIds, '|')) {
    if (!content(id)) continue;
    {
      std::lock_guard lock(mu_);
      db_->beginTransaction();
      db_->execute("DELETE FROM content WHERE id = ?", {id});
      db_->execute("DELETE FROM chunk WHERE fileId = ?", {id});
      db_->execute("DELETE FROM ext WHERE fileId = ?", {id});
      db_->commit();
    }
    std::error_code ec;
    std::filesystem::remove_all(contentPath(id), ec);
    ++removed;
  }
  return removed;
}

// Answers one record per named chunk, joined, or none when a name is bad or unknown. Each record
// is a 66-byte header, then the chunk's bytes.
std::optional<std::string> StorageBackend::chunkRecords(const std::string& chunkIds) {
  std::string out;
  for (const std::string& name : split(chunkIds, '|')) {
    const std::size_t hash = name.rfind('#');
    if (hash == std::string::npos) return std::nullopt;
    // A chunk is named by its file's id, or by the file's gcid; the record
    // carries the id.
    const auto stored = contentByIdOrGcid(name.substr(0, hash));
    const auto sequence = number(name.substr(hash + 1));
    // The id fills at most the header's 32 bytes; a shorter id leaves zeros.
    if (!stored || !sequence || stored->id.size() > 32) return std::nullopt;
    const std::string fileId = stored->id;
    std::optional<platform::SQLiteRow> row;
    {
      std::lock_guard lock(mu_);
      auto rows = db_->query("SELECT offset, length FROM chunk WHERE fileId = ? AND sequence = ?", {fileId, *sequence});
      if (rows && !rows->empty()) row = rows->front();
    }
    if (!row) return std::nullopt;
    std::string data(static_cast<std::size_t>((*row)["length"].intValue()), '\0');
    StoredBytes source(contentPath(fileId));
    if (!source.read(static_cast<std::uint64_t>((*row)["offset"].intValue()), data.data(), data.size())) {
      return std::nullopt;
    }
    const platform::Bytes md5 =
        digest(EVP_md5(), reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    // Header layout: id in bytes 0 to 31; big-endian 8-byte length at 32; the 16-byte MD5 at 40;
    // big-endian 8-byte sequence at 58. Worked case: 4,194,304 bytes give a length of 00 00 00 00
    // 00 40 00 00.
    std::string header(66, '\0');
    std::copy(fileId.begin(), fileId.end(), header.begin());
    for (int i = 0; i < 8; ++i) header[32 + i] = static_cast<char>((data.size() >> (56 - 8 * i)) & 0xFF);
    std::copy(md5.begin(), md5.end(), header.begin() + 40);
    for (int i = 0; i < 8; ++i) header[58 + i] = static_cast<char>((*sequence >> (56 - 8 * i)) & 0xFF);
    {
      std::lock_guard lock(mu_);
      // Corruption hits a record only while the count lasts, when it has bytes, and when no file
      // id was set or it matches. The MD5 in the header was taken before, so it no longer matches
      // the bytes sent.
      if (corruptChunks_ > 0 && !data.empty() && (corruptFileId_.empty() || corruptFileId_ == fileId)) {
        --corruptChunks_;
        data[data.size() / 2] = static_cast<char>(data[data.size() / 2] ^ 0x5A);
      }
    }
    out += header;
    out += data;
  }
  return out;
}

// `count` counts records, not requests: one request naming three chunks can use three.
void StorageBackend::corruptNextChunks(int count, std::string fileId) {
  std::lock_guard lock(mu_);
  corruptChunks_ = count;
  corruptFileId_ = std::move(fileId);
}

// Used by the next download only; `takeDownloadDrop` clears it.
void StorageBackend::dropNextDownloadAfter(std::uint64_t bytes) {
  std::lock_guard lock(mu_);
  dropAfter_ = bytes;
}

// A positive `times` cuts that many downloads. A negative one is never counted down, so it cuts
// every download until cleared.
void StorageBackend::dropDownloadsHalfway(int times, DownloadCut cut) {
  std::lock_guard lock(mu_);
  halfwayDrops_ = times;
  halfwayCut_ = cut;
}

void StorageBackend::clearDownloadDrops() {
  std::lock_guard lock(mu_);
  dropAfter_.reset();
  halfwayDrops_ = 0;
}

// An explicit byte count comes first and is used once. Otherwise a halfway drop is answered while
// any are left, without an explicit count.
std::optional<StorageBackend::DownloadDrop> StorageBackend::takeDownloadDrop() {
  std::lock_guard lock(mu_);
  if (dropAfter_) return DownloadDrop{std::exchange(dropAfter_, std::nullopt)};
  if (halfwayDrops_ == 0) return std::nullopt;
  if (halfwayDrops_ > 0) --halfwayDrops_;
  return DownloadDrop{std::nullopt, halfwayCut_};
}

std::string StorageBackend::contentFile(const std::string& id) const { return contentPath(id); }

// ---- StorageService ----

StorageService::StorageService(std::shared_ptr<StorageBackend> backend, Host host)
    : backend_(std::move(backend)), host_(host) {}

std::string StorageService::name() const {
  switch (host_) {
    case Host::API: return "storage-api";
    case Host::Upload: return "storage-upload";
    case Host::Download: return "storage-download";
  }
  return "storage";
}

// "data" is left out when it is null.
std::string StorageService::envelope(int code, const std::string& msg, const platform::Value& data) {
  platform::Value e{{"code", code}, {"msg", msg}};
  if (!data.isNull()) e["data"] = data;
  return platform::JSONSerialization::stringWithJSONObject(e).value_or("{}");
}

void StorageService::install(LocalService& host) {
  switch (host_) {
    case Host::API: installAPI(host); break;
    case Host::Upload: installUpload(host); break;
    case Host::Download: installDownload(host); break;
  }
}

namespace {

// A route whose handler runs after the checks; `prefix` names the parameter
// that is the signature's prefix (none: the token alone).
using Handler = std::function<void(const httplib::Request&, httplib::Response&, const std::string& appKey)>;

// The checks of every call (`prefixParam` names the parameter that is the
// signature's prefix; none: the token alone): answers the application key,
// or none with the error answered.
std::optional<std::string> passesChecks(StorageBackend& backend, const httplib::Request& req, httplib::Response& res,
                                        const std::optional<std::string>& prefixParam) {
  // The prefix is read from the named parameter. `verify` runs first, so token and signature
  // errors are answered before an empty prefix is.
  std::optional<std::string> prefix;
  if (prefixParam) prefix = param(req, *prefixParam);
  int code = 0;
  std::string msg;
  auto appKey = backend.verify(req, prefix, code, msg);
  if (!appKey) {
    replyError(res, code, msg);
    return std::nullopt;
  }
  if (prefix && prefix->empty()) {
    replyError(res, kStorageCodeBadRequest, "missing " + *prefixParam);
    return std::nullopt;
  }
  return appKey;
}

// The picture of `bytes` turned upright and fitted into `width` x `height`
// (never enlarged), as a JPEG; none for bytes that are no picture.
std::optional<platform::Bytes> thumbnailJPEG(const platform::Bytes& bytes, int width, int height) {
  // Orientations 5 to 8 turn the picture by a quarter, so width and height swap before fitting.
  // Worked case: 4000 × 3000 into 400 × 100 fits by 1/30, a long side of 133. The factor is capped
  // at 1, so small pictures keep their size.
  if (width < 1 || height < 1) return std::nullopt;
  auto source = platform::ImageSource::withData(bytes);
  const platform::Value properties = source->properties();
  double w = static_cast<double>(properties[platform::kCGImagePropertyPixelWidth].intValue());
  double h = static_cast<double>(properties[platform::kCGImagePropertyPixelHeight].intValue());
  if (w <= 0 || h <= 0) return std::nullopt;
  if (properties[platform::kCGImagePropertyOrientation].intValue() >= 5) std::swap(w, h);
  const double fit = std::min({1.0, width / w, height / h});
  platform::ThumbnailOptions options;
  // The thumbnail is bounded by its longer side, made at least 1 pixel.
  options.maxPixelSize = std::max(1, static_cast<int>(std::lround(std::max(w, h) * fit)));
  options.withTransform = true;
  platform::ImagePtr image = source->createThumbnail(options);
  if (!image) return std::nullopt;
  platform::JPEGOptions jpeg;
  jpeg.quality = 0.8;
  return platform::encodeJPEG(image->bitmap(), jpeg);
}

void checked(LocalService& host, const std::shared_ptr<StorageBackend>& backend, const std::string& method,
             const std::string& path, std::optional<std::string> prefixParam, Handler handler) {
  // The backend and handler are copied into the route, so the route keeps the backend alive.
  host.route(method, path, [backend, prefixParam, handler](const httplib::Request& req, httplib::Response& res) {
    if (auto appKey = passesChecks(*backend, req, res, prefixParam)) handler(req, res, *appKey);
  });
}

// Resets this process's connection from 127.0.0.1:`remotePort` to its
// `localPort` (RST, as a lost connection ends) once the peer has taken every
// byte sent (waiting a second at most). Nothing when no socket is found.
void resetConnection(int localPort, int remotePort) {
  // Looks through this process's descriptors; ones that are not sockets fail `getsockname` and are
  // skipped. Only the two ports are compared.
  const auto port = [](const sockaddr_in& address) { return static_cast<int>(ntohs(address.sin_port)); };
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    const int fd = std::atoi(entry.path().filename().c_str());
    sockaddr_in mine{}, peer{};
    socklen_t mineLength = sizeof mine, peerLength = sizeof peer;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &mineLength) != 0 || mine.sin_family != AF_INET ||
        port(mine) != localPort)
      continue;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 || port(peer) != remotePort) continue;
    // Polls up to 200 times, 5 ms apart, about one second, while SIOCOUTQ reports bytes still in
    // the send queue.
    for (int wait = 0; wait < 200; ++wait) {
      int unacknowledged = 0;
      if (::ioctl(fd, SIOCOUTQ, &unacknowledged) != 0 || unacknowledged == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Disconnecting a connected TCP socket sends the reset; the server
    // closes the descriptor as usual.
    sockaddr none{};
    // `connect` with AF_UNSPEC dissolves the association of the socket; only the first matching
    // socket is handled.
    none.sa_family = AF_UNSPEC;
    ::connect(fd, &none, sizeof none);
    return;
  }
}

// A stored file's bytes with the Range rule: no Range gives the whole file
// (200); "bytes=<start>-[<end>]" with start before the end gives 206 with
// Content-Range (cut by the HTTP server from the whole body); a start at or
// past the end gives 416. The body streams from the file; a drop set on the
// backend closes the connection after that many body bytes, or half the
// body (the length the server asks the first piece of: the whole answer).
void serveFile(StorageBackend& backend, const httplib::Request& req, httplib::Response& res, const std::string& path,
               std::uint64_t size) {
  // Never destroyed: server threads may still read it while the process exits.
  static const std::regex& range = *new std::regex("bytes=([0-9]{1,18})-([0-9]{0,18})");
  std::smatch m;
  const std::string header = req.get_header_value("Range");
  // Only a well-formed Range starting at or past the end answers 416. Worked case: size 100 with
  // "bytes=100-". For empty content, every well-formed Range answers 416. Other headers fall
  // through to the full body.
  if (std::regex_match(header, m, range) && std::stoull(m[1].str()) >= size) {
    res.status = 416;
    res.set_header("Content-Range", "bytes */" + std::to_string(size));
    return;
  }
  // Shared so that the provider, which may be copied, keeps one open file.
  auto file = std::make_shared<StoredBytes>(path);
  if (!file->exists()) return replyError(res, kStorageCodeNotFound, "unreadable");
  // Taken once per response, after the 416 and missing-file answers, so those do not use up a
  // drop.
  const auto drop = backend.takeDownloadDrop();
  res.set_content_provider(
      static_cast<std::size_t>(size), "application/octet-stream",
      [file, drop, dropAfter = std::optional<std::uint64_t>(), sent = std::uint64_t{0}, localPort = req.local_port,
       remotePort = req.remote_port](std::size_t offset, std::size_t want, httplib::DataSink& sink) mutable {
        // Set on the first call: the explicit count, or half of the first `want`. Worked case: a
        // 10 MiB body first asked whole is cut at 5,242,880 bytes.
        if (drop && !dropAfter) dropAfter = drop->afterBytes.value_or(want / 2);
        // At most 1 MiB is read and written per call.
        std::vector<char> buffer(std::min<std::size_t>(want, 1 << 20));
        std::size_t n = buffer.size();
        // Cuts this write so that `sent` lands on the drop point exactly.
        if (dropAfter && sent + n > *dropAfter) n = static_cast<std::size_t>(*dropAfter - sent);
        if (n > 0) {
          if (!file->read(offset, buffer.data(), n) || !sink.write(buffer.data(), n)) return false;
          sent += n;
        }
        // Returning false ends the stream. A Reset cut first sends an RST, so the client sees a
        // lost connection rather than a close.
        if (!dropAfter || sent < *dropAfter) return true;
        if (drop->cut == StorageBackend::DownloadCut::Reset) resetConnection(localPort, remotePort);
        return false;
      });
}

}  // namespace

void StorageService::installAPI(LocalService& host) {
  auto backend = backend_;
  host.route("GET", "/rest/1.0/token",
             [backend](const httplib::Request& req, httplib::Response& res) { reply(res, backend->tokenAnswer(req)); });
  checked(host, backend, "GET", "/rest/1.0/chunk/meta", "chunkIds",
          [backend](const httplib::Request& req, httplib::Response& res, const std::string&) {
            replyData(res, backend->chunkMeta(param(req, "chunkIds")));
          });
  checked(host, backend, "GET", "/rest/1.0/chunkinfo", "fileId",
          [backend](const httplib::Request& req, httplib::Response& res, const std::string&) {
            if (!backend->content(param(req, "fileId"))) return replyError(res, kStorageCodeNotFound, "no such file");
            replyData(res, backend->chunkInfo(param(req, "fileId")));
          });
  checked(host, backend, "GET", "/rest/1.2/stream/content", "fileId",
          [backend](const httplib::Request& req, httplib::Response& res, const std::string&) {
            const std::string id = param(req, "fileId");
            const std::string module = param(req, "module");
            if (!backend->content(id)) return replyError(res, kStorageCodeNotFound, "no such file");
            // "clouddrive" answers the stored bytes whole, in memory.
            if (module == "clouddrive") {
              auto bytes = backend->contentBytes(id).value_or(platform::Bytes{});
              res.set_content(std::string(bytes.begin(), bytes.end()), "application/octet-stream");
              return;
            }
            const std::string format = param(req, "format");
            if (module != "mts" || (format != "hls" && format != "mp4")) {
              return replyError(res, kStorageCodeBadRequest, "unknown module or format");
            }
            // For "mts", the answer points back at "/rest/1.0/file" for the same id: a one-entry
            // HLS playlist, or that URL with format=mp4.
            res.set_content(format == "hls" ? "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\n/rest/1.0/file?fileId=" +
                                                  id + "\n#EXT-X-ENDLIST\n"
                                            : "/rest/1.0/file?fileId=" + id + "&format=mp4",
                            "text/plain");
          });
  checked(host, backend, "GET", "/rest/1.2/stream/task", "fileId",
          [backend](const httplib::Request& req, httplib::Response& res, const std::string&) {
            auto task = backend->task(param(req, "fileId"), param(req, "module"));
            if (!task) return replyError(res, kStorageCodeNotFound, "no such task");
            replyData(res, *task);
          });
  checked(host, backend, "POST", "/rest/1.2/stream/task", "fileId",
          [backend](const httplib::Request& req, httplib::Response& res, const std::string&) {
            const std::string id = param(req, "fileId");
            if (!backend->content(id)) return replyError(res, kStorageCodeNotFound, "no such file");
            if (param(req, "module").empty()) return replyError(res, kStorageCodeBadRequest, "missing module");
            // The task is recorded as done at once; the GET task route then answers it.
            backend->commitTask(id, param(req, "module"), param(req, "tLevel"));
            replyData(res, platform::Value{{"fileId", id}});
          });
  installFiles(host);
}

void StorageService::installFiles(LocalService& host) {
  auto backend = backend_;
  checked(host, backend, "GET", "/rest/1.0/file/meta", "fileIds",
          [backend](const httplib::Request& req, httplib::Response& res, const std::string&) {
            replyData(res, backend->fileMeta(param(req, "fileIds")));
          });
  checked(host, backend, "POST", "/rest/1.0/file/ext", "fileId",
          [backend](const httplib::Request& req, httplib::Response& res, const std::string&) {
            if (!backend->setExt(param(req, "fileId"), param(req, "ext"))) {
              return replyError(res, kStorageCodeBadRequest, "no such file or ext not a JSON object");
            }
            replyData(res, platform::Value{{"fileId", param(req, "fileId")}});
          });
  checked(host, backend, "DELETE", "/rest/1.0/file", "fileIds",
          [backend](const httplib::Request& req, httplib::Response& res, const std::string&) {
            replyData(res, platform::Value{{"deleted", backend->removeContent(param(req, "fileIds"))}});
          });
  checked(host, backend, "GET", "/rest/1.0/code", "resources",
          [backend](const httplib::Request& req, httplib::Response& res, const std::string&) {
            const auto expire = number(param(req, "expireTime"));
            if (param(req, "codet").empty() || !expire) return replyError(res, kStorageCodeBadRequest, "missing codet");
            // "expireTime" is in seconds. Worked case: 60 gives now plus 60,000 ms.
            replyData(res, platform::Value{{"code", randomHex(8)}, {"expireTime", nowMs() + *expire * 1000}});
          });
}

void StorageService::installUpload(LocalService& host) {
  auto backend = backend_;
  // The head routes check the token alone.
  checked(host, backend, "GET", "/rest/1.1/file/head", std::nullopt,
          [backend](const httplib::Request& req, httplib::Response& res, const std::string&) {
            const std::string md5 = param(req, "md5"), gcid = param(req, "gcid");
            if (md5.empty() && gcid.empty()) return replyError(res, kStorageCodeBadRequest, "missing md5 and gcid");
            auto held = backend->findContent(md5, gcid);
            if (!held) return replyError(res, kStorageCodeNotFound, "not found");
            replyData(res, held->record());
          });
  checked(host, backend, "GET", "/rest/1.1/file/chunk/head", std::nullopt,
          [backend](const httplib::Request& req, httplib::Response& res, const std::string&) {
            const std::string md5 = param(req, "md5"), gcid = param(req, "gcid");
            if (param(req, "fileId").empty() || param(req, "sequence").empty() || (md5.empty() && gcid.empty())) {
              return replyError(res, kStorageCodeBadRequest, "missing parameter");
            }
            if (!backend->holdsChunk(md5, gcid)) return replyError(res, kStorageCodeNotFound, "not found");
            replyData(res, platform::Value{{"fileId", param(req, "fileId")}, {"sequence", param(req, "sequence")}});
          });
  checked(host, backend, "POST", "/rest/1.0/file", std::nullopt,
          [backend](const httplib::Request& req, httplib::Response& res, const std::string& appKey) {
            auto file = req.files.find("file");
            if (file == req.files.end() || file->second.filename.empty()) {
              return replyError(res, kStorageCodeBadRequest, "missing file part");
            }
            // The bytes count as received before their MD5 is checked.
            backend->noteContentReceived(appKey, file->second.content.size());
            const platform::Bytes bytes(file->second.content.begin(), file->second.content.end());
            const std::string md5 = param(req, "md5");
            // The whole-content MD5 here is compared with the caller's, in lower case;
            // `addContent` digests the bytes again to store them.
            if (!md5.empty() && lower(md5) != digestsOf(bytes).md5) {
              return replyError(res, kStorageCodeBadContent, "md5 mismatch");
            }
            replyData(res, backend->addContent(bytes, file->second.filename, appKey).record());
          });
  checked(host, backend, "GET", "/rest/1.0/file/transaction", std::nullopt,
          [backend](const httplib::Request& req, httplib::Response& res, const std::string& appKey) {
            const auto size = number(param(req, "size"));
            const auto count = number(param(req, "number"));
            if (!size || !count) return replyError(res, kStorageCodeBadRequest, "missing size or number");
            int code = 0;
            std::string msg;
            auto record =
                backend->beginTransaction(*size, *count, param(req, "md5"), param(req, "ext"), appKey, code, msg);
            if (!record) return replyError(res, code, msg);
            replyData(res, *record);
          });
  // Chunks: a part "file" is stored as it arrives; none: a held chunk by MD5.
  host.uploadRoute(
      "/rest/1.0/file/chunk", backend->incomingFolder(),
      [backend](const httplib::Request& req, const std::vector<UploadedFile>& files, httplib::Response& res) {
        // This route is not made through `checked`, so the checks run here, with the token alone.
        auto appKey = passesChecks(*backend, req, res, std::nullopt);
        if (!appKey) return;
        auto file = std::find_if(files.begin(), files.end(), [](const UploadedFile& f) { return f.name == "file"; });
        // Only a part named "file" counts as chunk bytes.
        if (file != files.end()) backend->noteContentReceived(*appKey, file->size);
        const std::string id = param(req, "fileId");
        const auto sequence = number(param(req, "sequence"));
        if (id.empty() || !sequence) return replyError(res, kStorageCodeBadRequest, "missing fileId or sequence");
        int code = 0;
        std::string msg;
        const std::string md5 = param(req, "md5");
        // A part "file" is stored from its upload; without one, a held chunk with the given MD5 is
        // copied in.
        const bool stored = file != files.end() ? backend->putChunkFile(id, *sequence, md5, *file, code, msg)
                                                : backend->commitChunk(id, *sequence, md5, code, msg);
        if (!stored) return replyError(res, code, msg);
        replyData(res, platform::Value{{"fileId", id}, {"sequence", *sequence}});
      },
      &StorageBackend::chunkObserver, kChunkSize);
  checked(host, backend, "POST", "/rest/1.0/file/transaction", std::nullopt,
          [backend](const httplib::Request& req, httplib::Response& res, const std::string&) {
            int code = 0;
            std::string msg;
            auto stored = backend->endTransaction(param(req, "fileId"), code, msg);
            if (!stored) return replyError(res, code, msg);
            replyData(res, stored->record());
          });
}

void StorageService::installDownload(LocalService& host) {
  auto backend = backend_;
  checked(host, backend, "GET", "/rest/1.0/file", "fileIds",
          [backend](const httplib::Request& req, httplib::Response& res, const std::string&) {
            // "fileIds" here names one file, by id or gcid, not a list.
            auto stored = backend->contentByIdOrGcid(param(req, "fileIds"));
            if (!stored) return replyError(res, kStorageCodeNotFound, "no such file");
            serveFile(*backend, req, res, backend->contentFile(stored->id), stored->size);
          });
  // "zoom" is "<width>x<height>" of up to 5 digits each. A trailing "x<letters>" is accepted and
  // not used.
  auto thumbnail = [backend](const httplib::Request& req, httplib::Response& res, const std::string&) {
            // Never destroyed: server threads may still read it while the process exits.
            static const std::regex& zoom = *new std::regex("([0-9]{1,5})x([0-9]{1,5})(x[a-z]+)?");
            // Counted before any check, so bad requests count too.
            backend->noteImageRequest(param(req, "fileIds"));
            std::smatch box;
            const std::string zoomText = param(req, "zoom");
            if (!std::regex_match(zoomText, box, zoom)) return replyError(res, kStorageCodeBadRequest, "bad zoom");
            auto stored = backend->contentByIdOrGcid(param(req, "fileIds"));
            if (!stored) return replyError(res, kStorageCodeNotFound, "no such file");
            auto bytes = backend->contentBytes(stored->id);
            auto jpeg = bytes ? thumbnailJPEG(*bytes, std::stoi(box[1].str()), std::stoi(box[2].str())) : std::nullopt;
            if (!jpeg) return replyError(res, kStorageCodeBadContent, "not a picture");
            res.set_content(std::string(jpeg->begin(), jpeg->end()), "image/jpeg");
          };
  host.route("GET", "/rest/1.0/image", [backend, thumbnail](const httplib::Request& req, httplib::Response& res) {
    // Thumbnails need the signed checks; "original" uses the public image check instead and
    // answers the stored bytes.
    if (param(req, "zoom") != "original") {
      if (auto appKey = passesChecks(*backend, req, res, std::string("fileIds"))) thumbnail(req, res, *appKey);
      return;
    }
    int status = 200, code = 0;
    std::string msg;
    if (!backend->verifyPublicImage(req, status, code, msg)) {
      replyError(res, code, msg);
      // The status is set after `replyError`, which sets 200.
      res.status = status;
      return;
    }
    auto stored = backend->contentByIdOrGcid(param(req, "fileIds"));
    auto bytes = stored ? backend->contentBytes(stored->id) : std::nullopt;
    if (!bytes) {
      replyError(res, kStorageCodeNotFound, "no such file");
      res.status = 404;
      return;
    }
    // Bytes starting 0x89 'P' are labelled PNG; everything else is labelled JPEG.
    const bool png = bytes->size() > 4 && (*bytes)[0] == 0x89 && (*bytes)[1] == 'P';
    res.set_content(std::string(bytes->begin(), bytes->end()), png ? "image/png" : "image/jpeg");
  });
  checked(host, backend, "GET", "/rest/1.0/chunk", "chunkIds",
          [backend](const httplib::Request& req, httplib::Response& res, const std::string&) {
            auto records = backend->chunkRecords(param(req, "chunkIds"));
            if (!records) return replyError(res, kStorageCodeNotFound, "no such chunk");
            res.set_content(std::move(*records), "application/octet-stream");
          });
  checked(host, backend, "POST", "/rest/1.2/package", "fileIds",
          [backend](const httplib::Request& req, httplib::Response& res, const std::string&) {
            // Ids and paths pair up by position. Ids here are content ids only.
            const auto ids = split(param(req, "fileIds"), '|');
            const auto paths = split(param(req, "paths"), '|');
            if (ids.size() != paths.size()) return replyError(res, kStorageCodeBadRequest, "fileIds and paths differ");
            std::vector<std::pair<std::string, platform::Bytes>> files;
            for (std::size_t i = 0; i < ids.size(); ++i) {
              auto bytes = backend->contentBytes(ids[i]);
              if (!bytes) return replyError(res, kStorageCodeNotFound, "no such file " + ids[i]);
              std::string name = paths[i];
              // Leading slashes are stripped; a path that is all slashes becomes empty and makes
              // `tarOf` answer "bad path".
              name.erase(0, name.find_first_not_of('/'));
              files.emplace_back(name, std::move(*bytes));
            }
            auto tar = tarOf(files);
            if (!tar) return replyError(res, kStorageCodeBadRequest, "bad path");
            res.set_content(*tar, "application/x-tar");
          });
}

// ---- StorageHosts ----

StorageHosts::StorageHosts(std::shared_ptr<StorageBackend> backend, LocalService::Options options,
                           std::array<int, 3> ports)
    : backend_(std::move(backend)) {
  // `services_[i]` serves `hosts[i]` on `ports[i]`. `options` is a copy whose port changes for
  // each service.
  const StorageService::Host hosts[] = {StorageService::Host::API, StorageService::Host::Upload,
                                        StorageService::Host::Download};
  for (std::size_t i = 0; i < services_.size(); ++i) {
    options.port = ports[i];
    services_[i] = std::make_unique<LocalService>(options);
    services_[i]->addService(std::make_shared<StorageService>(backend_, hosts[i]));
  }
}

// Stops at the first host that fails to start; hosts started before it keep running.
bool StorageHosts::start() {
  for (auto& s : services_)
    if (!s->start()) return false;
  return true;
}

void StorageHosts::stop() {
  for (auto& s : services_) s->stop();
}

void StorageHosts::clearRequests() {
  for (auto& s : services_) s->clearRequests();
}

// Made on the first call, which is thread-safe for a function-local static, and kept for the
// program. Only the first call's app and secret are added; later arguments are ignored. `started`
// records whether the hosts started.
ProgramStorage& programStorage(const std::string& app, const std::string& secret) {
  static auto* storage = [&] {
    auto* made = new ProgramStorage();  // lives for the program
    made->backend->addApp(app, secret);
    made->started = made->hosts.start();
    for (auto* service : {&made->hosts.api(), &made->hosts.upload(), &made->hosts.download()})
      ProgramServices::keep(*service);
    return made;
  }();
  return *storage;
}

std::string StorageHosts::hostOf(const LocalService& s) {
  const std::string base = s.baseURL();
  return base.substr(base.find("://") + 3);
}

}  // namespace localsvc
