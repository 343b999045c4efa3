// The trackers' stores in use, all in the hidden folder ".QKSystemConfig" of
// the documents folder, and the keys they hold.
//
// | file                 | kept by                                   | keys |
// |----------------------|-------------------------------------------|------|
// | "Zerph"              | the device-id library (keyed store) and   | "c": the packed device id (bytes); |
// |                      | the usage tracker's device store (keyed   | "a": the tracker's own device id   |
// |                      | store, always syncing); one keychain item | (UTF-8 bytes)                      |
// | "K_" + app key       | the usage tracker's common store (keyed)  | "DSC" launch count (number), "IDX" trace sequence index, "uid" user id, "NK" long-login nick |
// | "QKMCLog"            | the mini tracker's log cache (file)       | cache key to cached line |
// | "QKMCConfCache"      | the mini tracker's online configuration   | entry name to archived entry |
// | "QKConfCache",       | the usage tracker's online and trace      | configuration name to archived entry |
// | "QKTraceConfCache"   | configuration (file)                      | |
// | "QKPackage"          | the usage tracker's package store (file)  | package key to package bytes |
//
// The keyed stores (QKPersistentConf.h) on "Zerph" share the one process-wide
// lock named by `kQKReadWriteLock`.
#pragma once

#include <string>
#include <string_view>

inline constexpr const char* kQKSystemConfigFolder = ".QKSystemConfig";
inline constexpr const char* kQKReadWriteLock = "S_READ_WRITE_LOCK";

inline constexpr const char* kQKDeviceStoreIdentifier = "Zerph";
inline constexpr const char* kQKDeviceStorePackedIdKey = "c";
inline constexpr const char* kQKDeviceStoreTrackerIdKey = "a";

inline constexpr const char* kQKCommonStoreLaunchCountKey = "DSC";
inline constexpr const char* kQKCommonStoreTraceIndexKey = "IDX";
inline constexpr const char* kQKCommonStoreUserIdKey = "uid";
inline constexpr const char* kQKCommonStoreNickKey = "NK";

inline constexpr const char* kQKMCLogCacheFile = "QKMCLog";
inline constexpr const char* kQKMCConfCacheFile = "QKMCConfCache";
inline constexpr const char* kQKConfCacheFile = "QKConfCache";
inline constexpr const char* kQKTraceConfCacheFile = "QKTraceConfCache";
inline constexpr const char* kQKPackageFile = "QKPackage";

// "K_" followed by the app key: the common store's identifier.
inline std::string QKCommonStoreIdentifier(std::string_view appKey) { return "K_" + std::string(appKey); }
