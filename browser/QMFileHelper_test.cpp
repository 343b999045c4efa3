/*
 * Tests the helper inside the browser fixture. Icon choice is checked through image names for
 * files and folders. The drawn-icon cache is checked for reuse, for separate drawings per size,
 * and for emptying on a memory warning. Shared types are checked on a folder tree that a share
 * group makes shared and that real listings store, as sharedTypeOfFile needs its parents stored.
 */
#include "browser/QMFileHelper.h"

#include <gtest/gtest.h>

#include "browser/test_support.h"
#include "platform/ui/application.h"
#include "transfer/Services/QMFileService/QMFetchResult.h"
#include "transfer/Services/QMFileService/QMFileService.h"

namespace {

using namespace browsertest;

class QMFileHelperTest : public BrowserFixture {
 protected:
  static std::string nameOf(const platform::ImagePtr& image) {
    return image && image->name() ? *image->name() : std::string("<none>");
  }
  // Sets fileType 1 and the given share id; the folder cases expect this entry to take the folder
  // branch of iconImageWithFile.
  static std::shared_ptr<QMFile> folder(const std::string& name, const std::string& shareId) {
    auto f = entry("/" + name, "", "", 0);
    f->fileType = 1;
    f->shareId = shareId;
    return f;
  }
  // The first page of a folder, stored by the file service as a listing stores it.
  std::vector<std::shared_ptr<QMFile>> list(const std::string& path) {
    std::vector<std::shared_ptr<QMFile>> items;
    bool done = false;
    // Both the flag and the in-flight count are waited on, so the entries are stored before
    // sharedTypeOfFile looks their parents up.
    QMFileService::sharedService()->fetchFilesWithPath(
        path, {0, 50}, [&](const XRAPIResponsePtr&, bool, const platform::Value& data) {
          // A payload that is not a fetch result leaves the list empty but still ends the wait.
          if (auto result = data.object<QMFetchResult>()) items = result->items();
          done = true;
        });
    waitFor([&] { return done && QMFileService::sharedService()->listingsInFlight() == 0; }, "the listing of " + path);
    return items;
  }
};

TEST_F(QMFileHelperTest, IconsComeByExtensionThenByWordThenDrawn) {
  struct Case {
    const char* fileName;
    int size;
    const char* image;
  };
  // The comments mark which stage each case reaches. "photo.JPG" falls to its type's word, "png",
  // and "README" has no extension, so it gets the base drawn with empty text.
  const Case cases[] = {
      {"song.MP3", 1, "icon_file_type_mp3_40"},       // an image of its own extension
      {"clip.mp4", 4, "icon_file_type_mp4_160"},
      {"photo.JPG", 1, "icon_file_type_png_40"},      // no image for jpg: the word of its type
      {"archive.rar", 4, "icon_file_type_zip_160"},
      {"sheet.xlsx", 1, "icon_file_type_excel_40"},
      {"film.rmvb", 1, "icon_file_type_video_40"},
      {"notes.txt", 2, "icon_file_type_txt_80"},
      {"data.xyz", 1, "icon_file_type_custom_40 \"XYZ\""},  // no image, no word: drawn
      {"README", 4, "icon_file_type_custom_160 \"\""},      // no extension: the base alone
  };
  for (const Case& c : cases) {
    // Each failure is tagged with its file name.
    EXPECT_EQ(nameOf(QMFileHelper::iconImageWithFileName(c.fileName, c.size)), c.image) << c.fileName;
  }
  // Folders by share id and name.
  EXPECT_EQ(nameOf(QMFileHelper::iconImageWithFile(*folder("Docs", "0"))), "icon_file_type_folder_40");
  EXPECT_EQ(nameOf(QMFileHelper::iconImageWithFile(*folder(kQMPhotoBackupFolderName, "0"), 4)),
            "icon_file_type_folder_picture_160");
  // Share id "17" is nonzero, so the shared image wins over the photo-folder name.
  EXPECT_EQ(nameOf(QMFileHelper::iconImageWithFile(*folder(kQMPhotoBackupFolderName, "17"))),
            "icon_file_type_folder_shared_40");
}

TEST_F(QMFileHelperTest, ADrawnIconIsDrawnOnceOverTheBaseAndThenCached) {
  // The cache is emptied first, so the counts below start at zero whatever earlier tests drew.
  QMFileHelper::customIconCache().removeAllObjects();
  auto first = QMFileHelper::customFileTypeImageWithExtension("KEY", 2);
  ASSERT_TRUE(first);
  // Size 2 gives an 80×80 image, the size of the base "icon_file_type_custom_80".
  EXPECT_EQ(first->size(), (platform::Size{80, 80}));
  EXPECT_EQ(QMFileHelper::customIconCache().count(), 1u);
  // The same extension and size comes from the cache, the very image.
  EXPECT_EQ(QMFileHelper::customFileTypeImageWithExtension("KEY", 2), first);
  // "lock.key" reaches the drawn stage and upper-cases to "KEY", so it hits the same cache entry
  // as the call above.
  EXPECT_EQ(QMFileHelper::iconImageWithFileName("lock.key", 2), first);
  // Another size is another drawing.
  EXPECT_NE(QMFileHelper::customFileTypeImageWithExtension("KEY", 1), first);
  EXPECT_EQ(QMFileHelper::customIconCache().count(), 2u);
  // A memory warning empties the cache; the icon is drawn again.
  platform::Application::shared().deliverMemoryWarning();
  // Lets the memory warning reach the cache before the count is read.
  ui_->settle();
  EXPECT_EQ(QMFileHelper::customIconCache().count(), 0u);
  // A redrawn icon is a new object, so pointer inequality shows the entry was dropped.
  EXPECT_NE(QMFileHelper::customFileTypeImageWithExtension("KEY", 2), first);
}

TEST_F(QMFileHelperTest, TheSharedTypeAtEachLevelOfASharedFolder) {
  // The tree has a share root /Team with a nested folder and files at two depths, an unshared
  // /Private with a subfolder, and a file at the root.
  ASSERT_TRUE(drive_->addFolder(kUid, "/Team/Plans/2015"));
  ASSERT_TRUE(drive_->addFile(kUid, "/Team/Plans/budget.xls", "", "t-budget", 10));
  ASSERT_TRUE(drive_->addFile(kUid, "/Team/readme.txt", "", "t-readme", 10));
  ASSERT_TRUE(drive_->addFolder(kUid, "/Private/Inner"));
  ASSERT_TRUE(drive_->addFile(kUid, "/top.txt", "", "t-top", 10));
  // Creates the share group for /Team through the local gateway; the path is sent Base64-encoded,
  // with no members.
  auto [errNo, data] = localsvc::callGateway(
      service_.port(), "createShareGroup",
      platform::Value{{"uid", kUid}, {"sid", sid_}, {"spath", CommonUtil::encBase64Str("/Team")},
                      {"userlist", platform::List{}}, {"snote", ""}},
      "127.0.0.1");
  ASSERT_EQ(errNo, "0");

  std::map<std::string, int> types;
  // Parents are listed before their children, so each parent entry is already stored when its
  // children's types are computed.
  for (const char* path : {"/", "/Team", "/Team/Plans", "/Private"}) {
    for (const auto& f : list(path)) types[f->path()] = QMFileHelper::sharedInstance().sharedTypeOfFile(*f);
  }
  const std::map<std::string, int> expected = {
      {"/Team", QMFileSharedTypeSharedFolder},        {"/Private", QMFileSharedTypeNone},
      {"/top.txt", QMFileSharedTypeNone},             {"/Team/Plans", QMFileSharedTypeFolderInShared},
      {"/Team/readme.txt", QMFileSharedTypeFileInShared}, {"/Team/Plans/2015", QMFileSharedTypeFolderInShared},
      {"/Team/Plans/budget.xls", QMFileSharedTypeFileInShared}, {"/Private/Inner", QMFileSharedTypeNone},
  };
  // /Private/Inner is 0 because its parent /Private is 0.
  EXPECT_EQ(types, expected);

  // A parent the client has not stored gives 0; the root entry has no path.
  auto unlisted = entry("/Elsewhere/deep.txt", "t", "", 1);
  EXPECT_EQ(QMFileHelper::sharedInstance().sharedTypeOfFile(*unlisted), QMFileSharedTypeNone);
  // The root entry fails the empty-path check and answers 0 without any lookup.
  EXPECT_EQ(QMFileHelper::sharedInstance().sharedTypeOfFile(*QMFile::rootFile()), QMFileSharedTypeNone);
}

}  // namespace
