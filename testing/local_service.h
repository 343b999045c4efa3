// LocalService: our local stand-in of the remote services, a real HTTP (or
// HTTPS) server on 127.0.0.1.
//
// One LocalService listens on one port (ephemeral unless given) and serves the
// routes of the `Service`s added to it: each remote service's protocol lives in
// its own file as a `Service` that registers its routes in `install`. Tests use
// it in-process (start, talk to `baseURL()`, read back what arrived); the
// program `plimbo_service --port N [--https]` runs the same services as a
// stand-alone process.
//
// Every request passes, in this order, through:
//   1. recording: method, path, raw and decoded query, header fields, body,
//      decoded form fields and multipart parts are kept (`requests()`); a
//      body or part above `kRecordedContentLimit` bytes is kept as its length
//      and MD5 only, and only the newest `kRecordedRequestLimit` requests (and
//      at most `kRecordedBytesLimit` bytes of their bodies and fields) stay,
//      so a long-running service's memory stays flat;
//   2. scripted answers: a test may script the answer to a method and path
//      (status, header fields, body, a delay, or a fault: close the connection
//      mid-answer, stall until released, or send the body in two pieces with
//      the second held until released) for every request or for the next n;
//      the newest script for a method and path wins; a request takes its
//      script as it is recorded, so a request that `requests()` or
//      `waitForRequests` has seen already holds its scripted answer (a test
//      that waits for a stalled request knows the stall is taken);
//   3. the routes of the services, first match in order of registration;
//   4. otherwise 404 with an empty JSON object.
//
// Request log: with `setRequestLog(file)` (before `start`) every answered
// request adds one line to the file as its answer is ready: the time it
// arrived (seconds since 1970, wall clock), the seconds spent reading and
// answering it, the status, the method and the decoded path, separated by
// single spaces ("1765945123.456789 0.001234 200 GET /services/rest/v2/x";
// blanks and control characters of the path percent-escaped).
// A program in another process (the main job) reads when the service was
// busy with its requests. The file is made anew by `start`; a file that
// cannot be opened makes `start` fail with its reason.
//
// HTTPS: with `Options::https` the server presents a self-signed certificate
// for "127.0.0.1" and "localhost", made with OpenSSL when the service starts;
// `certificateFile()` is its PEM file (for a client that should trust it).
// Plain HTTP is served by `LargeReadServer` (testing/large_read_server.h):
// the HTTP library's answers, over connections read in large pieces.
//
// Uploads: a route made with `uploadRoute` gets its multipart file parts (those
// with a file name) as files: each part's bytes go to a new file in the
// route's folder as they arrive, with their MD5 and length worked out on the
// way (and whatever the route's `PartObserver` works out), and never stay in
// memory whole. Such a route reads its multipart body raw, through
// `MultipartStream` (testing/multipart_stream.h), not through the HTTP
// library's multipart reader. The handler finds the parts in `UploadedFile`s;
// a file the handler did not move away is removed after it.
//
// Threads: every call from any thread. Handlers run on the server's worker
// threads. `stop` (and the destructor) releases stalled answers, then waits
// for the server to end.
// Failure: `start` answers false (with a log line) when the port cannot be
// bound or the certificate cannot be made.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <httplib.h>

namespace localsvc {

// Recorded bodies, parts and fields above this many bytes keep only their
// length and MD5.
inline constexpr std::size_t kRecordedContentLimit = 65536;
// The newest requests kept, and the bytes of bodies and fields they may keep.
inline constexpr std::size_t kRecordedRequestLimit = 4096;
inline constexpr std::size_t kRecordedBytesLimit = 16u << 20;

// A request as the service received it.
struct RecordedRequest {
  struct Part {
    std::string name;
    std::string filename;
    std::string contentType;
    std::string content;  // "" when above kRecordedContentLimit
    std::uint64_t size = 0;
    std::string md5;  // of the content, lower-case hexadecimal
  };
  std::string method;
  std::string path;   // decoded
  std::string query;  // raw, without "?"
  std::multimap<std::string, std::string> queryParams;  // decoded
  httplib::Headers headers;                             // names without regard to case
  std::string body;                                     // "" when above kRecordedContentLimit
  std::uint64_t bodySize = 0;
  std::string bodyMD5;  // lower-case hexadecimal
  std::multimap<std::string, std::string> form;  // decoded url-encoded body, or multipart fields without file name
  std::vector<Part> parts;                       // multipart parts

  // The first value, or "" when absent.
  std::string header(const std::string& name) const;
  bool hasHeader(const std::string& name) const;
  std::string queryValue(const std::string& name) const;
  std::string formValue(const std::string& name) const;
  const Part* part(const std::string& name) const;
};

enum class Fault {
  None,
  CloseConnection,  // the head is sent, then the connection closes before the body
  Stall,            // no answer until the service stops or `releaseStalls` is called
  SplitBody,        // the first `firstPieceLength` bytes of the body go out at once, the
                    // rest after `releaseStalls` (the connection closes when the service stops)
};

struct ScriptedAnswer {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  double delaySeconds = 0;  // real time, before answering; keep it to milliseconds
  Fault fault = Fault::None;
  int times = -1;  // requests it answers; -1: every one
  std::size_t firstPieceLength = 0;  // Fault::SplitBody
};

class LocalService;

// Sees an uploaded part's bytes as they arrive (one observer per part, made by
// the route), to work out more than the part's MD5 on the way. `add` is called
// in order, one call at a time, on a thread of the service's (not always the
// handler's); everything it did is visible to the route's handler.
class PartObserver {
 public:
  virtual ~PartObserver() = default;
  virtual void add(const char* data, std::size_t size) = 0;
};

// A file part of a request to an upload route, as it was stored.
struct UploadedFile {
  std::string name;
  std::string filename;
  std::string contentType;
  std::string path;  // in the route's folder; removed after the handler unless moved
  std::uint64_t size = 0;
  std::string md5;                          // lower-case hexadecimal
  std::shared_ptr<PartObserver> observer;  // the route's, fed every byte; or null
};

// One remote service's protocol.
class Service {
 public:
  virtual ~Service() = default;
  virtual std::string name() const = 0;
  // Registers the service's routes (`LocalService::route`).
  virtual void install(LocalService& host) = 0;
};

class LocalService {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
  using UploadHandler =
      std::function<void(const httplib::Request&, const std::vector<UploadedFile>&, httplib::Response&)>;

  struct Options {
    bool https = false;
    int port = 0;  // 0: ephemeral
    std::string host = "127.0.0.1";
  };

  LocalService();
  explicit LocalService(Options options);
  ~LocalService();
  LocalService(const LocalService&) = delete;
  LocalService& operator=(const LocalService&) = delete;

  // Before `start`.
  void addService(std::shared_ptr<Service> service);
  void setRequestLog(std::string path) { requestLogPath_ = std::move(path); }
  // A route: method ("GET", "POST" ...; "*" for any) and a regular expression
  // that the whole decoded path must match; the handler finds the captures in
  // the request's `matches`.
  void route(const std::string& method, const std::string& pathPattern, Handler handler);
  // A POST route whose multipart file parts are stored in files under
  // `folder` (which must exist) as they arrive; `observe` (may be empty)
  // makes each part's observer; `partSize` (0: none) is the length parts
  // usually have, for which each part's file is made ready before its bytes
  // arrive. The request's other fields are in `req` as for any route. A
  // request whose body cannot be stored or read whole answers 400 before
  // the handler.
  void uploadRoute(const std::string& pathPattern, std::string folder, UploadHandler handler,
                   std::function<std::shared_ptr<PartObserver>()> observe = {}, std::size_t partSize = 0);

  // Listens on the port and serves. A given port is this service's alone:
  // one another process (or service) listens on makes `start` fail (no
  // shared binding), `startFailure()` saying why; a port just freed by a
  // service that stopped is taken again at once.
  bool start();
  void stop();
  bool isRunning() const;
  // Why the last `start` failed ("" after one that worked), for instance
  // "127.0.0.1:8080 is in use by another process".
  const std::string& startFailure() const { return startFailure_; }

  int port() const { return port_; }
  bool isHTTPS() const { return options_.https; }
  // "http://127.0.0.1:<port>" (or https), without a final "/".
  std::string baseURL() const;
  // PEM file of the self-signed certificate (HTTPS only; else "").
  std::string certificateFile() const { return certificateFile_; }

  // Scripted answers for `method` (or "*") and the exact decoded path.
  void script(const std::string& method, const std::string& path, ScriptedAnswer answer);
  void clearScripts();
  // Lets the stalled answers of every request that has arrived end (with
  // their scripted status and body), even one not yet waiting.
  void releaseStalls();

  // The kept requests, oldest first.
  std::vector<RecordedRequest> requests() const;
  std::optional<RecordedRequest> lastRequest() const;
  // Requests arrived since the start or `clearRequests` (kept or not).
  std::size_t requestCount() const;
  // Waits (real time) until at least `count` requests have arrived.
  bool waitForRequests(std::size_t count, double timeoutSeconds = 5) const;
  void clearRequests();

 private:
  struct Route {
    std::string method;
    std::regex pattern;
    Handler handler;
    UploadHandler upload;  // set for upload routes (and `handler` empty)
    std::string folder;
    std::function<std::shared_ptr<PartObserver>()> observe;
    std::size_t partSize = 0;
  };
  struct Script {
    std::string method;
    std::string path;
    ScriptedAnswer answer;
  };

  // Reads a request's body (or, for an upload route, stores its file parts
  // as they arrive; `read` is null for a request without one), records it,
  // then answers it by script, route or 404. The route's handler finds its
  // captures in the request's `matches`.
  void receive(const httplib::Request& head, httplib::Response& res, const httplib::ContentReader* read);
  std::optional<Route> findRoute(const std::string& method, const std::string& path) const;
  // What a request met as it arrived: the release generation it arrived in
  // (a stalled answer ends at the first release after it) and its script.
  struct Arrival {
    std::uint64_t generation = 0;
    std::optional<ScriptedAnswer> script;
  };
  // Keeps the request and takes its script, in one step.
  // `streamed`: the parts stored as files, as they are recorded.
  Arrival record(const httplib::Request& req, std::vector<RecordedRequest::Part> streamed);
  std::optional<ScriptedAnswer> takeScriptLocked(const std::string& method, const std::string& path);
  void answer(const ScriptedAnswer& a, httplib::Response& res, std::uint64_t generation);
  // Waits (real time) while the service runs, and with `untilReleased` until
  // a release after `generation`; false when it stopped.
  bool waitWhileRunning(double seconds, bool untilReleased, std::uint64_t generation);

  Options options_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::string startFailure_;
  std::string certificateFile_;
  std::string tempFolder_;
  std::vector<std::shared_ptr<Service>> services_;

  // Adds a request's line to the request log (when there is one).
  void logAnswered(double arrivedAt, double seconds, int status, const std::string& method, const std::string& path);

  mutable std::mutex mu_;
  std::string requestLogPath_;
  std::FILE* requestLog_ = nullptr;  // guarded by logMu_
  std::mutex logMu_;
  mutable std::condition_variable cv_;
  std::vector<Route> routes_;
  std::vector<Script> scripts_;
  std::deque<RecordedRequest> requests_;
  std::size_t recordedBytes_ = 0;  // body and field bytes kept in requests_
  std::size_t requestsArrived_ = 0;
  bool stopping_ = false;
  std::uint64_t releaseGeneration_ = 0;
};

// A self-signed certificate and its key, in PEM, for the given names
// (IP addresses and DNS names), valid from now for `days`.
struct SelfSignedCertificate {
  std::string certificatePEM;
  std::string privateKeyPEM;

  static std::optional<SelfSignedCertificate> generate(const std::vector<std::string>& names = {"127.0.0.1",
                                                                                               "localhost"},
                                                       int days = 30);
};

}  // namespace localsvc
