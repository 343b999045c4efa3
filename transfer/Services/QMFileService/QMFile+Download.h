// A listed file's download: its download task (the association), whether
// the file is on the device, where, and the named link that lets other
// applications and the document viewer open it under its own name.
//
// The association is looked up in order: the extra-info cache by the entry's
// path key; the retained folder's map by parent key and name; the database
// by storage id, gcid and remote path, whose answer (also "none") is then
// remembered under the entry's path key. Every function takes the cache of
// the shared file service unless given one.
//
// Threads: the main thread (the file browser's); the cache itself is
// thread-safe and the database lookups (also of the upload tasks, for
// `assertUrl`) run on the record layer's queue.
// Failure: lookups answer nothing; the link answers nothing (and logs) when
// it cannot be made, when the stored file is missing, or when the entry's
// name cannot name a local file.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "transfer/Services/QMFileService/QMFile.h"
#include "transfer/Services/QMFileService/QMFileExtraInfoCache.h"
#include "transfer/Services/QMFileService/QMFileService.h"

inline QMFileExtraInfoCache& sharedExtraInfoCache() { return QMFileService::sharedService()->extraInfoCache(); }

// The memory cache's answer, else the retained folder's.
QMDownloadTaskLookup associatedDownloadTaskInCache(const QMFile& file,
                                                   QMFileExtraInfoCache& cache = sharedExtraInfoCache());
// The database's answer, remembered in the cache (also a "none").
std::shared_ptr<QMDownloadTask> associatedDownloadTaskInDb(const QMFile& file,
                                                           QMFileExtraInfoCache& cache = sharedExtraInfoCache());
// The cache's answer, else the database's.
std::shared_ptr<QMDownloadTask> associatedDownloadTask(const QMFile& file,
                                                       QMFileExtraInfoCache& cache = sharedExtraInfoCache());
// Whether a download task is associated with the entry (in any state).
bool hasAddedToDownload(const QMFile& file, QMFileExtraInfoCache& cache = sharedExtraInfoCache());
// The local path (URL text) of the first upload task of the same content:
// its gcid and storage id both equal the entry's; nothing when the entry
// lacks either or no upload task matches.
std::optional<std::string> assertUrl(const QMFile& file);
// The associated task is completed, or the file's cached copy exists
// (QMFile::storeCachePath).
bool isDownloaded(const QMFile& file, QMFileExtraInfoCache& cache = sharedExtraInfoCache());
// Nothing unless downloaded; the completed task's local path, else the
// cached copy's.
std::optional<std::string> storePath(const QMFile& file, QMFileExtraInfoCache& cache = sharedExtraInfoCache());
// "<caches>/Links/<id>/<name>": a folder per stored file (the id is the
// storage id, else the gcid) holding a link under the last component of the
// entry's name, so that two files of one name never share a link. Nothing
// when the name is no safe file name (CommonUtil::isSafeFileName) or the id
// is missing or no safe path component.

std::optional<std::string> docLocation(const QMFile& file);
// A hard link at `docLocation` to the stored file (an earlier link replaced),
// and its path; nothing when the file is not downloaded or no link was made.
std::optional<std::string> createDocumentLink(const QMFile& file, QMFileExtraInfoCache& cache = sharedExtraInfoCache());
// Removes whatever is at `docLocation`, then its folder when empty; a
// failure is logged.
void removeDocumentLink(const QMFile& file);
