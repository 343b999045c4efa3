/*
 * Checks classification by extension for every type, in mixed case, plus names that must fall back
 * to 4, the size of each extension set, and that the shared instance is one object.
 */
#include "service/Utils/FileTypeDetector.h"

#include <gtest/gtest.h>

namespace {

TEST(FileTypeDetector, Table) {
  // "archive.tar.gz" gives 4 because only the last extension counts, and "dir.jpg/file" gives 4
  // because only the last path component is examined.
  struct Case {
    std::string_view name;
    int type;
  } cases[] = {
      {"photo.JPG", 3},    {"photo.jpeg", 3},   {"scan.TIF", 3},        {"a.zip", 4},      {"README", 4},
      {"song.Mp3", 1},     {"ring.m4r", 1},     {"movie.m4v", 2},       {"clip.MOV", 2},   {"doc.PDF", 0},
      {"notes.txt", 0},    {"sheet.xlsx", 0},   {"archive.tar.gz", 4},  {"dir.jpg/file", 4}, {"trailing.", 4},
  };
  auto& detector = FileTypeDetector::sharedInstance();
  for (const auto& c : cases) EXPECT_EQ(detector.typeForFileName(c.name), c.type) << c.name;
  EXPECT_EQ(detector.extensionsForFileType(0).size(), 16u);
  EXPECT_EQ(detector.extensionsForFileType(1).size(), 7u);
  EXPECT_EQ(detector.extensionsForFileType(2).size(), 3u);
  EXPECT_EQ(detector.extensionsForFileType(3).size(), 7u);
  EXPECT_TRUE(detector.extensionsForFileType(4).empty());
  EXPECT_TRUE(detector.extensionsForFileType(-1).empty());
  EXPECT_EQ(&FileTypeDetector::sharedInstance(), &detector);
}

}  // namespace
