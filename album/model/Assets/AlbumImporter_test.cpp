// The development importer: ".JPG" files of a folder go into the saved
// photos one by one; other names are skipped; an empty folder is reported.
#include "album/model/Assets/AlbumImporter.h"

#include "album/model/test_support.h"
#include "platform/core/log.h"
#include "platform/foundation/file_system.h"
#include "platform/foundation/file_util.h"
#include "platform/photos/test_support.h"

namespace {

class AlbumImporterTest : public albumtest::AlbumModelTest {};

TEST_F(AlbumImporterTest, OnlyUpperCaseJpgFilesAreSavedAndCounted) {
  const std::string folder = root_->path() + "/import";
  platform::fileSystem().makeFolder(folder);
  photostest::writePlainFile(folder + "/a.JPG", photostest::jpegImage(8, 6));
  photostest::writePlainFile(folder + "/b.jpg", photostest::jpegImage(8, 6));  // lower case: skipped
  photostest::writePlainFile(folder + "/c.JPG", platform::Bytes{'n', 'o', 't'});   // not a picture
  photostest::writePlainFile(folder + "/d.txt", platform::Bytes{'x'});
  platform::LogCapture logs;
  AlbumImporter::initWithSourceFolder(folder)->performImport();
  ASSERT_TRUE(platform::MainLoop::shared().runUntil(
      [&] { return logs.contains("image[2] Save"); }, 20));
  EXPECT_TRUE(logs.contains("image[1] Saved"));
  EXPECT_TRUE(logs.contains("image[2] Save Failed"));
  EXPECT_FALSE(logs.contains("image[3]"));

  AlbumImporter::initWithSourceFolder(root_->path() + "/missing")->performImport();
  EXPECT_TRUE(platform::MainLoop::shared().runUntil(
      [&] { return logs.contains("source folder is empty: " + root_->path() + "/missing"); }, 20));
}

}  // namespace
