// Sets of texts kept as keyed archives (the archive of a list of texts) in
// the signed-in user's data folder: the camera-roll scan's "backupinfo.txt"
// and the saved-from-cloud set "downloadedPhotoHashes.txt".
//
// Threads: any; callers serialise their own updates of one file.
// Failure: no signed-in user or no data folder gives no path; a missing file
// or one that does not read as such an archive gives an empty set (items
// that are not texts are skipped); a write that fails answers false with the
// error, leaving the file as it was (written atomically).
#pragma once

#include <optional>
#include <set>
#include <string>

#include "platform/core/error.h"

// "<the user's data folder>/<name>", the folder made when missing.
std::optional<std::string> userDataFilePath(const std::string& name);
std::set<std::string> readTextSetArchive(const std::string& path);
bool writeTextSetArchive(const std::string& path, const std::set<std::string>& texts,
                         platform::OptionalError* error = nullptr);
