#include "testing/large_read_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testing/digest.h"

namespace localsvc {
namespace {

// A server (the library's own, or ours) on an ephemeral port, with a few
// routes that answer what they received.
struct Running {
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  int port = 0;

  explicit Running(std::unique_ptr<httplib::Server> s, std::size_t keepAlive = 1, int readTimeout = 5)
      : server(std::move(s)) {
    server->Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.get_param_value("q") + "|" + req.get_header_value("X-Tag"), "text/plain");
    });
    server->Post("/body", [](const httplib::Request&, httplib::Response& res, const httplib::ContentReader& read) {
      std::string body;
      const bool whole = read([&](const char* data, std::size_t size) {
        body.append(data, size);
        return true;
      });
      res.set_content(std::string(whole ? "whole " : "cut ") + md5Hex(body) + " " + std::to_string(body.size()),
                      "text/plain");
    });
    server->Post("/form", [](const httplib::Request& req, httplib::Response& res) {
      std::string out;
      for (const auto& [name, file] : req.files) out += name + "=" + file.filename + ":" + md5Hex(file.content) + ";";
      res.set_content(out, "text/plain");
    });
    server->set_keep_alive_max_count(keepAlive);
    server->set_keep_alive_timeout(2);
    server->set_read_timeout(readTimeout);
    port = server->bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server->listen_after_bind(); });
    for (int i = 0; i < 500 && !server->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ~Running() {
    server->stop();
    if (thread.joinable()) thread.join();
  }
};

int connectTo(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  timeval limit{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  return fd;
}

// Reads until `until` has arrived (empty: until the server closes, or 10 s).
std::string receive(int fd, const std::string& until = {}) {
  std::string in;
  char buffer[65536];
  while (until.empty() || in.find(until) == std::string::npos) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    in.append(buffer, static_cast<std::size_t>(n));
  }
  return in;
}

constexpr const char* kContinue = "<wait for 100 Continue>";

// Sends the pieces in order (a piece `kContinue` waits for the interim
// answer instead) and answers everything the server sent until it closed.
std::string talk(int port, const std::vector<std::string>& pieces) {
  const int fd = connectTo(port);
  if (fd < 0) return "no connection";
  std::string got;
  for (const auto& piece : pieces) {
    if (piece == kContinue) {
      got += receive(fd, "\r\n\r\n");
      continue;
    }
    if (::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(piece.size())) break;
  }
  got += receive(fd);
  ::close(fd);
  return got;
}

// `text` cut in pieces of `size` bytes.
std::vector<std::string> piecesOf(const std::string& text, std::size_t size) {
  std::vector<std::string> out;
  for (std::size_t at = 0; at < text.size(); at += size) out.push_back(text.substr(at, size));
  return out;
}

std::string bytesOf(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 2654435761u) >> 13);
  return s;
}

}  // namespace

// Every request, however its bytes arrive, gets the very answer the library's
// own server gives: the same interim answer, status, fields and body.
TEST(LargeReadServer, AnswersByteForByteAsTheLibrarysServer) {
  const std::string large = bytesOf(3 * 1024 * 1024 + 17);
  const std::string part = bytesOf(300000);
  const std::string form = "--XyZ\r\nContent-Disposition: form-data; name=\"field\"\r\n\r\nvalue\r\n"
                           "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"f.bin\"\r\n"
                           "Content-Type: application/octet-stream\r\n\r\n" +
                           part + "\r\n--XyZ--\r\n";
  auto chunked = [](const std::string& body) {
    std::string out;
    for (std::size_t at = 0; at < body.size(); at += 70000) {
      const std::string piece = body.substr(at, 70000);
      char size[32];
      std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
      out += size + piece + "\r\n";
    }
    return out + "0\r\n\r\n";
  };
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
  };
  const std::string bodyHead = "POST /body HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(large.size()) + "\r\n";
  const std::vector<Case> cases = {
      {"get with a query", {"GET /echo?q=a%20b HTTP/1.1\r\nHost: x\r\nX-Tag: t\r\n\r\n"}},
      {"get a byte at a time", piecesOf("GET /echo?q=slow HTTP/1.1\r\nHost: x\r\n\r\n", 1)},
      {"large body at once", {bodyHead + "\r\n" + large}},
      {"large body in odd pieces", piecesOf(bodyHead + "\r\n" + large, 4093)},
      {"large body after 100 Continue", {bodyHead + "Expect: 100-continue\r\n\r\n", kContinue, large}},
      {"chunked body", piecesOf("POST /body HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked(large),
                                65536)},
      {"multipart form",
       {"POST /form HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=XyZ\r\nContent-Length: " +
            std::to_string(form.size()) + "\r\n\r\n",
        form}},
      {"body cut short", {bodyHead + "\r\n" + large.substr(0, 1000)}},
      {"malformed request line", {"NOT A REQUEST\r\n\r\n"}},
      {"unknown path", {"GET /none HTTP/1.1\r\nHost: x\r\n\r\n"}},
      {"two requests in one write, the first answered and closed",
       {"GET /echo?q=1 HTTP/1.1\r\nHost: x\r\n\r\nGET /echo?q=2 HTTP/1.1\r\nHost: x\r\n\r\n"}},
  };
  Running library(std::make_unique<httplib::Server>());
  Running ours(std::make_unique<LargeReadServer>());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> pieces = c.pieces;
    // A cut body ends with the client's side of the connection closing.
    if (std::string(c.name) == "body cut short") {
      const int a = connectTo(library.port), b = connectTo(ours.port);
      for (int fd : {a, b}) {
        ::send(fd, pieces[0].data(), pieces[0].size(), MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
      }
      const std::string expected = receive(a), got = receive(b);
      ::close(a), ::close(b);
      EXPECT_EQ(got, expected);
      continue;
    }
    const std::string expected = talk(library.port, pieces);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(talk(ours.port, pieces), expected);
  }
}

// With a keep-alive count above one, one connection serves that many
// requests (those sent together too), then closes.
TEST(LargeReadServer, KeepsAConnectionForItsKeepAliveCount) {
  Running ours(std::make_unique<LargeReadServer>(), 3);
  const int fd = connectTo(ours.port);
  ASSERT_GE(fd, 0);
  const std::string two = "GET /echo?q=1 HTTP/1.1\r\nHost: x\r\n\r\nGET /echo?q=2 HTTP/1.1\r\nHost: x\r\n\r\n";
  ASSERT_EQ(::send(fd, two.data(), two.size(), 0), static_cast<ssize_t>(two.size()));
  std::string got = receive(fd, "2|");
  const std::string third = "GET /echo?q=3 HTTP/1.1\r\nHost: x\r\n\r\n";
  ASSERT_EQ(::send(fd, third.data(), third.size(), 0), static_cast<ssize_t>(third.size()));
  got += receive(fd);  // the third answer, then the close
  ::close(fd);
  std::size_t answers = 0;
  for (std::size_t at = 0; (at = got.find("HTTP/1.1 200 OK", at)) != std::string::npos; ++at) ++answers;
  EXPECT_EQ(answers, 3u);
  EXPECT_NE(got.find("1|"), std::string::npos);
  EXPECT_NE(got.find("2|"), std::string::npos);
  EXPECT_NE(got.rfind("3|"), std::string::npos);
  EXPECT_NE(got.find("Connection: close"), std::string::npos);
}

// Every wait ends: a peer that stops sending within a request is dropped
// after the read timeout, and stopping the server ends the wait of an idle
// connection for its next request at once.
TEST(LargeReadServer, EveryWaitForThePeerEnds) {
  {
    Running ours(std::make_unique<LargeReadServer>(), 1, 1);
    const int fd = connectTo(ours.port);
    ASSERT_GE(fd, 0);
    const std::string half = "POST /body HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nabc";
    ::send(fd, half.data(), half.size(), 0);
    const auto start = std::chrono::steady_clock::now();
    const std::string got = receive(fd);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_NE(got.find("cut "), std::string::npos);
    ::close(fd);
  }
  auto ours = std::make_unique<Running>(std::make_unique<LargeReadServer>(), 5);
  ours->server->set_keep_alive_timeout(60);
  const int idle = connectTo(ours->port);
  ASSERT_GE(idle, 0);
  const std::string one = "GET /echo?q=1 HTTP/1.1\r\nHost: x\r\n\r\n";
  ::send(idle, one.data(), one.size(), 0);
  // The answer is in: the connection's loop goes on to wait for the next
  // request, a wait that stopping the server must end (or keep from starting).
  EXPECT_NE(receive(idle, "1|").find("1|"), std::string::npos);
  const auto start = std::chrono::steady_clock::now();
  ours.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  ::close(idle);
}

}  // namespace localsvc
