// Shared constants of the file-storage protocol: sizes, the token margin, the
// transaction status of a stored file, the client's error domain and codes,
// and the keys of the path table (see HttpTesselClient.h).
//
// Threads: constants only, from any thread. Ownership and failure: none.
#pragma once

#include <cstdint>

inline constexpr std::uint64_t kTesselDefaultChunkSize = 4194304;     // chunk and gcid block (4 MiB)
inline constexpr std::uint64_t kTesselSmallFileThreshold = 10485760;  // largest file sent in one request
inline constexpr std::uint64_t kTesselTokenExpireThrottle = 300000;   // ms before expiry a token is renewed
inline constexpr std::int32_t kTesselStatusUploaded = 20;             // the service already holds the file

// Every error the client makes has this domain; its code is the service's
// "code", or one of the local codes below.
inline constexpr const char* TesselErrorDomain = "com.verdix.t.tessel";
inline constexpr std::int64_t kTesselErrorNoDigest = 400;         // a content query without MD5 and gcid
inline constexpr std::int64_t kTesselErrorEmptyResponse = 703;    // a stream address answer without bytes
inline constexpr std::int64_t kTesselErrorChunkMissing = 704;     // chunked download: no bytes, or chunks missing
inline constexpr std::int64_t kTesselErrorChunkLength = 705;      // chunked download: a chunk of the wrong length
inline constexpr std::int64_t kTesselErrorChunkUploadFailed = 706;  // chunked upload: a chunk failed

// Keys of the path table's endpoints (looked up as "<version>.<key>").
inline constexpr const char* kTesselTokenPath = "kTesselTokenPath";
inline constexpr const char* kTesselFile = "kTesselFile";
inline constexpr const char* kTesselFileMeta = "kTesselFileMeta";
inline constexpr const char* kTesselFileExt = "kTesselFileExt";
inline constexpr const char* kTesselChunkMeta = "kTesselChunkMeta";
inline constexpr const char* kTesselChunkInfo = "kTesselChunkInfo";
inline constexpr const char* kTesselDlCode = "kTesselDlCode";
inline constexpr const char* kTesselUpFilePath = "kTesselUpFilePath";
inline constexpr const char* kTesselUpTransaction = "kTesselUpTransaction";
inline constexpr const char* kTesselUpChunk = "kTesselUpChunk";
inline constexpr const char* kTesselDlFile = "kTesselDlFile";
inline constexpr const char* kTesselDlImage = "kTesselDlImage";
inline constexpr const char* kTesselDlChunk = "kTesselDlChunk";
inline constexpr const char* kTesselFileHead = "kTesselFileHead";
inline constexpr const char* kTesselChunkHead = "kTesselChunkHead";
inline constexpr const char* kTesselDlPackage = "kTesselDlPackage";
inline constexpr const char* kTesselStreamContent = "kTesselStreamContent";
inline constexpr const char* kTesselStreamTask = "kTesselStreamTask";

// Posted (no sender, user info {"flags": reachability flags}) when the API
// host's reachability changes; every client watches it from any sender.
inline constexpr const char* kTesselApiHostReachabilityChanged = "com.verdix.t.tessel.ApiHostReachabilityChanged";
// The reachable bit of the flags.
inline constexpr std::uint32_t kTesselReachabilityFlagReachable = 2;
