/*
 * Picks the icon image for a cloud entry and works out whether an entry is, or lies inside, a
 * shared folder. The icon lookup for a file goes through three stages: a resource image named by
 * its lower-case extension, then one named by its open type's word, then a picture drawn over the
 * base "custom" image and cached by upper-case extension and pixel size. Folders skip the
 * extension stages and choose among three folder images by share id and name. The shared type is
 * found by recursing through stored parent entries until a shared folder is found or the walk ends
 * at "/" or at an unstored parent.
 */
#include "browser/QMFileHelper.h"

#include <map>

#include "platform/image/graphics_context.h"
#include "platform/image/named_images.h"
#include "platform/text/string_ops.h"
#include "platform/text/url.h"

using namespace platform;

namespace {

constexpr const char* kIconPrefix = "icon_file_type_";

// Size n becomes a pixel suffix of 40·n, so "zip" at size 4 gives "icon_file_type_zip_160".
std::string sizedName(const std::string& word, int size) {
  return std::string(kIconPrefix) + word + "_" + std::to_string(40 * size);
}

// The word of an open type; "" for a type without one.
std::string wordOfOpenType(int type) {
  // Several types share a word: 11 and 19 both give "video", and 14 and 15 both give "folder". A
  // type missing from the table gives "", and its name only matches if the resources hold an image
  // of that name.
  static const std::map<int, const char*> kWords = {
      {0, "apk"},   {1, "music"}, {2, "zip"},   {3, "doc"},   {4, "exe"},   {6, "pdf"},
      {7, "png"},   {8, "ppt"},   {9, "psd"},   {10, "txt"},  {11, "video"}, {19, "video"},
      {12, "html"}, {13, "excel"}, {14, "folder"}, {15, "folder"}, {16, "folder_picture"},
      {17, "folder_shared"}, {18, "folder_shared"},
  };
  auto it = kWords.find(type);
  return it == kWords.end() ? std::string() : it->second;
}

// The frame for the drawn extension grows with the size. Sizes 1 and 2 have their own frames;
// every other size, including 4, takes the largest.
Rect customTextRect(int size) {
  if (size == 1) return Rect::make(6, 21, 29, 15);
  if (size == 2) return Rect::make(12, 42, 56, 30);
  return Rect::make(24, 84, 112, 60);
}

// An absent share id or the id "0" counts as not shared.
bool isShared(const QMFile& file) { return file.shareId && *file.shareId != "0"; }

}  // namespace

QMFileHelper& QMFileHelper::sharedInstance() {
  static auto* helper = new QMFileHelper();  // lives for the process
  return *helper;
}

// The cache is keyed by "<EXT>_<40·n>", the same key that customFileTypeImageWithExtension builds
// before it looks up or stores an icon.
MemoryCache<std::string, ImagePtr>& QMFileHelper::customIconCache() {
  static auto* cache = new MemoryCache<std::string, ImagePtr>();  // lives for the process
  return *cache;
}

int QMFileHelper::sharedTypeOfFile(const QMFile& file) const {
  // Open type 17 marks a shared folder and ends the recursion whatever the parents are.
  if (file.getOpenType() == 17) return QMFileSharedTypeSharedFolder;
  if (file.fileName.empty() || file.parentPath.empty() || file.parentPath == "/") return QMFileSharedTypeNone;
  // Each level looks up the stored entry for its parent path and recurses. The walk stops at an
  // unstored parent, at an entry directly under "/", or at a shared folder.
  auto parent = QMFile::fileWithPath(file.parentPath);
  if (!parent || !parent->isSaved()) return QMFileSharedTypeNone;
  const int parentType = sharedTypeOfFile(*parent);
  // A folder passes sharing down only when it is a shared folder or a folder inside one; a
  // file-in-share parent (3) does not.
  if (parentType != QMFileSharedTypeSharedFolder && parentType != QMFileSharedTypeFolderInShared)
    return QMFileSharedTypeNone;
  return file.isDir() ? QMFileSharedTypeFolderInShared : QMFileSharedTypeFileInShared;
}

ImagePtr QMFileHelper::iconImageWithFile(const QMFile& file, int size) {
  // Files are judged by name alone; folders never reach the extension stages.
  if (!file.isDir()) return iconImageWithFileName(file.fileName, size);
  // The share id is checked before the name, so the photo backup folder with a nonzero share id
  // shows the shared image.
  const char* word = isShared(file) ? "folder_shared"
                     : file.fileName == kQMPhotoBackupFolderName ? "folder_picture"
                                                                 : "folder";
  return imageNamed(sizedName(word, size));
}

ImagePtr QMFileHelper::iconImageWithFileName(const std::string& fileName, int size) {
  // For "song.MP3" this gives "mp3" for the first lookup, while the drawn fallback below gets
  // "MP3".
  const std::string extension = lowercaseString(pathExtension(fileName));
  if (!extension.empty()) {
    if (auto image = imageNamed(sizedName(extension, size))) return image;
  }
  // This stage runs even when the extension is empty, looking up whatever word the open type of ""
  // maps to.
  if (auto image = imageNamed(sizedName(wordOfOpenType(QMFile::getOpenType(extension)), size))) return image;
  return customFileTypeImageWithExtension(uppercaseString(extension), size);
}

ImagePtr QMFileHelper::customFileTypeImageWithExtension(const std::string& extension, int size) {
  // For example, "KEY" at size 2 gives the key "KEY_80".
  const std::string key = extension + "_" + std::to_string(40 * size);
  if (auto cached = customIconCache().objectForKey(key)) return *cached;
  auto base = imageNamed(sizedName("custom", size));
  if (!base) return nullptr;
  // The context takes the base's size and scale, so the drawn icon matches the base pixel for
  // pixel.
  beginImageContextWithOptions(base->size(), false, base->scale());
  ImagePtr image;
  if (auto context = currentContext()) {
    context->drawImage(*base, Rect::make(0, 0, base->size().width, base->size().height));
    TextStyle style;
    style.fontName = "Arial-BoldMT";
    // The font scales with size, for example 24 points at size 2.
    style.fontSize = 12.0 * size;
    style.color = Color::whiteColor();
    // An empty extension draws only the base, but still yields a new image and a cache entry.
    if (!extension.empty()) context->drawText(extension, customTextRect(size), style);
    image = imageFromCurrentImageContext();
  }
  // The context is ended on both paths, including when no current context was available.
  endImageContext();
  if (!image) return nullptr;
  // The name records the base and the text, for example icon_file_type_custom_40 "XYZ"; the tests
  // read this back.
  image = image->withName(sizedName("custom", size) + " \"" + extension + "\"");
  customIconCache().setObject(image, key);
  return image;
}
