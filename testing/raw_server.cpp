/*
 * Runs a loopback TCP listener whose accept thread starts one thread per connection. Each
 * connection thread reads the request head and picks a script: a queued `answerNext` script first,
 * otherwise a copy of the `answerEvery` one. It then sends the script's pieces and closes the
 * connection. Scripts, recorded heads, connection threads and open sockets all sit behind `mu_`.
 * `stop` unwinds every thread through the `stopping_` flag, socket shutdowns and `cv_`.
 */
#include "testing/raw_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace localsvc {

RawServer::~RawServer() { stop(); }

bool RawServer::start() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) return false;
  int one = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, which `getsockname` reads back below.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(listener_);
    listener_ = -1;
    return false;
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { acceptLoop(); });
  return true;
}

void RawServer::stop() {
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(mu_);
    // A second call, or a call without a successful start, does nothing.
    if (stopping_ || listener_ < 0) return;
    stopping_ = true;
    // Wakes the acceptor and every connection blocked on its socket.
    ::shutdown(listener_, SHUT_RDWR);
    for (int s : sockets_) ::shutdown(s, SHUT_RDWR);
  }
  cv_.notify_all();
  // The acceptor is joined before `connections_` is taken, so no connection thread can be added
  // after the swap.
  if (acceptor_.joinable()) acceptor_.join();
  {
    std::lock_guard lock(mu_);
    connections.swap(connections_);
  }
  for (auto& t : connections) t.join();
  ::close(listener_);
  listener_ = -1;
}

std::string RawServer::baseURL() const { return "http://" + host(); }

std::string RawServer::host() const { return "127.0.0.1:" + std::to_string(port_); }

void RawServer::answerEvery(Script script) {
  std::lock_guard lock(mu_);
  every_ = std::move(script);
}

void RawServer::answerNext(Script script) {
  std::lock_guard lock(mu_);
  next_.push_back(std::move(script));
}

std::vector<std::string> RawServer::requestHeads() const {
  std::lock_guard lock(mu_);
  return heads_;
}

std::string RawServer::head(int status, const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " Status\r\n";
  for (const auto& [name, value] : fields) out += name + ": " + value + "\r\n";
  return out + "\r\n";
}

void RawServer::acceptLoop() {
  for (;;) {
    const int s = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    std::lock_guard lock(mu_);
    // The lock is taken only after `accept4` returns, so a socket accepted while stopping is
    // closed instead of served.
    if (stopping_) {
      if (s >= 0) ::close(s);
      return;
    }
    if (s < 0) continue;
    sockets_.push_back(s);
    connections_.emplace_back([this, s] { serve(s); });
  }
}

bool RawServer::pause(double seconds) {
  std::unique_lock lock(mu_);
  cv_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return stopping_; });
  return !stopping_;
}

void RawServer::serve(int s) {
  std::string request;
  char buffer[4096];
  // Reads until the head's empty line arrives or the peer closes or errs; bytes received past that
  // line are ignored.
  while (request.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = ::recv(s, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    request.append(buffer, static_cast<std::size_t>(n));
  }
  Script script;
  {
    std::lock_guard lock(mu_);
    heads_.push_back(request.substr(0, request.find("\r\n\r\n")));
    if (!next_.empty()) {
      script = std::move(next_.front());
      next_.pop_front();
    } else {
      script = every_;
    }
  }
  // An empty script sends nothing, and a cut pause or a short send ends the script early.
  // MSG_NOSIGNAL keeps a vanished peer from raising SIGPIPE.
  for (const Piece& piece : script) {
    if (piece.delaySeconds > 0 && !pause(piece.delaySeconds)) break;
    std::size_t sent = 0;
    while (sent < piece.bytes.size()) {
      const ssize_t n = ::send(s, piece.bytes.data() + sent, piece.bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    if (sent < piece.bytes.size()) break;
  }
  // Closing and unregistering under the lock keeps `stop` from shutting down a descriptor number
  // that was already closed and reused.
  std::lock_guard lock(mu_);
  ::shutdown(s, SHUT_RDWR);
  ::close(s);
  sockets_.erase(std::remove(sockets_.begin(), sockets_.end(), s), sockets_.end());
}

}  // namespace localsvc
