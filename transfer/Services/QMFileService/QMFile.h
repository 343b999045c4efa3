// QMFile and QMFileCacheInfo: the listing cache, rows of the signed-in
// user's database (tables "QMFile" and "QMFileCacheInfo", made by QMDBManager).
//
// A QMFile is one entry (file or folder) of the user's remote tree as the
// client knows it: the folder listing stores every page the server returns as
// QMFile rows of that folder, the search and the listing parsers make them,
// the file actions and the download queue take them as the description of a
// remote file. A QMFileCacheInfo is the bookkeeping of one listed folder: its
// server stamp as of the stored first page, whether its last page is stored,
// and when it was last asked for (the 30-day expiry). Both are keyed by the
// path key of their path (CommonUtil::getKeyWithPath); a folder's rows carry
// the folder's key as `parentPathHash`.
//
// Entries made by a parser are new, unsaved records; `nodeId` and
// `parentNodeId` live on the object only (entries read back from the database
// have none). Names, paths and ids come from the server: they become parts of
// a local path only after the checks of CommonUtil (`storeCachePath` checks
// the storage id; `hasSafeFileName` tells callers that want to use the name,
// such as the download queue, whether they may).
//
// Threads: the class operations may be called from any thread (each
// statement runs on the record layer's database queue). A record object is
// not locked: who shares one must not change it from two threads at once.
// Failure: lookups answer empty results or new unsaved records; deletions
// answer false when a statement failed (logged by the record layer);
// `storeCachePath` answers nothing when there is no safe local path.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/record.h"
#include "transfer/Services/QMFileService/QMFetchResult.h"

class QMFile : public platform::RecordOf<QMFile> {
 public:
  std::string pathHash;        // path key of `path()`
  std::string parentPathHash;  // path key of `parentPath`
  std::string fileName;        // plain (decoded)
  std::string parentPath;
  std::optional<std::string> nodeId;        // as listed; not stored
  std::optional<std::string> parentNodeId;  // as listed; not stored
  std::optional<std::string> gcid;
  std::optional<std::string> tesselId;
  std::optional<std::string> fastHash;  // stored; set by nothing here
  std::int64_t serverOrder = 0;         // position in the server's order of the folder
  std::int32_t fileType = 0;            // 1 folder, 0 file
  std::uint64_t fileSize = 0;
  std::int64_t uploadDate = 0;      // seconds since 1970
  std::int64_t lastModifyDate = 0;  // seconds since 1970
  std::optional<std::string> shareId;  // "0": not shared
  std::int64_t hostId = 0;             // index in the user's download server list
  std::optional<std::string> extPhotoId;
  bool uploaded = false;  // false only for placeholders of files still uploading

  static platform::RecordSchema describeRecord();

  // --- class operations ---
  // The rows of the folder with key `parentPathHash`, by server order, the
  // range's page of them ("parentPathHash = ? ORDER BY serverOrder ASC LIMIT ? OFFSET ?").
  static std::shared_ptr<QMFetchResult> fetchFilesFromDBWithParentPathHash(const std::string& parentPathHash,
                                                                          QMFetchRange range);
  // The same by parent path.
  static std::shared_ptr<QMFetchResult> fetchFilesFromDBWithParentPath(const std::string& parentPath,
                                                                      QMFetchRange range);
  // An entry with every field empty: the root of the tree for screens.
  static std::shared_ptr<QMFile> rootFile();
  // The stored entry of the path, else a new unsaved one carrying only its key.
  static std::shared_ptr<QMFile> fileWithPath(const std::string& path);
  // Deletes the entries' rows and, for folders, the rows of everything below
  // them (parent path equal to the folder's path or beginning with it and
  // "/"), in one statement. True when nothing failed.
  static bool deleteFiles(const std::vector<std::shared_ptr<QMFile>>& files);
  // The open type of a file with this (lower-case) extension.
  static int getOpenType(const std::string& extension);

  // --- derived values ---
  // `parentPath` and `fileName` joined by one "/".
  std::string path() const;
  bool isDir() const { return fileType == 1; }
  bool isImage() const;
  // 14 a folder, 17 a shared folder (also without a share id), else the
  // open type of the file's extension.
  int getOpenType() const;
  // Files only: "yyyy-MM-dd HH:mm:ss  <size>" (local time, sizes as 1023B,
  // 2K, 5.0M, 1.50G).
  std::optional<std::string> metaInfo() const;
  // <library>/Caches/fileCache/<first two characters of the id>/<id>, the id
  // being `tesselId`, else `gcid` when there is no `tesselId`; the
  // two-character folder is made. Nothing when the id is shorter than two
  // characters, or the id or its first two characters are no safe path
  // component (CommonUtil::isSafePathComponent).
  std::optional<std::string> storeCachePath() const;
  // The name may be one component of a local path (CommonUtil::isSafeFileName).
  bool hasSafeFileName() const;
};

class QMFileCacheInfo : public platform::RecordOf<QMFileCacheInfo> {
 public:
  std::string pathHash;
  std::optional<std::string> path;
  std::int64_t lastAccessDate = 0;  // whole seconds since 1970 of the last listing request
  std::string cacheStamp = "0";     // the server's stamp of the stored first page; "0": none
  bool hasFullCached = false;       // the folder's last page is stored
  std::uint64_t cachedCount = 0;    // 0 after a clearing; nothing else writes it

  static platform::RecordSchema describeRecord();

  // The folder's record, made when missing; a record without a path gets
  // `path` and is saved at once.
  static std::shared_ptr<QMFileCacheInfo> cacheInfoWithPath(const std::string& path, const std::string& pathHash);
};

// `folder` and `name` joined by one "/" (none doubled; an empty part is left out).
std::string QMFileJoinPath(const std::string& folder, const std::string& name);
// The local path, relative to a folder of local copies, of a file with this
// storage or content id: the id's first two characters, "/" and the id
// ("ab/ab12"). Nothing when the id is shorter than two characters or the id
// or its first two characters are no safe path component
// (CommonUtil::isSafePathComponent): the id comes from the server.
std::optional<std::string> QMFileIdPath(const std::string& id);
