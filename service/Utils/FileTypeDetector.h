// FileTypeDetector: sorts file names into documents (0), audio (1), video (2),
// images (3) and everything else (4) by their extension, case-insensitively.
//
// Threads: read-only after it is made; any thread. Failure: none.
#pragma once

#include <set>
#include <string>
#include <string_view>

class FileTypeDetector {
 public:
  enum FileType : int { Document = 0, Music = 1, Video = 2, Image = 3, Other = 4 };

  static FileTypeDetector& sharedInstance();
  FileTypeDetector(const FileTypeDetector&) = delete;
  FileTypeDetector& operator=(const FileTypeDetector&) = delete;

  // The type code of the name's extension (lower-cased); 4 when none matches.
  int typeForFileName(std::string_view fileName) const;
  // The lower-case extensions of a type code; empty for any other code.
  const std::set<std::string>& extensionsForFileType(int type) const;

  const std::set<std::string>& documentExtensions() const { return documentExtensions_; }
  const std::set<std::string>& musicExtensions() const { return musicExtensions_; }
  const std::set<std::string>& videoExtensions() const { return videoExtensions_; }
  const std::set<std::string>& imageExtensions() const { return imageExtensions_; }

 private:
  FileTypeDetector();
  std::set<std::string> documentExtensions_, musicExtensions_, videoExtensions_, imageExtensions_;
};
