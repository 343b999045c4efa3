// HttpTesselClient: the client of the file-storage service, a REST service on
// three servers (API, upload, download) reached with a signed access token.
//
// A client is made from a server set (`initWithConfig`; `init` uses the
// production set) and is ready at once: it has four operation queues (event,
// width 1; upload, the set's width; download, width 1; thumbnail, the set's
// width), the path table of every endpoint by API version, a token with a
// 30-second renewal timer that runs while the API host is reachable, and the
// process-wide background upload session. The application holds three
// clients (downloads, uploads, everything else), made by the factory of
// HttpTesselClient+Plimbo from the environment table.
//
// Path table: "<version>.<key>" (version "1_0", "1_1" or "1_2", key from
// TesselConstants.h) gives the absolute address: the server's base address
// ("http://" or "https://" and the host), the version prefix ("/rest/1.0",
// "/rest/1.1", "/rest/1.2") and the endpoint's path.
//
// Every service call follows one pattern: the token check (a token within
// 300,000 ms of its expiry, or none, is renewed first; a failed renewal
// fails the call and nothing is sent), the signed parameters ("token", and
// for calls about stored files "timestamp", "acl" and the Cookie), the
// request, then the answer envelope: {"code": 0, "msg", "data"}; a non-zero
// "code" fails with domain TesselErrorDomain, code = that code, user info
// {"msg": the message or ""}.
//
// Threads: every call from any thread. Of a call's success and failure
// blocks (once-callbacks) exactly one is answered, once, on the main queue,
// except that a call refused before sending (code 400) and a token check that
// needs no renewal continue on the calling thread. The token, its expiry, the
// credentials and the progress blocks are guarded; the token timer fires on
// the main loop; reachability changes are handled in order on the event queue.
// Ownership: clients are shared (`std::shared_ptr`); a client's completions
// hold it weakly: answers that arrive after the client has gone are dropped
// (the caller's blocks are then released unanswered).
// The client's destructor stops its timer and its reachability watch.
// Certificates are always verified (platform::SecurityPolicy); the scheme is
// the server set's.
// Failure: HTTP and transport errors reach failure blocks unchanged; the
// envelope's and the client's own errors use TesselErrorDomain (codes in
// TesselConstants.h); an answer that does not map to its model fails with
// the mapping layer's error (JSONModelErrorDomain). A failed token request
// keeps the old token; the timer's own renewals only log their failures
// ("refresh token failed:"), the next tick or call tries again.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/callback.h"
#include "platform/core/guarded.h"
#include "platform/core/notification_center.h"
#include "platform/core/operation_queue.h"
#include "platform/core/timer.h"
#include "platform/foundation/input_stream.h"
#include "platform/http/http_client.h"
#include "platform/photos/asset.h"
#include "transfer/Tessel/TesselBackgroundSession.h"
#include "transfer/Tessel/TesselConfig.h"
#include "transfer/Tessel/TesselConstants.h"
#include "transfer/Tessel/TesselHTTPRequestOperation.h"
#include "transfer/Tessel/TesselModels.h"

// Progress listener of a client (all methods optional).
class TesselAPIDelegate {
 public:
  virtual ~TesselAPIDelegate() = default;
  virtual void sendUploadPercentage(double percentage) {}
  virtual void sendDownloadPercentage(double percentage) {}
  virtual void sendDownloadPercentage(double percentage, const std::string& tesselId) {}
  virtual void sendUploadedChunkId(const std::string& chunkId, std::uint64_t chunkNumber,
                                   std::uint64_t totalChunkNumber, const std::string& md5) {}
  virtual void sendDownloadedChunkId(const std::string& chunkId, std::uint64_t chunkNumber,
                                     std::uint64_t totalChunkNumber, const std::string& md5) {}
};

class HttpTesselClient : public platform::HTTPClient {
 public:
  using Ptr = std::shared_ptr<HttpTesselClient>;
  // The completions of a service call: a success block and a failure block.
  template <typename T>
  using Done = platform::OnceCallback<void(const T&)>;
  using Fail = platform::OnceCallback<void(const platform::Error&)>;
  // The plumbing's blocks (`signedCall`, `sendRequest`).
  using ErrorBlock = std::function<void(const platform::Error& error)>;
  using BytesBlock = std::function<void(const platform::Bytes& answer)>;
  // (file-storage id or none, bytes done, bytes in all, percentage)
  using ProcessiveBlock =
      std::function<void(const std::optional<std::string>& tesselId, std::int64_t done, std::int64_t total,
                         double percentage)>;
  // Adds a call's own parameters; an error refuses the call (nothing is sent).
  using ParameterBuilder = std::function<platform::OptionalError(platform::Value& parameters)>;

  // --- making a client ---
  static Ptr init();
  static Ptr initWithConfig(const TesselConfig& config);
  ~HttpTesselClient() override;

  void setAppKey(std::string appKey, std::string appSecret);
  std::string appKey() const;
  std::string appSecret() const;
  const std::string& uid() const { return uid_; }
  const std::string& acl() const { return acl_; }
  bool useHTTPS() const { return useHTTPS_; }
  // The path table: {"1_0": {key: address}, "1_1": ..., "1_2": ...}.
  const platform::Value& APIVersionDict() const { return APIVersionDict_; }
  // The address of "<version>.<key>" ("" for a key the table lacks).
  std::string addressForKeyPath(std::string_view keyPath) const;

  const platform::OperationQueuePtr& eventQueue() const { return eventQueue_; }
  const platform::OperationQueuePtr& uploadQueue() const { return uploadQueue_; }
  const platform::OperationQueuePtr& downloadQueue() const { return downloadQueue_; }
  const platform::OperationQueuePtr& thumbnailQueue() const { return thumbnailQueue_; }
  std::int32_t chunkRetryCount() const { return chunkRetryCount_; }
  const std::shared_ptr<TesselBackgroundSessionManager>& backgroundSessionManager() const {
    return backgroundSessionManager_;
  }

  void setUploadProcessiveBlock(ProcessiveBlock block);
  ProcessiveBlock uploadProcessiveBlock() const;
  void setDownloadProcessiveBlock(ProcessiveBlock block);
  ProcessiveBlock downloadProcessiveBlock() const;
  void setAPIDelegate(std::weak_ptr<TesselAPIDelegate> delegate);
  std::shared_ptr<TesselAPIDelegate> APIDelegate() const;

  // --- requests ---
  // Every request of the client is a TesselHTTPRequestOperation.
  OperationPtr operationWithRequest(const platform::URLRequest& request, SuccessBlock success,
                                    FailureBlock failure) override;
  // The same, taking the request over (a large body is not copied).
  OperationPtr operationWithRequest(platform::URLRequest&& request, SuccessBlock success, FailureBlock failure);
  // Cancels the client's unfinished requests whose URL path is the path of
  // `address` and, when a method is given, whose method is that one.
  void cancelAllHTTPOperationsWithMethod(const std::optional<std::string>& method, const std::string& address);

  // The call pattern, for the service calls: the token check, then the
  // signed parameters with `aclPrefix` (none: only "token") and the call's
  // own from `build` (which may refuse), then `send` with the parameters.
  // A failed token check or a refusal goes to `fail` and nothing is sent.
  void signedCall(const std::optional<std::string>& aclPrefix, ParameterBuilder build,
                  std::function<void(platform::Value parameters)> send, ErrorBlock fail);
  // Sends `method` to the address of `endpointKeyPath` on the general queue;
  // the raw answer bytes go to `success`, HTTP failures to `fail`. The answer
  // may hold at most `maximumResponseLength` bytes (platform/http/url_request.h).
  OperationPtr sendRequest(const std::string& method, std::string_view endpointKeyPath,
                           const platform::Value& parameters, BytesBlock success, ErrorBlock fail,
                           std::int64_t maximumResponseLength = platform::kDefaultMaximumResponseLength);
  // The whole call pattern: `signedCall`, then `sendRequest` with the parameters.
  void signedRequest(const std::string& method, std::string_view endpointKeyPath,
                     const std::optional<std::string>& aclPrefix, ParameterBuilder build, BytesBlock success,
                     ErrorBlock fail, std::int64_t maximumResponseLength = platform::kDefaultMaximumResponseLength);

  // --- token and signatures ---
  void getTokenWithAppKey(const std::string& appKey, const std::string& appSecret, Done<TesselToken> success,
                          Fail fail);
  // Renews the token when needed (the success block gets the new token),
  // else calls `success` at once with none.
  void checkTokenWithSuccess(Done<std::optional<TesselToken>> success, Fail fail);
  bool needRefreshToken() const;
  void startRefreshTokenTimer();
  void stopRefreshTokenTimer();
  void refreshTimerCallback();
  bool isRefreshTimerRunning() const;
  // {"token": the token or ""} and, with a prefix (an empty one counts):
  // "timestamp" and "acl" = md5(prefix, timestamp, uid, acl, app secret);
  // a prefix also sets the Cookie "TESSEL_UID=<uid>;TESSEL_ACL=<acl>" that
  // goes with every later request of the client.
  platform::Value parametersWithACLPrefix(const std::optional<std::string>& prefix);
  std::string tesselToken() const;
  std::uint64_t tokenExpireTime() const;

  // --- answers ---
  // The envelope: no bytes give none without error; bytes that are not JSON
  // give the decoder's error; a non-zero "code" gives the service's error.
  static std::optional<platform::Value> JSONDictWithData(const platform::Bytes& data,
                                                         platform::OptionalError* error);

  // --- digests ---
  // MD5 and gcid of the whole content of `stream` (not yet opened; opened and
  // closed here): {"gcid": 40 lower-case digits, "" for empty content, "md5":
  // 32 lower-case digits}. Pages are cut on 4 KiB boundaries of the content
  // whatever sizes the reads have; page digests run beside the whole-content
  // MD5 on other threads, with memory that does not grow with the content.
  // None, with the error, when the stream fails or ends before the length it
  // announced.
  static std::optional<platform::Value> calcMD5AndGCID(platform::InputStream& stream,
                                                       platform::OptionalError* error = nullptr);

  // --- content queries, streams, package download ---
  // Whether the service holds content with this MD5 or gcid (either may be
  // empty, not both: 400 without sending).
  void queryFileWithMd5(const std::string& md5, const std::string& gcid, const std::string& ext,
                        Done<TesselTransaction> success, Fail fail);
  // Whether the service holds a chunk with this MD5 or content id, for the
  // transaction `fileId` at `sequence`.
  void queryChunkWithId(const std::string& fileId, const std::string& md5, const std::string& gcid,
                        std::uint64_t sequence, Done<platform::Value> success, Fail fail);
  void getChunkMetaWithId(const std::vector<std::string>& chunkIds, Done<std::vector<TesselChunkMetadata>> success,
                          Fail fail);
  void getFileChunkInfoWithId(const std::string& fileId, Done<std::vector<TesselChunkInfo>> success, Fail fail);
  // The stream address: text for type 0, bytes otherwise (a Value holding
  // either). An empty answer fails with 703; an answer that is a JSON envelope
  // with a non-zero "code" fails with that code.
  void getStreamContentWithId(const std::string& fileId, std::uint64_t type, std::uint64_t format,
                              Done<platform::Value> success, Fail fail);
  void getStreamContentWithId(const std::string& fileId, std::uint64_t type, Done<platform::Value> success,
                              Fail fail) {
    getStreamContentWithId(fileId, type, 1, std::move(success), std::move(fail));
  }
  // The transcoding task; none when the answer does not map.
  void getStreamTaskInfoWithId(const std::string& fileId, std::uint64_t type,
                               Done<std::optional<TesselTaskStatus>> success, Fail fail);
  // Starts transcoding; `tLevel` -1 sends no level.
  void commitStreamTaskWithId(const std::string& fileId, std::uint64_t type, std::int64_t tLevel,
                              Done<platform::Value> success, Fail fail);
  void commitStreamTaskWithId(const std::string& fileId, std::uint64_t type, Done<platform::Value> success,
                              Fail fail) {
    commitStreamTaskWithId(fileId, type, -1, std::move(success), std::move(fail));
  }
  // Several files as one package, written whole to `destination` (made anew).
  void batchDownloadWithIds(const std::vector<std::string>& fileIds, const std::vector<std::string>& paths,
                            const std::string& destination, Done<platform::Value> success, Fail fail);
  static std::string streamFormat(std::uint64_t format);
  static std::string streamTaskType(std::uint64_t type);

  // --- background upload ---
  static std::shared_ptr<TesselBackgroundSessionManager> createBackgroundSessionManagerWithUpURL(
      const std::string& uploadBaseURL);
  // True while the application is in the background with time left.
  static bool shouldUploadUsingBackgroundSessionTask();
  // Copies the stream into a new file "<name>-<UUID>" of the temporary folder
  // (only the last component of `fileName` is used); none, with the error,
  // when the file cannot be written or the stream fails.
  static std::optional<std::string> storeInputStream(platform::InputStream& stream, const std::string& fileName,
                                                     platform::OptionalError* error = nullptr);
  // A multipart POST of `params` and the part "file" (`filename`, the data)
  // to `toURL` through the background session; the completion (main queue)
  // gets the answer bytes or the error; the body file is removed after.
  void uploadDataWithSessionTask(const platform::Bytes& data, const std::string& filename, const std::string& toURL,
                                 const platform::Value& params,
                                 TesselBackgroundSessionManager::ProgressBlock uploadProgressBlock,
                                 TesselBackgroundSessionManager::Completion completion);

  // --- uploads (HttpTesselClient+Upload.cpp) ---
  // Every upload answers exactly one block: success with the service's
  // record of the stored file (none when the answer does not map), or the
  // failure. Content of at most kTesselSmallFileThreshold bytes goes in one
  // multipart request (read whole, on the calling thread); larger content
  // goes as a transaction of 4 MiB chunks on the upload queue (failure 706
  // when a chunk fails after its tries, once every chunk has finished).
  // Progress goes to `uploadProcessiveBlock` and the delegate's
  // `sendUploadPercentage` (main queue).
  using TransactionDone = Done<std::optional<TesselTransaction>>;
  // Instant upload: when a gcid or an MD5 is given, the head query first; the
  // content the service holds is not sent again. Any failure of the query
  // runs the full upload.
  void uploadFileWithPath(const std::string& path, const std::optional<std::string>& fileName,
                          const std::optional<std::string>& gcid, const std::optional<std::string>& md5,
                          TransactionDone success, Fail fail);
  // The asset's digests (read once, on the calling thread), the head query,
  // else the full upload of the asset.
  void uploadFileWithAsset(const std::shared_ptr<platform::ALAsset>& asset, TransactionDone success, Fail fail);
  // The full upload of a file, without instant upload.
  void uploadFileWithPath(const std::string& path, const std::optional<std::string>& fileName, TransactionDone success,
                          Fail fail);
  // The full upload of a file, or of an asset (its representation's file
  // name stands for a missing path and name).
  void uploadFileWithPath(const std::optional<std::string>& path, const std::optional<std::string>& fileName,
                          const std::shared_ptr<platform::ALAsset>& asset, TransactionDone success, Fail fail);
  // The single multipart request of `data`.
  void uploadSmallFileWithPath(const std::string& path, const std::optional<std::string>& fileName,
                               const std::optional<std::string>& md5, const platform::Bytes& data,
                               TransactionDone success, Fail fail);
  // The transaction's requests; their success blocks receive the raw answer.
  void beginUploadTransactionWithChunk(std::uint64_t chunkCount, const std::optional<std::string>& md5,
                                       const std::optional<std::string>& fileExtension, std::uint64_t size,
                                       Done<platform::Bytes> success, Fail fail);
  // `chunkNumber` is the transaction's chunk count (not sent); `sequence` the
  // chunk's own number from 1. The chunk's bytes are shared, not copied.
  void uploadChunkForId(const std::string& fileId, const std::string& name, std::uint64_t chunkNumber,
                        const std::optional<std::string>& md5, std::int64_t sequence,
                        std::shared_ptr<const platform::Bytes> data,
                        platform::HTTPRequestOperation::ProgressBlock uploadProgressBlock,
                        Done<platform::Bytes> success, Fail fail);
  void commitChunkForId(const std::string& fileId, const std::string& name, std::uint64_t chunkNumber,
                        const std::optional<std::string>& md5, std::int64_t sequence, Done<platform::Bytes> success,
                        Fail fail);
  void endUploadTransactionWithId(const std::string& fileId, Done<platform::Bytes> success, Fail fail);

  // --- downloads (HttpTesselClient+Download.cpp) ---
  // Files up to this size (the client's set may name another) come in one
  // ranged, resumable request; larger ones chunk by chunk.
  static constexpr std::uint64_t kTesselRangedDownloadLimit = 2147483646;
  // Into a local file, after a metadata query: the ranged path answers the
  // destination path; the chunked path answers none, or 704 "download
  // failed" when a chunk failed or was cancelled (then only that file's chunk
  // operations are cancelled). Either path writes a temporary file and moves
  // it into place only when it holds the size the metadata gives (0 when the
  // metadata has no entry); the id may be a gcid (with a `source`), whose
  // chunk records are then not checked against the id. Progress (ranged path
  // only) goes to `downloadProcessiveBlock` and the delegate (main queue).
  void downloadFileWithId(const std::string& fileId, const std::string& destination,
                          const std::optional<std::string>& source, Done<std::optional<std::string>> success,
                          Fail fail);
  // Into a local file from one answer holding every chunk (answers none);
  // every record is checked before anything is written (705 when one runs
  // past the answer or its MD5 differs; 704 "download failed" when no
  // metadata entry carries the id).
  void downloadBigFileWithId(const std::string& fileId, const std::string& destination,
                             Done<std::optional<std::string>> success, Fail fail);
  // The whole file in memory (a full-size image): at most
  // `kTesselMemoryDownloadLimit` bytes.
  static constexpr std::int64_t kTesselMemoryDownloadLimit = std::int64_t{64} << 20;
  void downloadFileWithId(const std::string& fileId, Done<platform::Bytes> success, Fail fail);
  // The chunk request: the raw chunk records of the named chunks ("<id>#<k>"),
  // at most one 4 MiB chunk and its header per name.
  void downloadChunks(const std::vector<std::string>& chunkIds, Done<platform::Bytes> success, Fail fail);

  // --- stored files (HttpTesselClient+Files.cpp) ---
  // A thumbnail's bytes; on the thumbnail queue, tagged with the id and type 1.
  void getThumbnailWithId(const std::string& fileId, const std::string& zoom, const std::optional<std::string>& source,
                          Done<platform::Bytes> success, Fail fail);
  // The metadata of the files; entries that do not map are left out.
  void getFileMetaWithId(const std::vector<std::string>& fileIds, Done<std::vector<TesselFileMetadata>> success,
                         Fail fail);
  // Writes the file's extension metadata (a dictionary, sent as JSON text).
  void setFileMetaWithId(const std::string& fileId, const platform::Value& ext, Done<platform::Bytes> success,
                         Fail fail);
  void deleteFileWithIds(const std::vector<std::string>& fileIds, Done<platform::Bytes> success, Fail fail);
  // A one-time access code for the files: the answer's "data".
  void getOTACodeWithIds(const std::vector<std::string>& fileIds, Done<platform::Value> success, Fail fail);
  // Cancels the single and chunk upload requests and every chunk operation.
  void cancelAllUpload();
  // Cancel ranged downloads (all, or those of one id) without answering their
  // callers; their temporary files stay for a later resume.
  void cancelAllDownload();
  void cancelDownloadWithTesselId(const std::string& fileId);
  // Cancels one id's thumbnail requests; their callers get the cancellation.
  void cancelThumbnailRequestWithTesselId(const std::string& fileId);
  // Ids joined with "|".
  static std::string joinedIds(const std::vector<std::string>& ids);

  // --- the application's clients (environment table) ---
  static Ptr createPlimboClient();
  static std::optional<TesselConfig> currentTesselConfig();
  static Ptr sharedDownloadClient();
  static Ptr sharedUploadClient();
  static Ptr sharedPlimboClient();

  // Made by initWithConfig; public for std::make_shared only.
  struct Token {};
  explicit HttpTesselClient(Token);

  // The two blocks of one call, of which exactly one is answered, once (a
  // second answer fails a check); shared by the steps of the call.
  template <typename T>
  class Reply {
   public:
    Reply(Done<T> success, Fail fail) : success_(std::move(success)), fail_(std::move(fail)) {}
    static std::shared_ptr<Reply> make(Done<T> success, Fail fail) {
      return std::make_shared<Reply>(std::move(success), std::move(fail));
    }
    void succeed(const T& value) {
      if (!answer()) return;
      fail_ = nullptr;
      if (success_) std::move(success_)(value);
    }
    void failWith(const platform::Error& error) {
      if (!answer()) return;
      success_ = nullptr;
      if (fail_) std::move(fail_)(error);
    }
    // The failure block as the plumbing takes it.
    static ErrorBlock failure(const std::shared_ptr<Reply>& reply) {
      return [reply](const platform::Error& e) { reply->failWith(e); };
    }

   private:
    bool answer() {
      if (answered_) platform::checkFailed("a file-storage call was answered twice");
      return !std::exchange(answered_, true);
    }
    Done<T> success_;
    Fail fail_;
    bool answered_ = false;
  };

 private:
  void setupWithConfig(const TesselConfig& config);
  void setupReachabilityForHost(const std::string& host);
  // The envelope, then the list under "data" mapped entry by entry.
  template <typename T>
  static void answerList(const platform::Bytes& data, const char* what, Reply<std::vector<T>>& reply);
  // The paths of `downloadFileWithId` into a file; a mismatched partial file
  // (416) restarts the ranged path once without a range.
  using PathReply = Reply<std::optional<std::string>>;
  void downloadRanged(const std::string& fileId, const std::string& destination,
                      const std::optional<std::string>& source, std::int64_t expectedSize,
                      const std::shared_ptr<PathReply>& reply, bool mayRestart);
  void downloadChunked(const std::string& fileId, bool byStorageId, const std::string& destination,
                       std::uint64_t chunkCount, std::uint64_t size, const std::shared_ptr<PathReply>& reply);

  // Fixed at set-up.
  std::string uid_;
  std::string acl_;
  bool useHTTPS_ = false;
  platform::Value APIVersionDict_;
  platform::OperationQueuePtr eventQueue_;
  platform::OperationQueuePtr uploadQueue_;
  platform::OperationQueuePtr downloadQueue_;
  platform::OperationQueuePtr thumbnailQueue_;
  std::int32_t chunkRetryCount_ = 0;
  std::uint64_t rangedDownloadLimit_ = kTesselRangedDownloadLimit;
  std::shared_ptr<TesselBackgroundSessionManager> backgroundSessionManager_;
  platform::Observation deviceWatch_;
  platform::Observation reachObserver_;

  // Read and written from the main loop, the queues' threads and the
  // callers' threads.
  struct State {
    std::string appKey;
    std::string appSecret;
    std::string tesselToken;
    std::uint64_t tokenExpireTime = 0;
    platform::TimerPtr refreshTokeTimer;
    ProcessiveBlock uploadProcessiveBlock;
    ProcessiveBlock downloadProcessiveBlock;
    std::weak_ptr<TesselAPIDelegate> APIDelegate;
  };
  platform::Guarded<State> state_;
};
