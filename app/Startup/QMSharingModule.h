// QMSharingModule: what the screens below the sharing screens reach of them,
// as a narrow interface: the share flow started from any screen
// (`shareObject`, with the source type: 0 display photos, 1 an album, 2 one
// cloud file; and the image size code of the asset caches), and the
// progress view that downloads one cloud file before it is used (the
// download queued through the transfer facade and announced with
// "UIQMFileDidEnqueueDownload"; its completion hears success, a cancel by the
// person, and the download task).
//
// `photoShareURLForKey`: the link of a photo or album share key on the share
// page host (the album menu's copy link). `tvBindedListForAlbum`: the list of
// the bound TV boxes made for an album, for the caller to push. Without a
// sharing module, or before it answers them, both log a line and answer
// nothing.
//
// The TV boxes of the album picker (`unBindTV`, `renameTV`: the box
// unbound, or renamed to the name as given, at the service and in the stored
// records; the completion on the main thread with the outcome). A module
// without them logs a line and answers failure (error code 0) at once.
//
// The share-folder screen (`shareFolder`: the folder to share and the path
// of the folder holding it, presented over the screen): the sharing
// module's invitation screen; the base class's is a no-op with a log line.
//
// The sharing subsystem installs its module in its registering call; until
// then `shared()` answers nothing, and `sharedOrLog` writes a log line.
//
// Threads: main thread only; the slot itself is guarded.
// Ownership: the slot holds the installed module; the progress view belongs
// to the view it is added to; its completion runs once.
// Failure: none; a missing module is logged by `sharedOrLog`.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/error.h"
#include "transfer/Services/QMDownloadManager/QMDownloadTask.h"
#include "transfer/Services/QMFileService/QMFile.h"

namespace platform {
class View;
class ViewController;
}  // namespace platform

class PXPhoto;
class QMAlbum;
class QMTV;

inline constexpr int kQMShareSourcePhotos = 0;
inline constexpr int kQMShareSourceAlbum = 1;
inline constexpr int kQMShareSourceFile = 2;

// What is shared: the field of the source type is set.
struct QMShareObject {
  std::vector<std::shared_ptr<PXPhoto>> photos;
  std::shared_ptr<QMAlbum> album;
  std::shared_ptr<QMFile> file;
};

class QMSharingModule {
 public:
  // (the view, success, cancelled by the person, the download task or none)
  using DownloadCompletion = std::function<void(platform::View& view, bool success, bool cancelled,
                                                const std::shared_ptr<QMDownloadTask>& task)>;

  virtual ~QMSharingModule() = default;

  virtual void shareObject(platform::ViewController& controller, const QMShareObject& object, int sourceType,
                           int assetSize) = 0;
  virtual void shareFolder(platform::ViewController& controller, const std::shared_ptr<QMFile>& file,
                           const std::string& path);
  virtual std::shared_ptr<platform::View> progressLoadingViewForDownload(const std::shared_ptr<QMFile>& file,
                                                                          DownloadCompletion completion) = 0;
  virtual std::string photoShareURLForKey(const std::string& shareKey);
  virtual std::shared_ptr<platform::ViewController> tvBindedListForAlbum(const std::shared_ptr<QMAlbum>& album);

  using TVCompletion = std::function<void(bool success, const platform::OptionalError& error)>;
  virtual void unBindTV(const std::shared_ptr<QMTV>& tv, TVCompletion completion);
  virtual void renameTV(const std::shared_ptr<QMTV>& tv, const std::string& newName, TVCompletion completion);

  static std::shared_ptr<QMSharingModule> shared();
  static void install(std::shared_ptr<QMSharingModule> module);
  // `shared()`, or nothing with the log line "no sharing module installed: <call>".
  static std::shared_ptr<QMSharingModule> sharedOrLog(const char* call);
};
