// LargeReadServer: the HTTP library's plain (not TLS) server, with each
// connection served by a loop of our own that reads the socket in large
// pieces, for the local service.
//
// The library reads a connection through a stream that waits for the socket
// (a poll) and then receives at most 4 KiB, for every 4 KiB of a body: for a
// large upload that is two system calls, and often a sleep and a wake-up,
// per 4 KiB. Here the connection's stream receives up to `kBufferSize` bytes
// at once into a buffer of its own, without a wait while bytes are there, and
// hands them to the library from that buffer; a wait comes only when the
// socket has nothing. Everything else is the library's own: it reads each
// request's head and body from this stream, answers `Expect: 100-continue`,
// routes, and writes the answer, so requests and answers are byte for byte
// those of `httplib::Server`.
//
// The connection loop follows the library's: up to the keep-alive count of
// requests on one connection, each waited for at most the keep-alive
// timeout; the read and write timeouts bound every wait for the socket. A
// wait for the next request also ends within `kStopCheck` when the server
// stops. The socket is shut down and closed at the end.
//
// Threads: as `httplib::Server` (each connection on a worker of its pool).
// Failure: a peer that goes away or stays silent past a timeout ends its
// connection, as with the library's own loop.
#pragma once

#include <chrono>
#include <cstddef>

#include <httplib.h>

namespace localsvc {

class LargeReadServer : public httplib::Server {
 public:
  static constexpr std::size_t kBufferSize = 256 * 1024;
  static constexpr std::chrono::milliseconds kStopCheck{50};

 private:
  bool process_and_close_socket(socket_t sock) override;
};

}  // namespace localsvc
