/*
 * Maps a file name to a type code by looking up its lower-cased extension in four fixed sets, one
 * per type. The sets are built once, in the single shared instance, and are only read after that.
 */
#include "service/Utils/FileTypeDetector.h"

#include <algorithm>
#include <cctype>

FileTypeDetector::FileTypeDetector()
    : documentExtensions_{"rtf", "text", "txt", "key",  "numbers", "pages", "doc", "docx",
                          "ppt", "pptx", "xls", "xlsx", "htm",     "html",  "pdf", "log"},
      musicExtensions_{"mp3", "aac", "m4a", "m4r", "caf", "aiff", "wav"},
      videoExtensions_{"mov", "mp4", "m4v"},
      imageExtensions_{"jpg", "jpeg", "png", "gif", "bmp", "tiff", "tif"} {}

FileTypeDetector& FileTypeDetector::sharedInstance() {
  // The instance is never deleted, so references to it stay valid until the process ends.
  static FileTypeDetector* detector = new FileTypeDetector();  // made once, read-only after
  return *detector;
}

int FileTypeDetector::typeForFileName(std::string_view fileName) const {
  // The extension: the text after the last "." of the last path component.
  std::string_view name = fileName;
  if (auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  auto dot = name.rfind('.');
  // A name with no "." or only a leading one, such as ".profile", has no extension; "trailing."
  // passes this check but gives an empty extension, which no set holds.
  if (dot == std::string_view::npos || dot == 0) return Other;
  std::string ext(name.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  // Walks codes 0 to 3 in order, so it relies on Document through Image being contiguous.
  for (int type = Document; type <= Image; ++type) {
    if (extensionsForFileType(type).count(ext)) return type;
  }
  return Other;
}

const std::set<std::string>& FileTypeDetector::extensionsForFileType(int type) const {
  // Unknown codes get this static empty set, so the returned reference stays valid.
  static const std::set<std::string> none;
  switch (type) {
    case Document:
      return documentExtensions_;
    case Music:
      return musicExtensions_;
    case Video:
      return videoExtensions_;
    case Image:
      return imageExtensions_;
    default:
      return none;
  }
}
