// The saved-from-cloud set: the asset URLs of the photos the application
// itself wrote into the photo library (a stored photo saved to the camera
// roll), which the camera-roll scan never backs up. It is kept as a keyed
// archive of a list of URL texts, "downloadedPhotoHashes.txt" in the signed-in
// user's data folder.
//
// `savedPhotosHashSet` reads the file; a missing file, or one that does not
// read as such an archive, gives an empty set.
// `_resultBlockOfAddingToAlbum` makes the completion that a save into the
// photo library hands to the library's write: with an error only `failure`
// is called (when given); otherwise the written asset's URL is added to the
// set (the file replaced atomically), then the asset is added to the album
// `albumName` of `library` and `completion` or `failure` answers that.
//
// Threads: any; updates of the file are serialised within the process.
// Ownership: the completion holds the library. Failure: without a signed-in
// user or when the file cannot be written, the URL is not remembered (logged)
// and the album step still runs.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "platform/core/error.h"
#include "platform/photos/asset_library.h"

inline constexpr const char* kSavedPhotosHashFileName = "downloadedPhotoHashes.txt";

std::set<std::string> savedPhotosHashSet();

platform::ALAssetsLibrary::WriteCompletion _resultBlockOfAddingToAlbum(
    std::shared_ptr<platform::ALAssetsLibrary> library, const std::string& albumName, std::function<void()> completion,
    std::function<void(const platform::Error&)> failure);
