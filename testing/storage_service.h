// The local stand-in of the file-storage service, on its three hosts: the API
// host, the upload host and the download host, each a `StorageService` of its
// own `LocalService` (three ports), all sharing one `StorageBackend`.
//
// Every answer is the envelope {"code": 0 or an error code, "msg": text,
// "data": ...} with HTTP status 200 (the package and stream answers carry
// their bytes instead when they succeed).
//
// Checks, in order, on every call but the token request:
//   1. "token" must be a token this service issued and that has not expired,
//      else code 401;
//   2. calls about stored files (those signed with a prefix) must carry the
//      Cookie "TESSEL_UID=<uid>;TESSEL_ACL=<acl>", a "timestamp" within
//      `timestampWindowMs` of now, and "acl" = lower-case MD5 of the prefix,
//      the timestamp, uid, acl and the secret of the token's application,
//      else code 403 (Cookie, signature) or 408 (timestamp);
//   3. missing parameters answer 400.
// The token request ("GET /rest/1.0/token") needs a known "appKey", a
// "timestamp" within the window and "signature" = lower-case MD5 of the key,
// the timestamp and the application's secret (else 403 or 408); it answers
// {"token", "createTime", "expireTime"} under "data", the token living
// `tokenLifeMs` milliseconds (platform::Clock, so virtual in tests).
//
// Routes (prefix of the signature in brackets):
//   API:      GET /rest/1.0/token; GET /rest/1.0/chunk/meta?chunkIds [the ids];
//             GET /rest/1.0/chunkinfo?fileId [id]; GET /rest/1.2/stream/content
//             ?fileId&module&format [id]; GET and POST /rest/1.2/stream/task
//             ?fileId&module[&tLevel] [id].
//   upload:   GET /rest/1.1/file/head?md5|gcid[&ext]; GET /rest/1.1/file/chunk/head
//             ?fileId&md5|gcid&sequence; POST /rest/1.0/file (multipart: "file"
//             and an optional "md5", which must match); the transaction:
//             GET /rest/1.0/file/transaction?size&number[&md5][&ext] begins
//             one (its "id" names the file to be), POST /rest/1.0/file/chunk
//             ?fileId&sequence[&md5] with a multipart part "file" stores a
//             chunk (its length and MD5 checked; the part goes to a file as
//             it arrives, its digests worked out on the way), the same without a part
//             takes a chunk the service holds by MD5, POST
//             /rest/1.0/file/transaction?fileId stores the chunks as one file
//             once every chunk is there (a transaction never ended is kept):
//             one chunk is moved in place, more are kept as the chunk files
//             of the stored file's folder (never copied), the whole file's
//             MD5 taken by reading them back as they came; the chunks'
//             digests are those worked out as they arrived.
//   download: POST /rest/1.2/package?fileIds&paths&name [the ids]: a tar archive
//             of the files under the given paths; GET /rest/1.0/file?fileIds
//             [id] the file's bytes (by id, or by gcid) with the Range rule
//             (200, 206 with Content-Range, 416 for a start past the end);
//             GET /rest/1.0/image?fileIds&zoom [id] a thumbnail: the stored
//             picture (JPEG or PNG) turned upright and fitted into the zoom's
//             "<w>x<h>[x<suffix>]" box (never enlarged), as a JPEG; content
//             that is no picture answers 409; the requests are counted per
//             "fileIds" value (`imageRequests`); with "zoom=original" it is
//             a public image address instead, fetched without the Cookie:
//             "token", "timestamp" and "acl" = MD5 of the id, the
//             timestamp, "uID" (empty) and the secret are checked
//             (`verifyPublicImage`: HTTP 401, 408, 403) and the stored bytes
//             answered as they are (HTTP 404 for an unknown id or gcid);
//             GET /rest/1.0/chunk?chunkIds [the names] the chunk records
//             (of chunks named by the file's id or gcid).
//   API, stored files: GET /rest/1.0/file/meta?fileIds [the ids] the records
//             of those that exist (by id, or by gcid); POST /rest/1.0/file/ext?fileId&ext [id];
//             DELETE /rest/1.0/file?fileIds [the ids]; GET /rest/1.0/code
//             ?resources&codet&expireTime [the ids] a one-time code.
// A head query answers the stored file's record with "status" 20, or 404.
//
// Content lives under the backend's folder, named by id: a file, or for
// content stored from several chunks a folder of its chunk files "1", "2",
// ... (4 MiB each but the last), read as one; with an
// index in SQLite ("index.db": content by id, MD5 and gcid; the MD5 and
// content id of every 4 MiB chunk; transcoding tasks), so that what was
// stored, over HTTP or with `addContent`, is found by the head queries. gcids
// are compared without regard to letter case.
//
// Tokens are kept in the index too (each issue one transaction), so that a
// backend made again on the same folder answers the tokens issued before
// until they expire: a client that holds one goes on after a restart.
//
// The backend counts the content bytes it receives over HTTP, per
// application (`contentBytesReceived`): what a test or the stand-alone
// service reports as the upload traffic.
//
// Tests script answers (codes, empty bodies, delays, faults) with
// `LocalService::script` in front of these routes; `envelope` makes a body.
//
// Threads: every call from any thread (one lock); handlers run on the
// servers' worker threads.
// Failure: the constructor aborts the test run when the folder or the index
// cannot be made (a broken fixture); requests never crash the service.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/core/value.h"
#include "platform/db/sqlite_database.h"
#include "testing/local_service.h"

namespace localsvc {

inline constexpr int kStorageCodeBadRequest = 400;
inline constexpr int kStorageCodeBadToken = 401;
inline constexpr int kStorageCodeBadSignature = 403;
inline constexpr int kStorageCodeNotFound = 404;
inline constexpr int kStorageCodeStaleTimestamp = 408;
inline constexpr int kStorageCodeBadContent = 409;

struct ContentDigests;  // the service's digests of content (storage_service.cpp)
class ChunkHasher;     // the whole MD5 of a transaction's chunks as they come (storage_service.cpp)

class StorageBackend {
 public:
  struct Options {
    std::string folder;  // empty: a fresh temporary folder, removed with the backend
    std::uint64_t tokenLifeMs = 7'200'000;
    std::uint64_t timestampWindowMs = 600'000;
  };
  // One stored file.
  struct Content {
    std::string id;
    std::string md5;   // lower case
    std::string gcid;  // lower case; "" for empty content
    std::uint64_t size = 0;
    std::string name;
    std::uint64_t createTime = 0;
    std::string appKey;
    // The record as the service answers it (under "data").
    platform::Value record() const;
  };
  struct IssuedToken {
    std::string token;
    std::uint64_t createTime = 0;
    std::uint64_t expireTime = 0;
  };

  StorageBackend();
  explicit StorageBackend(Options options);
  ~StorageBackend();
  StorageBackend(const StorageBackend&) = delete;
  StorageBackend& operator=(const StorageBackend&) = delete;

  void addApp(const std::string& appKey, const std::string& appSecret);
  void setTokenLife(std::uint64_t milliseconds);

  // Stores content as an upload would, and answers its record.
  Content addContent(const platform::Bytes& bytes, const std::string& name, const std::string& appKey = {});
  // Stores the file at `path` (moved into the store) under `id`, unless the
  // same content is held already (then the file is removed); answers the
  // record, none when the file cannot be read or moved.
  std::optional<Content> addContentFile(const std::string& path, const std::string& id, const std::string& name,
                                        const std::string& appKey = {});
  std::optional<Content> content(const std::string& id) const;
  std::optional<platform::Bytes> contentBytes(const std::string& id) const;
  // The content with this MD5 or gcid (either may be empty).
  std::optional<Content> findContent(const std::string& md5, const std::string& gcid) const;

  // Content bytes received over HTTP: the file parts of uploads and the
  // bodies of chunks, counted as they arrive (also when the call is then
  // refused), for one application or, with an empty key, for all.
  void noteContentReceived(const std::string& appKey, std::uint64_t bytes);
  std::uint64_t contentBytesReceived(const std::string& appKey = {}) const;

  // A token for the application, as the token request gives it.
  IssuedToken issueToken(const std::string& appKey);
  int tokensIssued() const;

  // The checks of every call; `prefix` for calls signed with one. Answers
  // the application key of the token, or fills `code` and `msg`.
  std::optional<std::string> verify(const httplib::Request& req, const std::optional<std::string>& prefix, int& code,
                                    std::string& msg);
  // The checks of a public image address (no Cookie): a live token, a fresh
  // "timestamp" and "acl" = MD5 of "fileIds", the timestamp, "uID" and the
  // token application's secret. Answers false with the HTTP status (401
  // token, 408 timestamp, 403 acl) and the envelope's code and message.
  bool verifyPublicImage(const httplib::Request& req, int& status, int& code, std::string& msg);
  // The token request's checks and answer (the envelope's fields).
  platform::Value tokenAnswer(const httplib::Request& req);

  // Transcoding tasks by file and module.
  void commitTask(const std::string& fileId, const std::string& module, const std::string& level);
  std::optional<platform::Value> task(const std::string& fileId, const std::string& module) const;
  // The chunk index: chunks of stored files with this MD5 or content id.
  bool holdsChunk(const std::string& md5, const std::string& cid) const;
  platform::List chunkMeta(const std::string& chunkIds) const;
  platform::List chunkInfo(const std::string& fileId) const;

  // Stored files: by id, or by gcid when no id matches.
  std::optional<Content> contentByIdOrGcid(const std::string& idOrGcid) const;
  // Where a stored file's bytes are: a file or a folder of chunk files (above).
  std::string contentFile(const std::string& id) const;
  // The records ("ext" included) of the ids (or gcids) joined with "|" that exist.
  platform::List fileMeta(const std::string& fileIds) const;
  // Sets a stored file's extension metadata (a JSON object's text).
  bool setExt(const std::string& fileId, const std::string& json);
  // Thumbnail requests that passed the checks, by their "fileIds" value.
  void noteImageRequest(const std::string& fileIds);
  int imageRequests(const std::string& fileIds) const;
  // Removes the stored files of the ids joined with "|"; answers how many.
  int removeContent(const std::string& fileIds);
  // The chunk records of the names "<id>#<k>" (or "<gcid>#<k>") joined with
  // "|": per chunk a 66-byte header (the file's id in 32 bytes, length, raw
  // MD5, type 0, chunk number; big-endian) and the bytes. None when a chunk
  // is unknown.
  std::optional<std::string> chunkRecords(const std::string& chunkIds);

  // Faults, for tests: the next `count` chunk records (of the file `fileId`
  // only, when one is given) carry a changed byte (their MD5 is the
  // original's). File downloads (GET /rest/1.0/file) that close the
  // connection part-way, once the head (status, Content-Length) is out:
  // `dropNextDownloadAfter` the next one after `bytes` body bytes;
  // `dropDownloadsHalfway` the next `times` (-1: every one, until
  // `clearDownloadDrops`) after half their body, rounded down (half of what
  // a range asked for, for a ranged one), closing it (FIN) or, with
  // `DownloadCut::Reset`, resetting it (RST, once the client has taken the
  // bytes sent) as a lost connection ends. A count set first is used first.
  enum class DownloadCut { Close, Reset };
  void corruptNextChunks(int count, std::string fileId = {});
  void dropNextDownloadAfter(std::uint64_t bytes);
  void dropDownloadsHalfway(int times = 1, DownloadCut cut = DownloadCut::Close);
  void clearDownloadDrops();
  // How the next file download is cut: after `afterBytes` body bytes, or,
  // without a count, after half its body; none when it goes out whole.
  // Takes the drop.
  struct DownloadDrop {
    std::optional<std::uint64_t> afterBytes;
    DownloadCut cut = DownloadCut::Close;
  };
  std::optional<DownloadDrop> takeDownloadDrop();

  // Upload transactions. Each fails with `code` and `msg` filled.
  // Begins one for `size` bytes in `number` chunks (the record under "data",
  // "status" 10; the held record, "status" 20, when `md5` names held content).
  std::optional<platform::Value> beginTransaction(std::uint64_t size, std::uint64_t number, const std::string& md5,
                                                  const std::string& ext, const std::string& appKey, int& code,
                                                  std::string& msg);
  // Chunk `sequence` (from 1) with its bytes, whose length and MD5 (when
  // given) must be right.
  bool putChunk(const std::string& id, std::uint64_t sequence, const std::string& md5, std::string_view bytes,
                int& code, std::string& msg);
  // The same for a chunk uploaded into a file of `incomingFolder()`: its
  // observer must be one `chunkObserver` made. The file is moved into the
  // transaction when it is taken.
  bool putChunkFile(const std::string& id, std::uint64_t sequence, const std::string& md5, const UploadedFile& file,
                    int& code, std::string& msg);
  // Where uploaded parts are stored as they arrive, and the observer that
  // works out a chunk's content id on the way.
  std::string incomingFolder() const;
  static std::shared_ptr<PartObserver> chunkObserver();
  // Chunk `sequence` taken from a held chunk with this MD5 (and its length).
  bool commitChunk(const std::string& id, std::uint64_t sequence, const std::string& md5, int& code, std::string& msg);
  // Stores the transaction's chunks as one file with the transaction's id;
  // every chunk must be there.
  std::optional<Content> endTransaction(const std::string& id, int& code, std::string& msg);

 private:
  // A chunk a transaction holds: its MD5 (lower-case hexadecimal) and raw content id.
  struct ReceivedChunk {
    std::string md5;
    platform::Bytes cid;
  };
  struct Transaction {
    std::string id;
    std::uint64_t size = 0;
    std::uint64_t number = 0;
    std::string ext;
    std::string appKey;
    std::map<std::uint64_t, ReceivedChunk> received;  // by sequence
    std::shared_ptr<ChunkHasher> hasher;               // with more than one chunk
  };
  // Checks chunk `sequence` (its length, its MD5 against `md5` when given),
  // lets `place` put its bytes at the path given, then holds it.
  bool takeChunk(const std::string& id, std::uint64_t sequence, const std::string& md5, std::uint64_t size,
                 ReceivedChunk chunk, const std::function<bool(const std::string& path)>& place, int& code,
                 std::string& msg);
  // Stores the file at `path` with its digests (see addContentFile).
  std::optional<Content> storeContentFile(const std::string& path, const std::string& id, const std::string& name,
                                          const std::string& appKey, const ContentDigests& d, std::uint64_t size);
  void indexContent(const Content& c, const ContentDigests& digests);
  std::string transactionFolder(const std::string& id) const;
  std::uint64_t chunkLength(const std::string& id, std::uint64_t sequence, int& code, std::string& msg) const;
  bool timestampFresh(const std::string& text) const;
  std::optional<std::string> secretOf(const std::string& appKey) const;
  std::string contentPath(const std::string& id) const;

  Options options_;
  bool ownsFolder_ = false;
  mutable std::mutex mu_;
  std::unique_ptr<platform::SQLiteDatabase> db_;
  std::map<std::string, std::string> apps_;  // key -> secret
  struct TokenEntry {
    std::string appKey;
    std::uint64_t expireTime = 0;
  };
  std::map<std::string, TokenEntry> tokens_;
  std::map<std::string, Transaction> transactions_;
  int corruptChunks_ = 0;
  std::string corruptFileId_;
  std::optional<std::uint64_t> dropAfter_;
  int halfwayDrops_ = 0;  // -1: every download
  DownloadCut halfwayCut_ = DownloadCut::Close;
  int tokensIssued_ = 0;
  std::map<std::string, int> imageRequests_;  // by "fileIds"
  std::map<std::string, std::uint64_t> bytesReceived_;  // by application key
};

class StorageService : public Service {
 public:
  enum class Host { API, Upload, Download };

  StorageService(std::shared_ptr<StorageBackend> backend, Host host);

  std::string name() const override;
  void install(LocalService& host) override;

  // JSON text of an envelope, for scripted answers.
  static std::string envelope(int code, const std::string& msg, const platform::Value& data = {});

 private:
  void installAPI(LocalService& host);
  void installUpload(LocalService& host);
  void installDownload(LocalService& host);
  void installFiles(LocalService& host);

  std::shared_ptr<StorageBackend> backend_;
  Host host_;
};

// The three hosts of one backend, each a LocalService of its own (the same
// options but for the port), started and stopped together.
class StorageHosts {
 public:
  // `ports`: API, upload, download (0: ephemeral).
  explicit StorageHosts(std::shared_ptr<StorageBackend> backend, LocalService::Options options = {},
                        std::array<int, 3> ports = {0, 0, 0});

  bool start();
  void stop();

  const std::shared_ptr<StorageBackend>& backend() const { return backend_; }
  LocalService& api() { return *services_[0]; }
  LocalService& upload() { return *services_[1]; }
  LocalService& download() { return *services_[2]; }
  // "127.0.0.1:<port>": a host as a client's server set names it.
  std::string apiHost() const { return hostOf(*services_[0]); }
  std::string uploadHost() const { return hostOf(*services_[1]); }
  std::string downloadHost() const { return hostOf(*services_[2]); }
  // Recorded requests of all three hosts, cleared together.
  void clearRequests();

 private:
  static std::string hostOf(const LocalService& s);
  std::shared_ptr<StorageBackend> backend_;
  std::array<std::unique_ptr<LocalService>, 3> services_;
};

// The file-storage hosts of a whole test program (the application's shared
// download client keeps the hosts it was first made with), made at the first
// call with one application `app` and its `secret` (later calls return the
// same hosts whatever they pass), kept as `ProgramServices`: stopped when the
// program's tests have run, before its static objects are destroyed.
// Threads: test thread. Ownership: lives for the program.
struct ProgramStorage {
  std::shared_ptr<StorageBackend> backend = std::make_shared<StorageBackend>();
  StorageHosts hosts{backend};
  bool started = false;
};
ProgramStorage& programStorage(const std::string& app, const std::string& secret);

}  // namespace localsvc
