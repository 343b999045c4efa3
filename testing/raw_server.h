// RawServer: a plain TCP server on 127.0.0.1 that answers every connection
// with scripted raw bytes, for answers an HTTP server library will not send:
// a body without Content-Length ended by closing the connection, a
// Content-Length that lies, a body sent a few bytes at a time.
//
// Each connection: the request head is read (up to its empty line) and kept,
// then the pieces of the connection's script are sent in order, each after
// its delay, then the connection is closed. A connection takes the next
// script queued with `answerNext`, or, when none is queued, the one set with
// `answerEvery`; with neither it is closed at once.
//
//   RawServer server;
//   server.start();
//   server.answerEvery({{RawServer::head(200, {}) + "short body"}});  // ends by closing
//
// Threads: every call from any thread. Each connection is served on a thread
// of its own; `stop` (and the destructor) cuts the delays short, closes every
// connection and waits for those threads.
// Failure: `start` answers false when no port can be bound; a peer that goes
// away ends its connection quietly.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace localsvc {

class RawServer {
 public:
  struct Piece {
    std::string bytes;
    double delaySeconds = 0;  // real time before the piece; keep it to milliseconds
  };
  using Script = std::vector<Piece>;

  RawServer() = default;
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  bool start();
  void stop();

  int port() const { return port_; }
  // "http://127.0.0.1:<port>", without a final "/".
  std::string baseURL() const;
  // "127.0.0.1:<port>".
  std::string host() const;

  void answerEvery(Script script);
  void answerNext(Script script);

  // The heads of the requests received so far, in order.
  std::vector<std::string> requestHeads() const;

  // A response head: the status line, the fields in order, the empty line.
  static std::string head(int status, const std::vector<std::pair<std::string, std::string>>& fields);

 private:
  void acceptLoop();
  void serve(int socket);
  // Waits (real time) unless the server stops; false when it stopped.
  bool pause(double seconds);

  int listener_ = -1;
  int port_ = 0;
  std::thread acceptor_;

  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;
  Script every_;
  std::deque<Script> next_;
  std::vector<std::string> heads_;
  std::vector<std::thread> connections_;
  std::vector<int> sockets_;
};

}  // namespace localsvc
