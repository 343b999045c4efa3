#include "testing/large_read_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace localsvc {
namespace {

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds timeoutOf(time_t sec, time_t usec) {
  return std::chrono::milliseconds(static_cast<long long>(sec) * 1000 + usec / 1000);
}

// Waits (real time, at most `timeout`) until the socket has `events`; false
// on a timeout or an error. A signal does not end the wait early.
bool waitFor(int sock, short events, std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    pollfd p{sock, events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
    if (n > 0) return true;
    if (n == 0 || errno != EINTR) return false;
  }
}

void addressOf(bool peer, int sock, std::string& ip, int& port) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  const int result = peer ? ::getpeername(sock, reinterpret_cast<sockaddr*>(&address), &length)
                          : ::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);
  if (result != 0) return;
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&address);
    ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
    port = ntohs(a->sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&address);
    ::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
    port = ntohs(a->sin6_port);
  }
  ip = text;
}

// A connection's socket, read through a buffer of its own.
class BufferedSocketStream final : public httplib::Stream {
 public:
  BufferedSocketStream(int sock, std::chrono::milliseconds readTimeout, std::chrono::milliseconds writeTimeout)
      : sock_(sock),
        readTimeout_(readTimeout),
        writeTimeout_(writeTimeout),
        buffer_(std::make_unique<char[]>(LargeReadServer::kBufferSize)) {}

  bool hasBuffered() const { return offset_ < size_; }

  bool is_readable() const override { return hasBuffered() || waitFor(sock_, POLLIN, readTimeout_); }

  // As the library's: the socket can take bytes within the write timeout
  // and the peer has not closed it.
  bool is_writable() const override {
    if (!waitFor(sock_, POLLOUT, writeTimeout_)) return false;
    if (!waitFor(sock_, POLLIN, std::chrono::milliseconds(0))) return true;
    char byte;
    return ::recv(sock_, &byte, 1, MSG_PEEK) > 0;
  }

  // Bytes from the buffer; when it is empty, the socket's bytes as they are
  // (up to the buffer's size), waiting only when it has none. -1 when none
  // came within the read timeout or on an error, 0 at the end.
  ssize_t read(char* ptr, size_t size) override {
    if (!hasBuffered()) {
      const ssize_t n = fill();
      if (n <= 0) return n;
    }
    const std::size_t n = std::min(size, size_ - offset_);
    std::memcpy(ptr, buffer_.get() + offset_, n);
    offset_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    for (;;) {
      const ssize_t n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      return n;
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { addressOf(true, sock_, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { addressOf(false, sock_, ip, port); }
  socket_t socket() const override { return sock_; }

 private:
  ssize_t fill() {
    offset_ = size_ = 0;
    const auto end = Clock::now() + readTimeout_;
    for (;;) {
      const ssize_t n = ::recv(sock_, buffer_.get(), LargeReadServer::kBufferSize, MSG_DONTWAIT);
      if (n >= 0) {
        size_ = static_cast<std::size_t>(n);
        return n;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
      if (left.count() < 0 || !waitFor(sock_, POLLIN, left)) return -1;
    }
  }

  const int sock_;
  const std::chrono::milliseconds readTimeout_;
  const std::chrono::milliseconds writeTimeout_;
  std::unique_ptr<char[]> buffer_;
  std::size_t offset_ = 0;
  std::size_t size_ = 0;
};

}  // namespace

bool LargeReadServer::process_and_close_socket(socket_t sock) {
  // An answer goes out in more than one write (head, then body): without
  // this, the second waits for the peer's delayed acknowledgement.
  const int one = 1;
  ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  BufferedSocketStream stream(sock, timeoutOf(read_timeout_sec_, read_timeout_usec_),
                              timeoutOf(write_timeout_sec_, write_timeout_usec_));
  // The next request's first bytes: already buffered, or within the
  // keep-alive timeout while the server runs.
  auto nextRequest = [&] {
    if (stream.hasBuffered()) return true;
    const auto end = Clock::now() + std::chrono::seconds(keep_alive_timeout_sec_);
    while (svr_sock_ != INVALID_SOCKET) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
      if (left.count() < 0) return false;
      pollfd p{sock, POLLIN, 0};
      const int n = ::poll(&p, 1, static_cast<int>(std::min(left, kStopCheck).count()));
      if (n > 0) return true;
      if (n < 0 && errno != EINTR) return false;
    }
    return false;
  };
  bool ok = false;
  for (std::size_t count = keep_alive_max_count_; count > 0 && svr_sock_ != INVALID_SOCKET && nextRequest();
       --count) {
    bool closed = false;
    ok = process_request(stream, count == 1, closed, nullptr);
    if (!ok || closed) break;
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return ok;
}

}  // namespace localsvc
