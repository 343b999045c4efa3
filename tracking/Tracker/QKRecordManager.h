// QKRecordManager: the usage tracker's package store, the keyed file
// ".QKSystemConfig"/"QKPackage" (tracking/Store/QKPersistentFile.h) that maps
// package keys to package bytes (QKTraceWritter.h), and the batches the
// uploader takes from it (QKDataUploader.h).
//
// Package key: "Res_<level>_<seconds since 1970>_<32-bit random number as a
// signed decimal>", and "_delay" after it for the delay writer's packages;
// the level is clamped to 0..9. Keys sort as text, so the level decides the
// order first. Levels in use: 5 (a full buffer, a session change, a normal
// upload, the first flush at engine stop), 7 (a forced upload), 8 (the
// second flush at engine stop), 9 (an urgent upload).
//
//   - `saveRecordPackage`: stores the bytes under a new key and commits the
//     file; answers the key, or nothing for empty bytes or a failed commit
//     (the bytes then stay in memory until the next commit writes them).
//   - `package`: the one package under a key, or nothing.
//   - `nextPackedPackage(window)`: the next batch, walking the keys in
//     descending order: in delay mode (the variables' `mIsDelay`) keys
//     ending in "delay" are skipped; the first key holding "_9_" or "_8_"
//     fixes that level, and the batch then stops before a key of another
//     level, after one level-9 package or after six level-8 packages; values
//     that are not non-empty bytes are skipped; the batch stops before the
//     package that would bring it to the window or beyond. A batch without
//     bytes gives the first usable package alone (so a package larger than
//     the window still goes out); nothing when the store has no keys.
//   - `releaseRecordPackage`: removes the batch's keys and commits.
//   - `clear`: empties the store and commits; answers whether the commit
//     succeeded.
//   - Cleaning, at pre-start and, when the last count is over 262,144 bytes,
//     on the way to the background: count the packages' bytes; when over
//     262,144, walk the keys ascending and remove those of levels 1 to 5
//     until a quarter of the package count has gone (the allowance is below
//     1); when none was removable, empty the store.
//
// Threads: every call from any thread, serialised on the process-wide lock
// "opt_lock"; the file locks itself too.
// Ownership: the protocol owns the store; writers and the uploader share it.
// Failure: a file that cannot be written leaves the store working in memory
// (commits answer false); values that are not bytes are skipped.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"
#include "tracking/Store/QKPersistentFile.h"
#include "tracking/Tracker/QKModule.h"

// A batch: the bytes to send and the keys of the packages in it, in order.
class QKPackedPackageResult {
 public:
  const platform::Bytes& mData() const { return data_; }
  void appendData(const platform::Bytes& data) { data_.insert(data_.end(), data.begin(), data.end()); }
  const std::vector<std::string>& mHandles() const { return handles_; }
  // Empty keys are ignored.
  void addHandle(const std::string& key) {
    if (!key.empty()) handles_.push_back(key);
  }

 private:
  platform::Bytes data_;
  std::vector<std::string> handles_;
};

class QKRecordManager : public QKRuntimeModule {
 public:
  static constexpr std::int64_t kCleanThreshold = 262144;
  static constexpr std::size_t kMaxLevel9Batch = 1;
  static constexpr std::size_t kMaxLevel8Batch = 6;

  QKRecordManager();

  std::optional<std::string> saveRecordPackage(int level, const platform::Bytes& data, bool delay);
  std::shared_ptr<QKPackedPackageResult> package(const std::string& key) const;
  std::shared_ptr<QKPackedPackageResult> nextPackedPackage(std::int32_t window) const;
  bool releaseRecordPackage(const std::shared_ptr<QKPackedPackageResult>& result);
  bool saveData();
  bool clear();

  static bool isPackageLevelEqual(std::string_view key, std::string_view expect);
  static std::string generateKey(int level, bool delay);

  void checkTotalPackageSize();
  void checkAndcleanRecordPackages();
  std::int64_t mTotalPackageSize() const;
  std::uint64_t mPackageCount() const;

 protected:
  void onPreStart() override;
  void onSwitchBackground() override;

 private:
  bool delayMode() const;

  const std::shared_ptr<QKPersistentFile> file_;
  std::int64_t totalPackageSize_ = 0;  // under "opt_lock"
  std::uint64_t packageCount_ = 0;     // under "opt_lock"
};
