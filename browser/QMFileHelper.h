// QMFileHelper: which icon shows a cloud entry, and whether an entry is, or
// lies inside, a shared folder.
//
// Icons are named images "icon_file_type_<word>_<40·n>" of the browser's
// resources, n being the icon size (1 in lists, 4 in the preview and the
// transfer cells):
//   - a folder: "folder_shared" when its share id is not "0", else
//     "folder_picture" for the photo backup folder "导入的照片", else "folder";
//   - a file: the image of its lower-case extension when the resources hold
//     one, else the image of its open type's word (QMFile::getOpenType:
//     "apk", "music", "zip", "doc", "exe", "pdf", "png", "ppt", "psd", "txt",
//     "video", "html", "excel"; an unknown type has no word), else a drawn
//     icon: the base image "icon_file_type_custom_<40·n>" with the upper-case
//     extension written over it in white, drawn once per extension and size
//     and kept in a memory cache (emptied under memory pressure) under
//     "<EXT>_<40·n>".
// Shared type (`sharedTypeOfFile`): 1 a shared folder (open type 17); 0 an
// entry without a path or directly under "/"; otherwise, when the stored
// entry of its parent path has shared type 1 or 2 (by the same rules,
// walking up the stored parents), 2 for a folder and 3 for a file; else 0
// (a parent that is not stored gives 0).
//
// Threads: main thread (the stored parents are read through the record
// layer, the cache is thread-safe). Ownership: `sharedInstance` lives for
// the process; images are shared. Failure: a missing base image draws
// nothing and answers nothing.
#pragma once

#include <memory>
#include <string>

#include "platform/image/image.h"
#include "platform/ui/memory_cache.h"
#include "transfer/Services/QMFileService/QMFile.h"

inline constexpr const char* kQMPhotoBackupFolderName = "导入的照片";
inline constexpr const char* kQMCustomFileTypeIconCacheName = "custom_file_type_icon_image";

enum QMFileSharedType : int {
  QMFileSharedTypeNone = 0,
  QMFileSharedTypeSharedFolder = 1,
  QMFileSharedTypeFolderInShared = 2,
  QMFileSharedTypeFileInShared = 3,
};

class QMFileHelper {
 public:
  static QMFileHelper& sharedInstance();

  int sharedTypeOfFile(const QMFile& file) const;

  static platform::ImagePtr iconImageWithFile(const QMFile& file) { return iconImageWithFile(file, 1); }
  static platform::ImagePtr iconImageWithFile(const QMFile& file, int size);
  static platform::ImagePtr iconImageWithFileName(const std::string& fileName, int size);
  // `extension` as given (callers pass it upper-cased).
  static platform::ImagePtr customFileTypeImageWithExtension(const std::string& extension, int size);

  // The drawn icons, by "<EXT>_<40·n>".
  static platform::MemoryCache<std::string, platform::ImagePtr>& customIconCache();

 private:
  QMFileHelper() = default;
};
