#include "testing/local_service.h"

#include <arpa/inet.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/core/awaited_answers.h"
#include "platform/core/log.h"
#include "testing/digest.h"
#include "testing/large_read_server.h"
#include "testing/multipart_stream.h"

namespace localsvc {
namespace {

using platform::logError;
constexpr platform::LogCategory kLog{"localsvc"};

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string decode(std::string_view s, bool plusAsSpace) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
      i += 2;
    } else {
      out += (plusAsSpace && s[i] == '+') ? ' ' : s[i];
    }
  }
  return out;
}

std::multimap<std::string, std::string> decodePairs(std::string_view s) {
  std::multimap<std::string, std::string> out;
  size_t i = 0;
  while (i <= s.size() && !s.empty()) {
    size_t amp = s.find('&', i);
    if (amp == std::string_view::npos) amp = s.size();
    std::string_view pair = s.substr(i, amp - i);
    if (!pair.empty()) {
      size_t eq = pair.find('=');
      if (eq == std::string_view::npos) out.emplace(decode(pair, true), "");
      else out.emplace(decode(pair.substr(0, eq), true), decode(pair.substr(eq + 1), true));
    }
    if (amp == s.size()) break;
    i = amp + 1;
  }
  return out;
}

std::string lowerCopy(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The bytes of bodies, parts and fields a record keeps.
std::size_t keptBytes(const RecordedRequest& r) {
  std::size_t n = r.body.size();
  for (const auto& p : r.parts) n += p.content.size();
  for (const auto& [k, v] : r.form) n += k.size() + v.size();
  return n;
}

// A form field as recorded: empty when above the limit.
std::string keptField(const std::string& value) { return value.size() <= kRecordedContentLimit ? value : std::string(); }

// Memory for the blocks of `BlockPipeline`s, kept for the next stream (up to
// a bound) so a busy service neither zeroes nor faults in fresh pages for
// every part.
class BlockPool {
 public:
  static constexpr std::size_t kBlockSize = 512 * 1024;
  static BlockPool& shared() {
    static BlockPool pool;
    return pool;
  }
  std::unique_ptr<char[]> take() {
    std::lock_guard lock(mu_);
    if (free_.empty()) return std::unique_ptr<char[]>(new char[kBlockSize]);
    auto block = std::move(free_.back());
    free_.pop_back();
    return block;
  }
  void give(std::unique_ptr<char[]> block) {
    std::lock_guard lock(mu_);
    if (block && free_.size() < kKept) free_.push_back(std::move(block));
  }

 private:
  static constexpr std::size_t kKept = 32;
  std::mutex mu_;
  std::vector<std::unique_ptr<char[]>> free_;
};

// Hands the bytes of a stream, in order and in blocks copied from the
// caller's pieces, to consumers that each run on a thread of their own, so
// storing and digesting a part run beside its receiving. At most `kRing`
// blocks are held; the caller waits for a free one. A stream that fits in one
// block never starts a thread: `finish` feeds it to the consumers in place.
class BlockPipeline {
 public:
  using Consumer = std::function<bool(const char* data, std::size_t size)>;

  explicit BlockPipeline(std::vector<Consumer> consumers) : consumers_(std::move(consumers)) {}
  ~BlockPipeline() {
    finish();
    for (auto& b : ring_) BlockPool::shared().give(std::move(b.bytes));
  }
  BlockPipeline(const BlockPipeline&) = delete;
  BlockPipeline& operator=(const BlockPipeline&) = delete;

  // False once a consumer has failed.
  bool add(const char* data, std::size_t size) {
    while (size > 0) {
      Block& b = ring_[filled_ % kRing];
      if (!b.bytes) b.bytes = BlockPool::shared().take();
      const std::size_t take = std::min(size, kBlockSize - b.size);
      std::memcpy(b.bytes.get() + b.size, data, take);
      b.size += take, data += take, size -= take;
      if (b.size == kBlockSize && !publish()) return false;
    }
    return true;
  }

  // Hands over the last block and waits for the consumers; false when one failed.
  bool finish() {
    if (finished_) return !failed_;
    finished_ = true;
    Block& last = ring_[filled_ % kRing];
    if (threads_.empty()) {
      for (const auto& consume : consumers_)
        if (last.size > 0 && !consume(last.bytes.get(), last.size)) failed_ = true;
      return !failed_;
    }
    if (last.size > 0) publish();
    {
      std::lock_guard lock(mu_);
      closed_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
    return !failed_;
  }

 private:
  static constexpr std::size_t kBlockSize = BlockPool::kBlockSize;
  static constexpr std::size_t kRing = 8;
  struct Block {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
    std::size_t pending = 0;  // consumers yet to take it
  };

  // Hands the block being filled over, then waits until the next one is free.
  bool publish() {
    if (threads_.empty()) {
      for (std::size_t k = 0; k < consumers_.size(); ++k) threads_.emplace_back([this, k] { consume(k); });
    }
    std::unique_lock lock(mu_);
    ring_[filled_ % kRing].pending = consumers_.size();
    ++filled_;
    cv_.notify_all();
    Block& next = ring_[filled_ % kRing];
    cv_.wait(lock, [&] { return next.pending == 0; });
    next.size = 0;
    return !failed_;
  }

  void consume(std::size_t k) {
    std::uint64_t index = 0;
    std::unique_lock lock(mu_);
    for (;; ++index) {
      cv_.wait(lock, [&] { return filled_ > index || closed_; });
      if (filled_ <= index) return;
      Block& b = ring_[index % kRing];
      lock.unlock();
      const bool ok = !failed_ && consumers_[k](b.bytes.get(), b.size);
      lock.lock();
      if (!ok) failed_ = true;
      --b.pending;
      cv_.notify_all();
    }
  }

  std::vector<Consumer> consumers_;
  std::array<Block, kRing> ring_;
  std::vector<std::thread> threads_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::uint64_t filled_ = 0;  // blocks handed over
  bool closed_ = false;
  std::atomic<bool> failed_ = false;
  bool finished_ = false;
};

// A file part being stored as it arrives: its file, MD5, length, the first
// bytes (for the record, while within the limit) and the route's observer.
// The part's pipeline has two threads: one takes the MD5 (the slowest work,
// which the answer waits for), the other feeds the observer and writes the
// file, together still faster than the MD5; so a part is stored at the pace
// of its MD5, and no more threads than that compete for a busy machine's
// processors. With an expected size, the file is given that length at once
// and, before the first write, read (its pages, all zeros, come into
// memory): a write into a page the file already has is a copy, while a
// write that makes the page costs several times more on some machines. The
// file is cut to the part's length at the end.
class PartWriter {
 public:
  PartWriter(const httplib::MultipartFormData& header, const std::string& folder,
             std::shared_ptr<PartObserver> observer, std::size_t expectedSize) {
    file_.name = header.name;
    file_.filename = header.filename;
    file_.contentType = header.content_type;
    file_.observer = std::move(observer);
    std::string tmpl = folder + "/part-XXXXXX";
    fd_ = ::mkstemp(tmpl.data());
    if (fd_ >= 0) file_.path = tmpl;
    if (fd_ >= 0 && expectedSize > 0 && ::ftruncate(fd_, static_cast<off_t>(expectedSize)) == 0) {
      prepared_ = expectedSize;
      unread_ = true;
    }
    md5_ = EVP_MD_CTX_new();
    EVP_DigestInit_ex(md5_, EVP_md5(), nullptr);
    pipeline_.emplace(std::vector<BlockPipeline::Consumer>{
        [this](const char* data, std::size_t size) { return EVP_DigestUpdate(md5_, data, size) == 1; },
        [this](const char* data, std::size_t size) {
          if (unread_) ::readahead(fd_, 0, prepared_), unread_ = false;
          if (file_.observer) file_.observer->add(data, size);
          return writeAll(data, size);
        }});
  }
  ~PartWriter() {
    pipeline_.reset();
    if (fd_ >= 0) ::close(fd_);
    EVP_MD_CTX_free(md5_);
  }
  PartWriter(const PartWriter&) = delete;
  PartWriter& operator=(const PartWriter&) = delete;

  bool ok() const { return fd_ >= 0; }
  const std::string& path() const { return file_.path; }

  bool write(const char* data, std::size_t size) {
    if (fd_ < 0) return false;
    file_.size += size;
    if (file_.size <= kRecordedContentLimit) small_.append(data, size);
    return pipeline_->add(data, size);
  }

  // Closes the file; false when it could not be written whole.
  bool finish() {
    bool written = fd_ >= 0 && pipeline_->finish();
    if (written && prepared_ > 0 && prepared_ != file_.size) {
      written = ::ftruncate(fd_, static_cast<off_t>(file_.size)) == 0;
    }
    const bool closed = fd_ >= 0 && ::close(fd_) == 0;
    fd_ = -1;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_DigestFinal_ex(md5_, digest, &length);
    file_.md5 = lowerHex(digest, length);
    return written && closed;
  }

  const UploadedFile& file() const { return file_; }
  RecordedRequest::Part recorded() const {
    return {file_.name, file_.filename, file_.contentType,
            file_.size <= kRecordedContentLimit ? small_ : std::string(), file_.size, file_.md5};
  }

 private:
  bool writeAll(const char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t n = ::write(fd_, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data += n, size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  UploadedFile file_;
  int fd_ = -1;
  std::uint64_t prepared_ = 0;  // the length the file was given ahead of its bytes
  bool unread_ = false;         // its pages are yet to be brought in, before the first write
  EVP_MD_CTX* md5_ = nullptr;
  std::string small_;
  std::optional<BlockPipeline> pipeline_;
};

// Reads a multipart body raw, through `MultipartStream`, rather than through
// the library's multipart reader, which grows and cuts a string for every
// 4 KiB piece it receives: the cost that bounded an upload's speed. The
// library chooses its multipart reader by the request's Content-Type when
// the body is read, so the type is shown as plain bytes for the read and put
// back after it (the request is the library's own, handed to handlers as const).
bool readMultipartRaw(const httplib::Request& head, const httplib::ContentReader& read,
                      MultipartStream::HeaderHandler onHeader, MultipartStream::ContentHandler onContent) {
  const auto boundary = MultipartStream::boundaryOf(head.get_header_value("Content-Type"));
  auto& headers = const_cast<httplib::Request&>(head).headers;
  const auto type = headers.find("Content-Type");
  if (!boundary || type == headers.end()) return false;
  MultipartStream stream(*boundary, std::move(onHeader), std::move(onContent));
  struct Shown {
    std::string& value;
    const std::string original;
    ~Shown() { value = original; }
  } shown{type->second, type->second};
  type->second = "application/octet-stream";
  return read([&](const char* data, std::size_t size) { return stream.feed(data, size); }) && stream.finish();
}

}  // namespace

// ---- RecordedRequest ----

std::string RecordedRequest::header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

bool RecordedRequest::hasHeader(const std::string& name) const { return headers.find(name) != headers.end(); }

std::string RecordedRequest::queryValue(const std::string& name) const {
  auto it = queryParams.find(name);
  return it == queryParams.end() ? std::string() : it->second;
}

std::string RecordedRequest::formValue(const std::string& name) const {
  auto it = form.find(name);
  return it == form.end() ? std::string() : it->second;
}

const RecordedRequest::Part* RecordedRequest::part(const std::string& name) const {
  for (const auto& p : parts)
    if (p.name == name) return &p;
  return nullptr;
}

// ---- SelfSignedCertificate ----

std::optional<SelfSignedCertificate> SelfSignedCertificate::generate(const std::vector<std::string>& names, int days) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (!key) return std::nullopt;
  X509* cert = X509_new();
  std::optional<SelfSignedCertificate> result;
  std::string altNames;
  for (const auto& n : names) {
    in_addr a4{};
    in6_addr a6{};
    bool ip = inet_pton(AF_INET, n.c_str(), &a4) == 1 || inet_pton(AF_INET6, n.c_str(), &a6) == 1;
    if (!altNames.empty()) altNames += ",";
    altNames += (ip ? "IP:" : "DNS:") + n;
  }
  do {
    if (!cert) break;
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), static_cast<long>(std::time(nullptr) & 0x7fffffff));
    X509_gmtime_adj(X509_getm_notBefore(cert), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert), 60L * 60 * 24 * days);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    const std::string cn = names.empty() ? std::string("localhost") : names.front();
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Plimbo local service"),
                               -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1,
                               0);
    X509_set_issuer_name(cert, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    bool ok = true;
    for (auto [nid, value] : std::vector<std::pair<int, std::string>>{
             {NID_subject_alt_name, altNames}, {NID_basic_constraints, "critical,CA:TRUE"}}) {
      if (value.empty()) continue;
      X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
      if (!ext) {
        ok = false;
        break;
      }
      X509_add_ext(cert, ext, -1);
      X509_EXTENSION_free(ext);
    }
    if (!ok || !X509_sign(cert, key, EVP_sha256())) break;
    BIO* certBio = BIO_new(BIO_s_mem());
    BIO* keyBio = BIO_new(BIO_s_mem());
    if (PEM_write_bio_X509(certBio, cert) && PEM_write_bio_PrivateKey(keyBio, key, nullptr, nullptr, 0, nullptr, nullptr)) {
      char* data = nullptr;
      long n = BIO_get_mem_data(certBio, &data);
      SelfSignedCertificate c;
      c.certificatePEM.assign(data, static_cast<size_t>(n));
      n = BIO_get_mem_data(keyBio, &data);
      c.privateKeyPEM.assign(data, static_cast<size_t>(n));
      result = std::move(c);
    }
    BIO_free(certBio);
    BIO_free(keyBio);
  } while (false);
  if (cert) X509_free(cert);
  EVP_PKEY_free(key);
  return result;
}

// ---- LocalService ----

LocalService::LocalService() : LocalService(Options{}) {}

LocalService::LocalService(Options options) : options_(std::move(options)) {}

LocalService::~LocalService() {
  stop();
  if (requestLog_) std::fclose(requestLog_);
  if (!tempFolder_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(tempFolder_, ec);
  }
}

void LocalService::addService(std::shared_ptr<Service> service) {
  if (!service) return;
  services_.push_back(service);
  service->install(*this);
}

void LocalService::route(const std::string& method, const std::string& pathPattern, Handler handler) {
  std::lock_guard lock(mu_);
  routes_.push_back({method, std::regex(pathPattern), std::move(handler), {}, {}, {}, 0});
}

void LocalService::uploadRoute(const std::string& pathPattern, std::string folder, UploadHandler handler,
                               std::function<std::shared_ptr<PartObserver>()> observe, std::size_t partSize) {
  std::lock_guard lock(mu_);
  routes_.push_back(
      {"POST", std::regex(pathPattern), {}, std::move(handler), std::move(folder), std::move(observe), partSize});
}

namespace {
// The listening socket's options: an address whose last connections still
// linger may be taken again (a service restarted on its port), but a port
// that another socket listens on may not be shared.
void exclusiveSocketOptions(socket_t sock) {
  int yes = 1;
  ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

// Why binding `host`:`port` fails, asked of a socket of our own (the HTTP
// library does not keep the error).
std::string bindFailure(const std::string& host, int port) {
  const std::string where = host + ":" + std::to_string(port);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) return "cannot listen on " + where;
  const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return "cannot listen on " + where + ": " + std::strerror(errno);
  exclusiveSocketOptions(probe);
  int error = 0;
  if (::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) error = errno;
  ::close(probe);
  if (error == EADDRINUSE) return where + " is in use by another process";
  return "cannot listen on " + where + (error ? std::string(": ") + std::strerror(error) : std::string());
}
}  // namespace

bool LocalService::start() {
  if (server_) return isRunning();
  startFailure_.clear();
  if (!requestLogPath_.empty()) {
    std::lock_guard lock(logMu_);
    if (requestLog_) std::fclose(requestLog_);
    requestLog_ = std::fopen(requestLogPath_.c_str(), "w");
    if (!requestLog_) {
      startFailure_ = "the request log " + requestLogPath_ + " cannot be written: " + std::strerror(errno);
      logError(kLog, startFailure_);
      return false;
    }
  }
  if (options_.https) {
    auto cert = SelfSignedCertificate::generate();
    if (!cert) {
      logError(kLog, "cannot make a certificate");
      return false;
    }
    std::string tmpl = (std::filesystem::temp_directory_path() / "plimbo-service-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) {
      logError(kLog, "cannot make a temporary folder");
      return false;
    }
    tempFolder_ = tmpl;
    certificateFile_ = tempFolder_ + "/cert.pem";
    std::string keyFile = tempFolder_ + "/key.pem";
    std::ofstream(certificateFile_) << cert->certificatePEM;
    {
      std::ofstream k(keyFile);
      k << cert->privateKeyPEM;
    }
    ::chmod(keyFile.c_str(), 0600);
    server_ = std::make_unique<httplib::SSLServer>(certificateFile_.c_str(), keyFile.c_str());
  } else {
    server_ = std::make_unique<LargeReadServer>();
  }
  if (!server_->is_valid()) {
    logError(kLog, "the server could not be set up");
    server_.reset();
    return false;
  }
  // Bodies are read by `receive`, as the library would read them, but
  // without its 8,192-byte limit on form bodies (a crash log form is larger),
  // and with the file parts of upload routes stored as they arrive.
  auto plain = [this](const httplib::Request& req, httplib::Response& res) { receive(req, res, nullptr); };
  auto withBody = [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read) {
    receive(req, res, &read);
  };
  // Every path, also one whose decoded form holds a line break ("." does not
  // match one).
  const char* anyPath = R"([\s\S]*)";
  server_->Get(anyPath, plain);
  server_->Options(anyPath, plain);
  server_->Post(anyPath, withBody);
  server_->Put(anyPath, withBody);
  server_->Patch(anyPath, withBody);
  server_->Delete(anyPath, withBody);
  // One request per connection: the answer says "Connection: close", as
  // clients have always met it here. The wait for a request's first bytes
  // stays long enough for a loaded machine, and so does the wait for the rest
  // of a body or for a slow reader (the library's 5 s drop a client that a
  // busy machine has not scheduled for a while).
  server_->set_socket_options(exclusiveSocketOptions);
  server_->set_keep_alive_max_count(1);
  server_->set_keep_alive_timeout(2);
  server_->set_read_timeout(60);
  server_->set_write_timeout(60);
  if (options_.port > 0) {
    if (!server_->bind_to_port(options_.host.c_str(), options_.port)) {
      startFailure_ = bindFailure(options_.host, options_.port);
      logError(kLog, startFailure_);
      server_.reset();
      return false;
    }
    port_ = options_.port;
  } else {
    port_ = server_->bind_to_any_port(options_.host.c_str());
    if (port_ <= 0) {
      startFailure_ = "cannot listen on " + options_.host;
      logError(kLog, startFailure_);
      server_.reset();
      return false;
    }
  }
  {
    std::lock_guard lock(mu_);
    stopping_ = false;
  }
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  for (int i = 0; i < 500 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return server_->is_running();
}

void LocalService::stop() {
  if (!server_) return;
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  server_->stop();
  if (thread_.joinable()) thread_.join();
  server_.reset();
}

bool LocalService::isRunning() const { return server_ && server_->is_running(); }

std::string LocalService::baseURL() const {
  return std::string(options_.https ? "https://" : "http://") + options_.host + ":" + std::to_string(port_);
}

void LocalService::script(const std::string& method, const std::string& path, ScriptedAnswer answer) {
  std::lock_guard lock(mu_);
  scripts_.push_back({method, path, std::move(answer)});
}

void LocalService::clearScripts() {
  std::lock_guard lock(mu_);
  scripts_.clear();
}

void LocalService::releaseStalls() {
  {
    std::lock_guard lock(mu_);
    ++releaseGeneration_;
  }
  cv_.notify_all();
}

std::vector<RecordedRequest> LocalService::requests() const {
  std::lock_guard lock(mu_);
  return {requests_.begin(), requests_.end()};
}

std::optional<RecordedRequest> LocalService::lastRequest() const {
  std::lock_guard lock(mu_);
  if (requests_.empty()) return std::nullopt;
  return requests_.back();
}

std::size_t LocalService::requestCount() const {
  std::lock_guard lock(mu_);
  return requestsArrived_;
}

bool LocalService::waitForRequests(std::size_t count, double timeoutSeconds) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), [&] { return requestsArrived_ >= count; });
}

void LocalService::clearRequests() {
  std::lock_guard lock(mu_);
  requests_.clear();
  recordedBytes_ = 0;
  requestsArrived_ = 0;
}

LocalService::Arrival LocalService::record(const httplib::Request& req, std::vector<RecordedRequest::Part> streamed) {
  RecordedRequest r;
  r.method = req.method;
  r.path = req.path;
  if (auto q = req.target.find('?'); q != std::string::npos) r.query = req.target.substr(q + 1);
  r.queryParams = decodePairs(r.query);
  r.headers = req.headers;
  r.bodySize = req.body.size();
  r.bodyMD5 = md5Hex(req.body);
  if (req.body.size() <= kRecordedContentLimit) r.body = req.body;
  std::string type = lowerCopy(req.get_header_value("Content-Type"));
  if (type.rfind("application/x-www-form-urlencoded", 0) == 0) {
    for (auto& [name, value] : decodePairs(req.body)) r.form.emplace(name, keptField(value));
  } else if (req.is_multipart_form_data()) {
    for (const auto& [name, file] : req.files) {
      r.parts.push_back({file.name, file.filename, file.content_type, keptField(file.content), file.content.size(),
                         md5Hex(file.content)});
      if (file.filename.empty()) r.form.emplace(file.name, keptField(file.content));
    }
    for (auto& part : streamed) r.parts.push_back(std::move(part));
  }
  const std::size_t bytes = keptBytes(r);
  Arrival arrival;
  {
    std::lock_guard lock(mu_);
    requests_.push_back(std::move(r));
    recordedBytes_ += bytes;
    ++requestsArrived_;
    while (requests_.size() > 1 &&
           (requests_.size() > kRecordedRequestLimit || recordedBytes_ > kRecordedBytesLimit)) {
      recordedBytes_ -= keptBytes(requests_.front());
      requests_.pop_front();
    }
    arrival.generation = releaseGeneration_;
    arrival.script = takeScriptLocked(req.method, req.path);
  }
  cv_.notify_all();
  return arrival;
}

std::optional<ScriptedAnswer> LocalService::takeScriptLocked(const std::string& method, const std::string& path) {
  for (auto it = scripts_.rbegin(); it != scripts_.rend(); ++it) {
    if ((it->method == "*" || it->method == method) && it->path == path) {
      ScriptedAnswer a = it->answer;
      if (it->answer.times > 0 && --it->answer.times == 0) scripts_.erase(std::next(it).base());
      return a;
    }
  }
  return std::nullopt;
}

bool LocalService::waitWhileRunning(double seconds, bool untilReleased, std::uint64_t generation) {
  std::unique_lock lock(mu_);
  auto done = [&] { return stopping_ || (untilReleased && releaseGeneration_ != generation); };
  if (seconds < 0) {
    cv_.wait(lock, done);
  } else {
    cv_.wait_for(lock, std::chrono::duration<double>(seconds), done);
  }
  return !stopping_;
}

void LocalService::answer(const ScriptedAnswer& a, httplib::Response& res, std::uint64_t generation) {
  if (a.delaySeconds > 0 && !waitWhileRunning(a.delaySeconds, false, generation)) {
    res.status = 503;
    return;
  }
  if (a.fault == Fault::Stall) {
    // Held back on purpose: a nested wait of the client's main loop may let
    // virtual time pass over it.
    auto held = platform::AwaitedAnswers::holdBack();
    if (!waitWhileRunning(-1, true, generation)) {
      res.status = 503;
      return;
    }
  }
  res.status = a.status;
  for (const auto& [k, v] : a.headers) res.set_header(k.c_str(), v);
  if (a.fault == Fault::CloseConnection) {
    // Announce a body, then fail while writing it: the connection closes.
    size_t length = a.body.empty() ? 64 : a.body.size();
    res.set_content_provider(length, a.contentType, [](size_t, size_t, httplib::DataSink&) { return false; });
    return;
  }
  if (a.fault == Fault::SplitBody && a.firstPieceLength < a.body.size()) {
    res.set_content_provider(
        a.body.size(), a.contentType, [this, a, generation](size_t offset, size_t, httplib::DataSink& sink) {
          if (offset == 0) return sink.write(a.body.data(), a.firstPieceLength);
          auto held = platform::AwaitedAnswers::holdBack();
          if (!waitWhileRunning(-1, true, generation)) return false;
          return sink.write(a.body.data() + offset, a.body.size() - offset);
        });
    return;
  }
  res.set_content(a.body, a.contentType.c_str());
}

std::optional<LocalService::Route> LocalService::findRoute(const std::string& method, const std::string& path) const {
  std::lock_guard lock(mu_);
  for (const auto& r : routes_) {
    if ((r.method == "*" || r.method == method) && std::regex_match(path, r.pattern)) return r;
  }
  return std::nullopt;
}

void LocalService::logAnswered(double arrivedAt, double seconds, int status, const std::string& method,
                               const std::string& path) {
  std::lock_guard lock(logMu_);
  if (!requestLog_) return;
  // Blanks and control characters of the decoded path are escaped: a line
  // holds one request.
  std::string shownPath;
  for (const unsigned char c : path) {
    if (c > 0x20 && c != 0x7f) {
      shownPath += static_cast<char>(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      shownPath += escaped;
    }
  }
  std::fprintf(requestLog_, "%.6f %.6f %d %s %s\n", arrivedAt, seconds, status, method.c_str(), shownPath.c_str());
  std::fflush(requestLog_);
}

void LocalService::receive(const httplib::Request& head, httplib::Response& res, const httplib::ContentReader* read) {
  // The request log's line, once the answer is ready (however it ends).
  struct Logged {
    LocalService& service;
    const httplib::Request& head;
    const httplib::Response& res;
    const double arrivedAt = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const std::chrono::steady_clock::time_point began = std::chrono::steady_clock::now();
    ~Logged() {
      if (service.requestLogPath_.empty()) return;
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
      service.logAnswered(arrivedAt, seconds, res.status > 0 ? res.status : 200, head.method, head.path);
    }
  } logged{*this, head, res};
  // The head only: the body has not been read yet.
  httplib::Request req = head;
  const std::optional<Route> route = findRoute(req.method, req.path);
  std::vector<std::unique_ptr<PartWriter>> writers;
  // Files of parts left behind (not moved by the handler) go at the end.
  struct Cleanup {
    std::vector<std::unique_ptr<PartWriter>>& writers;
    ~Cleanup() {
      std::error_code ec;
      for (const auto& w : writers)
        if (!w->path().empty()) std::filesystem::remove(w->path(), ec);
    }
  } cleanup{writers};
  if (read) {
    bool complete;
    if (req.is_multipart_form_data()) {
      const bool streams = route && route->upload;
      httplib::MultipartFormData* field = nullptr;
      PartWriter* writer = nullptr;
      auto onHeader = [&](const httplib::MultipartFormData& header) {
        field = nullptr, writer = nullptr;
        if (streams && !header.filename.empty()) {
          writers.push_back(std::make_unique<PartWriter>(
              header, route->folder, route->observe ? route->observe() : std::shared_ptr<PartObserver>(),
              route->partSize));
          writer = writers.back().get();
          return writer->ok();
        }
        field = &req.files.emplace(header.name, header)->second;
        return true;
      };
      auto onContent = [&](const char* data, std::size_t size) {
        if (writer) return writer->write(data, size);
        field->content.append(data, size);
        return true;
      };
      complete = streams ? readMultipartRaw(head, *read, onHeader, onContent) : (*read)(onHeader, onContent);
      for (auto& w : writers) complete = w->finish() && complete;
    } else {
      complete = (*read)([&](const char* data, std::size_t size) {
        req.body.append(data, size);
        return true;
      });
      if (req.get_header_value("Content-Type").starts_with("application/x-www-form-urlencoded"))
        httplib::detail::parse_query_text(req.body, req.params);
    }
    if (!complete) {
      res.status = 400;
      return;
    }
  }
  std::vector<UploadedFile> files;
  std::vector<RecordedRequest::Part> streamed;
  for (const auto& w : writers) {
    files.push_back(w->file());
    streamed.push_back(w->recorded());
  }
  const Arrival arrival = record(req, std::move(streamed));
  if (arrival.script) {
    answer(*arrival.script, res, arrival.generation);
    return;
  }
  if (!route) {
    res.status = 404;
    res.set_content("{}", "application/json");
    return;
  }
  // The handler sees the captures of its own pattern in `matches`.
  std::regex_match(req.path, req.matches, route->pattern);
  if (route->upload) {
    route->upload(req, files, res);
  } else {
    route->handler(req, res);
  }
}

}  // namespace localsvc
