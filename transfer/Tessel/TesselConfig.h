// TesselConfig: the server set of a file-storage client: its three hosts
// (API, upload, download; host names or addresses with an optional port,
// without scheme), the scheme, the API version label (not consulted), the
// widths and tries of its queues, and the largest file fetched in one ranged
// request (larger files come chunk by chunk).
//
// The presets: `dailyConfig` (test servers), `preOnlineConfig` (pre-release,
// no version label) and `onlineConfig` (production); each has upload width 2,
// chunk tries 2 and thumbnail width 3. Their hosts are deployment settings:
// the factory (HttpTesselClient::createPlimboClient) replaces them with the
// environment table's.
//
// Threads: a plain value, read and written by one thread at a time.
// Ownership: copied; a client keeps what it needs of the set it was made
// with, so later changes of a set do not reach it.
// Failure: none here; a host left empty gives addresses without a host, whose
// requests fail with a transport error (and no reachability watch).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct TesselConfig {
  std::string apiServerHost;
  std::string uploadServerHost;
  std::string downloadServerHost;
  std::optional<std::string> version;
  std::int32_t maxUploadConcurrentCount = 2;
  std::int32_t chunkRetryCount = 2;
  std::int32_t maxThumbnailConCurrentCount = 3;
  std::uint64_t rangedDownloadLimit = 2147483646;
  // Scheme of the base addresses: "https://" when set, else "http://" (the
  // service speaks both; which one is a deployment setting).
  bool useHTTPS = false;

  static TesselConfig dailyConfig();
  static TesselConfig preOnlineConfig();
  static TesselConfig onlineConfig();
};
