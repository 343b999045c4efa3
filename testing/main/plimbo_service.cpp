// plimbo_service: the local stand-in of the remote services as a stand-alone
// process.
//
//   plimbo_service [--port N] [--host 127.0.0.1] [--https]
//
// Prints "listening on <base URL>" (and, with --https, the certificate file)
// and serves until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "testing/local_service.h"

namespace {
volatile std::sig_atomic_t gStop = 0;
void onSignal(int) { gStop = 1; }

int usage() {
  std::fprintf(stderr, "usage: plimbo_service [--port N] [--host ADDRESS] [--https]\n");
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  testing::LocalService::Options options;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--port" && i + 1 < argc) {
      char* end = nullptr;
      long p = std::strtol(argv[++i], &end, 10);
      if (!end || *end || p < 0 || p > 65535) return usage();
      options.port = static_cast<int>(p);
    } else if (a == "--host" && i + 1 < argc) {
      options.host = argv[++i];
    } else if (a == "--https") {
      options.https = true;
    } else {
      return usage();
    }
  }
  testing::LocalService service(options);
  if (!service.start()) return 1;
  std::printf("listening on %s\n", service.baseURL().c_str());
  if (service.isHTTPS()) std::printf("certificate %s\n", service.certificateFile().c_str());
  std::fflush(stdout);
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  while (!gStop) ::usleep(100 * 1000);
  service.stop();
  return 0;
}
