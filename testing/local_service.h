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
//      decoded form fields and multipart parts are kept (`requests()`);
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
// HTTPS: with `Options::https` the server presents a self-signed certificate
// for "127.0.0.1" and "localhost", made with OpenSSL when the service starts;
// `certificateFile()` is its PEM file (for a client that should trust it).
//
// Threads: every call from any thread. Handlers run on the server's worker
// threads. `stop` (and the destructor) releases stalled answers, then waits
// for the server to end.
// Failure: `start` answers false (with a log line) when the port cannot be
// bound or the certificate cannot be made.
#pragma once

#include <condition_variable>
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

// A request as the service received it.
struct RecordedRequest {
  struct Part {
    std::string name;
    std::string filename;
    std::string contentType;
    std::string content;
  };
  std::string method;
  std::string path;   // decoded
  std::string query;  // raw, without "?"
  std::multimap<std::string, std::string> queryParams;  // decoded
  httplib::Headers headers;                             // names without regard to case
  std::string body;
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
  // A route: method ("GET", "POST" ...; "*" for any) and a regular expression
  // that the whole decoded path must match; the handler finds the captures in
  // the request's `matches`.
  void route(const std::string& method, const std::string& pathPattern, Handler handler);

  bool start();
  void stop();
  bool isRunning() const;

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

  std::vector<RecordedRequest> requests() const;
  std::optional<RecordedRequest> lastRequest() const;
  std::size_t requestCount() const;
  // Waits (real time) until at least `count` requests have arrived.
  bool waitForRequests(std::size_t count, double timeoutSeconds = 5) const;
  void clearRequests();

 private:
  struct Route {
    std::string method;
    std::regex pattern;
    Handler handler;
  };
  struct Script {
    std::string method;
    std::string path;
    ScriptedAnswer answer;
  };

  void dispatch(const httplib::Request& req, httplib::Response& res);
  // What a request met as it arrived: the release generation it arrived in
  // (a stalled answer ends at the first release after it) and its script.
  struct Arrival {
    std::uint64_t generation = 0;
    std::optional<ScriptedAnswer> script;
  };
  // Keeps the request and takes its script, in one step.
  Arrival record(const httplib::Request& req);
  std::optional<ScriptedAnswer> takeScriptLocked(const std::string& method, const std::string& path);
  void answer(const ScriptedAnswer& a, httplib::Response& res, std::uint64_t generation);
  // Waits (real time) while the service runs, and with `untilReleased` until
  // a release after `generation`; false when it stopped.
  bool waitWhileRunning(double seconds, bool untilReleased, std::uint64_t generation);

  Options options_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::string certificateFile_;
  std::string tempFolder_;
  std::vector<std::shared_ptr<Service>> services_;

  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<Route> routes_;
  std::vector<Script> scripts_;
  std::vector<RecordedRequest> requests_;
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
