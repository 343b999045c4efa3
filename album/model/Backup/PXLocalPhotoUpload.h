// The upload side of a camera-roll photo record (`PXLocalPhoto`): the upload
// task of one photo, and the removal of the share uploads left over.
//
// `buildUploadTaskWithSource` makes a new, unsaved task through the engine's
// `taskForLocalPath`: the photo's id (its asset URL text) as the local path;
// the file name "<yyyyMMdd_HHmmss of the photo's time in the device's time
// zone>_<the asset's file name>"; the backup folder of the signed-in user's
// backup manager ("/导入的照片" when there is none); the given source and the
// photo's fast hash. The task keeps the engine's default priority (1). One
// date formatter is made on first use and kept for the process.
//
// `cancelAllRemainingShareTasks` removes, through the process's upload
// engine (or the one given), every task group of the share source (4).
//
// Threads: any. Ownership: the task is the caller's. Failure: a photo
// without a file name gets "<time>_" as its name; the removal logs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class PXLocalPhoto;
class QMUploadManager;
class QMUploadTask;

// The task's file name of a photo: "yyyyMMdd_HHmmss" (device zone), "_", the
// asset's file name.
std::string uploadFileNameOfLocalPhoto(const PXLocalPhoto& photo);

std::shared_ptr<QMUploadTask> buildUploadTaskWithSource(const PXLocalPhoto& photo, std::int32_t source);
// The same into a backup folder the caller already read.
std::shared_ptr<QMUploadTask> buildUploadTaskWithSource(const PXLocalPhoto& photo, std::int32_t source,
                                                        const std::string& backupFolder);
// The same with the photo's file name made already (`uploadFileNameOfLocalPhoto`).
std::shared_ptr<QMUploadTask> buildUploadTaskWithSource(const PXLocalPhoto& photo, std::int32_t source,
                                                        const std::string& backupFolder, const std::string& fileName);

void cancelAllRemainingShareTasks(const std::shared_ptr<QMUploadManager>& engine = nullptr);
