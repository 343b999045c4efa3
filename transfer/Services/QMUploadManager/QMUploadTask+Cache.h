// The asset copies of upload tasks: a photo-library task's content kept by
// its content id under the caches folder, with a small preview for photos,
// and the image steps the preview is made with.
//
// Places (gcid: the task's content id, hexadecimal):
//   copy     <caches>/<first two>/<last two characters>/<gcid>/<gcid>
//   preview  <caches>/<first two>/<last two characters>/<gcid>/<gcid><n>
// The photo's preview (n = 5) is a JPEG (quality 0.7) of the full picture
// turned upright as the asset's orientation shows it, 160 points on its
// shorter side. Nothing on the upload's success path makes these copies
// (QMUploadTask::copyToCache keeps none for asset tasks); whoever wants them
// calls `copyAssetToCache`.
//
// Threads: `copyAssetToCache` from any thread; the copy runs on the
// concurrent queue "com.plimbo.copyToCacheQueue", several at once. The other
// functions run on the calling thread; the image steps have no state.
// Ownership: a queued copy holds its task until it ran.
// Failure: no copy is made without an asset or without a usable content id
// ("../x" names no place), and none over an existing copy; a representation
// that is not read whole is not written (logged); a preview is made only
// from bytes that decode as a picture (else logged); write failures are
// logged. The image steps answer nothing for missing images, targets that
// are not positive, or pictures too large to draw.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/core/dispatch.h"
#include "platform/image/geometry.h"
#include "platform/image/image.h"
#include "transfer/Services/QMUploadManager/QMUploadTask.h"

// The photo or video copy of a task with an asset, queued on the copy
// queue; nothing without an asset.
void copyAssetToCache(const std::shared_ptr<QMUploadTask>& task);
// The copies themselves, on the calling thread.
void copyPhotoToCache(QMUploadTask& task);
void copyVideoToCache(QMUploadTask& task);
const platform::DispatchQueuePtr& copyToCacheQueue();
// The preview path of size `size`; nothing for a gcid that is not a content
// id (hexadecimal, more than 3 characters).
std::optional<std::string> getStorePathWithGcid(const std::string& gcid, int size);
// The image drawn at scale 1, upright, so that it covers `size`: its sides
// divided by h / th when w / h > tw / th, else by w / tw (a square target
// gives its side to the shorter side).
platform::ImagePtr reSizeImage(const platform::ImagePtr& image, platform::Size size);
// The image itself when it is shown as stored (orientation up); otherwise
// its pixels turned and mirrored to stand as shown, in an image of its shown
// size at scale 1, orientation up. `orientation` is not consulted: the
// image's own is.
platform::ImagePtr fixRotationWithImage(const platform::ImagePtr& image, platform::ImageOrientation orientation);
