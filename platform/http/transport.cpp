#include "platform/http/transport.h"

#include <curl/curl.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/foundation/file_system.h"

namespace platform {
namespace {

Error errorForCurl(CURLcode rc, const std::string& detail, const std::string& url) {
  std::int64_t code = kURLErrorUnknown;
  std::string text;
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT: code = kURLErrorTimedOut; text = "The request timed out."; break;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: code = kURLErrorCannotFindHost; text = "A server with the specified hostname could not be found."; break;
    case CURLE_COULDNT_CONNECT: code = kURLErrorCannotConnectToHost; text = "Could not connect to the server."; break;
    case CURLE_PEER_FAILED_VERIFICATION:
#if LIBCURL_VERSION_NUM < 0x073e00
    case CURLE_SSL_CACERT:
#endif
      code = kURLErrorServerCertificateUntrusted;
      text = "The certificate for this server is invalid.";
      break;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_USE_SSL_FAILED:
      code = kURLErrorSecureConnectionFailed;
      text = "An SSL error has occurred and a secure connection to the server cannot be made.";
      break;
    case CURLE_URL_MALFORMAT: code = kURLErrorBadURL; text = "bad URL"; break;
    case CURLE_UNSUPPORTED_PROTOCOL: code = kURLErrorUnsupportedURL; text = "unsupported URL"; break;
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
      code = kURLErrorNetworkConnectionLost;
      text = "The network connection was lost.";
      break;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_TOO_MANY_REDIRECTS:
      code = kURLErrorBadServerResponse;
      text = "The server answered with a malformed response.";
      break;
    default: text = "The request failed."; break;
  }
  Error e = urlError(code, text, url);
  if (!detail.empty()) e.userInfo["NSUnderlyingErrorDescription"] = Value(detail);
  return e;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

using SteadyClock = std::chrono::steady_clock;

constexpr int kMaxRedirects = 16;
// libcurl's buffers of a transfer: the answer is handed over, and the body
// read, in pieces of up to these sizes.
constexpr long kReceiveBufferSize = 512 * 1024;
constexpr long kSendBufferSize = 512 * 1024;
// The body of a redirect kept for the case that its hop is stopped.
constexpr std::size_t kMaxRedirectBody = 1 << 20;

bool isRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Scheme, host and port (the scheme's own when none is given) are the same.
bool sameOrigin(const URLParts& a, const URLParts& b) {
  auto port = [](const URLParts& u) { return u.port >= 0 ? u.port : u.scheme == "https" ? 443 : 80; };
  return a.scheme == b.scheme && equalsNoCase(a.host, b.host) && port(a) == port(b);
}

// The request's headers that may go to another origin: they describe the
// exchange and carry no credential (no cookie, token or "Host").
constexpr const char* kHeadersForAnyOrigin[] = {"Accept", "Accept-Encoding", "Accept-Language",
                                                 "Content-Type", "Range", "User-Agent"};

}  // namespace

class HTTPTransport::Network {
 public:
  static Network& shared() {
    static Network* n = new Network();  // lives for the whole process
    return *n;
  }
  Network(const Network&) = delete;
  Network& operator=(const Network&) = delete;

  void start(std::shared_ptr<HTTPRequestOperation> op, std::uint64_t generation) {
    post({Command::Start, std::move(op), generation});
  }
  // Stops the attempt; with `cancel` the operation then finishes as cancelled.
  void stop(std::shared_ptr<HTTPRequestOperation> op, std::uint64_t generation, bool cancel) {
    post({cancel ? Command::Cancel : Command::Stop, std::move(op), generation});
  }

 private:
  struct Command {
    enum Kind { Start, Stop, Cancel, Redirect } kind;
    std::shared_ptr<HTTPRequestOperation> op;
    std::uint64_t generation;
    std::optional<URLRequest> redirect;  // Redirect: the request to send, or none to stop
  };

  struct Transfer {
    std::shared_ptr<HTTPRequestOperation> op;
    std::uint64_t generation = 0;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    // The request as sent (after the redirects so far), and its URL.
    URLRequest request;
    SecurityPolicy policy;
    int redirects = 0;
    std::string url;
    // Request body: the request's blocks of bytes (shared with the
    // operation, not copied per attempt), or its file; the block being sent
    // and the bytes of it already sent.
    BodyBlocks bodyBlocks;
    std::size_t block = 0;
    std::size_t sentOfBlock = 0;
    std::unique_ptr<RandomAccessFile> bodyFile;
    std::int64_t bodySize = 0;
    std::int64_t bodySent = 0;
    // Response head being read.
    long status = 0;
    HeaderMap headerFields;
    bool headComplete = false;
    bool redirect = false;  // the answer is a redirect to follow: its body is kept aside
    Bytes redirectBody;     // up to kMaxRedirectBody
    bool redirectBodyTooLong = false;
    bool responseDelivered = false;
    std::int64_t skip = 0;          // bytes of a full answer already held from before a pause
    std::int64_t rangeStart = -1;   // the automatic range asked for, or -1
    std::int64_t expected = -1;     // length of this answer's body, when known
    bool dataFailed = false;
    OptionalError dataError;
    SteadyClock::time_point lastActivity;
    double timeout = 60;
    // The floor of speed: bytes that moved (body sent, answer received) at
    // the start of the current interval.
    std::int64_t received = 0;  // bytes of the answer, head included
    bool answerBegun = false;
    SteadyClock::time_point intervalStart;
    std::int64_t movedAtIntervalStart = 0;
    std::int64_t floorBytes = kDefaultMinimumTransferBytes;
    double floorInterval = kDefaultMinimumTransferInterval;
    curl_off_t lastDown = 0;
    curl_off_t lastUp = 0;
    char errorBuffer[CURL_ERROR_SIZE] = {0};

    ~Transfer() {
      if (headers) curl_slist_free_all(headers);
    }
  };

  Network() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    multi_ = curl_multi_init();
    std::thread([this] { loop(); }).detach();
  }

  void post(Command c) {
    {
      std::lock_guard lock(mu_);
      commands_.push_back(std::move(c));
    }
    curl_multi_wakeup(multi_);
  }

  void loop() {
    for (;;) {
      std::deque<Command> commands;
      {
        std::lock_guard lock(mu_);
        commands.swap(commands_);
      }
      for (auto& c : commands) handle(c);
      int running = 0;
      curl_multi_perform(multi_, &running);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        CURLcode rc = msg->data.result;
        auto it = transfers_.find(msg->easy_handle);
        if (it == transfers_.end()) continue;
        std::unique_ptr<Transfer> t = std::move(it->second);
        transfers_.erase(it);
        complete(std::move(t), rc);
      }
      checkTimeouts();
      int numfds = 0;
      curl_multi_poll(multi_, nullptr, 0, transfers_.empty() && parked_.empty() ? 1000 : 20, &numfds);
    }
  }

  void handle(Command& c) {
    if (c.kind == Command::Start) {
      begin(std::move(c.op), c.generation);
      return;
    }
    std::unique_ptr<Transfer> parked = unpark(*c.op, c.generation);
    if (c.kind == Command::Redirect) {
      if (parked) decided(std::move(parked), std::move(c.redirect));
      return;
    }
    for (auto it = transfers_.begin(); it != transfers_.end(); ++it) {
      if (it->second->op == c.op && it->second->generation == c.generation) {
        std::unique_ptr<Transfer> t = std::move(it->second);
        transfers_.erase(it);
        remove(*t);
        break;
      }
    }
    if (c.kind == Command::Cancel) {
      c.op->finishAttempt(c.generation, urlError(kURLErrorCancelled, "cancelled", c.op->request().url));
    }
  }

  void remove(Transfer& t) {
    curl_multi_remove_handle(multi_, t.easy);
    curl_easy_cleanup(t.easy);
    t.easy = nullptr;
  }

  // True while `generation` is the operation's current attempt and executing.
  static bool isCurrent(HTTPRequestOperation& op, std::uint64_t generation) {
    auto& s = *op.state_;
    std::lock_guard lock(s.mu);
    return s.generation == generation && s.phase == HTTPRequestOperation::State::Phase::Executing;
  }

  void begin(std::shared_ptr<HTTPRequestOperation> op, std::uint64_t generation) {
    auto t = std::make_unique<Transfer>();
    t->op = op;
    t->generation = generation;
    URLRequest request;
    {
      auto& s = *op->state_;
      std::lock_guard lock(s.mu);
      if (s.generation != generation || s.phase != HTTPRequestOperation::State::Phase::Executing) return;
      request = s.request;  // without its body, which is shared
      t->bodyBlocks = s.body;
      t->policy = s.policy;
      // A resumed transfer asks for the bytes after those already received,
      // unless the request names its own range.
      if (s.totalRead > 0 && !request.valueForHTTPHeaderField("Range")) {
        t->rangeStart = s.totalRead;
        request.setValue("bytes=" + std::to_string(s.totalRead) + "-", "Range");
      }
    }
    launch(std::move(t), std::move(request));
  }

  // Sends `request` for the transfer's operation: its body, when it has
  // one, else the transfer's shared body.
  void launch(std::unique_ptr<Transfer> t, URLRequest request) {
    auto& op = t->op;
    const auto generation = t->generation;
    if (!request.body.empty() || !request.bodyBlocks.empty()) t->bodyBlocks = request.takeBody();
    t->request = std::move(request);
    const URLRequest& req = t->request;
    t->url = req.url;
    t->timeout = req.timeoutInterval > 0 ? req.timeoutInterval : 60;
    t->lastActivity = SteadyClock::now();
    t->intervalStart = t->lastActivity;
    t->floorBytes = req.minimumTransferBytes;
    t->floorInterval = req.minimumTransferInterval;

    if (!req.bodyFile.empty()) {
      FileSystem& fs = fileSystem();
      OptionalError fileError;
      std::optional<FileInfo> info = fs.info(req.bodyFile, &fileError);
      if (info) t->bodyFile = fs.openForReading(req.bodyFile, &fileError);
      if (!t->bodyFile) {
        int e = fileErrorNumber(fileError);
        op->finishAttempt(generation,
                          Error(kPOSIXErrorDomain, e, "Cannot read " + req.bodyFile + ": " + std::strerror(e)));
        return;
      }
      t->bodySize = info->size;
    } else {
      for (const auto& b : t->bodyBlocks) t->bodySize += b ? static_cast<std::int64_t>(b->size()) : 0;
    }

    CURL* e = curl_easy_init();
    t->easy = e;
    curl_easy_setopt(e, CURLOPT_URL, req.url.c_str());
    curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorBuffer);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    // Redirects are followed here (`follow`), not by curl, which would carry
    // the request's own headers to any host.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // Certificates are always verified.
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!t->policy.caFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, t->policy.caFile.c_str());
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(t->timeout * 1000));
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Network::onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Network::onData);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
    // Large pieces: fewer calls into the operation (and fewer writes to its
    // file) per byte; a buffer per transfer, whatever the body's size.
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
    curl_easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE, kSendBufferSize);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Network::onProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, t.get());

    const std::string& method = req.method;
    bool sendsBody = !(method == "GET" || method == "HEAD") && (t->bodySize > 0 || method == "POST" ||
                                                               method == "PUT" || method == "PATCH");
    if (method == "GET") {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (sendsBody) {
      curl_easy_setopt(e, CURLOPT_POST, 1L);
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t->bodySize));
      curl_easy_setopt(e, CURLOPT_READFUNCTION, &Network::onRead);
      curl_easy_setopt(e, CURLOPT_READDATA, t.get());
      if (method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else {
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    for (const auto& [k, v] : req.headers) {
      // An encoding the request accepts is asked for by libcurl, which then
      // decodes the body: callers always see the decoded bytes.
      if (equalsNoCase(k, "Accept-Encoding")) {
        curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, v.c_str());
        continue;
      }
      std::string line = v.empty() ? k + ";" : k + ": " + v;
      t->headers = curl_slist_append(t->headers, line.c_str());
    }
    // No "Expect: 100-continue" round trip, and no Content-Type that the
    // request did not ask for.
    t->headers = curl_slist_append(t->headers, "Expect:");
    if (!req.valueForHTTPHeaderField("Content-Type")) t->headers = curl_slist_append(t->headers, "Content-Type:");
    if (!req.valueForHTTPHeaderField("Accept")) t->headers = curl_slist_append(t->headers, "Accept:");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);

    if (curl_multi_add_handle(multi_, e) != CURLM_OK) {
      curl_easy_cleanup(e);
      t->easy = nullptr;
      op->finishAttempt(generation, urlError(kURLErrorUnknown, "The request could not be started.", t->url));
      return;
    }
    transfers_[e] = std::move(t);
  }

  void complete(std::unique_ptr<Transfer> t, CURLcode rc) {
    remove(*t);
    OptionalError error;
    if (t->dataFailed) {
      error = t->dataError ? t->dataError : Error(kPOSIXErrorDomain, EIO, std::string("The download could not be written."));
    } else if (rc != CURLE_OK) {
      error = errorForCurl(rc, t->errorBuffer, t->url);
    } else if (t->redirect) {
      follow(std::move(t));
      return;
    } else {
      deliverResponse(*t);
    }
    t->op->finishAttempt(t->generation, std::move(error));
  }

  // Sends the request again to the address a redirect named. Never from
  // https to http; to another origin without the request's own headers
  // (cookies, tokens, "Host"); 303, and 301 or 302 after a POST, as a GET
  // without body, as the platform does.
  void follow(std::unique_ptr<Transfer> t) {
    const std::string location = t->headerFields["Location"];
    const std::string next = resolveURL(location, t->url);
    const URLParts from = parseURL(t->url), to = parseURL(next);
    OptionalError refused;
    if (!to.valid || (to.scheme != "http" && to.scheme != "https")) {
      // The error names the address that cannot be loaded (another
      // application's scheme, for one), as the platform's does.
      refused = urlError(kURLErrorUnsupportedURL,
                         "The server redirected the request to an address that cannot be loaded: \"" + location + "\".",
                         next.empty() ? t->url : next);
    } else if (from.scheme == "https" && to.scheme != "https") {
      refused = urlError(kURLErrorAppTransportSecurityRequiresSecureConnection,
                         "The server redirected a secure request to an insecure address (" + next +
                             "); it was not followed.",
                         t->url);
    } else if (t->redirects >= kMaxRedirects) {
      refused = urlError(kURLErrorHTTPTooManyRedirects, "too many HTTP redirects", t->url);
    }
    if (refused) {
      t->op->finishAttempt(t->generation, std::move(refused));
      return;
    }
    if (!isCurrent(*t->op, t->generation)) return;

    URLRequest request = std::move(t->request);
    request.url = next;
    // The hop is the whole request again (the hook sees its body).
    if (request.bodyFile.empty()) request.putBody(t->bodyBlocks);
    const long status = t->status;
    if ((status == 303 && request.method != "HEAD") || ((status == 301 || status == 302) && request.method == "POST")) {
      request.method = "GET";
      request.body.clear();
      request.bodyBlocks.clear();
      request.bodyFile.clear();
      request.setValue(std::nullopt, "Content-Type");
    }
    if (!sameOrigin(from, to)) {
      HeaderMap kept;
      for (const char* name : kHeadersForAnyOrigin) {
        if (auto value = request.valueForHTTPHeaderField(name)) kept.emplace(name, std::move(*value));
      }
      request.headers = std::move(kept);
    }
    RedirectHook hook;
    {
      auto& s = *t->op->state_;
      std::lock_guard lock(s.mu);
      hook = s.redirectHook;
    }
    if (!hook) {
      decided(std::move(t), std::move(request));
      return;
    }
    // The hop is offered to the hook; the transfer waits, within its time
    // limit, for the answer (a Redirect command).
    HTTPURLResponse redirectResponse;
    redirectResponse.url = t->url;
    redirectResponse.statusCode = t->status;
    redirectResponse.headers = t->headerFields;
    redirectResponse.expectedContentLength = announcedLength(redirectResponse);
    std::shared_ptr<HTTPRequestOperation> op = t->op;
    const std::uint64_t generation = t->generation;
    t->lastActivity = SteadyClock::now();
    parked_.push_back(std::move(t));
    hook(request, redirectResponse, [this, op, generation](std::optional<URLRequest> answer) {
      post({Command::Redirect, op, generation, std::move(answer)});
    });
  }

  std::unique_ptr<Transfer> unpark(HTTPRequestOperation& op, std::uint64_t generation) {
    for (auto it = parked_.begin(); it != parked_.end(); ++it) {
      if ((*it)->op.get() == &op && (*it)->generation == generation) {
        std::unique_ptr<Transfer> t = std::move(*it);
        parked_.erase(it);
        return t;
      }
    }
    return nullptr;
  }

  // The operation's answer to a redirect hop: the request to send (under the
  // same rules), or none: the redirect's own answer is then the answer.
  void decided(std::unique_ptr<Transfer> t, std::optional<URLRequest> request) {
    if (!isCurrent(*t->op, t->generation)) return;
    if (!request) {
      if (t->redirectBodyTooLong) {
        t->op->finishAttempt(t->generation, urlError(kURLErrorBadServerResponse,
                                                     "The redirect that was not followed has a body too long to keep.",
                                                     t->url));
        return;
      }
      deliverResponse(*t);
      Bytes body = std::move(t->redirectBody);
      if (!body.empty() && !passBody(*t, body.data(), body.size())) {
        t->op->finishAttempt(t->generation, t->dataError ? t->dataError
                                                         : Error(kPOSIXErrorDomain, EIO,
                                                                 std::string("The download could not be written.")));
        return;
      }
      t->op->finishAttempt(t->generation, std::nullopt);
      return;
    }
    const URLParts from = parseURL(t->url), to = parseURL(request->url);
    if (!to.valid || (to.scheme != "http" && to.scheme != "https")) {
      t->op->finishAttempt(t->generation, urlError(kURLErrorUnsupportedURL,
                                                   "The redirect's request names an address that cannot be loaded: \"" +
                                                       request->url + "\".",
                                                   t->url));
      return;
    }
    if (from.scheme == "https" && to.scheme != "https") {
      t->op->finishAttempt(t->generation, urlError(kURLErrorAppTransportSecurityRequiresSecureConnection,
                                                   "The server redirected a secure request to an insecure address (" +
                                                       request->url + "); it was not followed.",
                                                   t->url));
      return;
    }
    auto again = std::make_unique<Transfer>();
    again->op = std::move(t->op);
    again->generation = t->generation;
    again->policy = std::move(t->policy);
    again->redirects = t->redirects + 1;
    again->rangeStart = t->rangeStart;
    launch(std::move(again), std::move(*request));
  }

  void checkTimeouts() {
    auto now = SteadyClock::now();
    for (auto it = parked_.begin(); it != parked_.end();) {
      if (std::chrono::duration<double>(now - (*it)->lastActivity).count() > (*it)->timeout) {
        std::unique_ptr<Transfer> owned = std::move(*it);
        it = parked_.erase(it);
        owned->op->finishAttempt(owned->generation,
                                 urlError(kURLErrorTimedOut, "The request timed out.", owned->url));
      } else {
        ++it;
      }
    }
    for (auto it = transfers_.begin(); it != transfers_.end();) {
      Transfer& t = *it->second;
      std::optional<std::string> why;
      if (std::chrono::duration<double>(now - t.lastActivity).count() > t.timeout) {
        why = "The request timed out.";
      } else if (belowFloor(t, now)) {
        std::ostringstream text;
        text << "The transfer was slower than " << t.floorBytes << " bytes in " << t.floorInterval
             << " seconds; the request timed out.";
        why = text.str();
      }
      if (why) {
        std::unique_ptr<Transfer> owned = std::move(it->second);
        it = transfers_.erase(it);
        remove(*owned);
        owned->op->finishAttempt(owned->generation, urlError(kURLErrorTimedOut, *why, owned->url));
      } else {
        ++it;
      }
    }
  }

  // At the end of each interval of the floor: true when bytes moved, but
  // fewer than the floor, while the body was being sent or the answer came.
  static bool belowFloor(Transfer& t, SteadyClock::time_point now) {
    if (t.floorBytes <= 0 || t.floorInterval <= 0) return false;
    if (std::chrono::duration<double>(now - t.intervalStart).count() < t.floorInterval) return false;
    const std::int64_t moved = t.bodySent + t.received;
    const std::int64_t gained = moved - t.movedAtIntervalStart;
    const bool transferring = t.answerBegun || t.bodySent < t.bodySize;
    t.intervalStart = now;
    t.movedAtIntervalStart = moved;
    return transferring && gained > 0 && gained < t.floorBytes;
  }

  // The head's Content-Length; -1 for none or one that is not a length.
  static std::int64_t announcedLength(const HTTPURLResponse& r) {
    const auto cl = r.valueForHTTPHeaderField("Content-Length");
    if (!cl) return -1;
    char* end = nullptr;
    const long long n = std::strtoll(cl->c_str(), &end, 10);
    return end && end != cl->c_str() && n >= 0 ? n : -1;
  }

  // Whether a final head announces a body longer than the operation may keep
  // in memory. Any other answer is delivered at its body's first byte (or at
  // the end), as before: an answer whose connection drops after the head is
  // then no answer.
  static bool announcesTooLong(Transfer& t) {
    if (!t.op->keepsBodyInMemory()) return false;
    HTTPURLResponse head;
    head.headers = t.headerFields;
    const std::int64_t length = announcedLength(head);
    auto& s = *t.op->state_;
    std::lock_guard lock(s.mu);
    return length > s.request.maximumResponseLength;
  }

  static void deliverResponse(Transfer& t) {
    if (t.responseDelivered) return;
    t.responseDelivered = true;
    HTTPURLResponse r;
    char* effective = nullptr;
    if (t.easy) curl_easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &effective);
    r.url = effective ? effective : t.url;
    r.statusCode = t.status;
    if (!r.statusCode && t.easy) curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &r.statusCode);
    r.headers = t.headerFields;
    r.expectedContentLength = announcedLength(r);
    // A full answer to a resumed request repeats what is already held.
    if (t.rangeStart > 0 && r.statusCode != 206) t.skip = t.rangeStart;
    t.expected = r.expectedContentLength;
    t.op->didReceiveResponse(r);
  }

  static size_t onHeader(char* buffer, size_t size, size_t nitems, void* userdata) {
    auto& t = *static_cast<Transfer*>(userdata);
    size_t n = size * nitems;
    t.lastActivity = SteadyClock::now();
    t.received += static_cast<std::int64_t>(n);
    t.answerBegun = true;
    std::string_view line(buffer, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.rfind("HTTP/", 0) == 0) {
      t.headerFields.clear();
      t.headComplete = false;
      auto sp = line.find(' ');
      t.status = sp == std::string_view::npos ? 0 : std::strtol(std::string(line.substr(sp + 1, 3)).c_str(), nullptr, 10);
    } else if (line.empty()) {
      t.headComplete = true;
      t.redirect = isRedirect(t.status) && t.headerFields.count("Location") > 0;
      // A final head that announces a body too long to keep is refused
      // here, without waiting for the body's first byte.
      if (!t.redirect && t.status >= 200 && announcesTooLong(t)) {
        deliverResponse(t);
        if (auto tooLong = bodyError(*t.op)) {
          t.dataFailed = true;
          t.dataError = std::move(tooLong);
          return 0;
        }
      }
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
      std::string name(line.substr(0, colon));
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      auto it = t.headerFields.find(name);
      if (it != t.headerFields.end()) {
        it->second += equalsNoCase(name, "Set-Cookie") ? "\n" : ", ";
        it->second += value;
      } else {
        t.headerFields.emplace(std::move(name), std::string(value));
      }
    }
    return n;
  }

  static size_t onData(char* ptr, size_t size, size_t nmemb, void* userdata) {
    auto& t = *static_cast<Transfer*>(userdata);
    size_t n = size * nmemb;
    t.lastActivity = SteadyClock::now();
    t.received += static_cast<std::int64_t>(n);
    if (t.redirect) {
      // Not the answer, unless its hop is stopped.
      if (t.redirectBody.size() + n <= kMaxRedirectBody) {
        t.redirectBody.insert(t.redirectBody.end(), ptr, ptr + n);
      } else {
        t.redirectBodyTooLong = true;
      }
      return n;
    }
    deliverResponse(t);
    if (auto tooLong = bodyError(*t.op)) {
      t.dataFailed = true;
      t.dataError = std::move(tooLong);
      return 0;
    }
    const auto* p = reinterpret_cast<const std::uint8_t*>(ptr);
    size_t len = n;
    if (t.skip > 0) {
      size_t drop = static_cast<size_t>(std::min<std::int64_t>(t.skip, static_cast<std::int64_t>(len)));
      t.skip -= static_cast<std::int64_t>(drop);
      p += drop;
      len -= drop;
    }
    if (len == 0) return n;
    return passBody(t, p, len) ? n : 0;
  }

  // Hands a piece of the answer's body to the operation; false (with
  // `dataFailed` set) when the operation refused it or the attempt ended.
  static bool passBody(Transfer& t, const std::uint8_t* p, size_t len) {
    {
      // Data of an attempt that was paused or cancelled meanwhile is dropped.
      auto& s = *t.op->state_;
      std::lock_guard lock(s.mu);
      if (s.generation != t.generation || s.phase != HTTPRequestOperation::State::Phase::Executing) return false;
    }
    if (!t.op->didReceiveData(p, len)) {
      t.dataFailed = true;
      t.dataError = bodyError(*t.op);
      if (auto out = t.op->outputStream(); out && !t.dataError) t.dataError = out->streamError();
      return false;
    }
    std::int64_t total;
    {
      auto& s = *t.op->state_;
      std::lock_guard lock(s.mu);
      s.totalRead += static_cast<std::int64_t>(len);
      total = s.totalRead;
    }
    reportProgress(*t.op, false, static_cast<std::int64_t>(len), total, t.expected);
    return true;
  }

  static size_t onRead(char* buffer, size_t size, size_t nitems, void* userdata) {
    auto& t = *static_cast<Transfer*>(userdata);
    size_t want = size * nitems;
    t.lastActivity = SteadyClock::now();
    size_t got = 0;
    if (t.bodyFile) {
      std::int64_t left = t.bodySize - t.bodySent;
      auto read = t.bodyFile->read(t.bodySent, reinterpret_cast<std::uint8_t*>(buffer),
                                   static_cast<size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(want))));
      if (!read) return CURL_READFUNC_ABORT;
      got = *read;
    } else {
      while (got < want && t.block < t.bodyBlocks.size()) {
        const Bytes* b = t.bodyBlocks[t.block].get();
        const std::size_t size = b ? b->size() : 0;
        const std::size_t n = std::min(want - got, size - t.sentOfBlock);
        if (n > 0) std::memcpy(buffer + got, b->data() + t.sentOfBlock, n);
        got += n;
        t.sentOfBlock += n;
        if (t.sentOfBlock == size) ++t.block, t.sentOfBlock = 0;
      }
    }
    if (got) {
      t.bodySent += static_cast<std::int64_t>(got);
      reportProgress(*t.op, true, static_cast<std::int64_t>(got), t.bodySent, t.bodySize);
    }
    return got;
  }

  static OptionalError bodyError(HTTPRequestOperation& op) {
    auto& s = *op.state_;
    std::lock_guard lock(s.mu);
    return s.bodyError;
  }

  // Adds a piece to the operation's pending progress; posts a report unless
  // one is already waiting on the completion queue (it will carry this piece).
  static void reportProgress(HTTPRequestOperation& op, bool upload, std::int64_t step, std::int64_t sofar,
                             std::int64_t expected) {
    auto& s = *op.state_;
    std::lock_guard lock(s.mu);
    if (!(upload ? s.uploadProgress : s.downloadProgress)) return;
    auto& pending = upload ? s.pendingUpload : s.pendingDownload;
    pending.step += step;
    pending.sofar = sofar;
    pending.expected = expected;
    if (pending.posted) return;
    pending.posted = true;
    s.queue().async([state = op.state_, upload] {
      HTTPRequestOperation::ProgressBlock block;
      HTTPRequestOperation::State::PendingProgress report;
      {
        std::lock_guard lock(state->mu);
        auto& pending = upload ? state->pendingUpload : state->pendingDownload;
        report = pending;
        pending = {};
        block = upload ? state->uploadProgress : state->downloadProgress;
      }
      if (block) block(report.step, report.sofar, report.expected);
    });
  }

  static int onProgress(void* clientp, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto& t = *static_cast<Transfer*>(clientp);
    if (dlnow != t.lastDown || ulnow != t.lastUp) {
      t.lastDown = dlnow;
      t.lastUp = ulnow;
      t.lastActivity = SteadyClock::now();
    }
    return 0;
  }

  std::mutex mu_;
  std::deque<Command> commands_;
  CURLM* multi_ = nullptr;
  std::map<CURL*, std::unique_ptr<Transfer>> transfers_;  // network thread only
  // Transfers whose redirect hop waits for the operation's answer (network thread only).
  std::vector<std::unique_ptr<Transfer>> parked_;
};

void HTTPTransport::start(std::shared_ptr<HTTPRequestOperation> op, std::uint64_t generation) {
  Network::shared().start(std::move(op), generation);
}

void HTTPTransport::stop(std::shared_ptr<HTTPRequestOperation> op, std::uint64_t generation, bool cancel) {
  Network::shared().stop(std::move(op), generation, cancel);
}

void HTTPTransport::setRedirectHook(HTTPRequestOperation& op, RedirectHook hook) {
  auto& s = *op.state_;
  std::lock_guard lock(s.mu);
  s.redirectHook = std::move(hook);
}

}  // namespace platform
